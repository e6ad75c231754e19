// Fetching the text of one result page over HTTP(S), read in pieces of at most 1025 bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_location.h"
#include "net/transfer.h"

namespace quorvane {

// The agent name page fetches send; deliberately not the one image downloads send.
inline constexpr std::string_view kPageFetchAgent = "Quorvane-PageReader/1.0";
inline constexpr size_t kPageReadSize = 1025;

struct TPageFetchOptions {
  // Longest wait for the connection (name lookup included).
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Longest wait without a byte arriving, once connected. The check runs about once a second
  // while the line is quiet, so the fetch gives up up to about a second after this.
  std::chrono::milliseconds receive_timeout{std::chrono::seconds(30)};
  // The speed floor (bytes a second on average over a stretch) and the longest the whole fetch
  // may take: a server that drips its page never holds the run for good.
  std::uint64_t min_speed = 1024;
  std::chrono::milliseconds min_speed_span{std::chrono::seconds(60)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(120)};
  // What the fetch shares with the program's other transfers, and the certificates it trusts.
  TNetSetup net = {};
  // The agent name sent; empty: kPageFetchAgent. A search engine's pages may want another.
  std::string agent;
  // More request headers, each a whole line ("Referer: https://a.example/").
  std::vector<std::string> headers;
  // The largest page read, in bytes as they arrive (a compressed transfer already unpacked):
  // a longer or endless page ends there, keeping its first max_size bytes. 0: no limit.
  std::uint64_t max_size = kDefaultMaxPageSize;
};

// Raised with "Unable to initialize Wininet" or "Cannot open URL <address>", the latter
// followed by why when the transfer says ("Cannot open URL <address>: could not connect to the
// server (...)").
class EPageFetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole body of the page at address, as received. The HTTP status is not consulted, so an
// error page comes back like any other; redirects are followed; only http and https are served.
// Of every read, the bytes from the first zero byte on are dropped. A transfer that breaks or
// falls silent, drips slower than the speed floor, runs past the overall limit or the header caps
// once the answer has begun ends the page with what arrived (the transfer's limit_reason says
// which limit); so does a page longer than options.max_size, cut to that size, its
// limit_reason "the page is larger than 64 MiB". Throws EPageFetchError "Unable to initialize
// Wininet" when no transfer can be set up and "Cannot open URL <address>: <why>" when no
// answer arrives (bad address, unknown host, refused, time-out before the answer, a server that
// does not speak HTTP), <why> in the user's words (TransportReason, "no data for 30 s"). Blocks
// the calling thread; any thread.
std::string FetchPageText(const std::string& address, const TPageFetchOptions& options = {});

struct TFetchedPage {
  std::string text;          // what FetchPageText returns
  TTransferResult transfer;  // how the transfer went: status, final address, transport error
};

// FetchPageText with the account of the transfer beside the text. Throws as FetchPageText.
TFetchedPage FetchPage(const std::string& address, const TPageFetchOptions& options = {});

}  // namespace quorvane
