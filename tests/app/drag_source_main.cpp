// Another program for the X11 tests: a small window that drags a link out the way a browser
// does (plain text and a URI list; copy, move and link allowed) when pressed, then prints the
// action the drop target answered ("action=1" copy, "action=2" move, "action=4" link, "action=0"
// refused), and ends a few seconds later.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class TDragSource : public QWidget {
 public:
  explicit TDragSource(QString link) : link_(std::move(link)) { setWindowTitle("drag source"); }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    data->setText(link_);
    data->setUrls({QUrl(link_)});
    // On the heap and left to Qt: the drop target reads the data after exec has returned, and
    // Qt answers it from the drag object, which it frees once the target has finished.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);  // the drag owns it
    const Qt::DropAction action =
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    std::printf("action=%d\n", static_cast<int>(action));
    std::fflush(stdout);
    // The drop target asks for the data after the drag has ended here: stay to answer it, as a
    // browser would.
    QTimer::singleShot(3000, qApp, &QApplication::quit);
  }
  void showEvent(QShowEvent*) override {
    std::printf("window=%llu\n", static_cast<unsigned long long>(winId()));
    std::fflush(stdout);
  }

 private:
  QString link_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TDragSource source(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("http://example.com/"));
  source.setGeometry(10, 880, 160, 100);
  source.show();
  return QApplication::exec();
}
