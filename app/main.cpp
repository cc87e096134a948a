// exif-gui: drop a photo, get its caption on the clipboard.

#include <QApplication>
#include <QLocale>
#include <QStyleFactory>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "exif_gui.h"
#include "window_look.h"

namespace {

constexpr const char* kStartFailure = "Fehler beim Starten der App: ";

QtMessageHandler qt_default_handler = nullptr;

// Qt ends the process with a fatal message when it cannot start at all (no
// display to connect to, no usable platform plugin). Until the window
// exists, such a message is a failed start: one console line, a normal end.
void report_fatal_start(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (qt_default_handler) qt_default_handler(type, context, text);
        return;
    }
    std::cout << kStartFailure << text.simplified().toStdString() << std::endl;
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write fails with EFBIG and the save reports
    // it, instead of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        qt_default_handler = qInstallMessageHandler(report_fatal_start);
        QApplication application(argc, argv);
        // Fusion draws every widget from its palette, so the dark colours
        // look the same under any desktop theme.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        if (!install_qt_german()) {
            std::cerr << "exif-gui: Qt's German translations are missing; Qt's own texts stay "
                         "English\n";
        }
        ExifApp window;
        qInstallMessageHandler(qt_default_handler);
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        std::cout << kStartFailure << error.what() << std::endl;
    } catch (...) {
        std::cout << kStartFailure << "unbekannter Fehler" << std::endl;
    }
    return 0;
}
