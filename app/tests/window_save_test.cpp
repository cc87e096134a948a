// The save section: showing and hiding it, and what a press on the save
// button writes and says.

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "exif_gui.h"
#include "test_support.h"
#include "window_probe.h"

// Lets ExifTags travel in a QVariant, which the "tags" test column and its QFETCH need.
Q_DECLARE_METATYPE(ExifTags)

namespace {

// A file that is missing or can't be opened reads as empty, just like an empty file. A test that
// must tell them apart has to check for emptiness itself.
QByteArray contents_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList names_in(const test_support::ScratchFolder& folder) {
    QStringList names;
    for (const std::string& name : folder.names()) names.append(QString::fromStdString(name));
    return names;
}

// Top edge of a widget in window coordinates.
int top_of(const QWidget* widget) {
    // window() is the top-level widget, so edges of widgets with different parents can be
    // compared.
    return widget->mapTo(widget->window(), QPoint(0, 0)).y();
}

}  // namespace

// QtTest calls init() and cleanup() around each test function and each data row, so every row gets
// a fresh folder and window. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class WindowSaveTest : public ShownWindowTest {
    Q_OBJECT

  private slots:
    void init();
    void caption_preview_follows_the_entries_and_matches_the_burn();
    void cleanup();

    void start_state();
    void save_section_shows_hides_and_keeps_its_text();
    void return_in_copyright_entry_copies_nothing();
    void save_before_any_drop_asks_for_a_jpeg();
    void save_press_gives_one_box_data();
    void save_press_gives_one_box();
    void saving_twice_replaces_the_copy();
    void save_hands_caption_and_path_to_the_burner_data();
    void save_hands_caption_and_path_to_the_burner();
};

void WindowSaveTest::init() {
    QVERIFY(open_window());
}

void WindowSaveTest::cleanup() {
    close_window();
}

void WindowSaveTest::start_state() {
    QCOMPARE(window_->windowTitle(), QString("quorvane EXIF Tool"));
    QVERIFY(window_->width() >= 620);
    QVERIFY(window_->height() >= 700);
    // Not resizable by the user.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    // On a screen high enough the column fills the window and nothing scrolls.
    auto* column = window_->findChild<QWidget*>("content");
    // QVERIFY returns from the function when it fails, so the lines below can use the pointer.
    QVERIFY(column != nullptr);
    QCOMPARE(column->size(), window_->size());
    QVERIFY(!window_->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
    QVERIFY(!ui_.embed_checkbox->isChecked());
    QVERIFY(!ui_.embed_frame->isVisible());
    QVERIFY(!ui_.save_button->isVisible());
    QCOMPARE(shown_summary(ui_), QString());
    QVERIFY(ui_.drop_hint->isVisible());
    // geometry() is in the parent's coordinates and rect() in the frame's own, so the centres are
    // comparable because the hint is placed relative to the frame.
    QCOMPARE(ui_.drop_hint->geometry().center(), ui_.image_frame->rect().center());
    QVERIFY(ui_.image_label->pixmap().isNull());
    QVERIFY(!ui_.copyright_entry->text().isEmpty());
    QCOMPARE(copied_, QStringList());
}

// Goes through show, hide and show again. Both heights are kept from the first round, so a window
// that grew or shrank a little with each switch would fail.
void WindowSaveTest::save_section_shows_hides_and_keeps_its_text() {
    const int hidden_height = window_->height();
    // Top plus height is the first row below the check box: a top of 600 and a height of 20 give
    // 620, and a frame starting at 620 passes the >= below.
    const int checkbox_bottom = top_of(ui_.embed_checkbox) + ui_.embed_checkbox->height();

    // Each switch must have laid the window out by the time it returns.
    ui_.embed_checkbox->click();
    QVERIFY(ui_.embed_checkbox->isChecked());
    QVERIFY(ui_.embed_frame->isVisible());
    const int shown_height = window_->height();
    QVERIFY2(shown_height > hidden_height, "the window did not grow");
    // The fixed size has to move along with the growth, or the user could resize the window
    // afterwards.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    QVERIFY(!window_->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
    QVERIFY(top_of(ui_.embed_frame) >= checkbox_bottom);
    QVERIFY(top_of(ui_.save_button) < top_of(ui_.copyright_label));
    QVERIFY(top_of(ui_.copyright_label) < top_of(ui_.copyright_entry));
    QVERIFY(top_of(ui_.copyright_entry) + ui_.copyright_entry->height() <= window_->height());

    // Typed while the section is visible, then looked for again after hiding and showing, to prove
    // that hiding doesn't reset the entry.
    retype(ui_.copyright_entry, "© Anna Muster");
    ui_.embed_checkbox->click();
    QVERIFY(!ui_.embed_frame->isVisible());
    QVERIFY(!ui_.copyright_entry->isVisible());
    QCOMPARE(window_->height(), hidden_height);

    ui_.embed_checkbox->click();
    QCOMPARE(window_->height(), shown_height);
    QCOMPARE(ui_.copyright_entry->text(), QString("© Anna Muster"));
    QVERIFY(top_of(ui_.save_button) < top_of(ui_.copyright_label));
    QVERIFY(top_of(ui_.copyright_label) < top_of(ui_.copyright_entry));
}

void WindowSaveTest::return_in_copyright_entry_copies_nothing() {
    ui_.embed_checkbox->click();
    drop_file(*window_, write_photo(file("p.jpg"), two_tone_picture({64, 48}, Qt::red, Qt::blue),
                                    "JPEG", canon_r5_tags()));
    QTest::keyClicks(ui_.copyright_entry, " x");
    QTest::keyClick(ui_.copyright_entry, Qt::Key_Return);
    // The drop itself copies the summary once. The list must hold exactly that one text, so a
    // second copy caused by typing or by Return would show up as an extra entry.
    QCOMPARE(copied_, QStringList{kCanonR5Summary});
}

void WindowSaveTest::save_before_any_drop_asks_for_a_jpeg() {
    // The catcher comes before the press, since the box must already be answered and recorded when
    // press_save() returns.
    ModalBoxCatcher catcher;
    press_save(ui_);

    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.front().icon, QMessageBox::Information);
    QCOMPARE(catcher.boxes.front().title, QString("Hinweis"));
    QCOMPARE(catcher.boxes.front().text, QString("Nur JPEG-Dateien können beschriftet werden."));
}

