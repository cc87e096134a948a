#include "window_probe.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>

#include "exif_gui.h"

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

QString clipboard_text() {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}
