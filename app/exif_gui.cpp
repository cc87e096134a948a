/*
 * Runs the photo window, from building its widgets to saving a captioned copy. A drop, the open
 * shortcut and a file given by name all end in process_image, which loads the preview and the
 * summary line, shows both and copies the text. The path, preview and full size kept there feed
 * the caption preview and the save button later. The window has a fixed size that follows its
 * column: a layout change leads to fit_to_contents, which shrinks the preview square first and
 * lets the column scroll only when that is not enough. Slots connected to widgets and shortcuts
 * run inside run_quietly.
 */
#include "exif_gui.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBoundaryFinder>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "caption/caption_text.h"
#include "dropped_file.h"
#include "exif_summary.h"
#include "preview/preview.h"
#include "typeset/typeset.h"
#include "window_look.h"

namespace {

// The width is a firm lower limit; the height gives way on a lower screen, see fit_to_contents.
constexpr QSize kMinimumWindowSize(620, 700);
// Side of the preview square where the screen is high enough; fit_image_frame takes off what the
// column lacks.
constexpr int kImageFrameSide = 560;
// The square shrinks no further on the lowest screens; the column scrolls.
constexpr int kSmallestImageFrameSide = 200;
// A window manager's title bar, before the window is framed and its own
// can be measured.
constexpr int kAssumedTitleBar = 32;
// Used for the label's width, for breaking its text and for computing its height in column_height.
// The three must agree, or the height reserved would not match the lines shown.
constexpr int kSummaryWrapWidth = 560;
// Space below the title entry, kept in view with it.
constexpr int kTitlePadBelow = 10;

// Runs an event handler that reports nothing of its own: a failure ends
// the handler, the window goes on.
template <class Handler>
void run_quietly(const char* name, Handler&& handler) {
    // Qt does not support exceptions that leave a slot or event handler, so they stop here. The
    // name tells on standard error which handler ended early.
    try {
        handler();
    } catch (const std::exception& error) {
        std::cerr << name << ": " << error.what() << '\n';
    } catch (...) {
        std::cerr << name << ": unknown failure\n";
    }
}

// The summary line as shown: a line breaks only after the ", " between its
// pieces, never inside «50mm F/1.8» or a lens name. Blanks become no-break
// spaces and every other break a word joiner; a piece wider than the line
// keeps its breaks, so that none is cut off.
QString unbreakable_pieces(const QString& line, const QFontMetrics& metrics, int width) {
    // Works piece by piece, so that the blank after each comma stays an ordinary one and remains a
    // place to break when the pieces are joined again.
    const QString separator = QStringLiteral(", ");
    QStringList shown;
    for (QString piece : line.split(separator)) {
        if (metrics.horizontalAdvance(piece) > width) {
            shown.append(piece);
            continue;
        }
        // Replaced before the boundary search, so that the finder reports only the breaks that
        // remain inside the piece.
        piece.replace(QLatin1Char(' '), QChar(0x00A0));
        QString kept;
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, piece);
        qsizetype from = 0;
        // The end of the piece is a boundary too and gets no joiner; -1 means that there are no
        // more. A piece of 7 characters with a break at 3 becomes characters 0 to 2, a joiner,
        // then 3 to 6.
        for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < piece.size();
             at = breaks.toNextBoundary()) {
            kept += QStringView(piece).sliced(from, at - from);
            kept += QChar(0x2060);
            from = at;
        }
        // The rest after the last inner break; without one, from is still 0 and this is the whole
        // piece.
        kept += QStringView(piece).sliced(from);
        shown.append(kept);
    }
    return shown.join(separator);
}

// Qt's file list writes dates and sizes in the system's locale, English on
// many desktops; the window's dialogs speak German (the default locale).
class GermanFileList : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        // Null when the source is not a file system model; everything then passes through
        // unchanged, as do all roles but the displayed text.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        // A folder has no size of its own to format and takes the base class's text.
        if (index.column() == kSizeColumn && !files->isDir(source)) {
            return QLocale().formattedDataSize(files->size(source), 1);
        }
        if (index.column() == kDateColumn) {
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

    // Column numbers of QFileSystemModel, whose columns are name, size, type and date, counted
    // from 0.
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
};