// Each row is a photo file and the single box its save must bring up. The copy's name is the
// source name without its last extension plus "_captioned.jpg", so "IMG_0042.JPG" gives
// "IMG_0042_captioned.jpg". A name that is nothing but ".jpg" counts as having no extension and is
// kept whole.
void WindowSaveTest::save_press_gives_one_box_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");     // %1: the path of the copy
    QTest::addColumn<QString>("written");  // name of the copy; empty: none

    const QString saved = "Beschriftetes Bild wurde gespeichert als:\n%1";
    QTest::newRow("upper-case .JPG") << "IMG_0042.JPG" << QByteArray("JPEG") << "Bild gespeichert"
                                     << saved << "IMG_0042_captioned.jpg";
    QTest::newRow(".jpeg passes the gate") << "Urlaub.jpeg" << QByteArray("JPEG")
                                           << "Bild gespeichert" << saved << "Urlaub_captioned.jpg";
    QTest::newRow("name with umlauts and blanks")
        << "Straße über Köln.JPG" << QByteArray("JPEG") << "Bild gespeichert" << saved
        << "Straße über Köln_captioned.jpg";
    QTest::newRow("a captioned copy again")
        << "IMG_0042_captioned.jpg" << QByteArray("JPEG") << "Bild gespeichert" << saved
        << "IMG_0042_captioned_captioned.jpg";
    QTest::newRow("name is only the extension")
        << ".jpg" << QByteArray("JPEG") << "Bild gespeichert" << saved << ".jpg_captioned.jpg";
    // The name passes the check for JPEG files but the content doesn't, so this row ends in the
    // error box, while "bild.png" below is turned away with the hint.
    QTest::newRow("PNG named .jpg") << "bild.jpg" << QByteArray("PNG") << "Fehler"
                                    << "Bild konnte nicht gespeichert werden."
                                    << "";
    QTest::newRow("PNG") << "bild.png" << QByteArray("PNG") << "Hinweis"
                         << "Nur JPEG-Dateien können beschriftet werden."
                         << "";
}

void WindowSaveTest::save_press_gives_one_box() {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, written);

    const QString source = write_photo(
        file(name), two_tone_picture({320, 240}, Qt::darkGreen, Qt::darkGray), format.constData());
    drop_file(*window_, source);
    QVERIFY2(!ui_.image_label->pixmap().isNull(), "the photo did not load");
    // Both snapshots are taken after the drop and before the press, so any change found later
    // comes from saving.
    const QByteArray before = contents_of(source);
    const QStringList files_before = names_in(*folder_);

    ModalBoxCatcher catcher;
    press_save(ui_);

    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.front().title, title);
    // The title decides the icon: "Fehler" goes with Critical, and both other titles with
    // Information.
    QCOMPARE(catcher.boxes.front().icon,
             title == "Fehler" ? QMessageBox::Critical : QMessageBox::Information);
    // Only the texts of successful saves hold %1, and arg() on a text without a place marker would
    // print a warning.
    QCOMPARE(catcher.boxes.front().text, text.contains("%1") ? text.arg(file(written)) : text);
    QCOMPARE(contents_of(source), before);
    QVERIFY2(QApplication::overrideCursor() == nullptr, "the busy cursor stayed");

    if (written.isEmpty()) {
        // A refused or failed save must not leave a partial copy behind either.
        QCOMPARE(names_in(*folder_), files_before);
    } else {
        QImageReader copy(file(written));
        // Without this the reader would be guided by the .jpg suffix, and the format check would
        // say little about the bytes written.
        copy.setDecideFormatFromContent(true);
        QCOMPARE(copy.format(), QByteArray("jpeg"));
        QCOMPARE(copy.size(), QSize(320, 240));
    }
}

