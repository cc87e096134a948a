// Dropping photos on the window: which item loads, the preview, the summary
// line, the clipboard, and what a failed load leaves behind.

#include <sys/stat.h>

#include <QClipboard>
#include <QColorSpace>
#include <QColorTransform>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTextLayout>
#include <QtTest>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/regular_file.h"
#include "exif_gui.h"
#include "photo_loading.h"
#include "test_support.h"
#include "window_probe.h"

// Drives a real window from outside: a test writes photo files into a scratch folder, drops or
// opens them, then reads the labels, the message boxes and the texts handed to the clipboard. The
// base class holds the shared state, namely the window, its widgets in ui_, the folder and the
// list copied_, and init and cleanup open and close the window around each row. Pressing Save
// serves as a probe, since the box it brings up names the photo the window currently holds.
// Pictures have differently coloured halves, so a few pixels tell whether the right one is shown
// and which way up.
Q_DECLARE_METATYPE(ExifTags)
Q_DECLARE_METATYPE(base::Reason)

namespace {

// Has no aperture, exposure time or ISO value, so its line has just two pieces and cannot be
// mistaken for the Canon one when a test drops both.
const ExifTags kSonyTags{{"Exif.Image.Make", QStringLiteral("SONY")},
                         {"Exif.Image.Model", QStringLiteral("ILCE-7M4")},
                         {"Exif.Photo.FocalLength", QStringLiteral("35/1")}};
const QString kSonySummary = QStringLiteral("ILCE-7M4, 35mm");

// Ends with the line break, so a test appends the full path of the copy to get the whole box text.
const QString kSavedAs = QStringLiteral("Beschriftetes Bild wurde gespeichert als:\n");
// Save answers with this when no photo is loaded as well as when the loaded one is no JPEG, so the
// tests also use it to show that the window is still empty.
const QString kOnlyJpeg = QStringLiteral("Nur JPEG-Dateien können beschriftet werden.");

// Fits the preview box, so it is shown unscaled. For tests in which the picture itself hardly
// matters.
QImage small_picture() {
    return two_tone_picture({64, 48}, Qt::red, Qt::blue);
}

// The colour at a point given as fractions of the picture's width and height.
QColor colour_at(const QImage& picture, QPointF where) {
    // Scaling by the width less one keeps the fraction 1.0 inside the picture: at a width of 550,
    // 1.0 gives column 549 and 0.5 gives 274.
    return picture.pixelColor(static_cast<int>(where.x() * (picture.width() - 1)),
                              static_cast<int>(where.y() * (picture.height() - 1)));
}

// Leaves room for what JPEG compression and scaling do to pure red, yet stays far from the blue
// and green used elsewhere.
bool looks_red(QColor colour) {
    return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
}

}  // namespace

// Tests on a shown window whose clipboard writer is normally replaced by one that appends to
// copied_. That list grows with each copy during a test, so comparing it with a list of one text
// also proves that the text was copied once.
class WindowDropTest : public ShownWindowTest {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void first_dropped_item_decides_data();
    void first_dropped_item_decides();
    void drag_enter_offers_copy_for_local_files_data();
    void drag_enter_offers_copy_for_local_files();
    void preview_fits_the_box_upright_data();
    void preview_fits_the_box_upright();
    void summary_line_is_shown_untrimmed_and_copied_trimmed_data();
    void summary_line_is_shown_untrimmed_and_copied_trimmed();
    void title_is_copied_with_the_summary_line_data();
    void title_is_copied_with_the_summary_line();
    void system_clipboard_takes_the_text_data();
    void system_clipboard_takes_the_text();
    void second_drop_replaces_the_photo();
    void long_summary_line_wraps_and_the_window_grows();
    void failed_load_keeps_the_last_good_photo_data();
    void failed_load_keeps_the_last_good_photo();
    void failed_first_load_leaves_the_start_state();
    void clipboard_failure_keeps_the_new_photo();
    void other_picture_formats_preview_with_their_summary_data();
    void other_picture_formats_preview_with_their_summary();
    void png_with_exif_in_a_text_chunk_shows_its_summary();
    void raw_file_read_as_tiff_previews_its_larger_embedded_jpeg();
    void file_qt_cannot_read_previews_its_embedded_jpeg_data();
    void file_qt_cannot_read_previews_its_embedded_jpeg();
    void heif_previews_upright_with_its_summary_data();
    void heif_previews_upright_with_its_summary();
    void heif_thumbnail_stands_in_when_large_enough_data();
    void heif_thumbnail_stands_in_when_large_enough();
    void colour_profile_is_converted_to_srgb_data();
    void colour_profile_is_converted_to_srgb();
    void name_that_is_no_utf8_loads_and_saves();
    void given_file_loads_as_a_drop_does_data();
    void given_file_loads_as_a_drop_does();
    void given_file_that_cannot_be_opened_says_why_data();
    void given_file_that_cannot_be_opened_says_why();
    void summary_line_breaks_only_between_pieces_data();
    void summary_line_breaks_only_between_pieces();

  private:
    // The texts of the boxes a press on Save shows, which name the photo the
    // window would caption. Forgets what `catcher` caught before.
    QStringList save_texts(ModalBoxCatcher& catcher);
};

// QtTest runs this before each plain test and each table row. If the window does not show, QVERIFY
// fails here and the test body is skipped, so the bodies can use the window without checking.
void WindowDropTest::init() {
    QVERIFY(open_window());
}

// Runs after a failed test too, so its window does not stay open for the next one.
void WindowDropTest::cleanup() {
    close_window();
}

// Empties the catcher first, so the list holds just what this press brought up; boxes from an
// earlier load must be checked before the call. With a JPEG loaded, the press really writes the
// captioned copy into the folder.
QStringList WindowDropTest::save_texts(ModalBoxCatcher& catcher) {
    catcher.boxes.clear();
    press_save(ui_);
    QStringList texts;
    for (const ShownBox& box : catcher.boxes) texts.append(box.text);
    return texts;
}

