#include "app/qt_main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quorvane {

std::shared_ptr<TQtMainThread> TQtMainThread::Create() {
  return std::shared_ptr<TQtMainThread>(new TQtMainThread());
}

void TQtMainThread::ProcessPending() { QCoreApplication::processEvents(); }

void TQtMainThread::Wake() {
  // Runs with the queue's lock held and only while the queue is open, which it is as long as
  // the window (and so the application object) exists. The posted call finds the queue through
  // a weak reference: the last worker may release it before the event is delivered.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->RunOne();
      },
      Qt::QueuedConnection);
}

}  // namespace quorvane
