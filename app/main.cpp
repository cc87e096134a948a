// exif-gui: drop a photo, get its caption on the clipboard.

#include <QApplication>
#include <QStyleFactory>
#include <exception>
#include <iostream>

#include "exif_gui.h"

int main(int argc, char** argv) {
    try {
        QApplication application(argc, argv);
        // Fusion draws every widget from its palette, so the dark colours
        // look the same under any desktop theme.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        ExifApp window;
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        std::cout << "Fehler beim Starten der App: " << error.what() << std::endl;
    } catch (...) {
        std::cout << "Fehler beim Starten der App: unbekannter Fehler" << std::endl;
    }
    return 0;
}