// The size and date columns as wide as their longest texts.
void widen_file_columns(QFileDialog& dialog) {
    // This is the name of the detail list inside Qt's own dialog, not a public interface. If it is
    // not found, the columns keep their default widths.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list == nullptr) return;
    const QFontMetrics metrics(list->font());
    const QLocale german;
    // 1023 GiB has the most digits a size can show: one more and it would be written as 1 TiB.
    const QString longest_size = german.formattedDataSize(qint64{1023} << 30, 1);
    const QString longest_date =
        german.toString(QDateTime(QDate(2026, 12, 31), QTime(23, 59)), QLocale::ShortFormat);
    // Room for the cell's margins and the header's sort arrow.
    constexpr int kMargins = 32;
    QHeaderView* header = list->header();
    header->resizeSection(GermanFileList::kSizeColumn,
                          metrics.horizontalAdvance(longest_size) + kMargins);
    header->resizeSection(GermanFileList::kDateColumn,
                          metrics.horizontalAdvance(longest_date) + kMargins);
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

QString ask_for_photo_file(QWidget* parent) {
    // Qt's own dialog rather than the desktop's: German and dark everywhere.
    QFileDialog dialog(parent, QStringLiteral("Foto öffnen"));
    // Comes before the proxy model and the column widths, since both act on Qt's own file list,
    // which a native dialog does not have.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("Fotos (*.jpg *.jpeg *.heic *.heif *.hif *.avif *.png "
                                          "*.tif *.tiff *.webp *.dng *.nef *.cr2 *.cr3 *.arw "
                                          "*.orf *.rw2 *.raf *.pef *.srw)"),
                           QStringLiteral("Alle Dateien (*)")});
    dialog.setPalette(dark_palette());
    // The dialog is the parent, so the model is deleted with it on return.
    dialog.setProxyModel(new GermanFileList(&dialog));
    widen_file_columns(dialog);
    // Cancelling gives an empty string, which open_chosen_file takes as nothing to do.
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

// --- Building the window -----------------------------------------------------

ExifApp::ExifApp(ClipboardWriter write_clipboard, FileChooser choose_file, Burner burn,
                 QWidget* parent)
    : QWidget(parent),
      clipboard_writer(std::move(write_clipboard)),
      file_chooser(std::move(choose_file)),
      burner(std::move(burn)) {
    setWindowTitle(QString::fromUtf8(EXIF_BRAND_WORD) + QStringLiteral(" EXIF Tool"));
    set_colours(this, colour::kBackground, colour::kText);
    setAcceptDrops(true);

    // The column scrolls inside the window only on a screen too low for it.
    content = new QWidget;
    set_colours(content, colour::kBackground, colour::kText);
    column_layout = new QVBoxLayout(content);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);

    // The order of these calls is the order from top to bottom. The margins and spacing of the
    // column stay 0, because column_height adds up the items alone and would miss any gap the
    // layout inserts itself.
    build_header(column_layout);
    build_image_frame(column_layout);
    build_summary_line(column_layout);
    build_title_row(column_layout);
    build_separator(column_layout);
    build_embed_checkbox(column_layout);
    build_save_section(column_layout);
    // Takes up the height left over when the window is taller than its column, so that the widgets
    // stay together at the top.
    column_layout->addStretch(1);

    scroll_area = new QScrollArea;
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the column fill the view where there is room; otherwise it would stay at its own size
    // in a corner.
    scroll_area->setWidgetResizable(true);
    scroll_area->setFocusPolicy(Qt::NoFocus);
    set_colours(scroll_area, colour::kBackground, colour::kText);
    scroll_area->setWidget(content);
    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);
    window_layout->addWidget(scroll_area);
    // The column asks for another size (a wrapped summary line, for one).
    content->installEventFilter(this);

    // Shortcuts belong to the window, so they work whichever of its widgets has the focus, the
    // text entries included.
    auto* open_key = new QShortcut(QKeySequence::Open, this);
    connect(open_key, &QShortcut::activated, this,
            [this] { run_quietly("open_chosen_file", [this] { open_chosen_file(); }); });
    auto* save_key = new QShortcut(QKeySequence::Save, this);
    connect(save_key, &QShortcut::activated, this,
            [this] { run_quietly("save_by_key", [this] { save_by_key(); }); });

    // These three also answer to Return, through press_by_return.
    for (QWidget* button : {static_cast<QWidget*>(copy_button), static_cast<QWidget*>(save_button),
                            static_cast<QWidget*>(embed_checkbox)}) {
        button->installEventFilter(this);
    }

    // Both calls use the widgets made above, so they come after all the build steps.
    name_widgets();
    fit_to_contents();
}

