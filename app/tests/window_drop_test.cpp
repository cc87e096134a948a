// Dropping photos on the window: which item loads, the preview, the summary
// line, the clipboard, and what a failed load leaves behind.

#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>
#include <exiv2/exiv2.hpp>

#include "clipboard_text.h"
#include "exif_gui.h"
#include "photo_fixtures.h"
#include "preview_image.h"
#include "window_probe.h"

Q_DECLARE_METATYPE(ExifTags)

namespace {

const ExifTags kSonyTags{{"Exif.Image.Make", QStringLiteral("SONY")},
                         {"Exif.Image.Model", QStringLiteral("ILCE-7M4")},
                         {"Exif.Photo.FocalLength", QStringLiteral("35/1")}};
const QString kSonySummary = QStringLiteral("ILCE-7M4, 35mm");

QImage small_picture() {
    return two_tone_picture({64, 48}, Qt::red, Qt::blue);
}

// The colour at a point given as fractions of the picture's width and height.
QColor colour_at(const QImage& picture, QPointF where) {
    return picture.pixelColor(static_cast<int>(where.x() * (picture.width() - 1)),
                              static_cast<int>(where.y() * (picture.height() - 1)));
}

bool looks_red(QColor colour) {
    return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
}

}  // namespace

class WindowDropTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void first_dropped_item_decides_data();
    void first_dropped_item_decides();
    void drag_enter_offers_copy_for_local_files_data();
    void drag_enter_offers_copy_for_local_files();
    void decode_size_counts_in_stored_orientation_data();
    void decode_size_counts_in_stored_orientation();
    void preview_fits_the_box_upright_data();
    void preview_fits_the_box_upright();
    void summary_line_is_shown_untrimmed_and_copied_trimmed_data();
    void summary_line_is_shown_untrimmed_and_copied_trimmed();
    void title_is_copied_with_the_summary_line_data();
    void title_is_copied_with_the_summary_line();
    void second_drop_replaces_the_photo();
    void long_summary_line_wraps_and_the_window_grows();
    void failed_load_keeps_the_last_good_photo_data();
    void failed_load_keeps_the_last_good_photo();
    void failed_first_load_leaves_the_start_state();
    void clipboard_failure_keeps_the_new_photo();
    void other_picture_formats_preview_with_their_summary_data();
    void other_picture_formats_preview_with_their_summary();
    void raw_file_read_as_tiff_previews_its_larger_embedded_jpeg();
    void file_qt_cannot_read_previews_its_embedded_jpeg_data();
    void file_qt_cannot_read_previews_its_embedded_jpeg();

  private:
    QString file(const QString& name) const { return QDir(dir_->path()).filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ExifApp> window_;
};

void WindowDropTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    window_ = std::make_unique<ExifApp>();
    window_->show();
}

void WindowDropTest::cleanup() {
    window_.reset();
    dir_.reset();
}

void WindowDropTest::first_dropped_item_decides_data() {
    QTest::addColumn<QStringList>("dropped");  // names in the folder, or whole URLs
    QTest::addColumn<QString>("loaded");       // the file that loads; empty: nothing
    QTest::addColumn<QString>("summary");

    QTest::newRow("one file") << QStringList{"a.jpg"} << "a.jpg" << kCanonR5Summary;
    QTest::newRow("two files, first used")
        << QStringList{"b.jpg", "a.jpg"} << "b.jpg" << kSonySummary;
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
    QVERIFY(QFile::link(file("nowhere.jpg"), file("dangling.jpg")));
    QVERIFY(QDir(dir_->path()).mkdir("folder"));

    QList<QUrl> urls;
    for (const QString& item : dropped) {
        urls.append(item.contains("://") ? QUrl(item) : QUrl::fromLocalFile(file(item)));
    }
    ModalBoxCatcher catcher;
    drop_urls(*window_, urls);

    QCOMPARE(catcher.boxes.size(), 0);
    if (loaded.isEmpty()) {
        QVERIFY(!window_->current_image_path.has_value());
        QVERIFY(window_->image_label->pixmap().isNull());
        QVERIFY(window_->drop_hint->isVisible());
        QCOMPARE(window_->exif_string, QString());
    } else {
        QCOMPARE(window_->current_image_path.value_or(""), file(loaded));
        QVERIFY(!window_->image_label->pixmap().isNull());
        QVERIFY(!window_->drop_hint->isVisible());
        QCOMPARE(window_->exif_string, summary);
        QCOMPARE(clipboard_text(), summary);
    }
}

