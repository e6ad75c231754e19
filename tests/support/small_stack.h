// A call run on a thread with a stack of a chosen size, as the download workers get theirs
// (std::thread cannot set one): a test shows that a reader fits in such a stack. An overflow
// ends the test program with SIGSEGV, which fails the test.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace quorvane::test {

// The stack of a download worker's thread (tdownloadthread::kStackSize). A reader that only
// refuses what it is handed fits in it in every build, the sanitizers' included.
inline constexpr std::size_t kSmallStack = 512 * 1024;

// The stack a download worker's thread has in this build: kSmallStack, or the system's 8 MiB in
// a sanitizer's build, whose instrumented frames are many times larger (a recursion that takes
// 80 KiB at -O2 takes 1.5 MiB under AddressSanitizer).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kWorkerStack = 8 * 1024 * 1024;
#else
inline constexpr std::size_t kWorkerStack = kSmallStack;
#endif

// Runs work on a thread of its own with a stack of stack_bytes and waits for it. work must not
// throw (an exception there ends the program); it hands its results back through what it
// captures, for the test to check on its own thread.
inline void RunOnStack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) throw std::runtime_error("pthread_attr_init failed");
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  const auto entry = [](void* call) -> void* {
    (*static_cast<const std::function<void()>*>(call))();
    return nullptr;
  };
  if (error == 0) {
    error = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
}

}  // namespace quorvane::test
