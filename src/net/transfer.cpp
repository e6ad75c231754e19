#include "net/transfer.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"
#include "net/curl_handles.h"

namespace quorvane {

bool CurlGlobalReady() {
  static const bool kReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return kReady;
}

struct TTransferShare::TImpl {
  // Declared first, so they outlive the share, whose clean-up still locks.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  CurlShare share;

  // An ended transfer's handle, with the connection it keeps open.
  struct TIdle {
    std::string host;
    CurlEasy handle;
  };
  mutable std::mutex idle_mutex;
  std::deque<TIdle> idle;  // the oldest first; cleaned up before the share
  size_t idle_limit = kIdleTransfersKept;

  // One lock for each kind of data libcurl may share (the share object's own among them).
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<TImpl*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<TImpl*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  // The handle last kept for host; null when there is none.
  CurlEasy TakeIdle(const std::string& host) {
    std::lock_guard lock(idle_mutex);
    for (auto kept = idle.rbegin(); kept != idle.rend(); ++kept) {
      if (kept->host != host) continue;
      CurlEasy handle = std::move(kept->handle);
      idle.erase(std::next(kept).base());
      return handle;
    }
    return nullptr;
  }

  // Keeps handle, reset, for the next transfer to host; the oldest go past the caps.
  void KeepIdle(std::string host, CurlEasy handle) {
    std::vector<CurlEasy> dropped;  // cleaned up outside the lock: closing may take a while
    {
      std::lock_guard lock(idle_mutex);
      size_t of_host = 0;
      for (const TIdle& kept : idle) of_host += kept.host == host;
      if (of_host >= kIdleTransfersPerHost) {
        const auto oldest = std::find_if(idle.begin(), idle.end(),
                                         [&](const TIdle& kept) { return kept.host == host; });
        dropped.push_back(std::move(oldest->handle));
        idle.erase(oldest);
      }
      while (!idle.empty() && idle.size() >= idle_limit) {
        dropped.push_back(std::move(idle.front().handle));
        idle.pop_front();
      }
      if (idle_limit > 0) idle.push_back({std::move(host), std::move(handle)});
    }
  }
};

TTransferShare::TTransferShare() : impl_(std::make_unique<TImpl>()) {
  impl_->share.reset(CurlGlobalReady() ? curl_share_init() : nullptr);
  CURLSH* share = impl_->share.get();
  const bool set_up =
      share != nullptr &&
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &TImpl::Lock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &TImpl::Unlock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_USERDATA, impl_.get()) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  // libcurl's connection cache is not shared: it is not safe across threads. The idle handles
  // keep connections instead.
  if (!set_up) throw std::runtime_error("libcurl cannot share DNS and TLS sessions");
}

TTransferShare::~TTransferShare() = default;

std::shared_ptr<TTransferShare> TTransferShare::Create() {
  return std::shared_ptr<TTransferShare>(new TTransferShare());
}

std::shared_ptr<TTransferShare> TTransferShare::CreateOrNone() {
  try {
    return Create();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TTransferShare::CloseIdle() {
  std::deque<TImpl::TIdle> dropped;
  {
    std::lock_guard lock(impl_->idle_mutex);
    dropped.swap(impl_->idle);
  }
}

void TTransferShare::SetIdleLimit(size_t limit) {
  std::deque<TImpl::TIdle> dropped;
  std::lock_guard lock(impl_->idle_mutex);
  impl_->idle_limit = std::min(limit, kIdleTransfersKept);
  while (impl_->idle.size() > impl_->idle_limit) {
    dropped.push_back(std::move(impl_->idle.front()));
    impl_->idle.pop_front();
  }
}

size_t TTransferShare::IdleCount() const {
  std::lock_guard lock(impl_->idle_mutex);
  return impl_->idle.size();
}

std::string TransferHost(std::string_view link) {
  struct TUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  const std::unique_ptr<CURLU, TUrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(link).c_str(),
                              CURLU_GUESS_SCHEME) != CURLUE_OK) {
    return {};
  }
  std::string host;
  for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) {
      return {};
    }
    host += part == CURLUPART_SCHEME ? "" : part == CURLUPART_HOST ? "://" : ":";
    host += text;
    curl_free(text);
  }
  return AsciiLower(host);
}

namespace {

using Clock = std::chrono::steady_clock;

// What one transfer has seen so far; shared with libcurl's callbacks, all on the calling thread.
struct TTransferState {
  TTransferState(CURL* curl_in, const TTransferOptions& options_in, const TBodySink& sink_in)
      : curl(curl_in),
        options(options_in),
        sink(sink_in),
        watch_from_start(options_in.connect_timeout.count() <= 0) {}