void WindowDropTest::drag_enter_offers_copy_for_local_files_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("local file") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.jpg")} << true;
    QTest::newRow("remote file") << QList<QUrl>{QUrl("https://example.org/a.jpg")} << false;
    QTest::newRow("text only") << QList<QUrl>{} << false;
}

void WindowDropTest::drag_enter_offers_copy_for_local_files() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);

    QMimeData mime;
    if (urls.isEmpty()) {
        mime.setText("/tmp/a.jpg");
    } else {
        mime.setUrls(urls);
    }
    // The file manager offers moving too; taking it would delete the photo.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    enter.setDropAction(Qt::MoveAction);
    enter.ignore();
    QApplication::sendEvent(window_.get(), &enter);

    QCOMPARE(enter.isAccepted(), accepted);
    if (accepted) QCOMPARE(enter.dropAction(), Qt::CopyAction);
}

void WindowDropTest::decode_size_counts_in_stored_orientation_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<QSize>("decoded");

    QTest::newRow("wide") << QSize(6000, 2000) << false << QSize(550, 183);
    QTest::newRow("tall") << QSize(2000, 6000) << false << QSize(183, 550);
    QTest::newRow("small stays") << QSize(400, 300) << false << QSize(400, 300);
    QTest::newRow("exactly the box") << QSize(550, 550) << false << QSize(550, 550);
    QTest::newRow("one pixel too wide") << QSize(551, 100) << false << QSize(550, 99);
    QTest::newRow("turned landscape") << QSize(6000, 4000) << true << QSize(550, 366);
    QTest::newRow("turned portrait") << QSize(4000, 6000) << true << QSize(366, 550);
    QTest::newRow("turned small stays") << QSize(300, 500) << true << QSize(300, 500);
    QTest::newRow("sliver keeps a pixel") << QSize(100000, 10) << false << QSize(550, 1);
}

void WindowDropTest::decode_size_counts_in_stored_orientation() {
    QFETCH(QSize, stored);
    QFETCH(bool, turned);
    QFETCH(QSize, decoded);
    QCOMPARE(preview_decode_size(stored, turned), decoded);
}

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
    if (orientation != 0) tags.append({"Exif.Image.Orientation", QString::number(orientation)});
    const QString photo =
        write_photo(file("photo.jpg"), two_tone_picture(stored, Qt::red, Qt::blue), "JPEG", tags);
    drop_file(*window_, photo);

    const QImage preview = window_->image_label->pixmap().toImage();
    QCOMPARE(preview.size(), shown);
    QVERIFY2(looks_red(colour_at(preview, red_at)), "the preview is not upright");
    QVERIFY(!looks_red(colour_at(preview, QPointF(1.0, 1.0) - red_at)));
    // Centred in the fixed preview square, which keeps its size.
    QCOMPARE(window_->image_frame->size(), QSize(560, 560));
    QCOMPARE(window_->image_label->geometry().center(), window_->image_frame->rect().center());
}

void WindowDropTest::summary_line_is_shown_untrimmed_and_copied_trimmed_data() {
    QTest::addColumn<ExifTags>("tags");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("copied");

    QTest::newRow("all pieces") << canon_r5_tags() << kCanonR5Summary << kCanonR5Summary;
    QTest::newRow("aperture alone starts with a blank")
        << ExifTags{{"Exif.Photo.FNumber", "28/10"}} << " F/2.8"
        << "F/2.8";
    QTest::newRow("no EXIF data") << ExifTags{} << ""
                                  << "";
}

void WindowDropTest::summary_line_is_shown_untrimmed_and_copied_trimmed() {
    QFETCH(ExifTags, tags);
    QFETCH(QString, shown);
    QFETCH(QString, copied);

    QGuiApplication::clipboard()->setText("vorher");
    drop_file(*window_, write_photo(file("p.jpg"), small_picture(), "JPEG", tags));

    QCOMPARE(window_->exif_string, shown);
    QCOMPARE(window_->summary_label->text(), shown);
    QCOMPARE(clipboard_text(), copied);
}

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
    QTest::newRow("no-break spaces only") << true << "\u00a0\u00a0" << true << kCanonR5Summary;
    QTest::newRow("before any drop") << false << "Abendlicht" << false << "Abendlicht - ";
    QTest::newRow("nothing at all") << false << "" << true << "";
}

