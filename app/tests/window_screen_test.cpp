// The window on screens unlike a desktop monitor: a high-density screen
// (device pixel ratio 2) and low ones. Each case runs on the screens CMake
// sets up for it; the comments name them. A screen named "..._panel" is
// 40 pixels lower, as a desktop panel leaves it.

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <initializer_list>
#include <memory>

#include "exif_gui.h"
#include "test_support.h"
#include "window_probe.h"

class WindowScreenTest : public ShownWindowTest {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    // Screen of device pixel ratio 2.
    void high_density_preview_is_sharp_data();
    void high_density_preview_is_sharp();
    // Screen 560 pixels high.
    void low_screen_scrolls_the_column();
    // Screens of 1024 x 600, 1366 x 768, and 1920 x 1080 at a scale factor
    // of 2, with and without a panel.
    void load_shows_picture_line_and_title_at_once();
    void empty_window_fits_the_screen();
    void save_section_comes_into_view_data();
    void save_section_comes_into_view();

  private:
    QScrollArea* scroll_area() const { return window_->findChild<QScrollArea*>(); }
    // Wholly inside the scroll area's visible part.
    bool in_view(const QWidget* widget) const;
};

bool WindowScreenTest::in_view(const QWidget* widget) const {
    const QWidget* viewport = scroll_area()->viewport();
    const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    return viewport->rect().contains(shown);
}

void WindowScreenTest::init() {
    QVERIFY(open_window());
}

void WindowScreenTest::cleanup() {
    close_window();
}

void WindowScreenTest::high_density_preview_is_sharp_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("pixels");  // of the preview
    QTest::addColumn<qreal>("ratio");   // the preview's device pixel ratio

    QTest::newRow("JPEG") << "wide.jpg" << QSize(1200, 800) << QSize(1100, 733) << 2.0;
    QTest::newRow("JPEG portrait") << "tall.jpg" << QSize(800, 1200) << QSize(733, 1100) << 2.0;
    QTest::newRow("HEIC") << "wide.heic" << QSize(1200, 800) << QSize(1100, 733) << 2.0;
    // Fewer pixels than the screen could show: as large as on any screen.
    QTest::newRow("JPEG between the boxes")
        << "mid.jpg" << QSize(880, 660) << QSize(880, 660) << 1.6;
    QTest::newRow("small JPEG") << "small.jpg" << QSize(400, 300) << QSize(400, 300) << 1.0;
}

void WindowScreenTest::high_density_preview_is_sharp() {
    QFETCH(QString, name);
    QFETCH(QSize, stored);
    QFETCH(QSize, pixels);
    QFETCH(qreal, ratio);
    QCOMPARE(window_->devicePixelRatioF(), 2.0);

    const QImage picture = two_tone_picture(stored, Qt::red, Qt::blue);
    drop_file(*window_, name.endsWith(".heic")
                            ? write_heif(file(name), picture, canon_r5_tags())
                            : write_photo(file(name), picture, "JPEG", canon_r5_tags()));

    const QPixmap preview = ui_.image_label->pixmap();
    QCOMPARE(preview.size(), pixels);
    QCOMPARE(preview.devicePixelRatio(), ratio);
    // The room it takes is what a screen of ratio 1 gives it.
    const QSize room = stored.scaled(550, 550, Qt::KeepAspectRatio).boundedTo(stored);
    QTRY_VERIFY2(
        std::abs(ui_.image_label->width() - room.width()) <= 1 &&
            std::abs(ui_.image_label->height() - room.height()) <= 1,
        qPrintable(
            QString("%1 x %2").arg(ui_.image_label->width()).arg(ui_.image_label->height())));
    QCOMPARE(ui_.image_frame->size(), QSize(560, 560));
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
}