// Just the first item counts. A folder in front of a good photo therefore loads nothing, and the
// second item is not tried in its place.
void WindowDropTest::first_dropped_item_decides_data() {
    QTest::addColumn<QStringList>("dropped");  // names in the folder, or whole URLs
    QTest::addColumn<QString>("loaded");       // the file that loads; empty: nothing
    QTest::addColumn<QString>("summary");

    QTest::newRow("one file") << QStringList{"a.jpg"} << "a.jpg" << kCanonR5Summary;
    QTest::newRow("two files, first used")
        << QStringList{"b.jpg", "a.jpg"} << "b.jpg" << kSonySummary;
    // Blanks and umlauts are percent-encoded on the way through a URL, so these rows show that the
    // name comes back intact.
    QTest::newRow("name with blanks")
        << QStringList{"mit Leerzeichen.jpg"} << "mit Leerzeichen.jpg" << kCanonR5Summary;
    QTest::newRow("name with umlauts")
        << QStringList{"Straße über Köln.jpg"} << "Straße über Köln.jpg" << kCanonR5Summary;
    QTest::newRow("link to a file") << QStringList{"link.jpg"} << "link.jpg" << kCanonR5Summary;
    QTest::newRow("folder") << QStringList{"folder"} << ""
                            << "";
    QTest::newRow("folder first, file second") << QStringList{"folder", "a.jpg"} << ""
                                               << "";
    QTest::newRow("missing file") << QStringList{"gone.jpg"} << ""
                                  << "";
    QTest::newRow("link to nothing") << QStringList{"dangling.jpg"} << ""
                                     << "";
    // Holds "://", by which the test tells a whole URL from a name in the folder.
    QTest::newRow("remote URL") << QStringList{"https://example.org/a.jpg"} << ""
                                << "";
    QTest::newRow("no items") << QStringList{} << ""
                              << "";
}

void WindowDropTest::first_dropped_item_decides() {
    QFETCH(QStringList, dropped);
    QFETCH(QString, loaded);
    QFETCH(QString, summary);

    write_photo(file("a.jpg"), small_picture(), "JPEG", canon_r5_tags());
    write_photo(file("b.jpg"), small_picture(), "JPEG", kSonyTags);
    write_photo(file("mit Leerzeichen.jpg"), small_picture(), "JPEG", canon_r5_tags());
    write_photo(file("Straße über Köln.jpg"), small_picture(), "JPEG", canon_r5_tags());
    QVERIFY(QFile::link(file("a.jpg"), file("link.jpg")));
    // The target is not created, so the link exists but leads nowhere.
    QVERIFY(QFile::link(file("nowhere.jpg"), file("dangling.jpg")));
    QVERIFY(QDir().mkdir(file("folder")));

    QList<QUrl> urls;
    for (const QString& item : dropped) {
        urls.append(item.contains("://") ? QUrl(item) : QUrl::fromLocalFile(file(item)));
    }
    ModalBoxCatcher catcher;
    drop_urls(*window_, urls);

    // A drop that is turned down stays silent, even for a missing file. This has to be read before
    // save_texts, which empties the list.
    QCOMPARE(catcher.boxes.size(), 0);
    // Nothing loaded means the start state in full: no picture, the hint still visible, an empty
    // line, no copy made and nothing for Save to caption.
    if (loaded.isEmpty()) {
        QVERIFY(ui_.image_label->pixmap().isNull());
        QVERIFY(ui_.drop_hint->isVisible());
        QCOMPARE(shown_summary(ui_), QString());
        QCOMPARE(copied_, QStringList());
        QCOMPARE(save_texts(catcher), QStringList{kOnlyJpeg});
    } else {
        QVERIFY(!ui_.image_label->pixmap().isNull());
        QVERIFY(!ui_.drop_hint->isVisible());
        QCOMPARE(shown_summary(ui_), summary);
        QCOMPARE(copied_, QStringList{summary});
        // The copy is named after the dropped name, a link's included.
        QCOMPARE(save_texts(catcher),
                 QStringList{kSavedAs + file(QString(loaded).replace(".jpg", "_captioned.jpg"))});
    }
}

// Takes the same kinds of items as the drop test, because a drag that is accepted here should not
// be ignored at the drop.
void WindowDropTest::drag_enter_offers_copy_for_local_files_data() {
    QTest::addColumn<QString>("dragged");  // a name in the folder, a whole URL; empty: a text
    QTest::addColumn<bool>("accepted");

    QTest::newRow("local file") << "a.jpg" << true;
    QTest::newRow("link to a file") << "link.jpg" << true;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("missing file") << "gone.jpg" << false;
    QTest::newRow("remote file") << "https://example.org/a.jpg" << false;
    QTest::newRow("text only") << "" << false;
}

// Regression: a folder or a missing file was taken at drag-enter, then ignored at the drop.
void WindowDropTest::drag_enter_offers_copy_for_local_files() {
    QFETCH(QString, dragged);
    QFETCH(bool, accepted);

    write_photo(file("a.jpg"), small_picture(), "JPEG", canon_r5_tags());
    QVERIFY(QFile::link(file("a.jpg"), file("link.jpg")));
    QVERIFY(QDir().mkdir(file("folder")));
    QMimeData mime;
    // The text is the path of a photo that does exist, so the refusal shows that a path given as
    // plain text does not count.
    if (dragged.isEmpty()) {
        mime.setText(file("a.jpg"));
    } else {
        mime.setUrls(
            {dragged.contains("://") ? QUrl(dragged) : QUrl::fromLocalFile(file(dragged))});
    }
    // The file manager offers moving too; taking it would delete the photo.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    // Starts from the opposite of the wanted answer: moving is proposed and the event is ignored.
    // The window has to accept it and change the action to copying itself, or the checks below
    // fail.
    enter.setDropAction(Qt::MoveAction);
    enter.ignore();
    QApplication::sendEvent(window_.get(), &enter);

    QCOMPARE(enter.isAccepted(), accepted);
    // A refused drag has no action worth checking.
    if (accepted) QCOMPARE(enter.dropAction(), Qt::CopyAction);
}

// Sizes are as shown, after the turn. 800 * 550 / 1200 is 366.7, cut off to 366, so a 1200x800
// photo gives 550x366 upright and 366x550 when turned by a quarter. The red half starts at the
// top: orientation 6 brings it to the right, 8 to the left and 3 to the bottom.
void WindowDropTest::preview_fits_the_box_upright_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("orientation");  // 0: no orientation tag
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QPointF>("red_at");  // where the stored upper half ends up

    QTest::newRow("6000x2000") << QSize(6000, 2000) << 0 << QSize(550, 183) << QPointF(0.5, 0.1);
    QTest::newRow("400x300 kept") << QSize(400, 300) << 0 << QSize(400, 300) << QPointF(0.5, 0.1);
    QTest::newRow("upright tag") << QSize(1200, 800) << 1 << QSize(550, 366) << QPointF(0.5, 0.1);
    QTest::newRow("turned half round")
        << QSize(1200, 800) << 3 << QSize(550, 366) << QPointF(0.5, 0.9);
    QTest::newRow("turned right") << QSize(1200, 800) << 6 << QSize(366, 550) << QPointF(0.9, 0.5);
    QTest::newRow("turned left") << QSize(1200, 800) << 8 << QSize(366, 550) << QPointF(0.1, 0.5);
}

