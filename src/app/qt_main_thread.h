// The hand-over to the main thread on Qt's event loop: each call a worker hands over is posted
// to the application object and runs when the main thread processes its events.
#pragma once

#include <memory>

#include "common/main_thread.h"

namespace quorvane {

class TQtMainThread final : public TMainThreadQueue,
                            public std::enable_shared_from_this<TQtMainThread> {
 public:
  // Call on the main thread, with the QApplication alive.
  static std::shared_ptr<TQtMainThread> Create();

  // QCoreApplication::processEvents(): handed-over calls run among the window's other events.
  void ProcessPending() override;

 protected:
  void Wake() override;

 private:
  TQtMainThread() = default;
};

}  // namespace quorvane
