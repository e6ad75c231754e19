#include "search/page_fetch.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "common/curl_handles.h"
#include "common/text.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// What one transfer has seen so far; shared with libcurl's callbacks.
struct Transfer {
  std::string page;
  Clock::time_point last_byte = Clock::now();
  std::chrono::milliseconds receive_timeout{};
  int status = 0;              // status of the answer whose headers are being read
  bool location_seen = false;  // that answer names a place to go on to
  bool answered = false;       // the headers of the final answer are complete
  bool connected = false;      // the request is out; the receive time-out applies
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer.last_byte = Clock::now();
  const std::string_view line(data, length);
  if (StartsWithNoCase(line, "HTTP/")) {
    const size_t blank = line.find(' ');
    transfer.status = 0;
    transfer.location_seen = false;
    if (blank != std::string_view::npos) {
      transfer.status = ParseInt32(Trim(line.substr(blank + 1, 3))).value_or(0);
    }
  } else if (StartsWithNoCase(line, "Location:")) {
    transfer.location_seen = true;
  } else if (Trim(line).empty()) {
    // An interim answer (1xx) or a redirect that will be followed is not the page itself.
    const bool interim = transfer.status < 200;
    const bool redirect = transfer.status >= 300 && transfer.status < 400 && transfer.location_seen;
    if (!interim && !redirect) transfer.answered = true;
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer.last_byte = Clock::now();
  transfer.answered = true;
  // One call is one read of at most kPageReadSize bytes: a zero byte drops the rest of it.
  const void* zero = std::memchr(data, '\0', length);
  const size_t kept = zero ? static_cast<size_t>(static_cast<const char*>(zero) - data) : length;
  transfer.page.append(data, kept);
  return length;
}

// The connection is up (or reused) and the request is about to go out: the receive time-out
// counts from here, the connect time-out covered the wait before.
int OnConnected(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.connected = true;
  transfer.last_byte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<const Transfer*>(user);
  const bool silent_too_long = Clock::now() - transfer.last_byte > transfer.receive_timeout;
  return transfer.connected && silent_too_long ? 1 : 0;
}

[[noreturn]] void ThrowCannotOpen(const std::string& address) {
  throw EPageFetchError("Cannot open URL " + address);
}

}  // namespace

std::string FetchPageText(const std::string& address, const PageFetchOptions& options) {
  return FetchPage(address, options).text;
}

TFetchedPage FetchPage(const std::string& address, const PageFetchOptions& options) {
  CurlEasy curl(CurlGlobalReady() ? curl_easy_init() : nullptr);
  if (!curl) throw EPageFetchError("Unable to initialize Wininet");

  CurlSlist headers;
  for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
    curl_slist* extended = curl_slist_append(headers.get(), header);
    if (!extended) throw EPageFetchError("Unable to initialize Wininet");
    (void)headers.release();
    headers.reset(extended);
  }

  Transfer transfer;
  transfer.receive_timeout = options.receive_timeout;
  const std::string agent(kPageFetchAgent);
  CURL* handle = curl.get();
  // The proxy comes from the usual proxy environment variables, which libcurl reads itself.
  const bool set_up =
      curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      // No CURLOPT_ACCEPT_ENCODING: a compressed answer would arrive in bigger pieces.
      curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(kPageReadSize)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(options.connect_timeout.count())) == CURLE_OK &&
      // A proxy's answer to CONNECT is not the page's answer: keep it out of OnHeader.
      curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, OnConnected) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (!set_up) throw EPageFetchError("Unable to initialize Wininet");
  if (curl_easy_setopt(handle, CURLOPT_URL, address.c_str()) != CURLE_OK) ThrowCannotOpen(address);

  const CURLcode result = curl_easy_perform(handle);
  // Once the answer has begun, a broken or silent transfer keeps what arrived; the status
  // is never looked at, so an error page is read like any other.
  if (result != CURLE_OK && !transfer.answered) ThrowCannotOpen(address);
  TFetchedPage page;
  page.text = std::move(transfer.page);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &page.status);
  const char* final_address = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &final_address) == CURLE_OK &&
      final_address) {
    page.final_address = final_address;
  } else {
    page.final_address = address;
  }
  return page;
}

}  // namespace quorvane
