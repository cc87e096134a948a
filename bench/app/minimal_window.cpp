// The start-up baseline: the least a Qt Widgets program does to show a
// window with a line of text, built like exif-gui.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("minimal window"));
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.show();
    return QApplication::exec();
}