void WindowDropTest::preview_fits_the_box_upright() {
    QFETCH(QSize, stored);
    QFETCH(int, orientation);
    QFETCH(QSize, shown);
    QFETCH(QPointF, red_at);

    ExifTags tags = canon_r5_tags();
    // Value 0 leaves the tag out, which is a case of its own beside the upright value 1.
    if (orientation != 0) tags.append({"Exif.Image.Orientation", QString::number(orientation)});
    const QString photo =
        write_photo(file("photo.jpg"), two_tone_picture(stored, Qt::red, Qt::blue), "JPEG", tags);
    drop_file(*window_, photo);

    const QImage preview = ui_.image_label->pixmap().toImage();
    QCOMPARE(preview.size(), shown);
    QVERIFY2(looks_red(colour_at(preview, red_at)), "the preview is not upright");
    // Looks at the point opposite, (0.1, 0.5) for (0.9, 0.5). Without this a picture that was red
    // all over would pass.
    QVERIFY(!looks_red(colour_at(preview, QPointF(1.0, 1.0) - red_at)));
    // Centred in the fixed preview square, which keeps its size.
    QCOMPARE(ui_.image_frame->size(), QSize(560, 560));
    // The frame is 560 wide and the preview at most 550, so even the largest one has a margin of 5
    // on each side.
    QCOMPARE(ui_.image_label->geometry().center(), ui_.image_frame->rect().center());
}

// The label and the clipboard get different texts when a piece is missing: the aperture keeps the
// blank that would separate it from the focal length, and just the copy is trimmed.
void WindowDropTest::summary_line_is_shown_untrimmed_and_copied_trimmed_data() {
    QTest::addColumn<ExifTags>("tags");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("copied");

    QTest::newRow("all pieces") << canon_r5_tags() << kCanonR5Summary << kCanonR5Summary;
    QTest::newRow("aperture alone starts with a blank")
        << ExifTags{{"Exif.Photo.FNumber", "28/10"}} << " F/2.8"
        << "F/2.8";
    // Without tags the line is empty, yet the load succeeds and the empty text is still copied
    // once.
    QTest::newRow("no EXIF data") << ExifTags{} << ""
                                  << "";
}

void WindowDropTest::summary_line_is_shown_untrimmed_and_copied_trimmed() {
    QFETCH(ExifTags, tags);
    QFETCH(QString, shown);
    QFETCH(QString, copied);

    drop_file(*window_, write_photo(file("p.jpg"), small_picture(), "JPEG", tags));

    QCOMPARE(shown_summary(ui_), shown);
    // One entry, so the drop by itself copies the line, and does so once.
    QCOMPARE(copied_, QStringList{copied});
}

// The copied text is the trimmed title, " - " and the summary line. A title that is blank after
// trimming takes the separator with it.
void WindowDropTest::title_is_copied_with_the_summary_line_data() {
    QTest::addColumn<bool>("photo_dropped");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("by_button");  // else the Return key
    QTest::addColumn<QString>("copied");

    const QString with_title = "Abendlicht - " + kCanonR5Summary;
    QTest::newRow("Return") << true << "Abendlicht" << false << with_title;
    QTest::newRow("copy button") << true << "Abendlicht" << true << with_title;
    QTest::newRow("title padded with blanks") << true << "  Abendlicht  " << false << with_title;
    QTest::newRow("blank title") << true << "   " << false << kCanonR5Summary;
    // A no-break space counts as a blank when Qt trims, so this title is as empty as one of
    // ordinary blanks.
    QTest::newRow("no-break spaces only") << true << "\u00a0\u00a0" << true << kCanonR5Summary;
    // The separator depends on the title alone. With no photo the summary is empty and the text
    // ends in " - ".
    QTest::newRow("before any drop") << false << "Abendlicht" << false << "Abendlicht - ";
    // Even with nothing to say, the button makes one copy, of an empty text.
    QTest::newRow("nothing at all") << false << "" << true << "";
}

void WindowDropTest::title_is_copied_with_the_summary_line() {
    QFETCH(bool, photo_dropped);
    QFETCH(QString, typed);
    QFETCH(bool, by_button);
    QFETCH(QString, copied);

    if (photo_dropped) {
        drop_file(*window_, write_photo(file("p.jpg"), small_picture(), "JPEG", canon_r5_tags()));
        QCOMPARE(ui_.title_entry->text(), QString());
    }
    // The drop has already put its own copy in the list. Remembering the count leaves that one
    // out, so just the text from the key or the button is compared.
    const qsizetype copies_before = copied_.size();
    QTest::keyClicks(ui_.title_entry, typed);
    if (by_button) {
        QTest::mouseClick(ui_.copy_button, Qt::LeftButton);
    } else {
        QTest::keyClick(ui_.title_entry, Qt::Key_Return);
    }
    // A list of one also rules out that one press copies twice.
    QCOMPARE(copied_.mid(copies_before), QStringList{copied});
}

void WindowDropTest::system_clipboard_takes_the_text_data() {
    QTest::addColumn<bool>("photo_dropped");
    QTest::addColumn<QString>("copied");

    QTest::newRow("the summary line of a drop") << true << kCanonR5Summary;
    QTest::newRow("empty text, copy button") << false << "";
}

void WindowDropTest::system_clipboard_takes_the_text() {
    QFETCH(bool, photo_dropped);
    QFETCH(QString, copied);

    // Opens the window again with the real clipboard writer in place of the one that records,
    // since this test is about the system clipboard itself.
    QVERIFY(reopen_window(write_system_clipboard));
    // Gives the clipboard a known text first. In the row with the empty text, a writer that did
    // nothing would leave "vorher" there and be found out.
    QGuiApplication::clipboard()->setText("vorher");
    ModalBoxCatcher catcher;
    if (photo_dropped) {
        drop_file(*window_, write_photo(file("p.jpg"), small_picture(), "JPEG", canon_r5_tags()));
    } else {
        QTest::mouseClick(ui_.copy_button, Qt::LeftButton);
    }
    QCOMPARE(clipboard_text(), copied);
    QCOMPARE(catcher.boxes.size(), 0);
}

// Two photos that differ in shape, colour and tags, so anything left over from the first would
// show. The title belongs to the first photo and is cleared by the second drop, and the focus goes
// back to the entry for the next title.
void WindowDropTest::second_drop_replaces_the_photo() {
    drop_file(*window_, write_photo(file("a.jpg"), two_tone_picture({300, 200}, Qt::red, Qt::red),
                                    "JPEG", canon_r5_tags()));
    QTest::keyClicks(ui_.title_entry, "Abendlicht");
    drop_file(*window_, write_photo(file("b.jpg"), two_tone_picture({200, 300}, Qt::blue, Qt::blue),
                                    "JPEG", kSonyTags));

    // Both pictures fit the box and keep their size, so 200x300 can only be the second one.
    QCOMPARE(ui_.image_label->pixmap().size(), QSize(200, 300));
    QCOMPARE(shown_summary(ui_), kSonySummary);
    QCOMPARE(ui_.title_entry->text(), QString());
    QCOMPARE(window_->focusWidget(), ui_.title_entry);
    // The inner parentheses are needed: without them the macro would take the comma between the
    // two texts for the end of an argument.
    QCOMPARE(copied_, (QStringList{kCanonR5Summary, kSonySummary}));
    ModalBoxCatcher catcher;
    QCOMPARE(save_texts(catcher), QStringList{kSavedAs + file("b_captioned.jpg")});
}

