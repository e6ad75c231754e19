// TURLDropTarget: makes a whole window accept dragged text, a link dragged from a browser above
// all, and keeps the text of the last drop that delivered one. It knows nothing about addresses.
// Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;

namespace quorvane {

class TURLDropTarget : public QObject {
 public:
  // accept comes in true; what the handler leaves in it decides whether the drag is taken.
  using TDragAcceptEvent = std::function<void(TURLDropTarget& sender, bool& accept)>;
  using TNotifyEvent = std::function<void(TURLDropTarget& sender)>;

  // owner: the window that holds the component and frees it. From here on every drag over any
  // part of the window comes to the component: the window's controls stop taking drops of
  // their own. Throws std::invalid_argument "Invalid class typecast" when owner is null or not
  // a window.
  explicit TURLDropTarget(QWidget* owner);

  // The text of the last drop that delivered text; empty until one has. Never cleared.
  const std::string& URL() const { return url_; }

  // Each optional. A drag is taken only when its source lets the text be copied or linked; the
  // action answered is copy when offered, else link, never move, so a source never deletes what
  // was dragged. OnBeforeDrop runs before and OnDrop after every drop that is taken, also when
  // it delivered no text. Errors thrown by a handler pass through to the caller.
  TDragAcceptEvent OnDragEnter;
  TDragAcceptEvent OnDragOver;
  TDragAcceptEvent OnDragLeave;
  TNotifyEvent OnBeforeDrop;
  TNotifyEvent OnDrop;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DragEnterOrOver(QDragMoveEvent& event, const TDragAcceptEvent& handler);
  void Drop(QDropEvent& event);

  std::string url_;
};

// The text a drop delivers: the plain text when it is offered, up to its first zero byte, as
// UTF-8; else the first address of its URI list; nothing when it offers neither.
std::optional<std::string> DroppedText(const QMimeData& data);

}  // namespace quorvane
