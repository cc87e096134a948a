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
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "exif_gui.h"
#include "photo_loading.h"

QString file_in(const test_support::ScratchFolder& folder, const QString& name) {
    return QDir(QFile::decodeName(folder.path().c_str())).filePath(name);
}

ExifTags canon_r5_tags() {
    return {{"Exif.Image.Make", QStringLiteral("Canon")},
            {"Exif.Image.Model", QStringLiteral("Canon EOS R5")},
            {"Exif.Photo.FocalLength", QStringLiteral("50/1")},
            {"Exif.Photo.FNumber", QStringLiteral("28/10")},
            {"Exif.Photo.ExposureTime", QStringLiteral("1/250")},
            {"Exif.Photo.ISOSpeedRatings", QStringLiteral("400")}};
}

QImage two_tone_picture(QSize size, QColor top, QColor bottom) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, size.width(), size.height() / 2, top);
    painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2, bottom);
    return picture;
}

QString write_photo(const QString& path, const QImage& picture, const char* format,
                    const ExifTags& tags) {
    if (!picture.save(path, format, 90)) throw std::runtime_error("cannot save fixture");
    if (tags.isEmpty()) return path;
    test_support::edit_exif(file_path(path), [&](Exiv2::ExifData& exif) {
        for (const auto& [key, value] : tags) exif[key].setValue(value.toStdString());
    });
    return path;
}

QByteArray jpeg_with_broken_segment() {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!two_tone_picture({64, 48}, Qt::red, Qt::blue).save(&buffer, "JPEG")) {
        throw std::runtime_error("cannot encode fixture");
    }
    // libjpeg skips the broken segment with a warning; Exiv2 gives up.
    return jpeg.insert(2, QByteArray::fromHex("ffef0000"));
}

QString write_bytes(const QString& path, const QByteArray& bytes) {
    test_support::write_file(file_path(path), bytes.toStdString());
    return path;
}

namespace {

template <class Widget>
Widget* find_widget(const ExifApp& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        std::fprintf(stderr, "the window has no widget named %s of the expected kind\n", name);
        std::abort();
    }
    return widget;
}

}  // namespace

WindowWidgets find_widgets(const ExifApp& window) {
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

void drop_urls(ExifApp& window, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint centre(window.width() / 2, window.height() / 2);
    // Qt hands a drop to the widget that took the drag's entry.
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
}

void drop_file(ExifApp& window, const QString& path) {
    drop_urls(window, {QUrl::fromLocalFile(path)});
}

void retype(QLineEdit* entry, const QString& text) {
    QTest::keySequence(entry, QKeySequence::SelectAll);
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
            boxes.append({box->icon(), box->windowTitle(), box->text()});
            box->done(QMessageBox::Ok);
        }
    });
    poll_.start();
}

QString clipboard_text() {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}