// Compares heights before and after and does not name a number of pixels, since the height of a
// line depends on the font in use.
void WindowDropTest::long_summary_line_wraps_and_the_window_grows() {
    drop_file(*window_, write_photo(file("a.jpg"), small_picture(), "JPEG", canon_r5_tags()));
    const int one_line_height = window_->height();
    const int one_line_label = ui_.summary_label->height();

    ExifTags long_lens = canon_r5_tags();
    long_lens.append({"Exif.Photo.LensModel",
                      QStringLiteral("RF24-105mm F4 L IS USM with a lens name long enough to "
                                     "need a second line under the preview")});
    drop_file(*window_, write_photo(file("b.jpg"), small_picture(), "JPEG", long_lens));

    QVERIFY(shown_summary(ui_).size() > kCanonR5Summary.size());
    QVERIFY2(ui_.summary_label->height() > one_line_label, "the summary line did not wrap");
    QCOMPARE(ui_.summary_label->width(), 560);
    // The window has to grow by exactly what the label gained. Less would squeeze the preview or
    // the buttons, more would leave a gap.
    QCOMPARE(window_->height() - one_line_height, ui_.summary_label->height() - one_line_label);
    // Equal minimum and maximum mean that the window still has a fixed size after it has grown.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());

    // The way back counts as well: with a short line again, the window returns to its first
    // height.
    drop_file(*window_, file("a.jpg"));
    QCOMPARE(window_->height(), one_line_height);
}

// The rows fail at different stages: the file is empty, it is no picture, its format is
// unsupported, its data breaks off, or the picture is good and its EXIF data is not. Whatever the
// stage, the window has to stay as it was.
void WindowDropTest::failed_load_keeps_the_last_good_photo_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("is_picture");  // a good picture whose tags cannot be composed
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");  // after the box's first line

    QTest::newRow("not a picture")
        << "notes.jpg" << false << QByteArray("just some text\n") << "Die Datei ist kein Bild.";
    QTest::newRow("empty file") << "empty.jpg" << false << QByteArray() << "Die Datei ist leer.";
    QTest::newRow("JPEG header only")
        << "cut.jpg" << false << QByteArray::fromHex("ffd8ffe000104a464946")
        << "Das Bild ist beschädigt oder unvollständig.";
    QTest::newRow("HEIC header only")
        << "cut.heic" << false << QByteArray::fromHex("0000001c6674797068656963000000006d696631")
        << "Das Bild ist beschädigt oder unvollständig.";
    QTest::newRow("JPEG XL, which Qt cannot read")
        << "photo.jxl" << false << QByteArray::fromHex("ff0a7a1f00a80800000000")
        << "Dieses Bildformat wird nicht unterstützt.";
    // The bytes come from a helper, and the test writes them as they are; is_picture is true just
    // for the row whose file is built as a real photo.
    QTest::newRow("unreadable EXIF data") << "broken.jpg" << false << jpeg_with_broken_segment()
                                          << "Die EXIF-Daten konnten nicht gelesen werden.";
    QTest::newRow("zero focal denominator")
        << "zero.jpg" << true << QByteArray()
        << "Die EXIF-Angabe der Brennweite ist ungültig (Bruch mit dem Nenner 0).";
}

// Regression: a failed load kept its path or preview; Save captioned the wrong photo.
void WindowDropTest::failed_load_keeps_the_last_good_photo() {
    QFETCH(QString, name);
    QFETCH(bool, is_picture);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const QString good = write_photo(file("good.jpg"), small_picture(), "JPEG", canon_r5_tags());
    drop_file(*window_, good);
    QTest::keyClicks(ui_.title_entry, "Abendlicht");
    // The cache key changes when the label is given another picture, so an equal key later shows
    // that the preview was not replaced, which comparing pixels could not.
    const qint64 shown_picture = ui_.image_label->pixmap().cacheKey();

    const QString bad = file(name);
    if (is_picture) {
        write_photo(bad, two_tone_picture({80, 60}, Qt::green, Qt::green), "JPEG",
                    {{"Exif.Photo.FocalLength", "0/0"}});
    } else {
        write_bytes(bad, bytes);
    }
    ModalBoxCatcher catcher;
    drop_file(*window_, bad);

    QCOMPARE(catcher.boxes.size(), 1);
    // Refers into the catcher's list, which save_texts empties at the end of the test. The checks
    // of the box therefore have to come before that call.
    const ShownBox& box = catcher.boxes.front();
    const QString first_line = "Bild konnte nicht geladen werden:\n";
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Fehler"));
    QCOMPARE(box.text, first_line + reason);
    QCOMPARE(box.background, QColor("#1e1e1e"));

    QCOMPARE(ui_.image_label->pixmap().cacheKey(), shown_picture);
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    QCOMPARE(ui_.title_entry->text(), QString("Abendlicht"));
    // Still the one copy from the good drop: a failed load puts nothing on the clipboard.
    QCOMPARE(copied_, QStringList{kCanonR5Summary});
    // Save has to name the photo that is on show and not the file that failed.
    QCOMPARE(save_texts(catcher), QStringList{kSavedAs + file("good_captioned.jpg")});
}

// The same failure with no earlier photo to keep: the hint stays, and Save has nothing to caption.
void WindowDropTest::failed_first_load_leaves_the_start_state() {
    ModalBoxCatcher catcher;
    drop_file(*window_, write_bytes(file("notes.jpg"), "no picture"));

    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(ui_.drop_hint->isVisible());
    QVERIFY(ui_.image_label->pixmap().isNull());
    QCOMPARE(copied_, QStringList());
    QCOMPARE(save_texts(catcher), QStringList{kOnlyJpeg});
}

