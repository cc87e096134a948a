// Loading a dropped file without the window: the size a preview is decoded
// at, and what a failed load reports.

#include "photo_loading.h"

#include <QtTest>
#include <memory>

#include "test_support.h"
#include "window_probe.h"

class PhotoLoadingTest : public QObject {
    Q_OBJECT

  private slots:
    void decode_size_counts_in_stored_orientation_data();
    void decode_size_counts_in_stored_orientation();
    void failure_gives_a_german_reason_and_the_technical_detail_data();
    void failure_gives_a_german_reason_and_the_technical_detail();
};

void PhotoLoadingTest::decode_size_counts_in_stored_orientation_data() {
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

void PhotoLoadingTest::decode_size_counts_in_stored_orientation() {
    QFETCH(QSize, stored);
    QFETCH(bool, turned);
    QFETCH(QSize, decoded);
    QCOMPARE(preview_decode_size(stored, turned), decoded);
}

void PhotoLoadingTest::failure_gives_a_german_reason_and_the_technical_detail_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no file at all
    QTest::addColumn<QString>("tags");      // a focal length for a good picture; empty: none
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail");  // empty: Qt's own words

    const QString no_picture = "Die Datei ist kein lesbares Bild";
    QTest::newRow("missing file") << QByteArray() << "" << no_picture << "";
    QTest::newRow("not a picture") << QByteArray("just some text\n") << "" << no_picture << "";
    QTest::newRow("unreadable EXIF data") << jpeg_with_broken_segment() << ""
                                          << "Fehler beim Lesen der EXIF-Daten"
                                          << "no EXIF data could be read";
    QTest::newRow("zero focal denominator") << QByteArray() << "0/0"
                                            << "Die EXIF-Daten ergeben keine Bildzeile"
                                            << "EXIF FocalLength: division by zero (denominator 0)";
}

void PhotoLoadingTest::failure_gives_a_german_reason_and_the_technical_detail() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, tags);
    QFETCH(QString, reason);
    QFETCH(QString, detail);

    const test_support::ScratchFolder folder;
    const QString photo = file_in(folder, "photo.jpg");
    if (!tags.isEmpty()) {
        write_photo(photo, two_tone_picture({80, 60}, Qt::green, Qt::green), "JPEG",
                    {{"Exif.Photo.FocalLength", tags}});
    } else if (!bytes.isEmpty()) {
        write_bytes(photo, bytes);
    }

    const base::Outcome<LoadedPhoto> loaded = load_photo(photo);

    QVERIFY(!loaded.ok());
    QCOMPARE(QString::fromStdString(loaded.failure().reason), reason);
    if (detail.isEmpty()) {
        QVERIFY2(!loaded.failure().detail.empty(), "the failure has no detail");
    } else {
        QCOMPARE(QString::fromStdString(loaded.failure().detail), detail);
    }
}

QTEST_MAIN(PhotoLoadingTest)
#include "photo_loading_test.moc"
