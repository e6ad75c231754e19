#include "download/download_to_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/content_sniff.h"
#include "common/text.h"
#include "download/batch_names.h"
#include "download/busy_hosts.h"
#include "net/transport_reason.h"

namespace quorvane {
namespace {

// Bytes libcurl receives at a time, its buffer for each transfer. The "Block HTML files" test
// still looks at 1024-byte slices cut from the stream, so the block changes nothing but the
// speed: 64 KiB took about 6% less processor time for one 1 GB file, 32 KiB about 14% less
// time for 200 files at once from 40 slow hosts, whose buffers are all new memory.
constexpr size_t kReceiveBlock = 32 * 1024;

bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

// "1 GiB", "300 MiB", "64 KiB", else the bytes: the largest file in the user's words.
std::string SizeLimitText(std::uint64_t bytes) {
  const struct {
    std::uint64_t unit;
    const char* name;
  } units[] = {{std::uint64_t{1} << 30, " GiB"},
               {std::uint64_t{1} << 20, " MiB"},
               {std::uint64_t{1} << 10, " KiB"}};
  for (const auto& unit : units) {
    if (bytes >= unit.unit && bytes % unit.unit == 0) {
      return std::to_string(bytes / unit.unit) + unit.name;
    }
  }
  return std::to_string(bytes) + " bytes";
}

// The body as it arrives: written to the temporary file of its target at once, and through the
// "Block HTML files" test in 1024-byte slices cut from the stream, whatever the pieces libcurl
// hands over. Memory holds at most one slice not yet tested.
struct TReceivedBody {
  TReceivedBody(const DownloadSettings& settings_in, const std::string& path_in)
      : settings(settings_in),
        path(path_in),
        max_size(settings_in.MaxSize()),
        pictures_only(settings_in.PicturesOnly()),
        fix_extension(settings_in.FixExtension()),
        hash_bodies(settings_in.HashBodies()) {}

  const DownloadSettings& settings;
  const std::string& path;
  const std::uint64_t max_size;  // read once per download
  const bool pictures_only;      // read once per download
  const bool fix_extension;      // read once per download
  const bool hash_bodies;        // read once per download
  TContentHash hash;
  std::string head;           // the first kSniffBytes of the body, for "pictures only" and the name
  std::string skipped;        // the file already there with the announced size, when skipped
  std::string not_a_picture;  // why the body is no picture; empty while it may be one
  std::optional<TNewFileWriter> file;
  std::string untested;        // the bytes after the last whole slice tested
  std::uint64_t received = 0;  // bytes of the body so far
  bool refused_html = false;   // a slice failed the HTML test
  bool too_large = false;      // the body is longer than max_size, or says it will be

  // Throws DownloadFileError.
  TNewFileWriter& File() {
    if (!file) file.emplace(path);
    return *file;
  }

  // Takes the next piece of the body: false when it makes the body too large, or a slice fails
  // the HTML test. Throws DownloadFileError.
  bool Take(std::string_view piece) {
    if (piece.size() > max_size - std::min(max_size, received)) {
      too_large = true;
      return false;
    }
    received += piece.size();
    if (!PassesHtmlTest(piece)) return false;
    if ((pictures_only || fix_extension) && head.size() < kSniffBytes) {
      head.append(piece.data(), std::min(piece.size(), kSniffBytes - head.size()));
      // Told as soon as the head is whole: a page need not arrive to its end to be refused.
      if (pictures_only && head.size() == kSniffBytes && !IsAPicture()) return false;
    }
    File().Write(piece.data(), piece.size());
    if (hash_bodies) hash.Add(piece);
    return true;
  }

  // Runs the HTML test over every whole 1024-byte slice the piece completes; the last short slice
  // is tested by End(). The flag is read for each slice, so ticking it mid-transfer counts from
  // the next one.
  bool PassesHtmlTest(std::string_view piece) {
    while (untested.size() + piece.size() >= kHtmlTestSlice) {
      const size_t taken = kHtmlTestSlice - untested.size();
      // A slice is only read while the flag is ticked.
      const bool block = settings.BlockHtml();
      bool holds_html = false;
      if (untested.empty()) {
        holds_html = block && SliceHoldsHtml(piece.data(), kHtmlTestSlice);
      } else {
        untested.append(piece.data(), taken);
        holds_html = block && SliceHoldsHtml(untested.data(), kHtmlTestSlice);
        untested.clear();
      }
      piece.remove_prefix(taken);
      if (holds_html) {
        refused_html = true;
        return false;
      }
    }
    untested.append(piece.data(), piece.size());
    return true;
  }

  // "Pictures only" on the head as it is; sets not_a_picture when it fails.
  bool IsAPicture() {
    const TContentKind kind = SniffContent(head);
    if (!kind.picture) not_a_picture = NotAPictureReason(kind);
    return kind.picture;
  }

