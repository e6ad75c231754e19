// The one HTTP(S) transfer under every fetch of the program (result pages, image downloads, the
// update information): one libcurl GET with an agent name, a read size, connect and receive
// time-outs, caches bypassed, a list of allowed schemes, redirects followed and the proxy taken
// from the usual environment variables. The body goes slice by slice to a sink that may refuse
// any slice. Callers keep their own rules on top.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Sets up libcurl's global state on first use, once for the process; true when it is usable.
// Never cleaned up on purpose: download workers may still be inside libcurl when the program
// exits. Any thread; call it from main before the first thread can start a transfer.
bool CurlGlobalReady();

// The host a transfer talks to: "scheme://host:port" in lower case with the scheme's port
// filled in ("https://a.example:443" of "HTTPS://A.example/x.jpg"). The empty text for a link
// libcurl cannot read. Never throws but std::bad_alloc; any thread.
std::string TransferHost(std::string_view link);

// Idle transfers a share keeps for later ones, per host and in all (unless SetIdleLimit lowers
// it). Each holds at most one open connection and libcurl's own wake-up pair:
// kDescriptorsPerIdleTransfer descriptors.
inline constexpr size_t kIdleTransfersPerHost = 6;
inline constexpr size_t kIdleTransfersKept = 32;
inline constexpr std::uint64_t kDescriptorsPerIdleTransfer = 3;

// What transfers on many threads share: libcurl's DNS cache and TLS sessions, so a batch
// against one host looks the name up once and resumes its TLS session instead of making a full
// handshake per transfer; and the libcurl handles of ended transfers with the connections they
// keep open, so the next transfer to the same host (TransferHost of its address) sends its
// request on a connection that is already up. libcurl's own connection cache is not shared: it
// is not safe between threads; each handle serves one transfer at a time. Thread-safe. It must
// outlive every transfer that uses it: holders keep it by shared_ptr.
class TTransferShare {
 public:
  // Throws std::runtime_error when libcurl cannot make one.
  static std::shared_ptr<TTransferShare> Create();
  // A share for a program's downloads, or none when libcurl cannot make one: every transfer then
  // keeps its own DNS cache, TLS sessions and connections, slower but not wrong. Never throws
  // but std::bad_alloc.
  static std::shared_ptr<TTransferShare> CreateOrNone();
  ~TTransferShare();
  TTransferShare(const TTransferShare&) = delete;
  TTransferShare& operator=(const TTransferShare&) = delete;

  // Lets go of every idle handle and closes the connections they keep, so they hold no server's
  // worker any longer (at the end of a batch). Transfers running now keep theirs and hand them
  // back when they end. Any thread.
  void CloseIdle();
  // Idle handles kept now.
  size_t IdleCount() const;
  // Keeps at most limit idle handles in all (at most kIdleTransfersKept), so they fit the
  // descriptors left; the ones over it are closed. Any thread.
  void SetIdleLimit(size_t limit);

  struct TImpl;
  // For the transfer layer only.
  TImpl& Impl() const { return *impl_; }

 private:
  TTransferShare();
  std::unique_ptr<TImpl> impl_;
};

// Set-up common to the transfers of one program: what they share and whom they trust.
struct TNetSetup {
  // Null: each transfer keeps its own DNS cache and TLS sessions.
  std::shared_ptr<TTransferShare> share;
  // A PEM file of certificates trusted in place of the system's store (tests and benchmarks
  // against a local HTTPS server); empty: the system's store. Certificates are always checked.
  std::string ca_file;
};

// The certificates file to trust (TNetSetup::ca_file), the first one named of: the one given
// (--cacert), the settings file's (CACertificates), then the environment as curl reads it,
// CURL_CA_BUNDLE, then SSL_CERT_FILE. Empty: the system's store. Never throws but
// std::bad_alloc; any thread.
std::string ChosenCaFile(std::string_view given, std::string_view settings,
                         std::string_view curl_ca_bundle, std::string_view ssl_cert_file);

// The most header lines one transfer takes from its server, and the most bytes of them: every
// answer of the transfer counted (interim answers, redirects, the final answer and its chunked
// trailers), status lines and line ends included. Past either the transfer ends, limit_reason
// saying which ("the server sent more than 1000 header lines"), so endless headers or trailers
// never fill memory; libcurl's own cap covers the headers of one answer only.
inline constexpr size_t kHeaderLinesAllowed = 1000;
inline constexpr size_t kHeaderBytesAllowed = 512 * 1024;

