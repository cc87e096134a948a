#include "exif_gui.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <iostream>
#include <utility>

#include "caption/caption_text.h"
#include "photo_loading.h"
#include "render/render.h"
#include "window_look.h"

namespace {

constexpr QSize kMinimumWindowSize(620, 700);
constexpr int kImageFrameSide = 560;
constexpr int kSummaryWrapWidth = 560;

// Runs an event handler that reports nothing of its own: a failure ends
// the handler, the window goes on.
template <class Handler>
void run_quietly(const char* name, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        std::cerr << name << ": " << error.what() << '\n';
    } catch (...) {
        std::cerr << name << ": unknown failure\n";
    }
}

}  // namespace

void write_system_clipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) throw ClipboardError("keine Zwischenablage vorhanden");
    clipboard->setText(text, QClipboard::Clipboard);
    // Qt reports no failure of its own; a clipboard it could not take over
    // still answers with the old content.
    if (clipboard->text(QClipboard::Clipboard) != text) {
        throw ClipboardError("die Zwischenablage hat den Text nicht übernommen");
    }
}

// --- Building the window -----------------------------------------------------

ExifApp::ExifApp(ClipboardWriter write_clipboard, QWidget* parent)
    : QWidget(parent), clipboard_writer(std::move(write_clipboard)) {
    setWindowTitle(QString::fromUtf8(EXIF_BRAND_WORD) + QStringLiteral(" EXIF Tool"));
    set_colours(this, colour::kBackground, colour::kText);
    setAcceptDrops(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    build_header(column);
    build_image_frame(column);
    build_summary_line(column);
    build_title_row(column);
    build_separator(column);
    build_embed_checkbox(column);
    build_save_section(column);
    column->addStretch(1);
    name_widgets();

    fit_to_contents();
}

void ExifApp::build_header(QVBoxLayout* column) {
    auto* header = make_label(QStringLiteral("📷 ") + QString::fromUtf8(EXIF_BRAND_DOMAIN),
                              window_font(20, QFont::Bold), colour::kBackground, colour::kText);
    pack(column, header, 20, 0);
    auto* credit =
        make_label(QStringLiteral("powered by valdrecht AG"), window_font(9, QFont::Normal, true),
                   colour::kBackground, colour::kCredit);
    pack(column, credit, 0, 10);
}

void ExifApp::build_image_frame(QVBoxLayout* column) {
    image_frame = new QFrame;
    image_frame->setFixedSize(kImageFrameSide, kImageFrameSide);
    set_colours(image_frame, colour::kSquare, colour::kHint);
    // Both children share the frame's centre; the hint, added last, lies on top.
    auto* centre = new QGridLayout(image_frame);
    centre->setContentsMargins(0, 0, 0, 0);
    image_label = new QLabel;
    set_colours(image_label, colour::kSquare, colour::kHint);
    centre->addWidget(image_label, 0, 0, Qt::AlignCenter);
    drop_hint = make_label(QStringLiteral("📂 Ziehe ein Bild hierher"),
                           window_font(16, QFont::Normal, true), colour::kSquare, colour::kHint);
    centre->addWidget(drop_hint, 0, 0, Qt::AlignCenter);
    pack(column, image_frame, 10, 10);
}

void ExifApp::build_summary_line(QVBoxLayout* column) {
    summary_label = make_label(QString(), window_font(11), colour::kBackground, colour::kText);
    summary_label->setWordWrap(true);
    summary_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    summary_label->setFixedWidth(kSummaryWrapWidth);
    summary_label->setMinimumHeight(QFontMetrics(summary_label->font()).height());
    pack(column, summary_label, 15, 5);
}

void ExifApp::build_title_row(QVBoxLayout* column) {
    auto* caption = make_label(QStringLiteral("Zusätzlicher Text (optional):"), window_font(10),
                               colour::kBackground, colour::kTitleCaption);
    pack(column, caption, 10, 0);

    title_entry = make_entry(window_font(10), 75, 1);
    pack(column, title_entry, 0, 10);
    connect(title_entry, &QLineEdit::returnPressed, this,
            [this] { run_quietly("copy_on_enter", [this] { copy_on_enter(); }); });

    copy_button = make_button(QStringLiteral("📋 Kopieren"), 2, 4);
    pack(column, copy_button, 6, 6);
    connect(copy_button, &QPushButton::clicked, this,
            [this] { run_quietly("copy_to_clipboard", [this] { copy_to_clipboard(); }); });
}

void ExifApp::build_separator(QVBoxLayout* column) {
    auto* separator = new QFrame;
    separator->setFixedHeight(2);
    set_colours(separator, colour::kSeparator, colour::kSeparator);
    column->addSpacing(20);
    auto* separator_row = new QHBoxLayout;
    separator_row->setContentsMargins(40, 0, 40, 0);
    separator_row->addWidget(separator);
    column->addLayout(separator_row);
    column->addSpacing(20);
}

void ExifApp::build_embed_checkbox(QVBoxLayout* column) {
    embed_checkbox = new QCheckBox(QStringLiteral("🖋️ Text ins Bild schreiben (nur JPEG)"));
    embed_checkbox->setFont(window_font(10));
    set_colours(embed_checkbox, colour::kBackground, colour::kText);
    QPalette indicator = embed_checkbox->palette();
    indicator.setColor(QPalette::Base, QColor(colour::kSquare));
    embed_checkbox->setPalette(indicator);
    pack(column, embed_checkbox, 0, 5);
    connect(embed_checkbox, &QCheckBox::toggled, this,
            [this] { run_quietly("toggle_embed_section", [this] { toggle_embed_section(); }); });
}

void ExifApp::build_save_section(QVBoxLayout* column) {
    embed_frame = new QFrame;
    set_colours(embed_frame, colour::kBackground, colour::kText);
    auto* section = new QVBoxLayout(embed_frame);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(0);

    // Packed padding of 10 / 4 on top of the button's own 4 / 2.
    save_button = make_button(QStringLiteral("💾 Speichern"), 2 + 4, 4 + 10);
    pack(section, save_button, 6, 6);
    connect(save_button, &QPushButton::clicked, this,
            [this] { run_quietly("save_captioned_image", [this] { save_captioned_image(); }); });

    copyright_label = make_label(QStringLiteral("Copyright-Text:"), window_font(9),
                                 colour::kBackground, colour::kCopyrightCaption);
    pack(section, copyright_label, 10, 0);

    copyright_entry = make_entry(window_font(9), 50, 0);
    copyright_entry->setText(QString::fromUtf8(EXIF_BRAND_WEB_ADDRESS));
    pack(section, copyright_entry, 0, 20);

    for (QWidget* widget : save_section_widgets()) widget->hide();
    column->addWidget(embed_frame, 0, Qt::AlignHCenter);
}

void ExifApp::name_widgets() {
    const std::pair<QWidget*, const char*> widgets[] = {
        {image_frame, "image_frame"},
        {image_label, "image_label"},
        {drop_hint, "drop_hint"},
        {summary_label, "summary_label"},
        {title_entry, "title_entry"},
        {copy_button, "copy_button"},
        {embed_checkbox, "embed_checkbox"},
        {embed_frame, "embed_frame"},
        {save_button, "save_button"},
        {copyright_label, "copyright_label"},
        {copyright_entry, "copyright_entry"},
    };
    for (const auto& [widget, name] : widgets) widget->setObjectName(QString::fromLatin1(name));
}

std::array<QWidget*, 4> ExifApp::save_section_widgets() const {
    return {save_button, copyright_label, copyright_entry, embed_frame};
}

void ExifApp::fit_to_contents() {
    layout()->activate();
    setFixedSize(layout()->totalSizeHint().expandedTo(kMinimumWindowSize));
}

bool ExifApp::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A child asked for another size (a wrapped summary line, for one).
    if (event->type() == QEvent::LayoutRequest) fit_to_contents();
    return handled;
}

