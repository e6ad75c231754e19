// Fetching the text of one result page over HTTP(S), read in pieces of at most 1025 bytes.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

// The agent name page fetches send; deliberately not the one image downloads send.
inline constexpr std::string_view kPageFetchAgent = "Quorvane-PageReader/1.0";
inline constexpr size_t kPageReadSize = 1025;

struct PageFetchOptions {
  // Longest wait for the connection (name lookup included).
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Longest wait without a byte arriving, once connected. The check runs about once a second
  // while the line is quiet, so the fetch gives up up to about a second after this.
  std::chrono::milliseconds receive_timeout{std::chrono::seconds(30)};
};

// Raised with "Unable to initialize Wininet" or "Cannot open URL <address>".
class EPageFetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fetched page: its text as received (see FetchPageText), the status of the final answer (0
// when none was complete) and the address it came from once redirects were followed.
struct TFetchedPage {
  std::string text;
  long status = 0;
  std::string final_address;
};

// The whole body of the page at address, as received. The HTTP status is not consulted, so an
// error page comes back like any other; redirects are followed; only http and https are served.
// Of every read, the bytes from the first zero byte on are dropped. A transfer that breaks or
// falls silent once the answer has begun ends the page with what arrived. Throws
// EPageFetchError "Unable to initialize Wininet" when no transfer can be set up and
// "Cannot open URL <address>" when no answer arrives (bad address, unknown host, refused,
// time-out before the answer). Blocks the calling thread; any thread.
std::string FetchPageText(const std::string& address, const PageFetchOptions& options = {});

// FetchPageText with the answer's status and final address, for telling why a page held no
// links. Same rules, same errors.
TFetchedPage FetchPage(const std::string& address, const PageFetchOptions& options = {});

}  // namespace quorvane
