#pragma once
// The tool's only window: drop a photo to preview it and to put its summary
// line on the clipboard; optionally burn the caption into a JPEG copy.

#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QEvent;
class QVBoxLayout;
struct LoadedPhoto;

class ExifApp : public QWidget {
    Q_OBJECT

  public:
    explicit ExifApp(QWidget* parent = nullptr);

    // Loads the first dropped item when it is an existing regular file;
    // ignores anything else without a word.
    void handle_drop(const QDropEvent& event);
    // Previews a photo, shows its summary line, empties the title and copies
    // the summary line. A failure shows the error box and leaves the window
    // exactly as it was; only a clipboard failure keeps the new photo.
    void process_image(const QString& path);
    // Title and summary line as on screen, trimmed, joined by " - ".
    QString get_full_text() const;
    // Puts the full text on the clipboard; throws ClipboardError.
    void copy_to_clipboard();
    void copy_on_enter();
    // Writes the captioned copy beside the photo; always one message box.
    void save_captioned_image();
    // Shows or hides the save section as checkbox_var says; the window takes
    // its new height before this returns.
    void toggle_embed_section();

    // How the clipboard is written; a test may put a failing writer here.
    std::function<void(const QString&)> clipboard_writer;

    std::optional<QString> current_image_path;
    QString exif_string;
    QImage preview_picture;
    bool checkbox_var = false;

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

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void build_header(QVBoxLayout* column);
    void build_image_frame(QVBoxLayout* column);
    void build_title_row(QVBoxLayout* column);
    void build_save_section(QVBoxLayout* column);
    void show_loaded_photo(const LoadedPhoto& photo);
    // In the order they are shown: button, caption, entry, then the frame.
    std::array<QWidget*, 4> save_section_widgets() const;
    // Gives the window the size its contents ask for, at least the minimum.
    void fit_to_contents();
};
