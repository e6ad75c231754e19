// Blocking calls of the window's commands (a result-page fetch, a browser lookup, an update
// download) run on a worker thread of their own while the main thread goes on serving the
// window's events, so the window never stops answering.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/main_thread.h"

namespace quorvane {

// Thrown on the main thread when the window has closed under a command that was waiting: the
// command ends at once and shows nothing more. Deliberately not a std::exception, so no guard
// that reports failures takes it for one; TForm1::Guard lets it end the handler quietly.
struct TWindowClosed {};

namespace off_main_thread_detail {
// Starts work on a detached thread of its own; once work has returned, the thread hands deliver
// to the main thread through hand_over (dropped when hand_over is closed by then). work and
// deliver must not throw. Throws std::system_error when no thread can be started. Main thread.
void Start(std::shared_ptr<IMainThread> hand_over, std::function<void()> work,
           std::function<void()> deliver);
// Processes the main thread's events, waiting for them, until delivered is set or hand_over is
// closed. Throws TWindowClosed when hand_over is closed. Main thread.
void Wait(const IMainThread& hand_over, const bool& delivered);
}  // namespace off_main_thread_detail

// Runs call() on a worker thread and keeps processing the main thread's events, waiting for them
// without spinning, until it has returned; then returns its result or rethrows what it threw.
// Throws TWindowClosed at once when hand_over is closed (the window has closed) before the
// result is back, or already was: the worker is abandoned, runs on to its end by itself and its
// result is dropped. So call must own everything it uses (capture by value) and may be destroyed
// on the worker thread; the worker keeps hand_over alive. The result comes back through
// hand_over, which must wake Qt's event loop when a call is handed to it (TQtMainThread does).
// Events are processed as they come, so other commands of the window run meanwhile, this one
// again included. Throws std::system_error when no thread can be started. Main thread only.
template <typename Call>
std::invoke_result_t<Call&> RunOffMainThread(const std::shared_ptr<IMainThread>& hand_over,
                                             Call call) {
  using Result = std::invoke_result_t<Call&>;
  using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
  // Shared by the waiting main thread and the worker, which may outlive the wait.
  struct TShared {
    explicit TShared(Call c) : call(std::move(c)) {}
    Call call;
    std::optional<Stored> value;  // written by the worker before it hands over
    std::exception_ptr error;     // likewise
    bool delivered = false;       // main thread only
  };
  if (hand_over->Closed()) throw TWindowClosed{};
  auto shared = std::make_shared<TShared>(std::move(call));
  off_main_thread_detail::Start(
      hand_over,
      [shared] {
        try {
          if constexpr (std::is_void_v<Result>) {
            shared->call();
            shared->value.emplace();
          } else {
            shared->value.emplace(shared->call());
          }
        } catch (...) {
          shared->error = std::current_exception();
        }
      },
      [shared] { shared->delivered = true; });
  off_main_thread_detail::Wait(*hand_over, shared->delivered);
  if (shared->error) std::rethrow_exception(shared->error);
  if constexpr (!std::is_void_v<Result>) return std::move(*shared->value);
}

// Workers of RunOffMainThread that have not ended yet, abandoned ones included. Any thread.
int OffMainThreadCallsRunning();

}  // namespace quorvane
