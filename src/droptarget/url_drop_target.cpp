#include "droptarget/url_drop_target.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <stdexcept>

#include "droptarget/uri_list.h"

namespace quorvane {
namespace {

// Copy when the source offers it, else link; nothing (refuse) for a move-only source.
std::optional<Qt::DropAction> AnsweredAction(Qt::DropActions offered) {
  if (offered & Qt::CopyAction) return Qt::CopyAction;
  if (offered & Qt::LinkAction) return Qt::LinkAction;
  return std::nullopt;
}

// The plain-text format to read, among those the drag lists, UTF-8 first. Only a listed format
// is asked for: a drop from another program fetches each request from that program.
// (QMimeData::hasText() would count a bare URI list as text.)
std::optional<QString> PlainTextFormat(const QMimeData& data) {
  const QStringList formats = data.formats();
  for (const QString& format : {QString("text/plain;charset=utf-8"), QString("text/plain")}) {
    if (formats.contains(format, Qt::CaseInsensitive)) return format;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DroppedText(const QMimeData& data) {
  if (const std::optional<QString> format = PlainTextFormat(data)) {
    std::string text = data.data(*format).toStdString();
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
  }
  if (data.hasFormat("text/uri-list")) {
    return FirstUriListAddress(data.data("text/uri-list").toStdString());
  }
  return std::nullopt;
}

TURLDropTarget::TURLDropTarget(QWidget* owner) : QObject(owner) {
  if (!owner || !owner->isWindow()) throw std::invalid_argument("Invalid class typecast");
  setObjectName("URLDropTarget1");
  // Controls that take drops themselves (the edit fields) would catch a link dropped on them;
  // with theirs off, Qt hands every drag over the window to the window itself.
  for (QWidget* control : owner->findChildren<QWidget*>()) control->setAcceptDrops(false);
  owner->setAcceptDrops(true);
  owner->installEventFilter(this);
}

bool TURLDropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
      DragEnterOrOver(*static_cast<QDragMoveEvent*>(event), OnDragEnter);
      return true;
    case QEvent::DragMove:
      DragEnterOrOver(*static_cast<QDragMoveEvent*>(event), OnDragOver);
      return true;
    case QEvent::DragLeave:
      if (OnDragLeave) {
        bool accept = true;  // nothing is left to answer when the drag has gone
        OnDragLeave(*this, accept);
      }
      return true;
    case QEvent::Drop:
      Drop(*static_cast<QDropEvent*>(event));
      return true;
    default:
      return QObject::eventFilter(watched, event);
  }
}

void TURLDropTarget::DragEnterOrOver(QDragMoveEvent& event, const TDragAcceptEvent& handler) {
  const std::optional<Qt::DropAction> action = AnsweredAction(event.possibleActions());
  bool accept = action.has_value();
  if (accept && handler) handler(*this, accept);
  if (!accept) {
    event.ignore();
    return;
  }
  event.setDropAction(*action);
  event.accept();
}

void TURLDropTarget::Drop(QDropEvent& event) {
  const std::optional<Qt::DropAction> action = AnsweredAction(event.possibleActions());
  if (!action) {  // a move-only source: no drop takes place
    event.ignore();
    return;
  }
  if (OnBeforeDrop) OnBeforeDrop(*this);
  const std::optional<std::string> text =
      event.mimeData() ? DroppedText(*event.mimeData()) : std::nullopt;
  if (text) url_ = *text;
  if (OnDrop) OnDrop(*this);
  if (!text) {  // the source learns that nothing was taken
    event.ignore();
    return;
  }
  event.setDropAction(*action);
  event.accept();
}

}  // namespace quorvane
