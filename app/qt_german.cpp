/*
 * Gives false, with no translator installed, when no application object exists yet or the
 * catalogue does not load, so call it after the application is made.
 */
#include "qt_german.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool install_qt_german() {
    auto* application = QCoreApplication::instance();
    if (application == nullptr) return false;
    // Parented to the application, so it lives exactly as long.
    auto* translator = new QTranslator(application);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Otherwise the application would keep the unused translator until it ends.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
