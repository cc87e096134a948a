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
    void preview_box_grows_with_the_pixel_ratio_data();
    void preview_box_grows_with_the_pixel_ratio();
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

void PhotoLoadingTest::preview_box_grows_with_the_pixel_ratio_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("box");

    QTest::newRow("ordinary screen") << 1.0 << 550;
    QTest::newRow("high density") << 2.0 << 1100;
    QTest::newRow("fractional scaling") << 1.25 << 688;
    QTest::newRow("nonsense ratio") << 0.0 << 550;
}

void PhotoLoadingTest::preview_box_grows_with_the_pixel_ratio() {
    QFETCH(qreal, ratio);
    QFETCH(int, box);
    QCOMPARE(preview_box_for(ratio), box);
}

void PhotoLoadingTest::failure_gives_a_german_reason_and_the_technical_detail_data() {
    QTest::addColumn<QString>("kind");      // "missing", "folder", "bytes" or "photo"
    QTest::addColumn<QByteArray>("bytes");  // the file, for "bytes"
    QTest::addColumn<QString>("tag");       // Exiv2 key and value for a good picture ("photo")
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail");  // how the detail ends; empty: the library's own words

    const QByteArray none;
    QTest::newRow("missing file") << "missing" << none << ""
                                  << ""
                                  << "Die Datei ist nicht vorhanden."
                                  << "No such file or directory";
    QTest::newRow("folder") << "folder" << none << ""
                            << ""
                            << "Das ist keine gewöhnliche Datei."
                            << "not a regular file";
    QTest::newRow("empty file") << "bytes" << none << ""
                                << ""
                                << "Die Datei ist leer."
                                << "0 bytes";
    QTest::newRow("not a picture") << "bytes" << QByteArray("just some text\n") << ""
                                   << ""
                                   << "Die Datei ist kein Bild."
                                   << "";
    QTest::newRow("damaged JPEG") << "bytes" << QByteArray::fromHex("ffd8ffe000104a464946") << ""
                                  << ""
                                  << "Das Bild ist beschädigt oder unvollständig."
                                  << "";
    QTest::newRow("unsupported format")
        << "bytes" << QByteArray::fromHex("ff0a7a1f00a80800000000") << ""
        << ""
        << "Dieses Bildformat wird nicht unterstützt."
        << "";
    QTest::newRow("unreadable EXIF data") << "bytes" << jpeg_with_broken_segment() << ""
                                          << ""
                                          << "Die EXIF-Daten konnten nicht gelesen werden."
                                          << "no EXIF data could be read";
    QTest::newRow("zero focal denominator")
        << "photo" << none << "Exif.Photo.FocalLength"
        << "0/0"
        << "Die EXIF-Angabe der Brennweite ist ungültig (Bruch mit dem Nenner 0)."
        << "EXIF FocalLength: division by zero (denominator 0)";
    QTest::newRow("zero aperture denominator")
        << "photo" << none << "Exif.Photo.FNumber"
        << "28/0"
        << "Die EXIF-Angabe der Blende ist ungültig (Bruch mit dem Nenner 0)."
        << "EXIF FNumber: division by zero (denominator 0)";
}

void PhotoLoadingTest::failure_gives_a_german_reason_and_the_technical_detail() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, tag);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    QFETCH(QString, detail);

    const test_support::ScratchFolder folder;
    const QString photo = file_in(folder, "photo.jpg");
    if (kind == "photo") {
        const QByteArray key = tag.toLatin1();
        write_photo(photo, two_tone_picture({80, 60}, Qt::green, Qt::green), "JPEG",
                    {{key.constData(), value}});
    } else if (kind == "bytes") {
        write_bytes(photo, bytes);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(photo));
    }

    const base::Outcome<LoadedPhoto> loaded = load_photo(file_path(photo));

    QVERIFY(!loaded.ok());
    QCOMPARE(QString::fromStdString(loaded.failure().reason), reason);
    if (detail.isEmpty()) {
        QVERIFY2(!loaded.failure().detail.empty(), "the failure has no detail");
    } else {
        const QString shown = QString::fromStdString(loaded.failure().detail);
        QVERIFY2(shown.endsWith(detail), qPrintable(shown));
    }
}

QTEST_MAIN(PhotoLoadingTest)
#include "photo_loading_test.moc"
