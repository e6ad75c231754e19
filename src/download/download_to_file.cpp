#include "download/download_to_file.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "common/atomic_file.h"
#include "common/curl_handles.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes libcurl may hand over per write callback. The "Block HTML files" test still looks at
// 1024-byte slices cut from the stream, so larger receive blocks change nothing but the speed.
constexpr long kReceiveBlock = 64 * 1024;

// An announced length sizes the body before its first byte, but a server's word is trusted only
// this far; a longer body grows as it arrives.
constexpr curl_off_t kLargestPresize = curl_off_t{256} << 20;

constexpr size_t kSmallestGrowth = 64 * 1024;

// The response body: one block of memory, sized once when the length is announced, otherwise
// grown by doubling (realloc lets large blocks move without copying).
class Body {
 public:
  Body() = default;
  ~Body() { std::free(data_); }
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // Throws std::bad_alloc.
  void Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    void* moved = std::realloc(data_, capacity);
    if (moved == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(moved);
    capacity_ = capacity;
  }

  // Throws std::bad_alloc.
  void Append(const char* bytes, size_t count) {
    if (count > capacity_ - size_) {
      Reserve(std::max({size_ + count, capacity_ * 2, kSmallestGrowth}));
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
  }

  const char* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

// State of one transfer, shared by the libcurl callbacks (all on the calling thread).
struct Transfer {
  Transfer(const DownloadSettings& settings_in, CURL* curl_in)
      : settings(settings_in),
        curl(curl_in),
        // Read once per call; 0 (or less) means no receive time-out.
        time_out(std::chrono::seconds(std::max(0, settings_in.TimeOut()))) {}

  const DownloadSettings& settings;
  CURL* curl;
  Clock::duration time_out;  // zero: no receive time-out
  Clock::time_point last_byte = Clock::now();
  Body body;
  size_t tested = 0;  // bytes of the body already through the HTML test
  bool body_started = false;
  bool refused_html = false;
  bool timed_out = false;
  std::exception_ptr error;

  // Runs the HTML test over every whole 1024-byte slice not yet tested, and over the last short
  // slice once the stream has ended. Returns false when a slice holds "html" while the flag is
  // set; the flag is read for each slice, so ticking it mid-transfer counts from the next one.
  bool PassesHtmlTest(bool stream_ended) {
    while (body.Size() - tested >= kHtmlTestSlice || (stream_ended && tested < body.Size())) {
      const size_t count = std::min(kHtmlTestSlice, body.Size() - tested);
      if (settings.BlockHtml() && SliceHoldsHtml(body.Data() + tested, count)) {
        refused_html = true;
        return false;
      }
      tested += count;
    }
    return true;
  }
};

size_t OnHeader(char*, size_t, size_t count, void* user) {
  static_cast<Transfer*>(user)->last_byte = Clock::now();
  return count;
}

// Returning anything but count makes libcurl end the transfer with an error.
size_t OnBody(char* bytes, size_t, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  transfer.last_byte = Clock::now();
  if (count == 0) return 0;
  try {
    if (!transfer.body_started) {
      transfer.body_started = true;
      long status = 0;
      curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
      // An error page is never worth receiving: it will not be saved.
      if (!IsSuccessStatus(status)) return 0;
      curl_off_t length = -1;
      curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0) transfer.body.Reserve(static_cast<size_t>(std::min(length, kLargestPresize)));
    }
    transfer.body.Append(bytes, count);
  } catch (...) {
    transfer.error = std::current_exception();
    return 0;
  }
  return transfer.PassesHtmlTest(false) ? count : 0;
}

// The receive time-out: libcurl calls this at least once a second, bytes or not.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  transfer.timed_out = Clock::now() - transfer.last_byte >= transfer.time_out;
  return transfer.timed_out ? 1 : 0;
}

// Why a transfer that ended with result wrote nothing, in a few words.
std::string FailureText(const Transfer& transfer, CURLcode result, long status) {
  if (transfer.refused_html) return "refused as HTML";
  if (transfer.timed_out) {
    return "no data for " +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(transfer.time_out).count()) +
           " s";
  }
  // An error page ends the transfer as a refused body; a redirect that cannot be followed keeps
  // its 3xx status but says more through its own error.
  const bool answered = result == CURLE_OK || result == CURLE_WRITE_ERROR;
  if (answered && status > 0 && !IsSuccessStatus(status)) return "HTTP " + std::to_string(status);
  if (result != CURLE_OK) return curl_easy_strerror(result);
  return "failed";
}

bool Configure(CURL* curl, const std::string& url, curl_slist* headers, Transfer& transfer) {
  bool ok = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, kDownloadAgent) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBlock) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (transfer.time_out > Clock::duration::zero()) {
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  }
  return ok;
}

}  // namespace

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
                    const DownloadSettings& settings, TDownloadReport* report) {
  const auto fail = [report](std::string why) {
    if (report) report->failure = std::move(why);
    return false;
  };
  if (!CurlGlobalReady()) return fail("libcurl cannot be set up");
  CurlEasy curl(curl_easy_init());
  if (!curl) return fail("libcurl cannot be set up");
  CurlSlist headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
  if (!headers || !curl_slist_append(headers.get(), "Pragma: no-cache")) {
    return fail("libcurl cannot be set up");
  }

  Transfer transfer(settings, curl.get());
  if (!Configure(curl.get(), url, headers.get(), transfer)) return fail("the address is refused");

  transfer.last_byte = Clock::now();
  const CURLcode result = curl_easy_perform(curl.get());
  if (transfer.error) std::rethrow_exception(transfer.error);
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // A transfer that failed part way is not the end of the data: nothing is written.
  if (result != CURLE_OK || !IsSuccessStatus(status) || !transfer.PassesHtmlTest(true)) {
    return fail(FailureText(transfer, result, status));
  }

  // The connection and its buffers go before the file is written.
  curl.reset();
  headers.reset();
  WriteFileAtomically(path, transfer.body.Data(), transfer.body.Size());
  if (report) report->bytes = transfer.body.Size();
  return true;
}

}  // namespace quorvane