void ExifApp::build_header(QVBoxLayout* column) {
    auto* header = make_label(QStringLiteral("📷 ") + QString::fromUtf8(EXIF_BRAND_DOMAIN),
                              window_font(20, QFont::Bold), colour::kBackground, colour::kText);
    header->setObjectName(QStringLiteral("header"));
    // Spoken without the camera sign that the text shows.
    header->setAccessibleName(QString::fromUtf8(EXIF_BRAND_DOMAIN));
    pack(column, header, 20, 0);
    auto* credit =
        make_label(QStringLiteral("powered by valdrecht AG"), window_font(9, QFont::Normal, true),
                   colour::kBackground, colour::kCredit);
    credit->setObjectName(QStringLiteral("credit"));
    credit->setAccessibleName(credit->text());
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
    // The empty label already takes up one line, so a first summary of one line does not push the
    // widgets below it down.
    summary_label->setMinimumHeight(QFontMetrics(summary_label->font()).height());
    pack(column, summary_label, 15, 5);
}

void ExifApp::build_title_row(QVBoxLayout* column) {
    auto* caption = make_label(QStringLiteral("Zusätzlicher Text (optional):"), window_font(10),
                               colour::kBackground, colour::kTitleCaption);
    caption->setObjectName(QStringLiteral("title_caption"));
    caption->setAccessibleName(QStringLiteral("Zusätzlicher Text"));
    pack(column, caption, 10, 0);

    title_entry = make_entry(window_font(10), 75, 1);
    pack(column, title_entry, 0, kTitlePadBelow);
    connect(title_entry, &QLineEdit::returnPressed, this,
            [this] { run_quietly("copy_on_enter", [this] { copy_on_enter(); }); });
    // Every change of the title redraws the caption on the preview, starting from the stored
    // picture.
    connect(title_entry, &QLineEdit::textChanged, this,
            [this] { run_quietly("show_caption_preview", [this] { show_caption_preview(); }); });

    copy_button = make_button(QStringLiteral("📋 Kopieren"), 2, 4);
    pack(column, copy_button, 6, 6);
    connect(copy_button, &QPushButton::clicked, this,
            [this] { run_quietly("copy_to_clipboard", [this] { copy_to_clipboard(); }); });
}

void ExifApp::build_separator(QVBoxLayout* column) {
    auto* separator = new QFrame;
    separator->setFixedHeight(2);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setAccessibleName(QStringLiteral("Trennlinie"));
    set_colours(separator, colour::kSeparator, colour::kSeparator);
    column->addSpacing(20);
    auto* separator_row = new QHBoxLayout;
    separator_row->setContentsMargins(40, 0, 40, 0);
    separator_row->addWidget(separator);
    column->addLayout(separator_row);
    column->addSpacing(20);
}

void ExifApp::build_embed_checkbox(QVBoxLayout* column) {
    embed_checkbox = make_check_box(QStringLiteral("🖋️ Text ins Bild schreiben (nur JPEG)"),
                                    window_font(10));
    set_colours(embed_checkbox, colour::kBackground, colour::kText);
    // Starts from the palette just set, so that only the Base role changes and the other colours
    // stay.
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
    // Filled in before the connection below, so the default text does not trigger a preview while
    // the window is still being built.
    copyright_entry->setText(QString::fromUtf8(EXIF_BRAND_WEB_ADDRESS));
    connect(copyright_entry, &QLineEdit::textChanged, this,
            [this] { run_quietly("show_caption_preview", [this] { show_caption_preview(); }); });
    pack(section, copyright_entry, 0, 20);

    // Hidden until the check box is ticked. column_height skips the hidden frame, so the window
    // starts without room for it.
    for (QWidget* widget : save_section_widgets()) widget->hide();
    column->addWidget(embed_frame, 0, Qt::AlignHCenter);
}