  CURL* curl;
  const TTransferOptions& options;
  const TBodySink& sink;
  // Without a connect time-out the receive time-out covers the connection too.
  const bool watch_from_start;
  Clock::time_point last_byte = Clock::now();
  Clock::time_point start = Clock::now();
  // The speed floor's current stretch: when it began and the bytes counted by then.
  Clock::time_point stretch_start = Clock::now();
  std::uint64_t stretch_bytes = 0;
  std::string limit_reason;
  bool connected = false;                   // a request is out; the receive time-out applies
  int status = 0;                           // status of the answer whose headers are being read
  bool location_seen = false;               // that answer names a place to go on to
  bool answered = false;                    // the headers of the final answer are complete
  std::vector<std::string> answer_headers;  // of the answer being read, or the last one
  bool body_begun = false;
  bool refused = false;
  bool timed_out = false;
  std::uint64_t bytes = 0;
  std::exception_ptr error;
  int socket_error = 0;  // errno of a socket that could not be opened
  // Header lines received so far, every answer of the transfer counted, and their bytes.
  size_t header_lines = 0;
  size_t header_bytes = 0;
};

// libcurl opens its sockets here, so a socket refused for want of a descriptor is known as such
// (libcurl itself reports it as a failed connection). Close-on-exec, like every other descriptor
// of the program.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& state = *static_cast<TTransferState*>(user);
  const curl_socket_t fd =
      socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) state.socket_error = errno;
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// The resolver's own descriptors are out of reach: after a failed name lookup, a socket that
// cannot be had now tells that descriptors ran out.
bool OutOfDescriptorsNow() {
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TTransferState*>(user);
  const size_t length = size * count;
  state.last_byte = Clock::now();
  // libcurl caps the headers of one answer, not its chunked trailers nor the answers of a
  // transfer together: past the caps the transfer ends, so endless headers never fill memory.
  ++state.header_lines;
  state.header_bytes += length;
  if (state.header_lines > kHeaderLinesAllowed) {
    state.limit_reason =
        "the server sent more than " + std::to_string(kHeaderLinesAllowed) + " header lines";
    return 0;
  }
  if (state.header_bytes > kHeaderBytesAllowed) {
    state.limit_reason =
        "the server sent more than " + ByteSizeText(kHeaderBytesAllowed) + " of header lines";
    return 0;
  }
  const std::string_view line(data, length);
  if (StartsWithNoCase(line, "HTTP/")) {
    const size_t blank = line.find(' ');
    state.status = 0;
    state.location_seen = false;
    state.answer_headers.clear();
    if (blank != std::string_view::npos) {
      state.status = ParseInt32(Trim(line.substr(blank + 1, 3))).value_or(0);
    }
  } else if (!Trim(line).empty()) {
    if (StartsWithNoCase(line, "Location:")) state.location_seen = true;
    std::string_view kept = line;
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.remove_suffix(1);
    state.answer_headers.emplace_back(kept);
  } else {
    // An interim answer (1xx) or a redirect that will be followed is not the final answer.
    const bool interim = state.status < 200;
    const bool redirect = state.status >= 300 && state.status < 400 && state.location_seen;
    if (!interim && !redirect) state.answered = true;
  }
  return length;
}

