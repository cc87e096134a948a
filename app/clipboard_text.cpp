#include "clipboard_text.h"

#include <QClipboard>
#include <QGuiApplication>

void write_clipboard_text(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) throw ClipboardError("keine Zwischenablage vorhanden");
    clipboard->setText(text, QClipboard::Clipboard);
    // Qt reports no failure of its own; a clipboard it could not take over
    // still answers with the old content.
    if (clipboard->text(QClipboard::Clipboard) != text) {
        throw ClipboardError("die Zwischenablage hat den Text nicht übernommen");
    }
}
