// Waiting from a test thread, without Qt, until something another thread does has happened.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quorvane::test {

// Checks done() every few milliseconds until it holds; false when limit runs out first.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quorvane::test