// The photo loads and then the copy throws. The box uses the words of a failed load, but the
// window has already taken the new photo: its line is shown, the old title is gone and Save
// captions it.
void WindowDropTest::clipboard_failure_keeps_the_new_photo() {
    QVERIFY(
        reopen_window([](const QString&) { throw ClipboardError("Zwischenablage verweigert"); }));
    QTest::keyClicks(ui_.title_entry, "alt");
    ModalBoxCatcher catcher;
    const QString photo = write_photo(file("p.jpg"), small_picture(), "JPEG", canon_r5_tags());
    drop_file(*window_, photo);

    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.front().title, QString("Fehler"));
    QCOMPARE(catcher.boxes.front().text,
             QString("Bild konnte nicht geladen werden:\nZwischenablage verweigert"));
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    QCOMPARE(ui_.title_entry->text(), QString());
    QVERIFY(!ui_.drop_hint->isVisible());

    // The copy button and the Return key report nothing of their own.
    QTest::mouseClick(ui_.copy_button, Qt::LeftButton);
    QTest::keyClick(ui_.title_entry, Qt::Key_Return);
    // Still the one box from the drop, although both presses ran into the same error. It must be
    // read before save_texts empties the list.
    QCOMPARE(catcher.boxes.size(), 1);

    QCOMPARE(save_texts(catcher), QStringList{kSavedAs + file("p_captioned.jpg")});
}

// The same picture and tags in each format, so preview and line have to be the same whichever
// decoder read the file.
void WindowDropTest::other_picture_formats_preview_with_their_summary_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("name");

    QTest::newRow("PNG") << QByteArray("PNG") << "scan.png";
    QTest::newRow("TIFF") << QByteArray("TIFF") << "export.tif";
    QTest::newRow("WebP") << QByteArray("WEBP") << "web.webp";
}

void WindowDropTest::other_picture_formats_preview_with_their_summary() {
    QFETCH(QByteArray, format);
    QFETCH(QString, name);
    const QString photo =
        write_photo(file(name), two_tone_picture(QSize(1200, 800), Qt::red, Qt::blue),
                    format.constData(), canon_r5_tags());
    drop_file(*window_, photo);

    QCOMPARE(ui_.image_label->pixmap().size(), QSize(550, 366));
    QVERIFY(!ui_.drop_hint->isVisible());
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    QCOMPARE(copied_, QStringList{kCanonR5Summary});
}

// Regression: an older PNG that keeps its EXIF data hex-coded in a text chunk
// ("Raw profile type exif", here without the "Exif\0\0" header) showed an
// empty line.
void WindowDropTest::png_with_exif_in_a_text_chunk_shows_its_summary() {
    // The last argument leaves out the header in front of the EXIF data, so the reader has to
    // accept the bare TIFF block.
    const QString photo = QString::fromStdString(
        test_support::write_file(
            folder_->path() / "old.png",
            test_support::png_with_raw_exif_profile(test_support::camera_exif_tiff(),
                                                    test_support::PngTextChunk::zTXt, false))
            .string());
    drop_file(*window_, photo);

    // A whole aperture is written without decimals, F/4 beside the F/2.8 of the other fixtures.
    const QString line =
        QStringLiteral("EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400");
    QCOMPARE(ui_.image_label->pixmap().size(), QSize(2, 2));
    QCOMPARE(shown_summary(ui_), line);
    QCOMPARE(copied_, QStringList{line});
}

// Regression: a NEF or DNG previewed the tiny picture of its first TIFF directory.
void WindowDropTest::raw_file_read_as_tiff_previews_its_larger_embedded_jpeg() {
    // The large JPEG has to be on the disk first, since Exiv2 reads it from there when it is
    // embedded below.
    const QString preview =
        write_photo(file("preview.jpg"), two_tone_picture({1200, 800}, Qt::red, Qt::blue), "JPEG");
    // The small picture has its colours the other way round, blue on top. Size and colour both
    // tell which of the two pictures the preview came from.
    const QString raw = write_photo(
        file("shot.nef"), two_tone_picture({160, 120}, Qt::blue, Qt::red), "TIFF", canon_r5_tags());
    test_support::edit_exif(file_path(raw), [&](Exiv2::ExifData& exif) {
        Exiv2::ExifThumb(exif).setJpegThumbnail(file_path(preview).string());
    });
    drop_file(*window_, raw);

    const QImage shown = ui_.image_label->pixmap().toImage();
    // The small picture would have been kept at 160x120. Just the embedded one, at 1200x800, can
    // give 550x366.
    QCOMPARE(shown.size(), QSize(550, 366));
    QVERIFY2(looks_red(colour_at(shown, QPointF(0.5, 0.1))), "not the embedded preview");
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
}

// The thumbnail is stored as 160x120 with red on top, and the orientation belongs to the file
// around it. A quarter turn therefore has to give 120x160, with red at the right for 6 and at the
// left for 8.
void WindowDropTest::file_qt_cannot_read_previews_its_embedded_jpeg_data() {
    QTest::addColumn<int>("orientation");  // of the file; 0: no tag
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QPointF>("red_at");  // where the preview's upper half ends up

    QTest::newRow("no orientation") << 0 << QSize(160, 120) << QPointF(0.5, 0.1);
    QTest::newRow("turned right") << 6 << QSize(120, 160) << QPointF(0.9, 0.5);
    QTest::newRow("turned left") << 8 << QSize(120, 160) << QPointF(0.1, 0.5);
    QTest::newRow("mirrored upside down") << 4 << QSize(160, 120) << QPointF(0.5, 0.9);
}

void WindowDropTest::file_qt_cannot_read_previews_its_embedded_jpeg() {
    QFETCH(int, orientation);
    QFETCH(QSize, shown);
    QFETCH(QPointF, red_at);

    // An Exiv2 metadata file: no picture Qt can decode, but it carries the
    // camera tags and a JPEG thumbnail stored unturned, as a RAW file
    // carries its preview.
    const QString thumbnail =
        write_photo(file("thumb.jpg"), two_tone_picture({160, 120}, Qt::red, Qt::blue), "JPEG");
    const QString raw = file("shot.exv");
    {
        // The block ends before the drop, so the Exiv2 image is destroyed and the file complete
        // when the window reads it.
        auto image = Exiv2::ImageFactory::create(Exiv2::ImageType::exv, file_path(raw).string());
        Exiv2::ExifData exif;
        for (const auto& [key, value] : canon_r5_tags()) exif[key].setValue(value.toStdString());
        // The tag is set as a 16-bit number, the type EXIF uses for the orientation, and not as
        // text like the camera tags above it.
        if (orientation != 0) exif["Exif.Image.Orientation"] = std::uint16_t(orientation);
        // Order matters here: the thumbnail goes into the EXIF data, then the image takes that
        // data, and writeMetadata puts it on the disk. A thumbnail added after setExifData would
        // be missing from the file.
        Exiv2::ExifThumb(exif).setJpegThumbnail(file_path(thumbnail).string());
        image->setExifData(exif);
        image->writeMetadata();
    }
    ModalBoxCatcher catcher;
    drop_file(*window_, raw);

    // Qt's failure to decode the file must not reach the user when there is an embedded picture to
    // show.
    QCOMPARE(catcher.boxes.size(), 0);
    const QImage preview = ui_.image_label->pixmap().toImage();
    QCOMPARE(preview.size(), shown);
    QVERIFY2(looks_red(colour_at(preview, red_at)), "the preview is not upright");
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    QCOMPARE(copied_, QStringList{kCanonR5Summary});
}

