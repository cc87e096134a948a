#pragma once
// Drives an ExifApp the way the desktop does and records what it shows.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class ExifApp;

// One modal message box as the user saw it.
struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Closes every modal message box as soon as it opens and keeps what it said.
class ModalBoxCatcher : public QObject {
  public:
    ModalBoxCatcher();
    QList<ShownBox> boxes;

  private:
    QTimer poll_;
};

// Drops `urls` on the window as a file manager would and lets the window
// finish what the drop started.
void drop_urls(ExifApp& window, const QList<QUrl>& urls);
void drop_file(ExifApp& window, const QString& path);

// The text on the system clipboard.
QString clipboard_text();
