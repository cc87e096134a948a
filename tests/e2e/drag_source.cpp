// A small window that drags one file when pressed, as a file manager does.
// Usage: drag_source FILE X Y. Prints the action the drop target chose
// ("copy", "move", "link" or "none") once the drag ends; runs until killed.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace {

const char* action_name(Qt::DropAction action) {
    switch (action) {
        case Qt::CopyAction:
            return "copy";
        case Qt::MoveAction:
            return "move";
        case Qt::LinkAction:
            return "link";
        default:
            return "none";
    }
}

class DragSource : public QWidget {
  public:
    explicit DragSource(QString file) : file_(std::move(file)) {
        setWindowTitle(QStringLiteral("drag source"));
        setFixedSize(120, 120);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(file_)});
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // Offer moving as well, like a file manager: the target must choose copy.
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        // Keeps running: the target fetches the data after exec() returns.
        std::cout << action_name(action) << std::endl;
    }

  private:
    QString file_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: drag_source FILE X Y\n";
        return 2;
    }
    DragSource source(QString::fromLocal8Bit(argv[1]));
    source.move(std::atoi(argv[2]), std::atoi(argv[3]));
    source.show();
    return QApplication::exec();
}
