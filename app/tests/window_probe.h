#pragma once
// What the window tests share: photos made on the spot, and driving an
// ExifApp the way the desktop and its user do while watching what it shows.

#include <QCheckBox>
#include <QColor>
#include <QColorSpace>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <utility>

#include "exif_gui.h"
#include "photo_files.h"
#include "test_support.h"

// --- The window --------------------------------------------------------------

// The widgets a user sees and touches, found by their object names. Ends
// the test program when one is missing or of another kind.
struct WindowWidgets {
    QFrame* image_frame = nullptr;
    QLabel* image_label = nullptr;
    QLabel* drop_hint = nullptr;
    QLabel* summary_label = nullptr;
    QLineEdit* title_entry = nullptr;
    QPushButton* copy_button = nullptr;
    QCheckBox* embed_checkbox = nullptr;
    QFrame* embed_frame = nullptr;
    QPushButton* save_button = nullptr;
    QLabel* copyright_label = nullptr;
    QLineEdit* copyright_entry = nullptr;
};
WindowWidgets find_widgets(const ExifApp& window);

// The summary line as the user reads it: the label's text without the marks
// that keep its pieces on one line (no-break spaces read as blanks).
QString shown_summary(const WindowWidgets& widgets);

// What a test class of the window starts each case from: a scratch folder,
// a shown window whose clipboard texts are recorded, and its widgets.
class ShownWindowTest : public QObject {
  protected:
    // Call from init(): false when the window was not shown.
    bool open_window();
    // A new window in place of the old one, writing the clipboard through
    // `writer` and burning captions with `burner`; the folder stays.
    bool reopen_window(ExifApp::ClipboardWriter writer,
                       ExifApp::Burner burner = draw_text_on_image);
    // Call from cleanup().
    void close_window();
    QString file(const QString& name) const { return file_in(*folder_, name); }

    std::unique_ptr<test_support::ScratchFolder> folder_;
    QStringList copied_;  // every text the window put on the clipboard
    std::unique_ptr<ExifApp> window_;
    WindowWidgets ui_;
};

// Drops `urls` on the window as a file manager would and lets the window
// finish what the drop started.
void drop_urls(ExifApp& window, const QList<QUrl>& urls);
void drop_file(ExifApp& window, const QString& path);

// Replaces the text of an entry as a user does: select all, then type.
void retype(QLineEdit* entry, const QString& text);

// Ticks the check box unless it is ticked, then clicks the save button.
void press_save(const WindowWidgets& widgets);

// One modal message box as the user saw it.
struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QColor background;  // of the box's window
};

// Closes every modal message box as soon as it opens and keeps what it said.
class ModalBoxCatcher : public QObject {
  public:
    ModalBoxCatcher();
    QList<ShownBox> boxes;

  private:
    QTimer poll_;
};

// The text on the system clipboard.
QString clipboard_text();