// --- A drop ------------------------------------------------------------------

void ExifApp::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime != nullptr && mime->hasUrls() && !mime->urls().isEmpty() &&
        mime->urls().front().isLocalFile()) {
        // Copy, never move: the photo must stay where it is.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void ExifApp::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ExifApp::dropEvent(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    run_quietly("handle_drop", [&] { handle_drop(*event); });
}

void ExifApp::handle_drop(const QDropEvent& event) {
    const QMimeData* mime = event.mimeData();
    if (mime == nullptr) return;
    const std::optional<QString> path = first_dropped_file(mime->urls());
    if (!path) return;
    // Loaded once the drop is finished, so the drag source is not held
    // while the photo decodes or an error box waits.
    QMetaObject::invokeMethod(
        this, [this, file = *path] { process_image(file); }, Qt::QueuedConnection);
}

void ExifApp::process_image(const QString& path) {
    const base::Outcome<LoadedPhoto> photo = load_photo(path);
    if (!photo) {
        show_load_failure(QString::fromStdString(photo.failure().detail));
        return;
    }
    try {
        show_loaded_photo(*photo);
        copy_to_clipboard();
    } catch (const std::exception& error) {
        show_load_failure(QString::fromUtf8(error.what()));
    } catch (...) {
        show_load_failure(QStringLiteral("unbekannter Fehler"));
    }
}