void WindowDropTest::title_is_copied_with_the_summary_line() {
    QFETCH(bool, photo_dropped);
    QFETCH(QString, typed);
    QFETCH(bool, by_button);
    QFETCH(QString, copied);

    if (photo_dropped) {
        drop_file(*window_, write_photo(file("p.jpg"), small_picture(), "JPEG", canon_r5_tags()));
        QCOMPARE(window_->title_entry->text(), QString());
    }
    QGuiApplication::clipboard()->setText("vorher");
    QTest::keyClicks(window_->title_entry, typed);
    if (by_button) {
        QTest::mouseClick(window_->copy_button, Qt::LeftButton);
    } else {
        QTest::keyClick(window_->title_entry, Qt::Key_Return);
    }
    QCOMPARE(clipboard_text(), copied);
}

void WindowDropTest::second_drop_replaces_the_photo() {
    drop_file(*window_, write_photo(file("a.jpg"), two_tone_picture({300, 200}, Qt::red, Qt::red),
                                    "JPEG", canon_r5_tags()));
    QTest::keyClicks(window_->title_entry, "Abendlicht");
    drop_file(*window_, write_photo(file("b.jpg"), two_tone_picture({200, 300}, Qt::blue, Qt::blue),
                                    "JPEG", kSonyTags));

    QCOMPARE(window_->current_image_path.value_or(""), file("b.jpg"));
    QCOMPARE(window_->image_label->pixmap().size(), QSize(200, 300));
    QCOMPARE(window_->summary_label->text(), kSonySummary);
    QCOMPARE(window_->title_entry->text(), QString());
    QCOMPARE(window_->focusWidget(), window_->title_entry);
    QCOMPARE(clipboard_text(), kSonySummary);
}

void WindowDropTest::long_summary_line_wraps_and_the_window_grows() {
    drop_file(*window_, write_photo(file("a.jpg"), small_picture(), "JPEG", canon_r5_tags()));
    const int one_line_height = window_->height();
    const int one_line_label = window_->summary_label->height();

    ExifTags long_lens = canon_r5_tags();
    long_lens.append({"Exif.Photo.LensModel",
                      QStringLiteral("RF24-105mm F4 L IS USM with a lens name long enough to "
                                     "need a second line under the preview")});
    drop_file(*window_, write_photo(file("b.jpg"), small_picture(), "JPEG", long_lens));

    QVERIFY(window_->summary_label->text().size() > kCanonR5Summary.size());
    QVERIFY2(window_->summary_label->height() > one_line_label, "the summary line did not wrap");
    QCOMPARE(window_->summary_label->width(), 560);
    QCOMPARE(window_->height() - one_line_height,
             window_->summary_label->height() - one_line_label);
    QCOMPARE(window_->minimumSize(), window_->maximumSize());

    drop_file(*window_, file("a.jpg"));
    QCOMPARE(window_->height(), one_line_height);
}

void WindowDropTest::failed_load_keeps_the_last_good_photo_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("is_picture");  // a good picture whose tags cannot be composed
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("not a picture") << "notes.jpg" << false << QByteArray("just some text\n");
    QTest::newRow("empty file") << "empty.jpg" << false << QByteArray();
    QTest::newRow("JPEG header only")
        << "cut.jpg" << false << QByteArray::fromHex("ffd8ffe000104a464946");
    QTest::newRow("zero focal denominator") << "zero.jpg" << true << QByteArray();
}

// Regression: a failed load used to leave the new path, and on a tag failure
// the new preview beside the old summary line, so Save captioned one photo
// with another photo's camera data.
void WindowDropTest::failed_load_keeps_the_last_good_photo() {
    QFETCH(QString, name);
    QFETCH(bool, is_picture);
    QFETCH(QByteArray, bytes);

    const QString good = write_photo(file("good.jpg"), small_picture(), "JPEG", canon_r5_tags());
    drop_file(*window_, good);
    QTest::keyClicks(window_->title_entry, "Abendlicht");
    const qint64 shown_picture = window_->image_label->pixmap().cacheKey();
    QGuiApplication::clipboard()->setText("vorher");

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
    const ShownBox& box = catcher.boxes.front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Fehler"));
    QVERIFY2(box.text.startsWith("Bild konnte nicht geladen werden:\n"), qPrintable(box.text));
    QVERIFY2(box.text.size() > QString("Bild konnte nicht geladen werden:\n").size(),
             "the box names no reason");

    QCOMPARE(window_->current_image_path.value_or(""), good);
    QCOMPARE(window_->image_label->pixmap().cacheKey(), shown_picture);
    QCOMPARE(window_->summary_label->text(), kCanonR5Summary);
    QCOMPARE(window_->title_entry->text(), QString("Abendlicht"));
    QCOMPARE(clipboard_text(), QString("vorher"));
}

