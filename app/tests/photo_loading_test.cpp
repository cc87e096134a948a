// Loading a dropped file without the window: the size a preview is decoded
// at, and what a failed load reports.

#include "photo_loading.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <fstream>
#include <memory>
#include <string>

#include "base/decode_budget.h"
#include "heif_picture.h"
#include "test_support.h"
#include "window_probe.h"

// Calls the loading functions directly, with no window in between. Size calculations are checked
// against tables, failed loads against their German reason and technical detail, and HEIF decoding
// against files that claim far more than they hold. A test with rows has a partner ending in _data
// that fills the table, and QFETCH reads it back one row at a time. The rows with hostile files
// load in a forked child, so that a crash ends the child and not the test program and the peak
// memory belongs to that one load.
class PhotoLoadingTest : public QObject {
    Q_OBJECT

  private slots:
    void decode_size_counts_in_stored_orientation_data();
    void decode_size_counts_in_stored_orientation();
    void preview_box_grows_with_the_pixel_ratio_data();
    void preview_box_grows_with_the_pixel_ratio();
    void failure_gives_a_german_reason_and_the_technical_detail_data();
    void failure_gives_a_german_reason_and_the_technical_detail();
    void hostile_heif_gives_its_picture_or_a_reason_data();
    void hostile_heif_gives_its_picture_or_a_reason();
    void heif_is_read_through_the_opened_file();
};

namespace {

// What load_photo gave in a child process, and how far the child's peak
// resident memory rose above what it started with.
struct ChildLoad {
    QString outcome;  // "picture WxH" or the reason
    // In kilobytes, the unit in which Linux gives ru_maxrss; stays 0 where no peak was measured.
    long growth_kb = 0;
};

// The second number in statm counts resident pages, so it is turned into kilobytes to match
// ru_maxrss: 5000 pages of 4096 bytes give 5000 * 4 = 20000. If the file cannot be read, the
// result is 0.
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Forks, lets the child load the file and send its outcome back as text through a pipe, then takes
// the peak from wait4. The usage of this one child is needed: getrusage for children gives the
// largest peak of those already waited for, so a heavy row would spoil the rows after it.
ChildLoad load_in_child(const std::filesystem::path& file) {
    int ends[2];
    if (::pipe(ends) != 0) return {"no pipe", 0};
    // Taken before the fork, because the child begins with the parent's resident pages and just
    // what it adds should count.
    const long before = resident_kb();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const base::Outcome<LoadedPhoto> loaded = load_photo(file);
        const QByteArray text = loaded ? QStringLiteral("picture %1x%2")
                                             .arg(loaded->preview.width())
                                             .arg(loaded->preview.height())
                                             .toUtf8()
                                       : QByteArray::fromStdString(loaded.failure().reason);
        // A short or failed write becomes exit status 1. Leaving by _exit keeps the child from
        // running the exit handlers and flushing the output buffers it inherited from the test
        // program.
        const ssize_t written = ::write(ends[1], text.constData(), std::size_t(text.size()));
        ::_exit(written == text.size() ? 0 : 1);
    }
    ::close(ends[1]);
    // The parent's own write end is closed by now, so read returns 0 once the child is gone; with
    // it open the loop would wait forever. Reading comes before wait4, or a child that had filled
    // the pipe would block while the parent waited for its end.
    QByteArray text;
    char buffer[256];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(ends[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // A crash, a signal or a bad exit status becomes an outcome that no row expects, so the test
    // fails and shows these words.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"the child did not end normally", 0};
    return {QString::fromUtf8(text), usage.ru_maxrss - before};
}

}  // namespace

// The longer side is brought to 550 and the other follows in proportion, rounded down: 2000 * 550
// / 6000 is 183.3, so 6000x2000 gives 550x183. A picture that fits the box keeps its size.
void PhotoLoadingTest::decode_size_counts_in_stored_orientation_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<QSize>("decoded");

    QTest::newRow("wide") << QSize(6000, 2000) << false << QSize(550, 183);
    QTest::newRow("tall") << QSize(2000, 6000) << false << QSize(183, 550);
    QTest::newRow("small stays") << QSize(400, 300) << false << QSize(400, 300);
    QTest::newRow("exactly the box") << QSize(550, 550) << false << QSize(550, 550);
    // 100 * 550 / 551 is 99.8; the expected 99 shows that the fraction is cut off, not rounded.
    QTest::newRow("one pixel too wide") << QSize(551, 100) << false << QSize(550, 99);
    // The expected size stays in the stored orientation even for a picture that will be turned:
    // 550x366 here, not 366x550.
    QTest::newRow("turned landscape") << QSize(6000, 4000) << true << QSize(550, 366);
    QTest::newRow("turned portrait") << QSize(4000, 6000) << true << QSize(366, 550);
    QTest::newRow("turned small stays") << QSize(300, 500) << true << QSize(300, 500);
    // 10 * 550 / 100000 is 0.055, which cut off would leave a picture without pixels, so the short
    // side is held at 1.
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
    // 550 * 1.25 is 687.5, and the box takes the next whole pixel.
    QTest::newRow("fractional scaling") << 1.25 << 688;
    // Multiplying by 0 would give a box without pixels, so the ordinary box is expected instead.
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
    // The picture itself is good. The fraction makes the summary line impossible, and then the
    // whole load fails instead of giving a line without the focal length.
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
    // The kind "missing" matches no branch, so nothing exists at the path when load_photo looks.
    if (kind == "photo") {
        // ExifTags holds bare pointers to its keys, so the key's bytes need an owner that lives
        // until write_photo has returned.
        const QByteArray key = tag.toLatin1();
        write_photo(photo, two_tone_picture({80, 60}, Qt::green, Qt::green), "JPEG",
                    {{key.constData(), value}});
    } else if (kind == "bytes") {
        write_bytes(photo, bytes);
    } else if (kind == "folder") {
        // The folder has the name of a JPEG, so the name cannot be what gives it away.
        QVERIFY(QDir().mkdir(photo));
    }

