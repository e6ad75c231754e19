// The settings download workers need while they run: the receive time-out, whether HTML bodies
// are refused, the speed floor, the command line's naming, skipping and hashing, and the batch's
// limit per host. The main thread writes them; workers only read, each field one atomic word, so
// neither side ever waits for the other. Beside them, the bytes the workers' transfers have
// received so far, for a progress display.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvane {

class DownloadSettings {
 public:
  // Seconds without a byte before a transfer gives up; 0 means no receive time-out.
  int TimeOut() const { return time_out_.load(std::memory_order_relaxed); }
  bool BlockHtml() const { return block_html_.load(std::memory_order_relaxed); }
  // "Pictures only": a body whose first bytes are no picture's signature fails.
  bool PicturesOnly() const { return pictures_only_.load(std::memory_order_relaxed); }
  // The speed floor: a download ends when fewer than MinSpeed() bytes a second arrive on average
  // over MinSpeedSpan() milliseconds (1 KB/s over 60 s unless changed).
  int MinSpeed() const { return min_speed_.load(std::memory_order_relaxed); }
  int MinSpeedSpan() const { return min_speed_span_.load(std::memory_order_relaxed); }
  // Files named by their content: where the picture type the body's first bytes show and the
  // name's extension disagree, the file takes the extension of its type (ContentNamedPath).
  bool FixExtension() const { return fix_extension_.load(std::memory_order_relaxed); }
  // A link whose target (or a numbered name after it) already holds as many bytes as the
  // server announces is left as it is: the transfer ends at the answer's headers.
  bool SkipExisting() const { return skip_existing_.load(std::memory_order_relaxed); }
  // Each body is hashed as it arrives (TDownloadReport::hash), to find copies within a run.
  bool HashBodies() const { return hash_bodies_.load(std::memory_order_relaxed); }
  // The largest body a download keeps, in bytes: a longer one fails (1 GiB unless changed, as
  // the settings file's default).
  std::uint64_t MaxSize() const { return max_size_.load(std::memory_order_relaxed); }
  // The most downloads of a batch from one host (scheme, host and port) at once; 0: no limit.
  // Read by the batch when it starts (6 unless changed, as browsers do).
  int PerHost() const { return per_host_.load(std::memory_order_relaxed); }

  // Main thread only.
  void SetTimeOut(int seconds) { time_out_.store(seconds, std::memory_order_relaxed); }
  void SetBlockHtml(bool block) { block_html_.store(block, std::memory_order_relaxed); }
  void SetPicturesOnly(bool only) { pictures_only_.store(only, std::memory_order_relaxed); }
  void SetSpeedFloor(int bytes_per_second, int span_ms) {
    min_speed_.store(bytes_per_second, std::memory_order_relaxed);
    min_speed_span_.store(span_ms, std::memory_order_relaxed);
  }
  void SetFixExtension(bool fix) { fix_extension_.store(fix, std::memory_order_relaxed); }
  void SetSkipExisting(bool skip) { skip_existing_.store(skip, std::memory_order_relaxed); }
  void SetHashBodies(bool hash) { hash_bodies_.store(hash, std::memory_order_relaxed); }
  void SetMaxSize(std::uint64_t bytes) { max_size_.store(bytes, std::memory_order_relaxed); }
  void SetPerHost(int transfers) { per_host_.store(transfers, std::memory_order_relaxed); }

  // The bytes of every transfer using these settings as they arrive. Workers count (through
  // their const view); any thread reads. Each figure is exact on its own; read together they may be
  // a moment apart.
  struct TByteCounts {
    std::uint64_t received = 0;  // body bytes arrived so far, of finished transfers too
    // The whole of the bodies begun: the announced length of each running transfer that gave
    // one, and the bytes that arrived of each transfer that has ended.
    std::uint64_t expected = 0;
    std::uint64_t begun = 0;        // transfers whose body has begun
    std::uint64_t unannounced = 0;  // running transfers that gave no length
  };
  TByteCounts Bytes() const {
    return {received_.load(std::memory_order_relaxed), expected_.load(std::memory_order_relaxed),
            begun_.load(std::memory_order_relaxed), unannounced_.load(std::memory_order_relaxed)};
  }
  // A body begins with length announced (-1: none).
  void CountBegun(std::int64_t length) const {
    begun_.fetch_add(1, std::memory_order_relaxed);
    if (length >= 0) {
      expected_.fetch_add(static_cast<std::uint64_t>(length), std::memory_order_relaxed);
    } else {
      unannounced_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void CountReceived(std::uint64_t bytes) const {
    received_.fetch_add(bytes, std::memory_order_relaxed);
  }
  // The body that began with length ended after received bytes, complete or not: from now on it
  // is expected to be what arrived.
  void CountEnded(std::int64_t length, std::uint64_t received) const {
    if (length >= 0) {
      expected_.fetch_add(received - static_cast<std::uint64_t>(length),
                          std::memory_order_relaxed);  // wraps back by what never came
    } else {
      expected_.fetch_add(received, std::memory_order_relaxed);
      unannounced_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

 private:
  std::atomic<int> time_out_{10};
  std::atomic<bool> block_html_{false};
  std::atomic<bool> pictures_only_{false};
  std::atomic<bool> fix_extension_{false};
  std::atomic<bool> skip_existing_{false};
  std::atomic<bool> hash_bodies_{false};
  std::atomic<int> min_speed_{1024};
  std::atomic<int> min_speed_span_{60000};
  std::atomic<std::uint64_t> max_size_{std::uint64_t{1} << 30};
  std::atomic<int> per_host_{6};
  // Counted through the const view the workers hold: the counts are no setting.
  mutable std::atomic<std::uint64_t> received_{0};
  mutable std::atomic<std::uint64_t> expected_{0};
  mutable std::atomic<std::uint64_t> begun_{0};
  mutable std::atomic<std::uint64_t> unannounced_{0};
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

}  // namespace quorvane