  // The end of the stream: the last short slice through the HTML test.
  bool PassesTheLastSlice() {
    if (!untested.empty() && settings.BlockHtml() &&
        SliceHoldsHtml(untested.data(), untested.size())) {
      refused_html = true;
      return false;
    }
    return true;
  }
};

// The largest n of NumberedPath a file already there is looked for under.
constexpr int kLastNumber = 9999;

// The file among path, NumberedPath(path, 2), NumberedPath(path, 3)... (up to the first that is
// missing) that is a regular file of size bytes; empty when there is none. These are the names
// an earlier download of the same link into the same folder took.
std::string ExistingOfSize(const std::string& path, std::uint64_t size) {
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::string candidate = n == 1 ? path : NumberedPath(path, n);
    struct stat own {};
    if (::stat(candidate.c_str(), &own) != 0) return {};
    if (S_ISREG(own.st_mode) && static_cast<std::uint64_t>(own.st_size) == size) return candidate;
  }
  return {};
}

// Why a transfer that ended with result wrote nothing, in a few words.
std::string FailureText(const TReceivedBody& received, const TTransferResult& result,
                        std::chrono::seconds time_out) {
  if (received.refused_html) return "refused as HTML";
  if (!received.not_a_picture.empty()) return received.not_a_picture;
  if (received.too_large) {
    return "larger than " + SizeLimitText(received.max_size) + ", the largest file allowed";
  }
  if (!result.limit_reason.empty()) return result.limit_reason;
  if (result.timed_out) return "no data for " + std::to_string(time_out.count()) + " s";
  // An error page ends the transfer as a refused body; a redirect that cannot be followed keeps
  // its 3xx status but says more through its own error.
  const bool answered = result.transport_error == 0 || result.refused;
  if (answered && result.status > 0 && !IsSuccessStatus(result.status)) {
    return "HTTP " + std::to_string(result.status);
  }
  if (result.transport_error != 0) {
    return TransportReason(result.transport_error, result.transport_message);
  }
  return "failed";
}

}  // namespace

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

constexpr std::uint64_t RotateLeft(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// The hash reads its input as little-endian words.
std::uint64_t Read64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

std::uint64_t Read32(const unsigned char* bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
  return RotateLeft(lane + input * kPrime2, 31) * kPrime1;
}

std::uint64_t MergeRound(std::uint64_t hash, std::uint64_t lane) {
  return (hash ^ Round(0, lane)) * kPrime1 + kPrime4;
}

// Takes every whole stripe of 32 bytes at bytes into the four lanes; returns the bytes taken.
size_t TakeStripes(std::uint64_t (&lanes)[4], const unsigned char* bytes, size_t size) {
  // In locals: the input's bytes may alias anything, the lanes would be reloaded at every step.
  std::uint64_t lane0 = lanes[0], lane1 = lanes[1], lane2 = lanes[2], lane3 = lanes[3];
  size_t taken = 0;
  for (; taken + 32 <= size; taken += 32) {
    lane0 = Round(lane0, Read64(bytes + taken));
    lane1 = Round(lane1, Read64(bytes + taken + 8));
    lane2 = Round(lane2, Read64(bytes + taken + 16));
    lane3 = Round(lane3, Read64(bytes + taken + 24));
  }
  lanes[0] = lane0;
  lanes[1] = lane1;
  lanes[2] = lane2;
  lanes[3] = lane3;
  return taken;
}

}  // namespace

void TContentHash::Add(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t size = text.size();
  length_ += size;
  if (pending_size_ > 0) {
    const size_t fill = std::min(size, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, fill);
    pending_size_ += fill;
    bytes += fill;
    size -= fill;
    if (pending_size_ < sizeof pending_) return;
    TakeStripes(lanes_, pending_, sizeof pending_);
    pending_size_ = 0;
  }
  const size_t taken = TakeStripes(lanes_, bytes, size);
  pending_size_ = size - taken;
  if (pending_size_ > 0) std::memcpy(pending_, bytes + taken, pending_size_);
}