// A HEIF file can be turned by its own transform and also carry an EXIF orientation. Just the
// transform may turn the picture; the EXIF value is there in some rows to show that it is left
// alone.
void WindowDropTest::heif_previews_upright_with_its_summary_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("transform");         // the file's irot/imir, EXIF-numbered
    QTest::addColumn<int>("exif_orientation");  // 0: no tag
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QPointF>("red_at");  // where the stored upper half ends up

    QTest::newRow("HEIC") << "IMG_0001.HEIC" << QSize(1200, 800) << 1 << 0 << QSize(550, 366)
                          << QPointF(0.5, 0.1);
    QTest::newRow("AVIF") << "photo.avif" << QSize(1200, 800) << 1 << 0 << QSize(550, 366)
                          << QPointF(0.5, 0.1);
    QTest::newRow("portrait") << "tall.heic" << QSize(800, 1200) << 1 << 0 << QSize(366, 550)
                              << QPointF(0.5, 0.1);
    QTest::newRow("small stays") << "small.heic" << QSize(400, 300) << 1 << 0 << QSize(400, 300)
                                 << QPointF(0.5, 0.1);
    QTest::newRow("turned right") << "right.heic" << QSize(1200, 800) << 6 << 0 << QSize(366, 550)
                                  << QPointF(0.9, 0.5);
    QTest::newRow("turned left") << "left.heic" << QSize(1200, 800) << 8 << 0 << QSize(366, 550)
                                 << QPointF(0.1, 0.5);
    QTest::newRow("mirrored upside down")
        << "flip.heic" << QSize(1200, 800) << 4 << 0 << QSize(550, 366) << QPointF(0.5, 0.9);
    // Applying both would turn the picture by 90 + 90 = 180 degrees and give 550x366 with red at
    // the bottom, so size and colour would both be wrong.
    QTest::newRow("phone: turned, EXIF says the same")
        << "phone.heic" << QSize(1200, 800) << 6 << 6 << QSize(366, 550) << QPointF(0.9, 0.5);
    // The opposite case: no transform, but an EXIF value of 6. The picture has to stay as stored,
    // 550 wide with red on top.
    QTest::newRow("EXIF orientation alone is no transform")
        << "exif.heic" << QSize(1200, 800) << 1 << 6 << QSize(550, 366) << QPointF(0.5, 0.1);
}

// Regression: a phone's HEIC was turned twice, once by libheif and once by its EXIF orientation.
void WindowDropTest::heif_previews_upright_with_its_summary() {
    QFETCH(QString, name);
    QFETCH(QSize, stored);
    QFETCH(int, transform);
    QFETCH(int, exif_orientation);
    QFETCH(QSize, shown);
    QFETCH(QPointF, red_at);

    ExifTags tags = canon_r5_tags();
    // Without the tag the transform is the file's sole word on the matter; with it the two can
    // agree or differ.
    if (exif_orientation != 0) {
        tags.append({"Exif.Image.Orientation", QString::number(exif_orientation)});
    }
    HeifExtras extras;
    extras.orientation = transform;
    const QString photo =
        write_heif(file(name), two_tone_picture(stored, Qt::red, Qt::blue), tags, extras);
    ModalBoxCatcher catcher;
    drop_file(*window_, photo);

    QCOMPARE(catcher.boxes.size(), 0);
    const QImage preview = ui_.image_label->pixmap().toImage();
    QCOMPARE(preview.size(), shown);
    QVERIFY2(looks_red(colour_at(preview, red_at)), "the preview is not upright");
    // Rules out a preview that is red on both sides, which the check before it would let through.
    QVERIFY(!looks_red(colour_at(preview, QPointF(1.0, 1.0) - red_at)));
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    QCOMPARE(copied_, QStringList{kCanonR5Summary});
    // Saving stays for JPEG files.
    QCOMPARE(save_texts(catcher), QStringList{kOnlyJpeg});
}

// A thumbnail saves decoding the full picture, but is used just when it covers the preview.
// 600x400 is at least 550x366 and is taken; 320x212 would have to be enlarged, so the picture
// itself is decoded.
void WindowDropTest::heif_thumbnail_stands_in_when_large_enough_data() {
    QTest::addColumn<QSize>("thumbnail");
    QTest::addColumn<bool>("used");

    QTest::newRow("fills the preview") << QSize(600, 400) << true;
    QTest::newRow("too small") << QSize(320, 212) << false;
}

void WindowDropTest::heif_thumbnail_stands_in_when_large_enough() {
    QFETCH(QSize, thumbnail);
    QFETCH(bool, used);

    // The thumbnail is green, the picture red and blue: the preview tells
    // which one was decoded.
    HeifExtras extras;
    // The same shape as the picture or close to it, so the difference lies in size and colour.
    extras.thumbnail = two_tone_picture(thumbnail, Qt::green, Qt::green);
    const QString photo =
        write_heif(file("thumb.heic"), two_tone_picture({1200, 800}, Qt::red, Qt::blue),
                   canon_r5_tags(), extras);
    drop_file(*window_, photo);

    const QImage preview = ui_.image_label->pixmap().toImage();
    // The same in both rows: 400 * 550 / 600 and 800 * 550 / 1200 are both 366.7, cut off to 366.
    // The size cannot tell which picture was used, so the colour has to.
    QCOMPARE(preview.size(), QSize(550, 366));
    const QColor top = colour_at(preview, QPointF(0.5, 0.1));
    // Each row checks both colours, one present and the other absent, so a muddle of the two
    // cannot pass.
    QCOMPARE(looks_red(top), !used);
    QCOMPARE(top.green() > 200 && top.red() < 60, used);
}

// The sRGB row is the control: its numbers must come out as they went in, which shows that
// conversion does not shift a picture that needs none.
void WindowDropTest::colour_profile_is_converted_to_srgb_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColorSpace>("profile");

    QTest::newRow("JPEG in Adobe RGB") << "adobe.jpg" << QColorSpace(QColorSpace::AdobeRgb);
    QTest::newRow("PNG in Adobe RGB") << "adobe.png" << QColorSpace(QColorSpace::AdobeRgb);
    QTest::newRow("HEIC in Display P3") << "p3.heic" << QColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("JPEG in sRGB") << "srgb.jpg" << QColorSpace(QColorSpace::SRgb);
}