void ExifApp::show_loaded_photo(const LoadedPhoto& photo) {
    current_image_path = photo.path;
    preview_picture = photo.preview;
    image_label->setPixmap(QPixmap::fromImage(preview_picture));
    drop_hint->hide();
    exif_string = photo.summary_line;
    summary_label->setText(exif_string);
    title_entry->clear();
    title_entry->setFocus();
    fit_to_contents();
}

void ExifApp::show_load_failure(const QString& description) {
    QMessageBox::critical(this, QStringLiteral("Fehler"),
                          QStringLiteral("Bild konnte nicht geladen werden:\n") + description);
}

// --- The clipboard -----------------------------------------------------------

QString ExifApp::get_full_text() const {
    return QString::fromStdString(
        caption::get_full_text(title_entry->text().toStdString(), exif_string.toStdString()));
}

void ExifApp::copy_to_clipboard() {
    clipboard_writer(get_full_text());
}

void ExifApp::copy_on_enter() {
    copy_to_clipboard();
}

// --- Saving a captioned copy -------------------------------------------------

void ExifApp::toggle_embed_section() {
    const bool shown = embed_checkbox->isChecked();
    for (QWidget* widget : save_section_widgets()) widget->setVisible(shown);
    fit_to_contents();
}

void ExifApp::save_captioned_image() {
    const QString source = current_image_path.value_or(QString());
    if (source.isEmpty() || !caption::has_jpeg_name(source.toStdString())) {
        QMessageBox::information(this, QStringLiteral("Hinweis"),
                                 QStringLiteral("Nur JPEG-Dateien können beschriftet werden."));
        return;
    }
    const std::string caption_text = caption::compose_caption(
        get_full_text().toStdString(), copyright_entry->text().toStdString());
    const QString output =
        QString::fromStdString(caption::captioned_output_path(source.toStdString()));
    bool written = false;
    {
        BusyCursor busy;
        written = render::draw_text_on_image(file_path(source), caption_text, file_path(output));
    }
    if (written) {
        QMessageBox::information(
            this, QStringLiteral("Bild gespeichert"),
            QStringLiteral("Beschriftetes Bild wurde gespeichert als:\n") + output);
    } else {
        QMessageBox::critical(this, QStringLiteral("Fehler"),
                              QStringLiteral("Bild konnte nicht gespeichert werden."));
    }
}