// Gives each widget an object name, by which findChild can find it, and an accessible name, which
// screen readers speak. The spoken name of the summary label is only its starting value;
// show_loaded_photo replaces it with the line itself.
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
    scroll_area->setObjectName(QStringLiteral("scroll_area"));
    content->setObjectName(QStringLiteral("content"));

    const std::pair<QWidget*, QString> spoken[] = {
        {this, QStringLiteral("EXIF-Werkzeug")},
        {scroll_area, QStringLiteral("Fensterinhalt")},
        {content, QStringLiteral("Fensterinhalt")},
        {image_frame, QStringLiteral("Vorschau")},
        {image_label, QStringLiteral("Vorschaubild")},
        {drop_hint, QStringLiteral("Ziehe ein Bild hierher")},
        {summary_label, QStringLiteral("Bildzeile: noch kein Bild geladen")},
        {title_entry, QStringLiteral("Zusätzlicher Text")},
        {copy_button, QStringLiteral("Kopieren")},
        {embed_checkbox, QStringLiteral("Text ins Bild schreiben")},
        {embed_frame, QStringLiteral("Beschriften")},
        {save_button, QStringLiteral("Speichern")},
        {copyright_label, QStringLiteral("Copyright-Text")},
        {copyright_entry, QStringLiteral("Copyright-Text")},
    };
    for (const auto& [widget, name] : spoken) widget->setAccessibleName(name);
}

// The frame comes last: when the section opens, its children are already set to visible and appear
// together with it.
std::array<QWidget*, 4> ExifApp::save_section_widgets() const {
    return {save_button, copyright_label, copyright_entry, embed_frame};
}

int ExifApp::available_height() const {
    const QScreen* shown_on = screen();
    // Without a screen there is no limit, so neither the square nor the window is cut down.
    if (shown_on == nullptr) return QWIDGETSIZE_MAX;
    // Unknown (0) until the window manager has framed the window; a common
    // title bar is assumed until then, so that the first size fits already.
    const int title_bar = isVisible() ? frameGeometry().height() - height() : 0;
    // These two platforms have no window manager that could add a title bar, so nothing is taken
    // off for one.
    const bool framed_by_others = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                                  QGuiApplication::platformName() != QLatin1String("minimal");
    const int assumed = framed_by_others ? kAssumedTitleBar : 0;
    // With 768 pixels available and the title bar not yet known, 768 - 32 = 736 are left for the
    // window's contents.
    return shown_on->availableGeometry().height() - (title_bar > 0 ? title_bar : assumed);
}

// Adds up the column as it would be with a square of the given side, without resizing anything.
// This lets fit_image_frame ask for the height at full size while the square is smaller.
int ExifApp::column_height(int square_side) const {
    int needed = 0;
    for (int index = 0; index < column_layout->count(); ++index) {
        QLayoutItem* item = column_layout->itemAt(index);
        // isHidden and not !isVisible: before the window is first shown no child is visible, yet
        // those not hidden need their room.
        if (item->widget() != nullptr && item->widget()->isHidden()) continue;
        // The wrapped summary line grows with its text, so its height is asked for at the wrap
        // width; its plain size hint assumes a width of Qt's choosing.
        needed += item->widget() == image_frame ? square_side
                  : item->hasHeightForWidth()   ? item->heightForWidth(kSummaryWrapWidth)
                                                : item->sizeHint().height();
    }
    return needed;
}

void ExifApp::fit_image_frame() {
    // A column of 820 pixels with 736 available is 84 too high, which gives a side of 560 - 84 =
    // 476. If it were 400 too high, the side would stop at 200 rather than 160.
    const int over = std::max(column_height(kImageFrameSide) - available_height(), 0);
    const int side = std::clamp(kImageFrameSide - over, kSmallestImageFrameSide, kImageFrameSide);
    // Also ends the circle: a new side causes a layout request, which leads back here through
    // eventFilter and finds the side unchanged.
    if (image_frame->width() == side) return;
    image_frame->setFixedSize(side, side);
    // The picture is fitted to the square, so a new side needs a new fitting.
    show_preview();
}