// Regression: a wide-gamut photo's numbers were shown as sRGB, its colours dull and shifted.
void WindowDropTest::colour_profile_is_converted_to_srgb() {
    QFETCH(QString, name);
    QFETCH(QColorSpace, profile);

    const QColor stored(100, 160, 110);  // a green that stays inside sRGB from both gamuts
    const QColor expected =
        profile.transformationToColorSpace(QColorSpace::SRgb).map(stored).toRgb();
    // Guards the fixture itself. The comparison below allows a difference of 6, so a shift of more
    // than 20 in red makes sure that a preview left unconverted would fail.
    if (profile != QColorSpace(QColorSpace::SRgb)) {
        QVERIFY2(std::abs(expected.red() - stored.red()) > 20, "the fixture shows no shift");
    }
    QImage picture = two_tone_picture({320, 240}, stored, stored);
    // Just attaches the profile; the pixels keep the numbers in `stored`. What changes is the
    // colour that those numbers mean.
    picture.setColorSpace(profile);
    const QString photo =
        name.endsWith(".heic")
            ? write_heif(file(name), picture, canon_r5_tags(), {1, profile, {}})
            : write_photo(file(name), picture, name.endsWith(".png") ? "PNG" : "JPEG",
                          canon_r5_tags());
    drop_file(*window_, photo);

    // The middle of the 320x240 picture, which fits the box and so is not scaled.
    const QColor shown = ui_.image_label->pixmap().toImage().pixelColor(160, 120);
    // Lossy compression and the rounding of the conversion may move a channel by a few steps.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
    QVERIFY2(near(shown.red(), expected.red()) && near(shown.green(), expected.green()) &&
                 near(shown.blue(), expected.blue()),
             qPrintable(QString("shown %1, expected %2 (stored %3)")
                            .arg(shown.name(), expected.name(), stored.name())));
}