void WindowSaveTest::saving_twice_replaces_the_copy() {
    const QString source = write_photo(
        file("IMG_1.jpg"), two_tone_picture({320, 240}, Qt::darkGreen, Qt::darkGray), "JPEG");
    drop_file(*window_, source);
    ModalBoxCatcher catcher;

    ui_.embed_checkbox->click();
    retype(ui_.copyright_entry, "");
    QTest::mouseClick(ui_.save_button, Qt::LeftButton);
    const QByteArray plain = contents_of(file("IMG_1_captioned.jpg"));
    retype(ui_.copyright_entry, "© Anna Muster mit einem langen Text");
    QTest::mouseClick(ui_.save_button, Qt::LeftButton);

    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes.back().title, QString("Bild gespeichert"));
    // A missing first copy would read as empty and make the comparison below pass for the wrong
    // reason.
    QVERIFY(!plain.isEmpty());
    QVERIFY2(contents_of(file("IMG_1_captioned.jpg")) != plain, "the copy was not replaced");
}

// What one call of the burner was given.
struct BurnCall {
    std::filesystem::path source;
    // An owned copy, since the burner receives a string_view that need not outlive the call.
    std::string text;
    std::filesystem::path output;
};

void WindowSaveTest::save_hands_caption_and_path_to_the_burner_data() {
    QTest::addColumn<ExifTags>("tags");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<bool>("burned");  // what the burner returns
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("box_title");

    QTest::newRow("title, summary line and copyright")
        << canon_r5_tags() << "Abendlicht"
        << "  © Anna Muster  " << true
        << "Abendlicht - EOS R5, 50mm F/2.8, 1/250s, ISO 400 - © Anna Muster"
        << "Bild gespeichert";
    QTest::newRow("no title") << canon_r5_tags() << ""
                              << "© Anna Muster" << true
                              << "EOS R5, 50mm F/2.8, 1/250s, ISO 400 - © Anna Muster"
                              << "Bild gespeichert";
    QTest::newRow("blank copyright")
        << canon_r5_tags() << "Abendlicht"
        << "   " << true << "Abendlicht - EOS R5, 50mm F/2.8, 1/250s, ISO 400"
        << "Bild gespeichert";
    QTest::newRow("empty summary line")
        << ExifTags{} << "Abendlicht"
        << "© Anna Muster" << true << "Abendlicht -  - © Anna Muster"
        << "Bild gespeichert";
    QTest::newRow("empty summary line, no title") << ExifTags{} << ""
                                                  << "© Anna Muster" << true << " - © Anna Muster"
                                                  << "Bild gespeichert";
    // With both entries empty the caption is the summary line alone. The burner still gets its one
    // call, and only its return value turns the box into an error.
    QTest::newRow("the burner fails") << canon_r5_tags() << ""
                                      << "" << false << "EOS R5, 50mm F/2.8, 1/250s, ISO 400"
                                      << "Fehler";
}

void WindowSaveTest::save_hands_caption_and_path_to_the_burner() {
    QFETCH(ExifTags, tags);
    QFETCH(QString, title);
    QFETCH(QString, copyright);
    QFETCH(bool, burned);
    QFETCH(QString, caption);
    QFETCH(QString, box_title);

    QList<BurnCall> calls;
    // The burner is handed over when a window is built, so recording its calls takes a new window;
    // the folder from init() stays. The lambda refers to the local list while the window lives on
    // until cleanup(), so nothing may save after this function returns.
    QVERIFY(
        reopen_window([this](const QString& text) { copied_.append(text); },
                      [&calls, burned](const std::filesystem::path& source, std::string_view text,
                                       const std::filesystem::path& output) {
                          calls.append({source, std::string(text), output});
                          return burned;
                      }));
    const QString source =
        write_photo(file("IMG_0042.JPG"), two_tone_picture({64, 48}, Qt::darkGreen, Qt::darkGray),
                    "JPEG", tags);
    drop_file(*window_, source);
    retype(ui_.title_entry, title);
    ModalBoxCatcher catcher;
    ui_.embed_checkbox->click();
    retype(ui_.copyright_entry, copyright);
    // The recording burner writes no file, so the box that follows can rest only on the value it
    // returned.
    QTest::mouseClick(ui_.save_button, Qt::LeftButton);

    QCOMPARE(calls.size(), 1);
    QCOMPARE(QString::fromStdString(calls.front().source.string()), source);
    QCOMPARE(QString::fromStdString(calls.front().text), caption);
    QCOMPARE(QString::fromStdString(calls.front().output.string()), file("IMG_0042_captioned.jpg"));
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.front().title, box_title);
}