void ExifApp::fit_to_contents() {
    // The square comes first, because the height measured below depends on its new side.
    fit_image_frame();
    // Brings the layout up to date now; a pending change would otherwise leave an old width in its
    // size hint.
    column_layout->activate();
    const QSize column(column_layout->totalSizeHint().width(),
                       column_height(image_frame->height()));
    const QSize wanted = column.expandedTo(kMinimumWindowSize);
    // At least 1, so that a tiny or oddly reported screen never leads to a negative height.
    const int room = std::max(available_height(), 1);
    // The minimum height yields to a lower screen where the column fits.
    if (column.height() <= room) {
        // A column of 650 pixels wants the minimum of 700; with a room of 680 the window becomes
        // 680 high and still shows all of it.
        setFixedSize(wanted.width(), std::min(wanted.height(), room));
        return;
    }
    // The vertical bar takes its width from the view. Since horizontal scrolling is off, the
    // window grows by that width, or the column's right edge would be cut off.
    const int bar = scroll_area->verticalScrollBar()->sizeHint().width();
    setFixedSize(wanted.width() + bar, room);
}

bool ExifApp::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The screen or the title bar is only known for sure once shown.
    // Framing moves the window, and its title bar is known from then on.
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal ||
        event->type() == QEvent::Move) {
        fit_to_contents();
    }
    return handled;
}