void WindowDropTest::failed_first_load_leaves_the_start_state() {
    ModalBoxCatcher catcher;
    drop_file(*window_, write_bytes(file("notes.jpg"), "no picture"));

    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(!window_->current_image_path.has_value());
    QVERIFY(window_->drop_hint->isVisible());
    QVERIFY(window_->image_label->pixmap().isNull());
}

void WindowDropTest::clipboard_failure_keeps_the_new_photo() {
    window_->clipboard_writer = [](const QString&) {
        throw ClipboardError("Zwischenablage verweigert");
    };
    QTest::keyClicks(window_->title_entry, "alt");
    ModalBoxCatcher catcher;
    const QString photo = write_photo(file("p.jpg"), small_picture(), "JPEG", canon_r5_tags());
    drop_file(*window_, photo);

    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.front().title, QString("Fehler"));
    QCOMPARE(catcher.boxes.front().text,
             QString("Bild konnte nicht geladen werden:\nZwischenablage verweigert"));
    QCOMPARE(window_->current_image_path.value_or(""), photo);
    QCOMPARE(window_->summary_label->text(), kCanonR5Summary);
    QCOMPARE(window_->title_entry->text(), QString());
    QVERIFY(!window_->drop_hint->isVisible());

    // The copy button and the Return key report nothing of their own.
    QTest::mouseClick(window_->copy_button, Qt::LeftButton);
    QTest::keyClick(window_->title_entry, Qt::Key_Return);
    QCOMPARE(catcher.boxes.size(), 1);
}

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

    QCOMPARE(window_->current_image_path, std::optional<QString>(photo));
    QCOMPARE(window_->image_label->pixmap().size(), QSize(550, 366));
    QCOMPARE(window_->exif_string, kCanonR5Summary);
}

void WindowDropTest::raw_file_read_as_tiff_previews_its_larger_embedded_jpeg() {
    // Guards against a NEF or DNG showing as the tiny thumbnail of its first
    // TIFF directory rather than its large embedded preview.
    const QString preview =
        write_photo(file("preview.jpg"), two_tone_picture({1200, 800}, Qt::red, Qt::blue), "JPEG");
    const QString raw = write_photo(
        file("shot.nef"), two_tone_picture({160, 120}, Qt::blue, Qt::red), "TIFF", canon_r5_tags());
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(raw).toStdString());
        image->readMetadata();
        Exiv2::ExifThumb(image->exifData())
            .setJpegThumbnail(QFile::encodeName(preview).toStdString());
        image->writeMetadata();
    }
    drop_file(*window_, raw);

    const QImage shown = window_->image_label->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(550, 366));
    QVERIFY2(looks_red(colour_at(shown, QPointF(0.5, 0.1))), "not the embedded preview");
    QCOMPARE(window_->exif_string, kCanonR5Summary);
}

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
        auto image = Exiv2::ImageFactory::create(Exiv2::ImageType::exv,
                                                 QFile::encodeName(raw).toStdString());
        Exiv2::ExifData exif;
        for (const auto& [key, value] : canon_r5_tags()) exif[key].setValue(value.toStdString());
        if (orientation != 0) exif["Exif.Image.Orientation"] = std::uint16_t(orientation);
        Exiv2::ExifThumb(exif).setJpegThumbnail(QFile::encodeName(thumbnail).toStdString());
        image->setExifData(exif);
        image->writeMetadata();
    }
    ModalBoxCatcher catcher;
    drop_file(*window_, raw);

    QCOMPARE(catcher.boxes.size(), 0);
    const QImage preview = window_->image_label->pixmap().toImage();
    QCOMPARE(preview.size(), shown);
    QVERIFY2(looks_red(colour_at(preview, red_at)), "the preview is not upright");
    QCOMPARE(window_->summary_label->text(), kCanonR5Summary);
    QCOMPARE(clipboard_text(), kCanonR5Summary);
}

QTEST_MAIN(WindowDropTest)
#include "window_drop_test.moc"
