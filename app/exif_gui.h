#pragma once
// The tool's only window: drop a photo to preview it and to put its summary
// line on the clipboard; optionally burn the caption into a JPEG copy.

#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "draw_text_on_image.h"

class QCheckBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
struct LoadedPhoto;

// The system clipboard did not take a text; what() is a readable description.
class ClipboardError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Replaces the text content of the system clipboard, also with an empty
// text. Throws ClipboardError when the clipboard does not hold the text
// afterwards.
void write_system_clipboard(const QString& text);

// Asks the user for a photo in Qt's own file dialog, in German and in the
// window's look; an empty text when the user cancels.
QString ask_for_photo_file(QWidget* parent);

class ExifApp : public QWidget {
    Q_OBJECT

  public:
    // Puts a text on the clipboard; throws std::exception with a readable
    // description when it cannot.
    using ClipboardWriter = std::function<void(const QString&)>;
    // Asks for a photo to open (Ctrl+O); an empty text when there is none.
    using FileChooser = std::function<QString(QWidget* parent)>;
    // Burns the caption text into a copy of the source photo written to the
    // output path; false when no copy was written (see draw_text_on_image).
    using Burner = std::function<bool(const std::filesystem::path& source, std::string_view text,
                                      const std::filesystem::path& output)>;

    explicit ExifApp(ClipboardWriter write_clipboard = write_system_clipboard,
                     FileChooser choose_file = ask_for_photo_file, Burner burn = draw_text_on_image,
                     QWidget* parent = nullptr);

    // A file named on the command line: loaded as a drop of it would be,
    // once the event loop runs. A name that is no regular file (missing, a
    // folder, a pipe, a device) shows the load error box with the reason,
    // and the window stays as it was.
    void open_given_file(const std::filesystem::path& file);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Loads the first dropped item when it is an existing regular file;
    // ignores anything else without a word.
    void handle_drop(const QDropEvent& event);
    // Loads a file once the current event is done, so that the drag source
    // is not held while the photo decodes or an error box waits.
    void process_image_later(const std::filesystem::path& file);
    // Ctrl+O: loads the file the user chooses, as a drop of it would.
    void open_chosen_file();
    // Ctrl+S: presses the save button while the save section is shown, and
    // shows the section, as the check box would, while it is hidden.
    void save_by_key();
    // Return or Enter on a focused button (or the check box) presses it.
    bool press_by_return(QObject* watched, const QEvent& event);
    // Previews a photo, shows its summary line, empties the title and copies
    // the summary line. A failure shows the error box and leaves the window
    // exactly as it was; only a clipboard failure keeps the new photo.
    void process_image(const std::filesystem::path& file);
    void show_loaded_photo(const LoadedPhoto& photo, const QString& summary_line);
    // The preview picture, shrunk with the square where the screen is small,
    // with the caption preview over it.
    void show_preview();
    // While the save section is shown, the preview carries the caption as the
    // save button would burn it into the full picture, scaled down with it.
    void show_caption_preview();
    // Brings the picture, the summary line and the title entry into view
    // when the column scrolls; where not all of them fit, the title entry,
    // where the user types next, wins.
    void scroll_to_photo();
    // Brings the whole save section into view, and the title entry with it
    // where both fit; where they do not, the section the user just asked
    // for wins.
    void scroll_to_save_section();
    void show_load_failure(const QString& description);
    // A modal message box in the window's dark look.
    void show_box(QMessageBox::Icon icon, const QString& title, const QString& text);
    // Title and summary line as on screen, trimmed, joined by " - ".
    QString get_full_text() const;
    // The full text and the copyright text, as the save button burns them.
    std::string caption_text() const;
    // Puts the full text on the clipboard; throws what the writer throws.
    void copy_to_clipboard();
    void copy_on_enter();
    // Writes the captioned copy beside the photo; always one message box.
    void save_captioned_image();
    // Shows or hides the save section as the check box says; the window
    // takes its new height before this returns.
    void toggle_embed_section();

    void build_header(QVBoxLayout* column);
    void build_image_frame(QVBoxLayout* column);
    void build_summary_line(QVBoxLayout* column);
    void build_title_row(QVBoxLayout* column);
    void build_separator(QVBoxLayout* column);
    void build_embed_checkbox(QVBoxLayout* column);
    void build_save_section(QVBoxLayout* column);
    // Object names as the members are called, for tests and style sheets,
    // and a name for screen readers on every widget.
    void name_widgets();
    // In the order they are shown: button, caption, entry, then the frame.
    std::array<QWidget*, 4> save_section_widgets() const;
    // Gives the window the size its contents ask for, at least the minimum.
    // Where the screen is not that high, the window takes the screen's
    // height and its contents scroll.
    void fit_to_contents();
    // The preview square at 560 pixels, or smaller where the screen is too
    // low for the whole column (the save section included while it is
    // shown); the column scrolls only where even the smallest square leaves
    // it too high.
    void fit_image_frame();
    // The height the column asks for with the square at this side, the
    // summary line wrapped as shown.
    int column_height(int square_side) const;
    // Carries out all pending layout work at once, as the event loop would on
    // its next turn: the window and the column take their new sizes, and
    // positions read next are the ones shown.
    void settle_layout();
    // The height the window may take on its screen, title bar left out.
    int available_height() const;

    ClipboardWriter clipboard_writer;
    FileChooser file_chooser;
    Burner burner;

    std::optional<std::filesystem::path> current_image_path;
    QString exif_string;
    QImage preview_picture;
    // The preview picture at the size the square gives it, without caption.
    QImage fitted_preview;
    // The photo's picture turned upright, full size, as the save button
    // burns it; empty where the save button would refuse the photo.
    QSize full_picture_size;

    QScrollArea* scroll_area = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* column_layout = nullptr;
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
