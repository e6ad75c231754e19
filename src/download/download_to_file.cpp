#include "download/download_to_file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/atomic_file.h"
#include "net/transport_reason.h"

namespace quorvane {
namespace {

// Bytes libcurl may hand over per write callback. The "Block HTML files" test still looks at
// 1024-byte slices cut from the stream, so larger receive blocks change nothing but the speed.
constexpr size_t kReceiveBlock = 64 * 1024;

// An announced length sizes the body before its first byte, but a server's word is trusted only
// this far; a longer body grows as it arrives.
constexpr std::int64_t kLargestPresize = std::int64_t{256} << 20;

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

// The body received so far and how much of it has been through the "Block HTML files" test.
struct TReceivedBody {
  explicit TReceivedBody(const DownloadSettings& settings_in) : settings(settings_in) {}

  const DownloadSettings& settings;
  Body body;
  size_t tested = 0;          // bytes of the body already through the HTML test
  bool refused_html = false;  // a slice failed the HTML test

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

// Why a transfer that ended with result wrote nothing, in a few words.
std::string FailureText(const TReceivedBody& received, const TTransferResult& result,
                        std::chrono::seconds time_out) {
  if (received.refused_html) return "refused as HTML";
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
                    const std::string& referer) {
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

  TReceivedBody received(settings);
  TBodySink sink;
  std::optional<std::int64_t> begun_length;  // the body began, with this announced length
  sink.begin = [&received, &begun_length, &settings](long status, std::int64_t length) {
    // An error page is never worth receiving: it will not be saved.
    if (!IsSuccessStatus(status)) return false;
    begun_length = length;
    settings.CountBegun(length);
    if (length > 0) received.body.Reserve(static_cast<size_t>(std::min(length, kLargestPresize)));
    return true;
  };
  sink.take = [&received, &settings](std::string_view slice) {
    received.body.Append(slice.data(), slice.size());
    settings.CountReceived(slice.size());
    return received.PassesHtmlTest(false);
  };
  const TTransferResult result = Transfer(url, options, sink);
  if (begun_length) settings.CountEnded(*begun_length, received.body.Size());
  if (!result.set_up) return fail("libcurl cannot be set up");
  // A transfer that failed part way is not the end of the data: nothing is written.
  if (!result.Succeeded()) return fail(FailureText(received, result, time_out));
  if (!received.PassesHtmlTest(true)) return fail(FailureText(received, result, time_out));
  const TNewFile written = WriteNewFile(path, received.body.Data(), received.body.Size());
  if (report) {
    report->bytes = received.body.Size();
    report->path = written.path;
    report->existed = written.existed;
  }
  return true;
}

}  // namespace quorvane
