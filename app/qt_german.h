#pragma once
// Qt's own texts (context menus, standard buttons, the file dialog) in
// German, whatever language the desktop speaks.

// Loads Qt's German translations into the running application. False when
// they are not installed (Debian: qt6-translations-l10n); Qt then speaks
// English in its own dialogs and menus.
bool install_qt_german();