// Returning anything but the count makes libcurl end the transfer with an error.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TTransferState*>(user);
  const size_t length = size * count;
  state.last_byte = Clock::now();
  state.answered = true;
  if (length == 0) return 0;
  try {
    if (!state.body_begun) {
      state.body_begun = true;
      if (state.sink.begin) {
        long status = 0;
        curl_off_t announced = -1;
        curl_easy_getinfo(state.curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(state.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (!state.sink.begin(status, announced)) {
          state.refused = true;
          return 0;
        }
      }
    }
    // libcurl reads at most read_size bytes at a time, but hands over what it unpacks (an
    // answer sent with Transfer-Encoding: gzip, which it unpacks unasked) in larger pieces.
    const size_t most = state.options.read_size > 0 ? state.options.read_size : length;
    for (size_t at = 0; at < length; at += most) {
      const std::string_view slice(data + at, std::min(most, length - at));
      state.bytes += slice.size();
      if (state.sink.take && !state.sink.take(slice)) {
        state.refused = true;
        return 0;
      }
    }
  } catch (...) {
    state.error = std::current_exception();
    return 0;
  }
  return length;
}

// A request is about to go out on a connection that is up (or reused).
int OnRequest(void* user, char*, char*, int, int) {
  auto& state = *static_cast<TTransferState*>(user);
  state.connected = true;
  // With a connect time-out the wait before was that one's; the receive time-out starts here.
  if (!state.watch_from_start) state.last_byte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

std::string SpeedText(std::uint64_t bytes_per_second) {
  if (bytes_per_second % 1024 == 0) return std::to_string(bytes_per_second / 1024) + " KB/s";
  return std::to_string(bytes_per_second) + " B/s";
}

// The receive time-out, the speed floor and the overall limit: libcurl calls this at least once
// a second, bytes or not.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& state = *static_cast<TTransferState*>(user);
  const TTransferOptions& options = state.options;
  const auto now = Clock::now();
  if (options.total_timeout.count() > 0 && now - state.start >= options.total_timeout) {
    state.limit_reason = "took longer than " + DurationText(options.total_timeout);
    return 1;
  }
  if (options.min_speed > 0 && options.min_speed_span.count() > 0 &&
      now - state.stretch_start >= options.min_speed_span) {
    const auto stretch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - state.stretch_start);
    const std::uint64_t arrived = state.bytes - state.stretch_bytes;
    if (arrived * 1000 < options.min_speed * static_cast<std::uint64_t>(stretch.count())) {
      state.limit_reason = "too slow: under " + SpeedText(options.min_speed) + " for " +
                           DurationText(options.min_speed_span);
      return 1;
    }
    state.stretch_start = now;
    state.stretch_bytes = state.bytes;
  }
  if (options.receive_timeout.count() <= 0) return 0;
  if (!state.watch_from_start && !state.connected) return 0;
  if (now - state.last_byte < options.receive_timeout) return 0;
  state.timed_out = true;
  return 1;
}

bool Configure(CURL* curl, const TTransferOptions& options, curl_slist* headers,
               TTransferState& state, char* error_text) {
  const auto set = [curl](CURLoption option, auto value) {
    return curl_easy_setopt(curl, option, value) == CURLE_OK;
  };
  // The proxy comes from the usual proxy environment variables, which libcurl reads itself.
  // No CURLOPT_ACCEPT_ENCODING: a compressed answer would arrive in bigger slices.
  // An agent name holding a control character is not sent (see RequestHeaders): no agent.
  const char* const agent = HoldsControlCharacter(options.agent) ? nullptr : options.agent.c_str();
  bool ok = set(CURLOPT_ERRORBUFFER, error_text) && set(CURLOPT_HTTPGET, 1L) &&
            set(CURLOPT_USERAGENT, agent) &&
            set(CURLOPT_PROTOCOLS_STR, options.allowed_schemes.c_str()) &&
            set(CURLOPT_REDIR_PROTOCOLS_STR, options.allowed_schemes.c_str()) &&
            set(CURLOPT_FOLLOWLOCATION, 1L) && set(CURLOPT_MAXREDIRS, 20L) &&
            set(CURLOPT_NOSIGNAL, 1L) &&
            // A handle kept idle keeps one connection: the last one, to the host it is kept for.
            set(CURLOPT_MAXCONNECTS, 1L) &&
            // A proxy's answer to CONNECT is not the answer to the request: keep it out of
            // OnHeader.
            set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && set(CURLOPT_HEADERFUNCTION, OnHeader) &&
            set(CURLOPT_HEADERDATA, &state) && set(CURLOPT_WRITEFUNCTION, OnBody) &&
            set(CURLOPT_WRITEDATA, &state) && set(CURLOPT_PREREQFUNCTION, OnRequest) &&
            set(CURLOPT_PREREQDATA, &state) && set(CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket) &&
            set(CURLOPT_OPENSOCKETDATA, &state);
  if (ok && headers) ok = set(CURLOPT_HTTPHEADER, headers);
  if (ok && options.read_size > 0) {
    ok = set(CURLOPT_BUFFERSIZE, static_cast<long>(options.read_size));
  }
  if (ok && options.connect_timeout.count() > 0) {
    ok = set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  }
  const bool speed_floor = options.min_speed > 0 && options.min_speed_span.count() > 0;
  if (ok &&
      (options.receive_timeout.count() > 0 || speed_floor || options.total_timeout.count() > 0)) {
    ok = set(CURLOPT_XFERINFOFUNCTION, OnProgress) && set(CURLOPT_XFERINFODATA, &state) &&
         set(CURLOPT_NOPROGRESS, 0L);
  }
  if (ok && !options.net.ca_file.empty()) {
    ok = set(CURLOPT_CAINFO, options.net.ca_file.c_str()) &&
         set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  if (ok && options.net.share) {
    ok = set(CURLOPT_SHARE, options.net.share->Impl().share.get());
  }
  return ok;
}

// The request's own header lines: the no-cache pair when asked for, then the caller's. libcurl
// sends a line as it is, so a line holding a control character (a value taken from a page or
// typed by the user) is left out: a line break in it would add headers, or a whole second
// request, of that text's making; a zero byte would cut it short. Null when no line is left;
// set_up false when libcurl could not hold them.
CurlSlist RequestHeaders(const TTransferOptions& options, bool& set_up) {
  set_up = true;
  std::vector<std::string> lines;
  if (options.bypass_caches) lines = {"Cache-Control: no-cache", "Pragma: no-cache"};
  std::copy_if(options.headers.begin(), options.headers.end(), std::back_inserter(lines),
               [](const std::string& line) { return !HoldsControlCharacter(line); });
  CurlSlist headers;
  for (const std::string& header : lines) {
    curl_slist* extended = curl_slist_append(headers.get(), header.c_str());
    if (!extended) {
      set_up = false;
      return nullptr;
    }
    (void)headers.release();
    headers.reset(extended);
  }
  return headers;
}

}  // namespace

