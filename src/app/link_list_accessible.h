// The link list as assistive tools see it. Qt gives accessibility to its own item views only,
// so TLinkList brings its own: a list whose children are its rows, each a list item named by its
// link. Main thread only.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace quorvane {

// The accessibility factory of the link list (for QAccessible::installFactory): the interface
// of object when it is a TLinkList, else null so the next factory is asked.
QAccessibleInterface* LinkListAccessible(const QString& class_name, QObject* object);

}  // namespace quorvane