    const base::Outcome<LoadedPhoto> loaded = load_photo(file_path(photo));

    QVERIFY(!loaded.ok());
    QCOMPARE(QString::fromStdString(loaded.failure().reason), reason);
    if (detail.isEmpty()) {
        QVERIFY2(!loaded.failure().detail.empty(), "the failure has no detail");
    } else {
        const QString shown = QString::fromStdString(loaded.failure().detail);
        // Just the end is compared, which leaves the detail free to put other words in front.
        QVERIFY2(shown.endsWith(detail), qPrintable(shown));
    }
}

void PhotoLoadingTest::hostile_heif_gives_its_picture_or_a_reason_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("outcome");

    using test_support::heif_grid;
    using test_support::HeifGrid;
    // Copies the built file into a QByteArray, since the builder's result is a temporary that is
    // gone once the row is added.
    const auto bytes = [](const test_support::Bytes& file) {
        return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    };
    const QString too_large = QString::fromUtf8(base::kTooLarge);
    const QString damaged = QStringLiteral("Das Bild ist beschädigt oder unvollständig.");
    // 480 * 550 / 640 is 412.5, cut off to 412.
    QTest::newRow("major brand mif1")
        << bytes(test_support::with_major_brand(test_support::encode_heif(640, 480, {}), "mif1"))
        << "picture 550x412";
    QTest::newRow("valid grid of 2 x 2 tiles")
        << bytes(heif_grid(HeifGrid{2, 2, 64, 128, 128, 128, 128})) << "picture 128x128";
    // At 4 bytes a pixel, 30000 x 30000 would take 3.6 GB, so the claim has to be refused before
    // memory for the picture is filled.
    QTest::newRow("one tile claiming 30000 x 30000")
        << bytes(heif_grid(HeifGrid{1, 1, 64, 30000, 30000, 30000, 30000})) << too_large;
    // The file states two sizes that disagree, and the refusal has to follow the larger one.
    QTest::newRow("grid of 30000 x 30000 behind a small ispe")
        << bytes(heif_grid(HeifGrid{1, 1, 64, 30000, 30000, 64, 64})) << too_large;
    // 31 * 512 is 15872, so the claimed size agrees with the tiles. The row is refused for its
    // size and not for a contradiction.
    QTest::newRow("31 x 31 grid of one 512 x 512 tile")
        << bytes(heif_grid(HeifGrid{31, 31, 512, 15872, 15872, 15872, 15872})) << too_large;
    QTest::newRow("128 x 128 grid of one 64 x 64 tile")
        << bytes(heif_grid(HeifGrid{128, 128, 64, 8192, 8192, 8192, 8192})) << too_large;
    QTest::newRow("ispe claiming 30000 x 30000")
        << bytes(
               test_support::with_claimed_size(test_support::encode_heif(64, 48, {}), 30000, 30000))
        << too_large;
    // Here the depth is the load, not the picture size: a parser that calls itself for each inner
    // box needs more stack with every level.
    QTest::newRow("HEIC of 8000 nested moov boxes")
        << bytes(test_support::nested_boxes("heic", 8000)) << damaged;
    QTest::newRow("HEIC of 32000 nested moov boxes")
        << bytes(test_support::nested_boxes("heic", 32000)) << damaged;
    QTest::newRow("CR3 of 32000 nested moov boxes")
        << bytes(test_support::nested_boxes("crx ", 32000)) << damaged;
}

// Regression: files of a few hundred bytes made libheif and Exiv2 take the
// window for most of a minute and gigabytes of memory.
void PhotoLoadingTest::hostile_heif_gives_its_picture_or_a_reason() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);

    const test_support::ScratchFolder folder;
    const QString photo = write_bytes(file_in(folder, "photo.heic"), bytes);
    const ChildLoad loaded = load_in_child(file_path(photo));
    QCOMPARE(loaded.outcome, outcome);
    // The limit is 300 MB. A right answer that was reached by way of a huge buffer still fails
    // here.
    QVERIFY2(loaded.growth_kb < 300 * 1024,
             qPrintable(QStringLiteral("peak memory grew by %1 MB").arg(loaded.growth_kb / 1024)));
}

// Regression: libheif opened the file again by its name, and a FIFO put in
// its place between the check and the decode hung the window.
void PhotoLoadingTest::heif_is_read_through_the_opened_file() {
    const test_support::ScratchFolder folder;
    const std::filesystem::path photo = folder / "photo.heic";
    test_support::write_file(photo, test_support::encode_heif(64, 48, {}));
    // The open descriptor keeps the photo's bytes within reach after the name is removed. The name
    // then leads to a FIFO without a writer, so a reader that opened it again would block, while
    // one that uses the descriptor gets the picture.
    const int descriptor = ::open(photo.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(descriptor >= 0);
    std::filesystem::remove(photo);
    QCOMPARE(::mkfifo(photo.c_str(), 0600), 0);

    const base::Outcome<QImage> picture = read_heif_picture(descriptor, kPreviewBox);
    ::close(descriptor);
    QVERIFY2(picture.ok(), picture.ok() ? "" : picture.failure().text().c_str());
    QCOMPARE(picture->size(), QSize(64, 48));
}

QTEST_MAIN(PhotoLoadingTest)
#include "photo_loading_test.moc"