std::uint64_t TContentHash::Digest() const {
  std::uint64_t hash = 0;
  if (length_ >= 32) {
    hash = RotateLeft(lanes_[0], 1) + RotateLeft(lanes_[1], 7) + RotateLeft(lanes_[2], 12) +
           RotateLeft(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) hash = MergeRound(hash, lane);
  } else {
    hash = kPrime5;  // the seed 0
  }
  hash += length_;
  size_t at = 0;
  for (; at + 8 <= pending_size_; at += 8) {
    hash = RotateLeft(hash ^ Round(0, Read64(pending_ + at)), 27) * kPrime1 + kPrime4;
  }
  if (at + 4 <= pending_size_) {
    hash = RotateLeft(hash ^ (Read32(pending_ + at) * kPrime1), 23) * kPrime2 + kPrime3;
    at += 4;
  }
  for (; at < pending_size_; ++at) hash = RotateLeft(hash ^ (pending_[at] * kPrime5), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

bool SliceHoldsHtml(const char* slice, size_t size) {
  if (const void* zero = std::memchr(slice, 0, size)) {
    size = static_cast<size_t>(static_cast<const char*>(zero) - slice);
  }
  // OR-ing 0x20 folds exactly the upper-case partner onto each of these four lower-case letters.
  for (size_t i = 0; i + 4 <= size; ++i) {
    if ((slice[i] | 0x20) == 'h' && (slice[i + 1] | 0x20) == 't' && (slice[i + 2] | 0x20) == 'm' &&
        (slice[i + 3] | 0x20) == 'l') {
      return true;
    }
  }
  return false;
}

bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadSettings& settings, TDownloadReport* report, const TNetSetup& net,
                    const std::string& referer, TBusyHosts* busy_hosts) {
  const auto fail = [report](std::string why) {
    if (report) report->failure = std::move(why);
    return false;
  };
  TTransferOptions options;
  options.agent = kDownloadAgent;
  options.read_size = kReceiveBlock;
  // Read once per call; 0 (or less) means no receive time-out.
  const std::chrono::seconds time_out(std::max(0, settings.TimeOut()));
  options.receive_timeout = time_out;
  options.min_speed = static_cast<std::uint64_t>(std::max(0, settings.MinSpeed()));
  options.min_speed_span = std::chrono::milliseconds(std::max(0, settings.MinSpeedSpan()));
  options.net = net;
  if (!referer.empty()) options.headers.push_back("Referer: " + referer);
  const bool skip_existing = settings.SkipExisting();
  // A download on its own still waits for a busy server, only not with others.
  std::optional<TBusyHosts> own_hosts;
  if (!busy_hosts) busy_hosts = &own_hosts.emplace();
  TBusyHosts::TLink host(*busy_hosts, TransferHost(url));

  for (int attempt = 1;; ++attempt) {
    if (!host.Turn()) return fail(host.Why());
    TReceivedBody received(settings, path);
    TBodySink sink;
    std::optional<std::int64_t> begun_length;  // the body began, with this announced length
    sink.begin = [&received, &begun_length, &settings, &path, skip_existing](long status,
                                                                             std::int64_t length) {
      // An error page is never worth receiving: it will not be saved.
      if (!IsSuccessStatus(status)) return false;
      if (skip_existing && length >= 0) {
        received.skipped = ExistingOfSize(path, static_cast<std::uint64_t>(length));
        if (!received.skipped.empty()) {
          // Counted as a body of no bytes begun and ended, so a progress display sees it done.
          settings.CountBegun(0);
          settings.CountEnded(0, 0);
          return false;
        }
      }
      if (length > 0 && static_cast<std::uint64_t>(length) > received.max_size) {
        received.too_large = true;
        return false;
      }
      begun_length = length;
      settings.CountBegun(length);
      return true;
    };
    sink.take = [&received, &settings](std::string_view slice) {
      settings.CountReceived(slice.size());
      return received.Take(slice);
    };
    const TTransferResult result = Transfer(url, options, sink);
    // A server that answered, busy (429, 503) or not: what its other links go by.
    const bool answered = result.transport_error == 0 || result.refused;
    const bool busy = answered && (result.status == 429 || result.status == 503);
    if (answered && result.status > 0 && !busy) host.Answered();
    if (begun_length) settings.CountEnded(*begun_length, received.received);
    if (!result.set_up) return fail("libcurl cannot be set up");
    if (!received.skipped.empty()) {
      if (report) {
        report->skipped = true;
        report->path = received.skipped;
        report->bytes = 0;
      }
      return true;
    }
    // A transfer that failed part way is not the end of the data: nothing is written, and the
    // temporary file goes with received. A busy server or a connection lost before the answer
    // is tried again.
    if (!result.Succeeded()) {
      if (busy) {
        if (host.Busy(attempt, RetryAfter(result.answer_headers, std::chrono::system_clock::now())))
          continue;
        if (!host.Why().empty()) return fail(host.Why());
      } else if (FailedBeforeTheAnswer(result) && attempt < kDownloadTries) {
        // 0.5 s, then 1 s.
        if (!host.Pause(std::chrono::milliseconds(500 << (attempt - 1)))) return fail(host.Why());
        continue;
      }
      std::string why = FailureText(received, result, time_out);
      if (attempt > 1) why += " (" + std::to_string(attempt) + " tries)";
      return fail(why);
    }
    if (!received.PassesTheLastSlice()) return fail(FailureText(received, result, time_out));
    // A body shorter than the head the test wants is tested as it is.
    if (received.pictures_only && received.head.size() < kSniffBytes && !received.IsAPicture()) {
      return fail(FailureText(received, result, time_out));
    }
    std::string target = path;
    if (received.fix_extension) {
      const TContentKind kind = SniffContent(received.head);
      if (kind.picture) target = ContentNamedPath(path, kind.extension);
    }
    const TNewFile written =
        target == path ? received.File().Finish() : received.File().Finish(target);
    if (report) {
      report->bytes = received.received;
      report->path = written.path;
      report->existed = written.existed;
      report->hashed = received.hash_bodies;
      report->hash = received.hash.Digest();
    }
    return true;
  }
}

}  // namespace quorvane