// The caption preview: drawn while the save section is shown, following the
// title and copyright entries, and what Save burns, scaled down.
void WindowSaveTest::caption_preview_follows_the_entries_and_matches_the_burn() {
    // The two tones have lightness 128 and 80 out of 255. Both are at least 80 away from black and
    // white, which leaves room for the ink threshold of 40 used below.
    const QImage picture = two_tone_picture({2400, 1600}, QColor("#6080a0"), QColor("#406040"));
    drop_file(*window_, write_photo(file("p.jpg"), picture, "JPEG", canon_r5_tags()));
    // The baseline without a caption, taken while the save section is still hidden. It serves the
    // ink check and the last comparison.
    const QImage plain = ui_.image_label->pixmap().toImage();

    ui_.embed_checkbox->click();
    const QImage with_summary = ui_.image_label->pixmap().toImage();
    QVERIFY2(with_summary != plain, "no caption on the preview");
    retype(ui_.title_entry, "Abendlicht am See");
    const QImage with_title = ui_.image_label->pixmap().toImage();
    QVERIFY2(with_title != with_summary, "the preview did not follow the title");
    retype(ui_.copyright_entry, "© Jana Muster");
    // Images of different formats compare as unequal whatever their pixels, so both sides are
    // brought to RGB888 first. Otherwise the check below could pass without any change in the
    // text.
    const QImage shown = ui_.image_label->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
    QVERIFY2(shown != with_title.convertToFormat(QImage::Format_RGB888),
             "the preview did not follow the copyright text");

    ModalBoxCatcher catcher;
    QTest::mouseClick(ui_.save_button, Qt::LeftButton);
    QCOMPARE(catcher.boxes.size(), 1);
    const QImage burned(file("p_captioned.jpg"));
    QVERIFY(!burned.isNull());
    // Scaled to exactly the preview's size, ignoring the aspect ratio, so that a rounded row or
    // column can't shift the pixels and each (x, y) exists in both images.
    const QImage burned_small =
        burned.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB888);
    const QImage plain_small = plain.convertToFormat(QImage::Format_RGB888);

    // Where the caption lies (the lowest fifth), the preview is the burn
    // scaled down, within what two scalings and JPEG leave apart; where the
    // caption changed pixels, the burn changed them too.
    qint64 difference = 0;
    int counted = 0;
    int inked = 0;
    int inked_in_burn = 0;
    // Integer division picks the first row: a preview 400 high is compared from row 320 to row
    // 399.
    for (int y = shown.height() * 4 / 5; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = burned_small.pixelColor(x, y);
            // Absolute values, so that brighter and darker pixels don't cancel out.
            difference += std::abs(a.lightness() - b.lightness());
            ++counted;
            // More than 40 away from the plain preview counts as ink. The burn needs only more
            // than 15, because scaling and JPEG soften thin strokes; the comparison adds 1 or 0.
            if (std::abs(a.lightness() - plain_small.pixelColor(x, y).lightness()) > 40) {
                ++inked;
                inked_in_burn +=
                    std::abs(b.lightness() - plain_small.pixelColor(x, y).lightness()) > 15;
            }
        }
    }
    const double mean = double(difference) / counted;
    // The mean covers the background too, so it can hide a wrong text: 5 percent of the pixels off
    // by 100 give a mean of only 5. The ink counts below cover that case.
    QVERIFY2(mean < 6, qPrintable(QString("mean lightness difference %1").arg(mean)));
    // Without enough ink the next check would prove nothing, since 0 of 0 pixels passes it.
    QVERIFY2(inked > 200, qPrintable(QString("%1 pixels inked").arg(inked)));
    QVERIFY2(
        inked_in_burn >= inked * 9 / 10,
        qPrintable(QString("%1 of %2 inked pixels in the burn").arg(inked_in_burn).arg(inked)));

    // Hidden again: the plain preview.
    ui_.embed_checkbox->click();
    // Compared exactly and without conversion: neither the typed texts nor the save may leave a
    // trace in the plain preview.
    QCOMPARE(ui_.image_label->pixmap().toImage(), plain);
}

// Supplies main(), which creates the application object the widgets need before the tests run. The
// .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(WindowSaveTest)
#include "window_save_test.moc"