void WindowScreenTest::low_screen_scrolls_the_column() {
    const int screen_height = window_->screen()->availableGeometry().height();
    QCOMPARE(screen_height, 560);
    auto* scroll_area = window_->findChild<QScrollArea*>();
    QVERIFY(scroll_area != nullptr);
    QScrollBar* bar = scroll_area->verticalScrollBar();
    QVERIFY(!bar->isVisible());

    // With the save section even the smallest square leaves the column too high.
    ui_.embed_checkbox->click();
    QVERIFY2(window_->height() <= screen_height, qPrintable(QString::number(window_->height())));
    QVERIFY(bar->isVisible());
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    // The column keeps its width beside the scroll bar; the square shrinks.
    QCOMPARE(scroll_area->viewport()->width(), 620);
    QCOMPARE(ui_.image_frame->width(), ui_.image_frame->height());
    QVERIFY(ui_.image_frame->width() < 560);

    // Tab brings what it reaches into view.
    bar->setValue(0);
    ui_.title_entry->setFocus();
    for (int step = 0; step < 6 && window_->focusWidget() != ui_.copyright_entry; ++step) {
        QTest::keyClick(window_->focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(window_->focusWidget(), ui_.copyright_entry);
    QVERIFY(bar->value() > 0);
    const QRect entry(ui_.copyright_entry->mapTo(scroll_area->viewport(), QPoint(0, 0)),
                      ui_.copyright_entry->size());
    QVERIFY2(scroll_area->viewport()->rect().contains(entry), "the focused entry is out of view");

    // A drop still loads, and the preview scrolls with the column.
    bar->setValue(bar->maximum());
    drop_file(*window_, write_photo(file("p.jpg"), two_tone_picture({1200, 800}, Qt::red, Qt::blue),
                                    "JPEG", canon_r5_tags()));
    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    const int box = ui_.image_frame->width() - 10;
    const QSize preview = ui_.image_label->pixmap().size();
    QVERIFY2(
        preview.width() == box && std::abs(preview.height() - box * 800 / 1200) <= 1,
        qPrintable(QString("%1 x %2 in %3").arg(preview.width()).arg(preview.height()).arg(box)));
}

void WindowScreenTest::load_shows_picture_line_and_title_at_once() {
    auto* scroll_area = window_->findChild<QScrollArea*>();
    QVERIFY(scroll_area != nullptr);
    QWidget* viewport = scroll_area->viewport();
    QVERIFY(window_->height() <= window_->screen()->availableGeometry().height());
    // The user had scrolled down to the save section before.
    ui_.embed_checkbox->click();
    QScrollBar* bar = scroll_area->verticalScrollBar();
    bar->setValue(bar->maximum());

    drop_file(*window_, write_photo(file("p.jpg"), two_tone_picture({1200, 800}, Qt::red, Qt::blue),
                                    "JPEG", canon_r5_tags()));

    QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    QCOMPARE(window_->focusWidget(), ui_.title_entry);
    const auto in_view = [&](const QWidget* widget) {
        const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        return viewport->rect().contains(shown);
    };
    QVERIFY2(in_view(ui_.image_label), "the picture is out of view");
    QVERIFY2(in_view(ui_.summary_label), "the summary line is out of view");
    QVERIFY2(in_view(ui_.title_entry), "the title entry is out of view");
    // The picture fits its square, which shrinks no more than it must.
    const int side = ui_.image_frame->width();
    QCOMPARE(ui_.image_frame->height(), side);
    QVERIFY(ui_.image_label->width() <= side - 10 && ui_.image_label->height() <= side - 10);
    // Shrunk, but not to its smallest: the whole column fills the screen
    // without scrolling.
    if (side < 560 && side > 200) {
        QCOMPARE(bar->maximum(), 0);
        const int room = window_->screen()->availableGeometry().height();
        QVERIFY2(window_->height() <= room && window_->height() >= room - 12,
                 qPrintable(QString("%1 on %2").arg(window_->height()).arg(room)));
    }
}

// Regression: the empty window asked for the square at its full size, so that
// a 768-pixel screen cut «Kopieren» off until a photo was loaded.
void WindowScreenTest::empty_window_fits_the_screen() {
    const int room = window_->screen()->availableGeometry().height();
    QVERIFY2(window_->height() <= room,
             qPrintable(QString("%1 on %2").arg(window_->height()).arg(room)));
    QVERIFY(!scroll_area()->verticalScrollBar()->isVisible());
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui_.image_frame, ui_.drop_hint, ui_.title_entry,
                                         ui_.copy_button, ui_.embed_checkbox}) {
        QVERIFY2(in_view(widget), qPrintable(widget->objectName() + " is out of view"));
    }
    QVERIFY(ui_.image_frame->width() < 560);
    QCOMPARE(ui_.image_frame->height(), ui_.image_frame->width());
    // The drop hint sits in the middle of the smaller square.
    QCOMPARE(ui_.drop_hint->geometry().center(), ui_.image_frame->rect().center());
}

void WindowScreenTest::save_section_comes_into_view_data() {
    QTest::addColumn<bool>("loaded");  // a photo was loaded before
    QTest::addColumn<bool>("by_key");  // Ctrl+S, or a click on the check box

    QTest::newRow("Ctrl+S after a load") << true << true;
    QTest::newRow("check box after a load") << true << false;
    QTest::newRow("Ctrl+S before any load") << false << true;
}

// Regression: ticking «Text ins Bild schreiben» on a low screen left
// «Speichern» and the copyright entry below the screen's edge.
void WindowScreenTest::save_section_comes_into_view() {
    QFETCH(bool, loaded);
    QFETCH(bool, by_key);
    if (loaded) {
        drop_file(*window_,
                  write_photo(file("p.jpg"), two_tone_picture({1200, 800}, Qt::red, Qt::blue),
                              "JPEG", canon_r5_tags()));
        QCOMPARE(shown_summary(ui_), kCanonR5Summary);
    }
    ui_.title_entry->setFocus();
    const QSize square = ui_.image_frame->size();

    if (by_key) {
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    } else {
        ui_.embed_checkbox->click();
    }

    QVERIFY(ui_.embed_checkbox->isChecked());
    const int room = window_->screen()->availableGeometry().height();
    QVERIFY2(window_->height() <= room,
             qPrintable(QString("%1 on %2").arg(window_->height()).arg(room)));
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui_.embed_checkbox, ui_.save_button, ui_.copyright_label,
                                         ui_.copyright_entry, ui_.title_entry}) {
        QVERIFY2(in_view(widget), qPrintable(widget->objectName() + " is out of view"));
    }
    QCOMPARE(window_->focusWidget(), ui_.title_entry);
    // The square gave up room for the section, and takes it back.
    QVERIFY(ui_.image_frame->width() <= square.width());
    ui_.embed_checkbox->click();
    QCOMPARE(ui_.image_frame->size(), square);
}

QTEST_MAIN(WindowScreenTest)
#include "window_screen_test.moc"
