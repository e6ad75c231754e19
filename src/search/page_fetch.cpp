#include "search/page_fetch.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "common/text.h"
#include "net/transport_reason.h"

namespace quorvane {
namespace {

// Why a transfer that never had its answer failed, in the user's words.
std::string FailureReason(const TTransferResult& transfer, const TPageFetchOptions& options) {
  if (!transfer.limit_reason.empty()) return transfer.limit_reason;
  if (transfer.timed_out) return "no data for " + DurationText(options.receive_timeout);
  return TransportReason(transfer.transport_error, transfer.transport_message);
}

}  // namespace

TFetchedPage FetchPage(const std::string& address, const TPageFetchOptions& options) {
  TTransferOptions transfer_options;
  transfer_options.agent = options.agent.empty() ? std::string(kPageFetchAgent) : options.agent;
  transfer_options.headers = options.headers;
  transfer_options.read_size = kPageReadSize;
  transfer_options.connect_timeout = options.connect_timeout;
  transfer_options.receive_timeout = options.receive_timeout;
  transfer_options.min_speed = options.min_speed;
  transfer_options.min_speed_span = options.min_speed_span;
  transfer_options.total_timeout = options.total_timeout;
  transfer_options.net = options.net;

  TFetchedPage page;
  TBodySink sink;
  std::uint64_t received = 0;
  bool too_large = false;
  sink.take = [&page, &received, &too_large, &options](std::string_view slice) {
    // The bytes past the largest page are not kept, and the transfer ends there.
    if (options.max_size > 0 && slice.size() > options.max_size - received) {
      slice = slice.substr(0, static_cast<size_t>(options.max_size - received));
      too_large = true;
    }
    received += slice.size();
    // One slice is one read of at most kPageReadSize bytes: a zero byte drops the rest of it.
    const void* zero = std::memchr(slice.data(), '\0', slice.size());
    const size_t kept =
        zero ? static_cast<size_t>(static_cast<const char*>(zero) - slice.data()) : slice.size();
    page.text.append(slice.data(), kept);
    return !too_large;
  };
  page.transfer = Transfer(address, transfer_options, sink);
  if (!page.transfer.set_up) throw EPageFetchError("Unable to initialize Wininet");
  if (too_large) {
    page.transfer.limit_reason = "the page is larger than " + ByteSizeText(options.max_size);
  }
  // Once the answer has begun, a broken or silent transfer keeps what arrived; the status is
  // never looked at, so an error page is read like any other.
  if (!page.transfer.Complete() && !page.transfer.answered) {
    throw EPageFetchError("Cannot open URL " + address + ": " +
                          FailureReason(page.transfer, options));
  }
  return page;
}

std::string FetchPageText(const std::string& address, const TPageFetchOptions& options) {
  return FetchPage(address, options).text;
}

}  // namespace quorvane
