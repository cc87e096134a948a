// exif-gui: drop a photo, get its caption on the clipboard.

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QPixmap>
#include <QtGlobal>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "command_line.h"
#include "exif_gui.h"
#include "window_look.h"

namespace {

constexpr const char* kStartFailure = "Fehler beim Starten der App: ";

constexpr const char* kNoDesktop =
    "Keine grafische Oberfläche gefunden: Weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt. "
    "exif-gui braucht eine Desktop-Sitzung; ohne Fenster gibt exif-caption die Bildzeile aus.";

constexpr const char* kNoPlatform =
    "Die grafische Oberfläche ließ sich nicht öffnen. Bitte prüfen, ob eine Desktop-Sitzung "
    "läuft und DISPLAY oder WAYLAND_DISPLAY auf sie zeigt; sonst fehlt ein Qt-Paket für "
    "X11 oder Wayland (Näheres in Qts Meldung auf der Standardfehlerausgabe).";

QtMessageHandler qt_default_handler = nullptr;

// Qt ends the process with a fatal message when it cannot start at all (no
// display to connect to, no usable platform plugin). Until the window
// exists, such a message is a failed start: one console line with what the
// user can do, Qt's own text on standard error, a normal end.
void report_fatal_start(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (qt_default_handler) qt_default_handler(type, context, text);
        return;
    }
    std::cout << kStartFailure << kNoPlatform << std::endl;
    std::cerr << text.toStdString() << std::endl;
    std::_Exit(0);
}

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// On X11 and Wayland desktops a session names its display in the
// environment; without one, and without a platform or display chosen
// explicitly, Qt could only fail with its own English advice.
bool desktop_missing(std::span<char*> arguments) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const auto chosen = [](const char* argument) {
        const std::string_view given(argument);
        return given == "-platform" || given == "-display" || given == "--platform" ||
               given == "--display";
    };
    if (std::any_of(arguments.begin(), arguments.end(), chosen)) return false;
    return !is_set("QT_QPA_PLATFORM") && !is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY");
#else
    (void)arguments;
    return false;
#endif
}

std::vector<std::string_view> arguments_of(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string_view>(argv + 1, argv + argc)
                    : std::vector<std::string_view>();
}

// The title bar's icon, the program's own at three sizes. Not from the
// icon theme: looking it up there parses the theme's whole index, and the
// installed SVG would load an SVG renderer, at every start.
QIcon window_icon() {
    QIcon icon;
    for (const int size : {32, 64, 128}) {
        // Told it is a PNG: guessing the format would load every image plugin.
        QImageReader reader(QStringLiteral(":/exif-gui-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

// Docks and task bars show the window under its launcher, with the
// launcher's icon: on Wayland by the desktop file name, on X11 by the class
// of WM_CLASS, which Qt takes from the application name.
void present_as_the_launcher() {
    const QString app_id = QStringLiteral(EXIF_APP_ID);
    QGuiApplication::setDesktopFileName(app_id);
    QCoreApplication::setApplicationName(app_id);
    QApplication::setWindowIcon(window_icon());
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so they work without a display.
    const CommandLine asked = read_command_line(arguments_of(argc, argv));
    if (asked.request == CommandLine::Request::show_version) {
        std::cout << "exif-gui " << base::kVersion << '\n';
        return 0;
    }
    if (asked.request == CommandLine::Request::show_help) {
        std::cout << kGuiHelp;
        return 0;
    }
    // Past a file-size limit a write fails with EFBIG and the save reports
    // it, instead of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    if (desktop_missing(std::span(argv, static_cast<std::size_t>(argc)))) {
        std::cout << kStartFailure << kNoDesktop << std::endl;
        return 0;
    }
    try {
        qt_default_handler = qInstallMessageHandler(report_fatal_start);
        QApplication application(argc, argv);
        // Qt has taken its own options (-platform, -display, ...) out.
        const CommandLine given = read_command_line(arguments_of(argc, argv));
        for (const std::string& option : given.unknown_options) {
            std::cerr << "exif-gui: unbekannte Option „" << option << "“ wird übergangen\n";
        }
        present_as_the_launcher();
        install_dark_look();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        if (!install_qt_german()) {
            std::cerr << "exif-gui: Qt's German translations are missing; Qt's own texts stay "
                         "English\n";
        }
        ExifApp window;
        qInstallMessageHandler(qt_default_handler);
        window.show();
        if (given.file) window.open_given_file(*given.file);
        QApplication::exec();
    } catch (const std::exception& error) {
        std::cout << kStartFailure << error.what() << std::endl;
    } catch (...) {
        std::cout << kStartFailure << "unbekannter Fehler" << std::endl;
    }
    return 0;
}
