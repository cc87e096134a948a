/*
 * Drives an ExifApp with synthetic Qt events and reads back what it shows. open_window() makes the
 * scratch folder, and reopen_window() then builds and shows the window and looks its widgets up
 * again, so the pointers in ui_ belong to the current window only. The drop, typing and save
 * helpers act on that window and return once their events are delivered. A ModalBoxCatcher has to
 * exist before the press that opens a box, because its timer answers the box while the press is
 * still being handled.
 */
#include "window_probe.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QKeySequence>
#include <QMimeData>
#include <QPainter>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "dropped_file.h"
#include "exif_gui.h"
#include "preview/preview.h"

namespace {

template <class Widget>
Widget* find_widget(const ExifApp& window, const char* name) {
    // findChild matches type and name together, so a widget of the right name but another class
    // also comes back as null.
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        std::fprintf(stderr, "the window has no widget named %s of the expected kind\n", name);
        std::abort();
    }
    return widget;
}

}  // namespace

bool ShownWindowTest::open_window() {
    folder_ = std::make_unique<test_support::ScratchFolder>();
    copied_.clear();
    return reopen_window([this](const QString& text) { copied_.append(text); });
}

bool ShownWindowTest::reopen_window(ExifApp::ClipboardWriter writer, ExifApp::Burner burner) {
    // The new window is built before the assignment destroys the old one. From then on ui_ holds
    // stale pointers until find_widgets() refills it below.
    window_ = std::make_unique<ExifApp>(std::move(writer), ask_for_photo_file, std::move(burner));
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) return false;
    ui_ = find_widgets(*window_);
    return true;
}

void ShownWindowTest::close_window() {
    window_.reset();
    folder_.reset();
}

WindowWidgets find_widgets(const ExifApp& window) {
    // The order must follow the fields of WindowWidgets: two swapped labels would still compile.
    return {
        find_widget<QFrame>(window, "image_frame"),
        find_widget<QLabel>(window, "image_label"),
        find_widget<QLabel>(window, "drop_hint"),
        find_widget<QLabel>(window, "summary_label"),
        find_widget<QLineEdit>(window, "title_entry"),
        find_widget<QPushButton>(window, "copy_button"),
        find_widget<QCheckBox>(window, "embed_checkbox"),
        find_widget<QFrame>(window, "embed_frame"),
        find_widget<QPushButton>(window, "save_button"),
        find_widget<QLabel>(window, "copyright_label"),
        find_widget<QLineEdit>(window, "copyright_entry"),
    };
}

QString shown_summary(const WindowWidgets& widgets) {
    // text() returns a copy, so the label itself keeps its no-break spaces and word joiners.
    return widgets.summary_label->text()
        .replace(QChar(0x00A0), QLatin1Char(' '))
        .remove(QChar(0x2060));
}

void drop_urls(ExifApp& window, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint centre(window.width() / 2, window.height() / 2);
    // Qt hands a drop to the widget that took the drag's entry.
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // Delivers the calls the drop queued on the window, so a caller can check the result without
    // running an event loop.
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
}

void drop_file(ExifApp& window, const QString& path) {
    drop_urls(window, {QUrl::fromLocalFile(path)});
}

void retype(QLineEdit* entry, const QString& text) {
    QTest::keySequence(entry, QKeySequence::SelectAll);
    // Typing an empty text would send no key and leave the selected text in place, so a Backspace
    // deletes it.
    if (text.isEmpty()) {
        QTest::keyClick(entry, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(entry, text);
    }
}

void press_save(const WindowWidgets& widgets) {
    if (!widgets.embed_checkbox->isChecked()) widgets.embed_checkbox->click();
    QTest::mouseClick(widgets.save_button, Qt::LeftButton);
}

ModalBoxCatcher::ModalBoxCatcher() {
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Read everything before done(), which ends the box. With no modal widget, or one of
            // another kind, the cast gives null and the tick does nothing.
            boxes.append({box->icon(), box->windowTitle(), box->text(),
                          box->palette().color(QPalette::Window)});
            box->done(QMessageBox::Ok);
        }
    });
    poll_.start();
}

QString clipboard_text() {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}