// Regression: a file whose name is no valid UTF-8 was dropped and silently ignored.
void WindowDropTest::name_that_is_no_utf8_loads_and_saves() {
    // The name is handled as std::filesystem::path and raw bytes from here on, because a QString
    // cannot carry bytes that are no valid UTF-8.
    const std::filesystem::path folder = folder_->path();
    const std::string name = "Sommer \xe4\xf6.jpg";  // Latin-1 bytes, as old cameras name files
    // Written under a plain name and renamed afterwards, since write_photo takes its path as a
    // QString.
    write_photo(file("plain.jpg"), small_picture(), "JPEG", canon_r5_tags());
    std::filesystem::rename(folder / "plain.jpg", folder / name);

    const QByteArray raw = QByteArray::fromStdString((folder / name).native());
    ModalBoxCatcher catcher;
    // Each byte outside the plain set becomes a %XX of its own, so \xe4 travels as %E4 and is not
    // read as part of a UTF-8 sequence. The slashes are left alone, as they separate the folders.
    drop_urls(*window_, {QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"))});

    QCOMPARE(catcher.boxes.size(), 0);
    QVERIFY(!ui_.image_label->pixmap().isNull());
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    QCOMPARE(copied_, QStringList{kCanonR5Summary});
    press_save(ui_);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.front().title, QString("Bild gespeichert"));
    // The copy has to carry the same two bytes. A name that had passed through text on the way
    // would have replacement characters in their place.
    QVERIFY(std::filesystem::is_regular_file(folder / "Sommer \xe4\xf6_captioned.jpg"));
}

// Good and bad files alike, since the two ways in should also agree on what they report.
void WindowDropTest::given_file_loads_as_a_drop_does_data() {
    QTest::addColumn<QByteArray>("given");  // the argument, in the folder or relative to it

    QTest::newRow("JPEG") << QByteArray("a.jpg");
    QTest::newRow("relative name") << QByteArray("./a.jpg");
    QTest::newRow("name that is no UTF-8") << QByteArray("Sommer \xe4\xf6.jpg");
    QTest::newRow("HEIC") << QByteArray("b.heic");
    QTest::newRow("not a picture") << QByteArray("notes.jpg");
}

// Loads the same file twice, once dropped and once opened by its path, each time in a new window,
// and compares everything the user would notice. No expected values are written down here; the
// drop is the measure, and other tests check the drop.
void WindowDropTest::given_file_loads_as_a_drop_does() {
    QFETCH(QByteArray, given);
    const std::filesystem::path folder = folder_->path();
    write_photo(file("a.jpg"), small_picture(), "JPEG", canon_r5_tags());
    std::filesystem::copy_file(folder / "a.jpg", folder / "Sommer \xe4\xf6.jpg");
    write_heif(file("b.heic"), two_tone_picture({120, 80}, Qt::red, Qt::blue), kSonyTags);
    write_bytes(file("notes.jpg"), "no picture");

    // What a user would notice after one load. The boxes are kept as "title: text", so one
    // comparison covers both.
    struct Shown {
        QImage preview;
        QString summary;
        QStringList copied;
        QStringList boxes;  // on loading, then on pressing Save
    };
    // Gives each load a new window and an empty copied_, so the second run cannot look right
    // because of what the first one left behind.
    const auto shown_after = [&](const std::function<void()>& load) {
        copied_.clear();
        if (!reopen_window([this](const QString& text) { copied_.append(text); })) {
            // QVERIFY returns without a value on failure and so does not fit into a lambda that
            // returns one. Stopping the program is the way out left here.
            qFatal("the window did not show");
        }
        ModalBoxCatcher catcher;
        load();
        // Delivers the calls already queued for the window, so work put off until the event loop
        // runs is done before the state is read.
        QCoreApplication::sendPostedEvents(window_.get(), QEvent::MetaCall);
        // Taken before the press on Save, so the picture, line and copies are those of the load
        // alone.
        Shown shown{ui_.image_label->pixmap().toImage(), shown_summary(ui_), copied_, {}};
        press_save(ui_);
        for (const ShownBox& box : catcher.boxes) shown.boxes.append(box.title + ": " + box.text);
        return shown;
    };
    // The drop needs a full path, since a file URL has no working folder to start from. The same
    // name is used as it stands in the second run.
    const std::filesystem::path absolute = folder / given.toStdString();
    const Shown dropped = shown_after([&] {
        drop_urls(
            *window_,
            {QUrl::fromEncoded(
                "file://" + QByteArray::fromStdString(absolute.native()).toPercentEncoding("/"))});
    });
    // The working folder belongs to the whole process. It is changed just for the second run and
    // set back before the comparisons, because a failing one leaves the test at once.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QFile::decodeName(folder.c_str())));
    const Shown opened =
        shown_after([&] { window_->open_given_file(std::filesystem::path(given.toStdString())); });
    QDir::setCurrent(before);

    QCOMPARE(opened.preview, dropped.preview);
    QCOMPARE(opened.summary, dropped.summary);
    QCOMPARE(opened.copied, dropped.copied);
    QCOMPARE(opened.boxes, dropped.boxes);
    // Keeps two equally empty results from passing: either a picture was shown or the first box
    // was an error. With no box at all, value(0) is an empty text and the check fails.
    QVERIFY(!opened.preview.isNull() || opened.boxes.value(0).startsWith("Fehler"));
}

// Unlike a drop, which ignores such items without a word, a file named by the user has to get an
// answer that says what is wrong with it.
void WindowDropTest::given_file_that_cannot_be_opened_says_why_data() {
    QTest::addColumn<QByteArray>("given");  // relative to the scratch folder
    QTest::addColumn<base::Reason>("reason");

    QTest::newRow("missing file") << QByteArray("gone.jpg") << base::Reason::missing;
    QTest::newRow("folder") << QByteArray("folder") << base::Reason::not_regular;
    // Opened for reading, a FIFO without a writer would block forever.
    QTest::newRow("FIFO") << QByteArray("pipe.jpg") << base::Reason::not_regular;
    // A link is followed to its target, so one that carries a photo's name does not hide the
    // device behind it.
    QTest::newRow("link to a device") << QByteArray("null.jpg") << base::Reason::not_regular;
}

// Regression: a file named on the command line that could not be opened gave
// an empty window without a word.
void WindowDropTest::given_file_that_cannot_be_opened_says_why() {
    QFETCH(QByteArray, given);
    QFETCH(base::Reason, reason);
    const std::filesystem::path folder = folder_->path();
    // The folder, the FIFO and the link are made for each row, whichever one it opens; "gone.jpg"
    // is missing because nothing makes it.
    QVERIFY(QDir().mkdir(file("folder")));
    QCOMPARE(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", folder / "null.jpg");
    // Loads a good photo and a title first, so there is something that the failed opening could
    // wrongly change.
    drop_file(*window_, write_photo(file("a.jpg"), small_picture(), "JPEG", canon_r5_tags()));
    retype(ui_.title_entry, "Abendlicht");
    const QImage preview = ui_.image_label->pixmap().toImage();
    // Forgets the copy made by the good photo, so any text found at the end comes from the failed
    // opening.
    copied_.clear();

    ModalBoxCatcher catcher;
    window_->open_given_file(folder / given.toStdString());
    // The box may be put off until the event loop runs, so the queued calls are delivered before
    // the boxes are counted.
    QCoreApplication::sendPostedEvents(window_.get(), QEvent::MetaCall);

    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes.front().title, QString("Fehler"));
    // The reason is passed with its length, so the text need not end in a null character.
    QCOMPARE(catcher.boxes.front().text,
             "Bild konnte nicht geladen werden:\n" +
                 QString::fromUtf8(base::reason_text(reason).data(),
                                   static_cast<qsizetype>(base::reason_text(reason).size())));
    // The failed opening has to leave picture, line and title untouched and copy nothing.
    QCOMPARE(ui_.image_label->pixmap().toImage(), preview);
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    QCOMPARE(ui_.title_entry->text(), QString("Abendlicht"));
    QVERIFY(copied_.isEmpty());
}

void WindowDropTest::summary_line_breaks_only_between_pieces_data() {
    QTest::addColumn<QString>("lens");

    // Lens names of different lengths move the place where the line is full.
    QTest::newRow("zoom") << "RF100-500mm F4.5-7.1 L IS USM";
    QTest::newRow("longer zoom") << "RF100-500mm F4.5-7.1 L IS USM + Extender RF1.4x";
    QTest::newRow("longest zoom") << "RF100-500mm F4.5-7.1 L IS USM + Extender RF2x III";
    QTest::newRow("prime") << "RF85mm F1.2 L USM DS";
}

// Regression: the label broke its line inside «F/1.8» or a lens name.
void WindowDropTest::summary_line_breaks_only_between_pieces() {
    QFETCH(QString, lens);
    // A long model name and large values make the line wrap at any of the lens names. A focal
    // length of 500/1 and an aperture of 71/10 form one piece, "500mm F/7.1".
    ExifTags tags{{"Exif.Image.Make", "Canon"},
                  {"Exif.Image.Model", "Canon EOS R6 Mark II with Battery Grip BG-R10"},
                  {"Exif.Photo.LensModel", lens},
                  {"Exif.Photo.FocalLength", "500/1"},
                  {"Exif.Photo.FNumber", "71/10"},
                  {"Exif.Photo.ExposureTime", "1/2000"},
                  {"Exif.Photo.ISOSpeedRatings", "12800"}};
    drop_file(*window_, write_photo(file("p.jpg"), small_picture(), "JPEG", tags));
    // The copied text serves as the reference. It must hold ordinary blanks only, as the no-break
    // space and the word joiner are there to guide the label's wrapping and would be a nuisance
    // where the text is pasted.
    const QString line = copied_.value(0);
    QVERIFY2(line.contains(", ISO 12800") && !line.contains(QChar(0x00A0)) &&
                 !line.contains(QChar(0x2060)),
             qPrintable(line));
    // Passes just when the shown line, read back by the helper, has the same plain blanks as the
    // copy.
    QCOMPARE(shown_summary(ui_), line);

    // Lay the label's text out as the label does: its font, its width.
    QTextLayout layout(ui_.summary_label->text(), ui_.summary_label->font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine text_line = layout.createLine(); text_line.isValid();
         text_line = layout.createLine()) {
        // The width decides how much text the line takes, so it has to be set before the length is
        // read and before the next line is created.
        text_line.setLineWidth(ui_.summary_label->width());
        lines.append(layout.text().mid(text_line.textStart(), text_line.textLength()));
    }
    layout.endLayout();
    // With a single line the loop below would pass without having tested a break.
    QVERIFY2(lines.size() > 1, "the line did not wrap");
    const QStringList pieces = line.split(", ");
    for (const QString& shown : lines) {
        // Undoes the characters that hold a piece together, so the part can be compared with the
        // pieces of the copied text.
        const QString read = QString(shown).replace(QChar(0x00A0), ' ').remove(QChar(0x2060));
        // Each part of a line has to be a whole piece. A break inside "500mm F/7.1" would leave
        // "500mm" and "F/7.1", and neither is in the list. Empty parts, as after a separator at
        // the end of a line, are skipped.
        for (const QString& piece : read.split(", ", Qt::SkipEmptyParts)) {
            QVERIFY2(pieces.contains(piece.trimmed()), qPrintable("broken piece: " + piece));
        }
    }
}

QTEST_MAIN(WindowDropTest)
#include "window_drop_test.moc"