struct TTransferOptions {
  // Sent as User-Agent; not sent when it holds a control character (see headers).
  std::string agent;
  // The most bytes one slice of the body holds; 0 leaves libcurl's own size.
  size_t read_size = 0;
  // Longest wait for the connection, name lookup and TLS handshake included; 0 leaves libcurl's
  // own limit, and the receive time-out then covers the connection as well.
  std::chrono::milliseconds connect_timeout{0};
  // Longest wait without a byte arriving; 0: none. It counts from the start of the transfer, or,
  // with a connect time-out, from the moment the request goes out. Checked about once a second
  // while the line is quiet, so the transfer ends up to about a second after it.
  std::chrono::milliseconds receive_timeout{0};
  // The speed floor: the transfer ends when fewer than min_speed bytes a second arrive on
  // average over a stretch of min_speed_span (a server that sends a byte every few seconds never
  // trips the receive time-out). 0 for either: none. The stretches count from the start of the
  // transfer, one after another, and are checked about once a second.
  std::uint64_t min_speed = 0;
  std::chrono::milliseconds min_speed_span{0};
  // The longest the whole transfer may take, connection included; 0: no limit.
  std::chrono::milliseconds total_timeout{0};
  // Sends "Cache-Control: no-cache" and "Pragma: no-cache".
  bool bypass_caches = true;
  // More request headers, each a whole line without its line end ("Referer: https://a.example/").
  // A line holding a control character (HoldsControlCharacter: a line break, a tab, a zero byte)
  // is never sent: its value may come from a page or a user, and a line break would add headers
  // or a whole second request of their making.
  std::vector<std::string> headers;
  // Schemes fetched, and followed in redirects, in libcurl's comma-separated form.
  std::string allowed_schemes = "http,https";
  TNetSetup net;
};

// Where the body goes. Both run on the calling thread, inside the transfer; what they throw ends
// the transfer and comes out of Transfer.
struct TBodySink {
  // Before the first byte of the final answer's body (not called for an empty body): the status
  // and the announced length (-1 when none). False refuses the body and ends the transfer.
  std::function<bool(long status, std::int64_t length)> begin;
  // Each slice of the body in order, at most read_size bytes. False refuses it and ends the
  // transfer.
  std::function<bool(std::string_view slice)> take;
};

inline constexpr char kOutOfDescriptors[] =
    "too many open files in this program (its limit on open files), not the server's fault";

struct TTransferResult {
  // False when libcurl could not be set up at all: nothing was sent.
  bool set_up = false;
  // 0 when the transfer ran to the end of the body; otherwise libcurl's error code (CURLcode).
  int transport_error = 0;
  // libcurl's words for transport_error; empty when there is none.
  std::string transport_message;
  // The final answer's status; 0 when no answer arrived.
  long status = 0;
  // The address last requested after redirects, or the redirect refused.
  std::string final_address;
  // Bytes of the body handed to the sink.
  std::uint64_t bytes = 0;
  // The headers of the final answer (not an interim answer or a redirect being followed) arrived.
  bool answered = false;
  // The header lines of the last answer read, without their line ends (the final answer's once
  // answered is set), its chunked trailers among them; at most kHeaderLinesAllowed.
  std::vector<std::string> answer_headers;
  // The sink refused the body or a slice of it.
  bool refused = false;
  // No byte arrived within the receive time-out.
  bool timed_out = false;
  // The transfer failed because this process (or the system) had no file descriptor left for
  // it; transport_message is then kOutOfDescriptors.
  bool out_of_descriptors = false;
  // Why the speed floor, the overall limit or the header caps ended the transfer, in the user's
  // words ("too slow: under 1 KB/s for 60 s", "took longer than 120 s", "the server sent more
  // than 1000 header lines"); empty when none did. A caller's own limit may write its words here
  // (the page fetch's largest page).
  std::string limit_reason;

  // The body arrived to its end.
  bool Complete() const { return set_up && transport_error == 0; }
  // The body arrived to its end with a success status (200..299).
  bool Succeeded() const { return Complete() && status >= 200 && status <= 299; }
};

// True when the connection was refused, reset or closed before the first byte of an answer
// (never for want of a descriptor of this program): a try a moment later may well succeed.
bool FailedBeforeTheAnswer(const TTransferResult& result);

// Fetches address with a GET and hands the body to sink. Never throws on its own account: every
// failure is in the result. Throws what sink throws, once libcurl has let go of the transfer.
// With a share in options.net, the request goes out on a connection an earlier transfer to the
// same host left open when there is one, and this one's is kept for the next (not when sink
// threw). Blocks the calling thread; any thread, many at once.
TTransferResult Transfer(const std::string& address, const TTransferOptions& options,
                         const TBodySink& sink);

}  // namespace quorvane