TTransferResult Transfer(const std::string& address, const TTransferOptions& options,
                         const TBodySink& sink) {
  TTransferResult result;
  char error_text[CURL_ERROR_SIZE] = {};  // outlives the handle's use of it
  if (!CurlGlobalReady()) return result;
  // With a share, a handle of an ended transfer to the same host, with its connection; it was
  // reset when it was kept, so nothing of that transfer's set-up carries over.
  TTransferShare* const share = options.net.share.get();
  std::string host = share ? TransferHost(address) : std::string();
  CurlEasy curl = host.empty() ? nullptr : share->Impl().TakeIdle(host);
  if (!curl) curl.reset(curl_easy_init());
  if (!curl) return result;
  bool headers_set_up = true;
  CurlSlist headers = RequestHeaders(options, headers_set_up);
  if (!headers_set_up) return result;
  TTransferState state(curl.get(), options, sink);
  if (!Configure(curl.get(), options, headers.get(), state, error_text)) return result;
  result.set_up = true;

  CURLcode code = curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  if (code == CURLE_OK) {
    state.last_byte = state.start = state.stretch_start = Clock::now();
    code = curl_easy_perform(curl.get());
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);

  if (const char* final_address = nullptr;
      curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &final_address) == CURLE_OK &&
      final_address) {
    result.final_address = final_address;
  }
  // libcurl lets go of the transfer before a sink's error goes on. A handle whose sink threw
  // is not kept, nor one that never had an answer: it holds no connection worth keeping, and
  // one that ended before any connection (a name not found) keeps libcurl's receive buffer
  // through the reset, so that the next transfer could not set its read size. Any other is
  // reset (it then points at nothing of this call: not the state, the headers or the error
  // text) and kept with the connection it holds, if it still holds one: libcurl closes a
  // connection left in a state it cannot reuse.
  if (state.error || !state.answered) {
    curl.reset();
  } else {
    curl_easy_reset(curl.get());
    if (!host.empty()) share->Impl().KeepIdle(std::move(host), std::move(curl));
    curl.reset();
  }
  headers.reset();
  if (state.error) std::rethrow_exception(state.error);

  result.transport_error = static_cast<int>(code);
  if (code != CURLE_OK) {
    result.transport_message = error_text[0] ? error_text : curl_easy_strerror(code);
    // libcurl calls a socket it could not open "Couldn't connect to server": that was this
    // program's own limit, never the server's doing.
    if (state.socket_error == EMFILE || state.socket_error == ENFILE ||
        (code == CURLE_COULDNT_RESOLVE_HOST && OutOfDescriptorsNow())) {
      result.transport_message = kOutOfDescriptors;
      result.out_of_descriptors = true;
    }
  }
  result.bytes = state.bytes;
  result.answered = state.answered;
  result.answer_headers = std::move(state.answer_headers);
  result.refused = state.refused;
  result.timed_out = state.timed_out;
  result.limit_reason = std::move(state.limit_reason);
  return result;
}

bool FailedBeforeTheAnswer(const TTransferResult& result) {
  if (!result.set_up || result.answered || result.bytes > 0 || result.out_of_descriptors) {
    return false;
  }
  switch (static_cast<CURLcode>(result.transport_error)) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return true;
    default:
      return false;
  }
}

std::string ChosenCaFile(std::string_view given, std::string_view settings,
                         std::string_view curl_ca_bundle, std::string_view ssl_cert_file) {
  for (const std::string_view file : {given, settings, curl_ca_bundle, ssl_cert_file}) {
    if (!file.empty()) return std::string(file);
  }
  return {};
}

}  // namespace quorvane
