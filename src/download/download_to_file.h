// One image download: fetch an address over HTTP(S) with libcurl, stream the body into a
// temporary file beside its target as it arrives and, once it has arrived complete, with a
// success status and past every check, give that file its name.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "download/busy_hosts.h"
#include "download/download_settings.h"
#include "net/transfer.h"

namespace quorvane {

// The target file could not be created, written or put in place. what() names the path.
using DownloadFileError = EFileWriteError;

// The agent name sent with every request: the application title.
inline constexpr char kDownloadAgent[] = "Quorvane";

// What one download came to, for callers that show more than done or failed.
struct TDownloadReport {
  std::uint64_t bytes = 0;  // the size of the file written
  // The file that holds the body: the path asked for, or the next free name after it
  // ("0_x (2).jpg") when that was taken by another file.
  std::string path;
  bool existed = false;  // that file held exactly the body already: nothing was written
  // settings.SkipExisting(): path already held as many bytes as the server announced, and the
  // body was not received (bytes is 0).
  bool skipped = false;
  // settings.HashBodies(): the TContentHash of the whole body, once the file is in place.
  bool hashed = false;
  std::uint64_t hash = 0;
  std::string failure;  // why nothing was written, when DownloadToFile returned false
};

// xxHash64 (seed 0) of bytes that arrive piece by piece: a quick mark of a body's content, at
// several GB/s. Equal hashes are no proof of equal bytes; compare them. Any thread, one object
// per stream.
class TContentHash {
 public:
  void Add(std::string_view bytes);
  // The hash of every byte added so far; more may be added after.
  std::uint64_t Digest() const;

 private:
  std::uint64_t lanes_[4] = {0x60ea27eeadc0b5d6ull, 0xc2b2ae3d27d4eb4full, 0,
                             0x61c8864e7a143579ull};  // the seed 0 with the primes added
  std::uint64_t length_ = 0;
  unsigned char pending_[32] = {};  // the bytes after the last whole stripe of 32
  size_t pending_size_ = 0;
};

// Fetches url (http or https, redirects followed, caches bypassed, the proxy taken from the usual
// environment variables) and writes the body to path.
//
// Returns true when the body was received to its end, the final status was 2xx and a file now
// holds exactly that body (an empty body gives an empty file): path, or when path is taken by a
// file with other bytes, the first free NumberedPath(path, 2, 3...). An existing file is never
// replaced; one that already holds exactly the body counts as arrived and nothing is written.
// Returns false, with no file written, when the address cannot be opened, the transfer fails part
// way, no byte arrives for settings.TimeOut() seconds (read once per call; 0 means no receive
// time-out), the body arrives slower than the speed floor (on average fewer than
// settings.MinSpeed() bytes a second over settings.MinSpeedSpan() milliseconds), the final status
// is outside 200..299, the body is longer than settings.MaxSize() bytes (or announces it will
// be), settings.PicturesOnly() is set (read once per call) and the first kSniffBytes of the body
// are no picture by SniffContent ("not a picture (text/html)"), or "Block HTML files" refuses
// the body: every 1024-byte slice of the stream,
// up to its first zero byte, is searched for "html" in any case while settings.BlockHtml() (read
// afresh for every slice) is set.
//
// The body is written as it arrives to an unnamed file in the same folder that gets its name
// when complete (TNewFileWriter), so a failed or interrupted download never leaves a partial
// file, and memory does not grow with the size of the body.
// Throws DownloadFileError when the file cannot be created, written or renamed (missing folder,
// read-only target, disk full).
//
// settings.FixExtension() (read once per call): a picture whose type the body's first bytes
// show and whose name's extension disagree is saved under ContentNamedPath(path, its
// extension), by the same rules. settings.SkipExisting() (read once per call): when a 2xx answer
// announces a length and path, or the first of NumberedPath(path, 2, 3...) that exists before
// the next one is missing, holds that many bytes, the transfer ends there, nothing is written and
// true is returned with report->skipped set.
//
// When report is given it receives the file's size and path, or on false the reason in a few words
// ("HTTP 404", "no data for 10 s", "too slow: under 1 KB/s for 60 s", "refused as HTML",
// "larger than 1 GiB, the largest file allowed", or
// libcurl's text of its error).
//
// net: what the transfer shares with the batch's other downloads (the DNS cache and TLS
// sessions) and the certificates it trusts. referer, when not empty, goes out as the request's
// Referer (the page the image sits on: many image hosts refuse a request without one).
//
// A busy server (429, 503) and a connection lost before the answer are tried again, kDownloadTries
// tries in all, after the server's Retry-After, else a pause of 0.5 s, then 1 s. The waits for a
// busy server go by busy_hosts (busy_hosts.h), which the downloads of one batch share: each try
// first waits for its host's shared wait to end, and a Retry-After beyond the record's longest
// wait fails at once ("the server asks to wait 1 h"). Without one, the download keeps a record
// of its own. A wait ends at once, failing the download ("stopped while waiting for the
// server"), when the record is interrupted or closed.
//
// Thread-safe: meant to run on many worker threads at once; touches nothing shared but settings,
// net's share and busy_hosts, which have their own locks.
bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadSettings& settings, TDownloadReport* report = nullptr,
                    const TNetSetup& net = {}, const std::string& referer = {},
                    TBusyHosts* busy_hosts = nullptr);

// True when the bytes of slice before its first zero byte hold "html" in any mix of case.
// The test "Block HTML files" applies to each 1024-byte slice of a body.
bool SliceHoldsHtml(const char* slice, size_t size);

inline constexpr size_t kHtmlTestSlice = 1024;

}  // namespace quorvane