// Watches the column and the three buttons. A Return that pressed a button stops here, so the
// button does not handle it a second time; a layout request is passed on after the window has been
// fitted.
bool ExifApp::eventFilter(QObject* watched, QEvent* event) {
    if (press_by_return(watched, *event)) return true;
    if (watched == content && event->type() == QEvent::LayoutRequest) {
        const bool handled = QWidget::eventFilter(watched, event);
        fit_to_contents();
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

// --- A drop ------------------------------------------------------------------

void ExifApp::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // Only what a drop would load: a folder, a remote URL or a text is
    // refused right away, and the pointer says so.
    if (mime != nullptr && mime->hasUrls() && first_dropped_file(mime->urls())) {
        // Copy, never move: the photo must stay where it is.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // A refused drag sends neither move events nor a drop.
        event->ignore();
    }
}

void ExifApp::dragMoveEvent(QDragMoveEvent* event) {
    // Needs no check of its own, as moves arrive only after dragEnterEvent has accepted the drag.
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
    // Checked again, since the file may have vanished between entering the window and the drop.
    const std::optional<std::filesystem::path> file = first_dropped_file(mime->urls());
    if (file) process_image_later(*file);
}

void ExifApp::open_given_file(const std::filesystem::path& file) {
    // Unlike a drop, which the file manager only offers for files, a name
    // typed by hand may be wrong: loading says why in the error box.
    std::error_code error;
    // A relative name is resolved against the working directory before the load is queued. If that
    // fails, the name goes on as it was given.
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    process_image_later(error ? file : absolute);
}

void ExifApp::process_image_later(const std::filesystem::path& file) {
    // Queued, so that a drop handler returns first: the program the photo was dragged from would
    // otherwise wait for the loading and for any error box. The path is copied into the call, as
    // the caller's may be gone by then, and the call is dropped if the window is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, file] { process_image(file); }, Qt::QueuedConnection);
}

void ExifApp::open_chosen_file() {
    // A window built without a chooser ignores the shortcut.
    if (!file_chooser) return;
    const QString chosen = file_chooser(this);
    // Cancelled: the photo shown before stays.
    if (chosen.isEmpty()) return;
    process_image(file_path(chosen));
}

void ExifApp::save_by_key() {
    // With the section closed, the shortcut only ticks the box, which opens the section; pressed
    // again, it saves. Both go through click(), the same way as the mouse.
    if (embed_checkbox->isChecked()) {
        save_button->click();
    } else {
        embed_checkbox->click();
    }
}

bool ExifApp::press_by_return(QObject* watched, const QEvent& event) {
    if (event.type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    const bool is_return = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, which is masked out here. With Ctrl,
    // Shift or Alt held the key is passed on.
    if (!is_return || (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // The column is watched by the same filter and is not a button.
    if (button == nullptr) return false;
    // A held key presses once.
    if (!key.isAutoRepeat()) button->click();
    // A repeat is swallowed as well, so the held key does not reach the button's own handling.
    return true;
}

// Reads the photo and its summary line completely before touching the window, so a failed load
// leaves the previous photo and its text in place.
void ExifApp::process_image(const std::filesystem::path& file) {
    QString summary_line;
    // The lambda bounds the life of the wait cursor: it is gone on each way out, before an error
    // box waits for the user.
    const base::Outcome<LoadedPhoto> photo = [&]() -> base::Outcome<LoadedPhoto> {
        // Shown, and the window repainted, before the work blocks it.
        BusyCursor busy;
        base::Outcome<LoadedPhoto> loaded = load_photo(file, devicePixelRatioF());
        if (!loaded) return loaded;
        try {
            // Prints the console line when the tags cannot be read.
            summary_line = QString::fromStdString(extract_exif_info(get_exif_data(file)));
        } catch (const SummaryError& error) {
            return error.failure();
        } catch (const std::exception& error) {
            return base::Failure{base::Reason::unexpected, error.what()};
        }
        return loaded;
    }();
    if (!photo) {
        // Standard error gets the full description with the file name; the box below shows only
        // the general text for the reason.
        std::string text = photo.failure().text();
        // One line however many the libraries' words have.
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        std::cerr << "exif-gui: " << file.native() << ": " << text << "\n";
        show_load_failure(QString::fromUtf8(base::reason_text(photo.failure().reason)));
        return;
    }
    try {
        // Shown first, because copying reads the summary line and the title from the window, and
        // the title of the previous photo must be cleared by then.
        show_loaded_photo(*photo, summary_line);
        copy_to_clipboard();
    } catch (const std::exception& error) {
        show_load_failure(QString::fromUtf8(error.what()));
    } catch (...) {
        show_load_failure(QStringLiteral("unbekannter Fehler"));
    }
}

void ExifApp::show_loaded_photo(const LoadedPhoto& photo, const QString& summary_line) {
    // From here on, saving and the caption preview refer to the new photo.
    current_image_path = photo.file;
    preview_picture = photo.preview;
    // The picture the save button burns into, upright: a JPEG's own.
    full_picture_size = caption::has_jpeg_name(photo.file.native()) ? photo.full_size : QSize();
    drop_hint->hide();
    exif_string = summary_line;
    summary_label->setText(
        unbreakable_pieces(exif_string, summary_label->fontMetrics(), kSummaryWrapWidth));
    // Screen readers say the name of a label rather than its text.
    summary_label->setAccessibleName(QStringLiteral("Bildzeile: ") + exif_string);
    // Clearing a filled title already redraws the caption preview through textChanged;
    // show_preview below then puts the new picture in place.
    title_entry->clear();
    title_entry->setFocus();
    // The new line may wrap to another height and so change the square. The picture is fitted
    // afterwards, by an explicit call, because fit_image_frame does so only when the side changes.
    fit_to_contents();
    show_preview();
    scroll_to_photo();
}

void ExifApp::show_preview() {
    if (preview_picture.isNull()) return;
    const qreal ratio = preview_picture.devicePixelRatio();
    const QSize shown = preview_picture.deviceIndependentSize().toSize();
    // Keeps the same border around the picture at every size: a square of 476 instead of 560 makes
    // the box 84 smaller than kPreviewBox.
    const int box = image_frame->width() - (kImageFrameSide - kPreviewBox);
    // Compared in window pixels, not device pixels. A picture that fits is used as it is and never
    // enlarged.
    if (shown.width() <= box && shown.height() <= box) {
        fitted_preview = preview_picture;
    } else {
        // A very long picture keeps at least one pixel: 5000 by 2 fitted to 500 would come out as
        // 500 by 0, which is no picture at all.
        const QSize fitted = shown.scaled(box, box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // Scaled in device pixels: 400 by 300 at a ratio of 2 becomes 800 by 600, and the ratio
        // set afterwards shows it at 400 by 300 again. The aspect ratio is already in the target
        // size, so it is ignored here.
        fitted_preview =
            preview_picture.scaled(fitted * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        fitted_preview.setDevicePixelRatio(ratio);
    }
    show_caption_preview();
}

void ExifApp::show_caption_preview() {
    if (fitted_preview.isNull()) return;
    // The full size is empty for a file without a JPEG name, which gets no caption, so its preview
    // stays plain.
    if (!embed_checkbox->isChecked() || full_picture_size.isEmpty()) {
        image_label->setPixmap(QPixmap::fromImage(fitted_preview));
        return;
    }
    // The text is drawn on a copy: fitted_preview stays without it, so each keystroke starts
    // afresh instead of writing over the last caption.
    QImage captioned = fitted_preview.convertToFormat(QImage::Format_RGB888);
    // Takes the size of the full picture along with the small one's pixels. The row length is
    // passed too, as QImage pads rows to 4 bytes: 375 pixels of 3 bytes are 1125, stored as 1128.
    typeset::draw_caption_preview(caption_text(), full_picture_size.width(),
                                  full_picture_size.height(),
                                  {captioned.bits(), captioned.width(), captioned.height(),
                                   static_cast<std::size_t>(captioned.bytesPerLine())});
    image_label->setPixmap(QPixmap::fromImage(captioned));
}

void ExifApp::settle_layout() {
    // Delivers waiting layout requests now instead of on the next turn of the event loop; those of
    // the column also pass through eventFilter and fit the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void ExifApp::scroll_to_photo() {
    // The positions scrolled to are the ones shown.
    settle_layout();
    // Where not all three fit into the view, the later call wins, so the title entry is sure to
    // end up in sight.
    scroll_area->ensureWidgetVisible(image_frame, 0, 0);
    scroll_area->ensureWidgetVisible(summary_label, 0, 0);
    scroll_area->ensureWidgetVisible(title_entry, 0, kTitlePadBelow);
}

void ExifApp::scroll_to_save_section() {
    settle_layout();
    scroll_area->ensureWidgetVisible(title_entry, 0, kTitlePadBelow);
    // Last, so that on a low screen the save section takes precedence over the title entry.
    scroll_area->ensureWidgetVisible(embed_frame, 0, 0);
}

void ExifApp::show_load_failure(const QString& description) {
    show_box(QMessageBox::Critical, QStringLiteral("Fehler"),
             QStringLiteral("Bild konnte nicht geladen werden:\n") + description);
}

void ExifApp::show_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.setPalette(dark_palette());
    // Blocks until the box is closed, which is why callers let their BusyCursor end first.
    box.exec();
}

// --- The clipboard -----------------------------------------------------------

QString ExifApp::get_full_text() const {
    return QString::fromStdString(
        caption::get_full_text(title_entry->text().toStdString(), exif_string.toStdString()));
}

std::string ExifApp::caption_text() const {
    // Both the preview and the saved copy take their text from here, so what is shown is what gets
    // burned in.
    return caption::compose_caption(get_full_text().toStdString(),
                                    copyright_entry->text().toStdString());
}

void ExifApp::copy_to_clipboard() {
    // A writer that throws is left to the caller: process_image shows a box, while the button and
    // the Return key end in run_quietly.
    clipboard_writer(get_full_text());
}

void ExifApp::copy_on_enter() {
    copy_to_clipboard();
}

// --- Saving a captioned copy -------------------------------------------------

void ExifApp::toggle_embed_section() {
    const bool shown = embed_checkbox->isChecked();
    for (QWidget* widget : save_section_widgets()) widget->setVisible(shown);
    // The section changes the height of the column, so the square may have to shrink or may grow
    // again.
    fit_to_contents();
    settle_layout();
    // Needed even when the square kept its size, since ticking the box switches the caption on the
    // preview on or off.
    show_caption_preview();
    if (shown) scroll_to_save_section();
}

void ExifApp::save_captioned_image() {
    // Empty as long as no photo is loaded; that case gets the same notice as a file of another
    // format.
    const std::string source = current_image_path ? current_image_path->native() : std::string();
    if (source.empty() || !caption::has_jpeg_name(source)) {
        show_box(QMessageBox::Information, QStringLiteral("Hinweis"),
                 QStringLiteral("Nur JPEG-Dateien können beschriftet werden."));
        return;
    }
    const std::string caption = caption_text();
    // Bytes in, bytes out: a name that is no valid UTF-8 keeps its bytes.
    const std::filesystem::path output(caption::captioned_output_path(source));
    bool written = false;
    {
        // The inner block ends the wait cursor before one of the boxes below opens, also when the
        // burner throws.
        BusyCursor busy;
        // Works from the file on disk, not from the preview, and writes to a path derived from the
        // source's name.
        written = burner(*current_image_path, caption, output);
    }
    if (written) {
        show_box(
            QMessageBox::Information, QStringLiteral("Bild gespeichert"),
            QStringLiteral("Beschriftetes Bild wurde gespeichert als:\n") + shown_path(output));
    } else {
        // The burner answers with a flag alone, so the box can name no cause.
        show_box(QMessageBox::Critical, QStringLiteral("Fehler"),
                 QStringLiteral("Bild konnte nicht gespeichert werden."));
    }
}
