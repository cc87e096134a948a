// Loading a dropped file without the window: the size a preview is decoded
// at, and what a failed load reports.

#include <fcntl.h>
#include <lcms2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "base/picture.h"
#include "heif_picture.h"
#include "metadata/metadata.h"
#include "photo_files.h"
#include "preview/preview.h"
#include "test_support.h"

// Loads fixture files through load_photo and the metadata reader and checks the preview's size and
// colours, the reason given for a refusal, and the memory spent. Table rows mostly carry the file
// as bytes or as a writer function; the test puts it in a scratch folder of its own, so rows share
// no state. Where memory matters the load runs in a forked child, because a process's peak
// resident size never falls again and an earlier row would hide a later one's growth. Expected
// colours come from fixed fixture colours, from Little CMS or from a second file with the same
// pixels.
class PhotoLoadingTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs slots by name: the one ending in _data runs first and fills the table, then
    // its partner runs once per row. Renaming one without the other leaves QFETCH without data.
    void decode_size_counts_in_stored_orientation_data();
    void decode_size_counts_in_stored_orientation();
    void preview_box_grows_with_the_pixel_ratio_data();
    void preview_box_grows_with_the_pixel_ratio();
    void failure_gives_a_german_reason_and_the_technical_detail_data();
    void failure_gives_a_german_reason_and_the_technical_detail();
    void summary_failure_is_the_metadata_doors_data();
    void summary_failure_is_the_metadata_doors();
    void hostile_heif_gives_its_picture_or_a_reason_data();
    void hostile_heif_gives_its_picture_or_a_reason();
    void heif_is_read_through_the_opened_file();
    void hostile_files_stay_within_the_budget_data();
    void hostile_files_stay_within_the_budget();
    void pictures_show_themselves_upright_data();
    void pictures_show_themselves_upright();
    void cmyk_jpeg_is_shown_true_to_its_profile_data();
    void cmyk_jpeg_is_shown_true_to_its_profile();
    void rgb_lut_profile_is_applied();
    void bilevel_tiff_previews_as_its_grey_twin_data();
    void bilevel_tiff_previews_as_its_grey_twin();
    void claims_beyond_the_bytes_are_refused_before_decoding_data();
    void claims_beyond_the_bytes_are_refused_before_decoding();
    void minolta_mrw_shows_its_embedded_preview_and_line();
};

namespace {

// A reason as the message box shows it.
QString german(base::Reason reason) {
    // The text is a string_view, which need not end in a zero byte, so its length is passed along
    // instead of letting Qt search for the end.
    const std::string_view text = base::reason_text(reason);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The file of a failure row, in `folder`: nothing ("missing"), a folder,
// the given bytes, or a good picture with one tag set to `value` ("photo").
QString write_case(const test_support::ScratchFolder& folder, const QString& kind,
                   const QByteArray& bytes, const QString& tag, const QString& value) {
    // The path is the same for the four kinds and is returned even when nothing was made there;
    // for "missing" that absence is the case under test.
    const QString photo = file_in(folder, "photo.jpg");
    if (kind == "photo") {
        // ExifTags holds bare char pointers, so the Latin-1 copy of the key needs a name that
        // outlives the write_photo call. A temporary inside the braces of a separate variable
        // would leave the pointer dangling.
        const QByteArray key = tag.toLatin1();
        write_photo(photo, two_tone_picture({80, 60}, Qt::green, Qt::green), "JPEG",
                    {{key.constData(), value}});
    } else if (kind == "bytes") {
        write_bytes(photo, bytes);
    } else if (kind == "folder" && !QDir().mkdir(photo)) {
        // A fixture that cannot be made throws instead of returning: the row would otherwise go on
        // to test a missing file and report a misleading reason.
        throw std::runtime_error("cannot make the folder");
    }
    return photo;
}

// What a drop of `file` meets, as the window meets it: the picture loaded,
// then the tags read (a file of no format the reader knows has none) and
// the summary line composed. The preview, or the first failure.
base::Outcome<LoadedPhoto> load_as_dropped(const std::filesystem::path& file) {
    // The order decides which failure is reported: a file with both a bad picture and bad tags
    // gives the picture's reason, since the tags are not read after a failed load.
    base::Outcome<LoadedPhoto> loaded = load_photo(file);
    if (!loaded) return loaded;
    const base::Outcome<metadata::TagSet> tags = metadata::read_exif_data(file);
    // Only no_picture is let through here. The preview then stands without a summary line, whereas
    // another tag failure replaces a picture that had loaded well.
    if (!tags && tags.failure().reason != base::Reason::no_picture) return tags.failure();
    if (tags) {
        const base::Outcome<std::string> line = metadata::compose_summary_line(*tags);
        if (!line) return line.failure();
    }
    return loaded;
}

// What a drop gave in a child process (load_as_dropped), and how far the
// child's peak resident memory rose above what it started with.
struct ChildLoad {
    // Plain text, because it has to cross a pipe between two processes. Table rows compare against
    // it word for word, such as "picture 550x412".
    QString outcome;  // "picture WxH" or the reason
    long growth_kb = 0;
};

// Resident memory of this process now, in kB. The second number in statm counts pages, so it is
// multiplied by the page size in kB: with 4096-byte pages, 2500 pages give 2500 * 4 = 10000. It is
// Linux only; if the file cannot be read the result is 0.
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Forks, lets the child load the file and send its outcome as text, then takes the child's peak
// memory from wait4. A crash during the load ends only the child and shows up as an outcome no row
// expects. There is no time limit here: a child that blocks keeps the parent waiting in read.
ChildLoad load_in_child(const std::filesystem::path& file) {
    int ends[2];
    if (::pipe(ends) != 0) return {"no pipe", 0};
    // Taken before the fork, so that what the test program already holds is subtracted from the
    // child's peak and only the load's own share remains.
    const long before = resident_kb();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // The child runs the tag reading and the summary line as well as the decode, so memory
        // taken by the metadata library counts too.
        const base::Outcome<LoadedPhoto> loaded = load_as_dropped(file);
        const QByteArray text = loaded ? QStringLiteral("picture %1x%2")
                                             .arg(loaded->preview.width())
                                             .arg(loaded->preview.height())
                                             .toUtf8()
                                       : QByteArray::fromStdString(std::string(
                                             base::reason_text(loaded.failure().reason)));
        // The child leaves through _exit, which skips exit handlers and the flushing of output
        // buffers inherited from the parent; a normal return would carry on with the remaining
        // tests in a second process. A short write is turned into exit status 1.
        const ssize_t written = ::write(ends[1], text.constData(), std::size_t(text.size()));
        ::_exit(written == text.size() ? 0 : 1);
    }
    ::close(ends[1]);
    // Reading goes on until end of file, which comes only when no process holds the write end any
    // more. That is why the parent closes its own copy first; with it open this loop would never
    // end.
    QByteArray text;
    char buffer[256];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(ends[0]);
    int status = 0;
    // wait4 fills this in for the one child it waits for. The RUSAGE_CHILDREN figure of getrusage
    // would be the largest of the children so far, and one heavy row would then spoil the rows
    // after it.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // Covers death by a signal as well as a nonzero status. The growth is 0 in that case, but the
    // outcome text already fails the comparison.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"the child did not end normally", 0};
    // Linux gives ru_maxrss in kB, the same unit as resident_kb, so the two can be subtracted
    // directly.
    return {QString::fromUtf8(text), usage.ru_maxrss - before};
}

}  // namespace

// Sizes are fitted into a box of 550 x 550 and fractions are dropped: 6000 x 2000 gives 2000 * 550
// / 6000 = 183.3, so 183, and 551 x 100 gives 99.8, so 99. Pictures that already fit are not
// enlarged. A side never falls to 0: 10 * 550 / 100000 = 0.055 still yields 1.
void PhotoLoadingTest::decode_size_counts_in_stored_orientation_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<QSize>("decoded");

    QTest::newRow("wide") << QSize(6000, 2000) << false << QSize(550, 183);
    QTest::newRow("tall") << QSize(2000, 6000) << false << QSize(183, 550);
    QTest::newRow("small stays") << QSize(400, 300) << false << QSize(400, 300);
    QTest::newRow("exactly the box") << QSize(550, 550) << false << QSize(550, 550);
    QTest::newRow("one pixel too wide") << QSize(551, 100) << false << QSize(550, 99);
    // The result stays in the file's stored orientation even when the picture will be turned for
    // display: 6000 x 4000 is decoded as 550 x 366, not as 366 x 550.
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

// The box is 550 times the screen's pixel ratio, with 1.25 * 550 = 687.5 going up to 688. A ratio
// of 0 would give an empty box, so it falls back to 550.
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
    // A plain string literal streamed into a row becomes a QString, so it fits the text columns.
    // The bytes column needs a real QByteArray, which is why the empty one has a name.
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
    // The ten bytes begin as a JPEG does and then stop. The file is therefore recognised as a
    // picture and reported as damaged, unlike the text file above, which is no picture at all.
    QTest::newRow("damaged JPEG") << "bytes" << QByteArray::fromHex("ffd8ffe000104a464946") << ""
                                  << ""
                                  << "Das Bild ist beschädigt oder unvollständig."
                                  << "";
    // A PNG or TIFF whose data ends early once showed a grey rest as if all were well.
    const auto bytes_of = [](const test_support::Bytes& bytes) {
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    QByteArray cut_png = bytes_of(test_support::png_file({300, 200}));
    // A third goes from the end, so the start of the file is intact and the size can still be
    // read; only the pixel data runs out. The TIFF below loses its second half in the same way.
    cut_png.chop(cut_png.size() / 3);
    QTest::newRow("cut PNG") << "bytes" << cut_png << ""
                             << ""
                             << "Das Bild ist beschädigt oder unvollständig."
                             << "";
    QByteArray cut_tiff = bytes_of(test_support::tiff_file({{300, 200}, 1, 0, 16}));
    cut_tiff.truncate(cut_tiff.size() / 2);
    QTest::newRow("cut TIFF") << "bytes" << cut_tiff << ""
                              << ""
                              << "Das Bild ist beschädigt oder unvollständig."
                              << "";
    QTest::newRow("unsupported format")
        << "bytes" << QByteArray::fromHex("ff0a7a1f00a80800000000") << ""
        << ""
        << "Dieses Bildformat wird nicht unterstützt."
        << "";
}

// Checks load_photo alone; tags are not read here. The reason must match exactly, while the detail
// is compared by its ending, which leaves room for a path or other words in front.
void PhotoLoadingTest::failure_gives_a_german_reason_and_the_technical_detail() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, tag);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    QFETCH(QString, detail);

    const test_support::ScratchFolder folder;
    const QString photo = write_case(folder, kind, bytes, tag, value);

    const base::Outcome<LoadedPhoto> loaded = load_photo(path_of(photo));

    // QVERIFY returns from the test when it fails, so failure() below is asked only of an outcome
    // that holds one.
    QVERIFY(!loaded.ok());
    QCOMPARE(german(loaded.failure().reason), reason);
    if (detail.isEmpty()) {
        QVERIFY2(!loaded.failure().detail.empty(), "the failure has no detail");
    } else {
        const QString shown = QString::fromStdString(loaded.failure().detail);
        QVERIFY2(shown.endsWith(detail), qPrintable(shown));
    }
}

// A picture whose tags cannot be read or composed loads; the summary line's
// failure is the metadata library's, with its reason and technical words.
void PhotoLoadingTest::summary_failure_is_the_metadata_doors_data() {
    QTest::addColumn<QString>("kind");      // "bytes" or "photo"
    QTest::addColumn<QByteArray>("bytes");  // the file, for "bytes"
    QTest::addColumn<QString>("tag");       // Exiv2 key and value for a good picture ("photo")
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail");  // how the detail ends; empty: the library's own words

    const QByteArray none;
    QTest::newRow("unreadable EXIF data") << "bytes" << jpeg_with_broken_segment() << ""
                                          << ""
                                          << "Die EXIF-Daten konnten nicht gelesen werden."
                                          << "";
    // The two fraction rows need a good picture with a single bad tag, so that the failure can
    // come only from composing the line. The numerators differ on purpose: 0/0 and 28/0 must both
    // be refused because of the denominator.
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

void PhotoLoadingTest::summary_failure_is_the_metadata_doors() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, tag);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    QFETCH(QString, detail);

    const test_support::ScratchFolder folder;
    // A temporary QString is enough here, as path_of hands back a path of its own that is used for
    // both the load and the tag reading.
    const std::filesystem::path photo = path_of(write_case(folder, kind, bytes, tag, value));

    const base::Outcome<LoadedPhoto> loaded = load_photo(photo);
    // The picture has to load although its tags are bad. QVERIFY2 may evaluate its message even
    // when the check passes, so the conditional keeps failure() from being called on a success.
    // The same form is used throughout the tests below.
    QVERIFY2(loaded.ok(), loaded.ok() ? "" : loaded.failure().text().c_str());
    const base::Outcome<metadata::TagSet> tags = metadata::read_exif_data(photo);
    // Joins two steps into one outcome: when the tags cannot be read, their failure is carried
    // over as the line's failure; otherwise composing decides. The first row fails in reading, the
    // other two in composing.
    const base::Outcome<std::string> line =
        tags ? metadata::compose_summary_line(*tags) : base::Outcome<std::string>(tags.failure());
    QVERIFY(!line.ok());
    QCOMPARE(german(line.failure().reason), reason);
    const QString shown = QString::fromStdString(line.failure().detail);
    // Needed besides the ending check below, because any text ends with the empty string: for the
    // row with no expected detail this is the line that does the work.
    QVERIFY2(!shown.isEmpty(), "the failure has no detail");
    QVERIFY2(shown.endsWith(detail), qPrintable(shown));
}

// The outcome column holds what load_in_child returns: "picture WxH" or the reason's text. Good
// files stand among the bad ones so that a reader refusing everything would fail. For 640 x 480
// the expected height is 480 * 550 / 640 = 412.5, cut to 412.
void PhotoLoadingTest::hostile_heif_gives_its_picture_or_a_reason_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("outcome");

    using test_support::heif_grid;
    using test_support::HeifGrid;
    const auto bytes = [](const test_support::Bytes& file) {
        return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    };
    const QString too_large = german(base::Reason::too_large);
    const QString damaged = QStringLiteral("Das Bild ist beschädigt oder unvollständig.");
    QTest::newRow("major brand mif1")
        << bytes(test_support::with_major_brand(test_support::encode_heif(640, 480, {}), "mif1"))
        << "picture 550x412";
    // The numbers agree here: 2 tiles of 64 pixels make 128, the size both the grid and the ispe
    // box state. The following rows break that agreement or claim far more pixels than their tiles
    // hold.
    QTest::newRow("valid grid of 2 x 2 tiles")
        << bytes(heif_grid(HeifGrid{2, 2, 64, 128, 128, 128, 128})) << "picture 128x128";
    QTest::newRow("one tile claiming 30000 x 30000")
        << bytes(heif_grid(HeifGrid{1, 1, 64, 30000, 30000, 30000, 30000})) << too_large;
    // The grid and the ispe box disagree: 30000 x 30000 against 64 x 64. A check that looked only
    // at the ispe box would let 900 million pixels through.
    QTest::newRow("grid of 30000 x 30000 behind a small ispe")
        << bytes(heif_grid(HeifGrid{1, 1, 64, 30000, 30000, 64, 64})) << too_large;
    // The arithmetic is consistent, 31 * 512 = 15872, and yet the file holds a single tile. The
    // next row does the same with 128 * 64 = 8192, so matching sums alone must not be enough to
    // pass.
    QTest::newRow("31 x 31 grid of one 512 x 512 tile")
        << bytes(heif_grid(HeifGrid{31, 31, 512, 15872, 15872, 15872, 15872})) << too_large;
    QTest::newRow("128 x 128 grid of one 64 x 64 tile")
        << bytes(heif_grid(HeifGrid{128, 128, 64, 8192, 8192, 8192, 8192})) << too_large;
    QTest::newRow("ispe claiming 30000 x 30000")
        << bytes(
               test_support::with_claimed_size(test_support::encode_heif(64, 48, {}), 30000, 30000))
        << too_large;
    const QString unsupported = QStringLiteral("Dieses Bildformat wird nicht unterstützt.");
    Exiv2::ExifData exif;
    exif["Exif.Image.Model"] = "iPhone 15 Pro";
    exif["Exif.Photo.FNumber"] = Exiv2::URational(178, 100);
    const test_support::Bytes iphone = test_support::encode_heif(640, 480, exif);
    // libheif 1.15 refuses a reference to two items ("Metadata not correctly
    // assigned to image"), as iOS 18 writes them.
    QTest::newRow("iOS 18 HDR photo")
        << bytes(test_support::ios18_like_heic(iphone)) << "picture 550x412";
    QTest::newRow("iOS 18 HDR photo, EXIF data in idat")
        << bytes(test_support::ios18_like_heic(iphone, true)) << "picture 550x412";
    // References that lead nowhere leave the photo without EXIF data but do not spoil it. The next
    // row differs: a reference list that runs past its own box is an error of the EXIF data and is
    // reported as such.
    QTest::newRow("EXIF reference to items that are not there")
        << bytes(test_support::heic_with_exif_targets(iphone, {999, 65535})) << "picture 550x412";
    QTest::newRow("EXIF reference counting past its box")
        << bytes(test_support::heic_with_exif_targets(iphone, {}, 60000))
        << "Die EXIF-Daten konnten nicht gelesen werden.";
    QTest::newRow("EXIF item claiming 4 GB")
        << bytes(test_support::ios18_like_heic_claiming_exif_of(iphone, 0xfffffff0u)) << too_large;
    // Sizes like this overflow easily when added to an offset, so the box has to be measured
    // against the bytes present before its length is used in sums.
    QTest::newRow("meta box claiming 2^62 bytes")
        << bytes(test_support::with_huge_meta_box(iphone)) << damaged;
    QTest::newRow("image sequence with a cover picture")
        << bytes(test_support::with_sequence_track(iphone)) << "picture 550x412";
    QTest::newRow("image sequence of a track without samples")
        << bytes(test_support::sequence_only(iphone)) << unsupported;
    // libheif 1.15 reads no sequences: the first frame is shown as a still picture.
    QTest::newRow("image sequence without a still picture")
        << bytes(test_support::hevc_sequence(test_support::encode_heif(64, 64, {})))
        << "picture 64x64";
    // The cut comes 500 bytes into the main picture data, so what stands before it is complete.
    // The expected 324 x 216 fits the box and is therefore not scaled.
    Exiv2::ExifData canon;
    canon["Exif.Image.Model"] = "Canon EOS R6";
    const test_support::Bytes cr3 =
        test_support::cr3_like(canon, test_support::noisy_picture(324, 216, 5));
    QTest::newRow("CR3 cut in its picture data")
        << bytes(test_support::Bytes(
               cr3.begin(),
               cr3.begin() + std::ptrdiff_t(test_support::cr3_picture_data_offset(cr3) + 500)))
        << "picture 324x216";
    // Deep nesting costs a recursive parser stack space at each level. Running in a child matters
    // here: an exhausted stack would end the child and give a failed row instead of ending the
    // whole test program.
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
    // The bytes are written as photo.heic whatever they hold, the CR3 rows included. Outcome and
    // growth come from one and the same child run, with a ceiling of 300 * 1024 kB, that is 300
    // MB.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);

    const test_support::ScratchFolder folder;
    const QString photo = write_bytes(file_in(folder, "photo.heic"), bytes);
    const ChildLoad loaded = load_in_child(path_of(photo));
    QCOMPARE(loaded.outcome, outcome);
    QVERIFY2(loaded.growth_kb < 300 * 1024,
             qPrintable(QStringLiteral("peak memory grew by %1 MB").arg(loaded.growth_kb / 1024)));
}

// Regression: libheif opened the file again by its name, and a FIFO put in
// its place between the check and the decode hung the window.
void PhotoLoadingTest::heif_is_read_through_the_opened_file() {
    const test_support::ScratchFolder folder;
    const std::filesystem::path photo = folder / "photo.heic";
    test_support::write_file(photo, test_support::encode_heif(64, 48, {}));
    // Opened before the name is taken away: on POSIX systems an unlinked file stays readable
    // through a descriptor that is still open. From here on the descriptor is the only way to the
    // picture.
    const int descriptor = ::open(photo.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(descriptor >= 0);
    std::filesystem::remove(photo);
    // Opening a FIFO for reading blocks until a writer comes, and none does. A reader that went
    // back to the name would hang here instead of quietly failing.
    QCOMPARE(::mkfifo(photo.c_str(), 0600), 0);

    // The caller keeps ownership of the descriptor and closes it after the call. The picture is 64
    // x 48, smaller than the box, so its size comes back unchanged.
    const base::Outcome<QImage> picture = read_heif_picture(descriptor, kPreviewBox);
    ::close(descriptor);
    QVERIFY2(picture.ok(), picture.ok() ? "" : picture.failure().text().c_str());
    QCOMPARE(picture->size(), QSize(64, 48));
}

namespace {

using test_support::Bytes;
using test_support::EncodeOptions;

// Copies the bytes, so the result does not depend on the argument, which is often a temporary. The
// overload below does the same for fixtures built as std::string.
QByteArray as_bytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray as_bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Loads `file` in a child process and returns how far its peak resident
// memory grew meanwhile, in MB; -1 when the child did not report.
long peak_growth_mb_of_loading(const QString& file) {
    int channel[2];
    if (::pipe(channel) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        (void)load_photo(path_of(file));
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // From kB to whole MB, rounded down: growth of 1023 kB counts as 0. The number travels as
        // a raw long, which works because both ends are the same program.
        const long growth = (after.ru_maxrss - before.ru_maxrss) / 1024;
        (void)!::write(channel[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(channel[1]);
    long growth = -1;
    // A child that dies before writing closes the pipe, and read returns 0 instead of the size of
    // a long. That becomes -1, which the caller has to reject explicitly, since it is also below
    // any upper limit.
    if (::read(channel[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return growth;
}

// A JPEG whose EXIF thumbnail is `thumbnail`.
QByteArray jpeg_with_thumbnail(const Bytes& thumbnail) {
    const test_support::ScratchFolder folder;
    const QString path = write_photo(file_in(folder, "with_thumbnail.jpg"),
                                     two_tone_picture({64, 48}, Qt::red, Qt::blue), "JPEG");
    auto image = Exiv2::ImageFactory::open(path_of(path).string());
    // Reading comes first so that the thumbnail is added to the tags the file already has;
    // writeMetadata then stores the whole set again.
    image->readMetadata();
    Exiv2::ExifThumb(image->exifData())
        .setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
    image->writeMetadata();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace

void PhotoLoadingTest::hostile_files_stay_within_the_budget_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");  // empty: it loads
    QTest::addColumn<QSize>("preview");

    // The pixel data is that of a 160 x 120 picture. Only the size in the frame header is changed
    // afterwards, so the claim of 15000 x 15000 has next to nothing behind it.
    const Bytes progressive = test_support::encode_jpeg(test_support::noisy_picture(160, 120, 5),
                                                        EncodeOptions().in_progressive_scans());
    QTest::newRow("progressive JPEG claiming 15000 x 15000")
        << as_bytes(test_support::with_jpeg_frame_size(progressive, 15000, 15000))
        << german(base::Reason::damaged_picture) << QSize();
    // Qt and libjpeg take a file for a JPEG by its first two bytes; the marker
    // check once looked for three and let this one through to a 450 MB decode.
    Bytes after_garbage = test_support::with_jpeg_frame_size(progressive, 15000, 15000);
    // Two bytes in means right behind the start-of-image marker and before the first segment, so
    // the first two bytes still say JPEG.
    after_garbage.insert(after_garbage.begin() + 2, {0x05, 0x00, 0x00, 0x00});
    QTest::newRow("progressive JPEG claiming 15000 x 15000 behind stray bytes")
        << as_bytes(after_garbage) << german(base::Reason::damaged_picture) << QSize();
    // The bad claim sits in the thumbnail only. The photo itself is sound and must load at its own
    // 64 x 48, so the thumbnail may be neither trusted nor made a reason to refuse the file.
    QTest::newRow("EXIF thumbnail claiming 40000 x 40000")
        << jpeg_with_thumbnail(test_support::with_jpeg_frame_size(progressive, 40000, 40000))
        << QString() << QSize(64, 48);
    // The size is true here; the cost lies in the number of scans, as a decoder goes over the
    // picture's blocks again for each of them. A limit on pixels alone would not catch it.
    QTest::newRow("scan flood") << as_bytes(test_support::encode_jpeg(
                                       test_support::noisy_picture(1200, 800, 5),
                                       EncodeOptions().in_one_coefficient_scans()))
                                << german(base::Reason::damaged_picture) << QSize();
    // Each under 1 MB; decoded whole and then scaled they took gigabytes.
    const QString too_large = german(base::Reason::too_large);
    // 15000 x 15000 is 225 million pixels, or 900 MB at four bytes each, before any scaling to the
    // preview.
    QTest::newRow("16-bit PNG claiming 15000 x 15000")
        << as_bytes(test_support::zero_png_claiming(15000, true, false)) << too_large << QSize();
    QTest::newRow("interlaced PNG claiming 15000 x 15000")
        << as_bytes(test_support::zero_png_claiming(15000, false, true)) << too_large << QSize();
    // One bit a pixel makes this 1875 bytes a row and about 28 MB packed, but 225 MB as soon as
    // each pixel takes a byte. The budget therefore has to be judged by the decoded form as well.
    test_support::TiffShape fax{{15000, 15000, 1}, 4, 0, 15000};
    QTest::newRow("G4 TIFF claiming 15000 x 15000")
        << as_bytes(test_support::tiff_file(fax)) << too_large << QSize();
    test_support::TiffShape deflate{{15000, 15000, 8, true}, 8, 0, 512};
    QTest::newRow("Deflate TIFF claiming 15000 x 15000")
        << as_bytes(test_support::tiff_file(deflate)) << too_large << QSize();
}

// Guards against a few kilobytes taking the window for seconds and gigabytes:
// a header claiming a huge picture, a thumbnail doing so, hundreds of scans.
void PhotoLoadingTest::hostile_files_stay_within_the_budget() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(QSize, preview);
    const test_support::ScratchFolder folder;
    // PNG and TIFF rows get the name hostile.jpg too, so they reach their expected reason only if
    // the format is told from the contents.
    const QString photo = write_bytes(file_in(folder, "hostile.jpg"), bytes);

    // The file is loaded twice: once in this process for its outcome, then in a child for its
    // memory.
    const base::Outcome<LoadedPhoto> loaded = load_photo(path_of(photo));
    if (reason.isEmpty()) {
        QVERIFY2(loaded.ok(), loaded.ok() ? "" : loaded.failure().text().c_str());
        QCOMPARE(loaded->preview.size(), preview);
    } else {
        QVERIFY(!loaded.ok());
        QCOMPARE(german(loaded.failure().reason), reason);
    }
    const long growth = peak_growth_mb_of_loading(photo);
    // The lower bound is part of the test: -1 means the child never reported, and without it a
    // crash would pass as small growth.
    QVERIFY2(growth >= 0 && growth < 300, qPrintable(QString::number(growth) + " MB"));
}

namespace {

// A picture of one colour, `size`, in `format` (8 or 16 bits a channel).
QImage flat_picture(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32) {
    QImage picture(size, format);
    picture.fill(colour);
    return picture;
}

// Saves with Qt's writer: TIFF compressed (LZW), WebP lossless.
QString save_large(const QString& path, const QImage& picture, const char* format) {
    // The format is named to the writer because the callers' files have no extension to tell it
    // from. If writing fails, qFatal ends the program: a broken fixture is no test result.
    QImageWriter writer(path, format);
    writer.setCompression(1);
    writer.setQuality(100);
    if (!writer.write(picture)) qFatal("cannot write %s", qPrintable(writer.errorString()));
    return path;
}

// The CRC-32 that PNG chunks use, worked out bit by bit without a table. It starts from all ones
// and is inverted at the end, so empty input gives 0.
std::uint32_t crc32_of(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= std::uint8_t(byte);
        // The mask replaces a branch: when the lowest bit is 1, 0 - 1 wraps to all ones and the
        // polynomial is applied; when it is 0 the mask is 0 and the step is a plain shift.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG of `picture` with an eXIf chunk holding this EXIF orientation.
QByteArray png_with_orientation(const QImage& picture, int orientation) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const Bytes app1 = test_support::exif_with_orientation(orientation);
    const QByteArray exif = as_bytes(Bytes(app1.begin() + 6, app1.end()));  // after "Exif\0\0"
    const QByteArray type_and_data = "eXIf" + exif;
    QByteArray chunk;
    const auto append_be32 = [&](std::uint32_t value) {
        // PNG numbers are stored with the highest byte first: shifts of 24, 16, 8 and 0 turn 26
        // into 00 00 00 1A.
        for (int shift = 24; shift >= 0; shift -= 8) chunk.append(char(value >> shift));
    };
    append_be32(std::uint32_t(exif.size()));
    chunk += type_and_data;
    append_be32(crc32_of(type_and_data));
    // The header chunk is 4 bytes of length, 4 of type, 13 of data and 4 of checksum, 25 in all,
    // so the new chunk goes in at offset 33. IHDR must stay the first chunk, and the insertion
    // must not fall inside another one.
    constexpr int kAfterHeader = 8 + 25;  // signature, IHDR chunk
    return png.insert(kAfterHeader, chunk);
}

// The same colour is spelled out as 28, A0, 5A in green_jpeg below. The two must change together,
// as rows compare previews of that JPEG with this constant.
constexpr QRgb kGreen = 0xFF28A05A;

QByteArray green_jpeg(int width, int height) {
    return as_bytes(
        test_support::encode_jpeg(test_support::filled_picture(width, height, {0x28, 0xA0, 0x5A})));
}

// A RAW-like TIFF whose main picture (its data last in the file) keeps only
// `kept` bytes and says so in its byte count, while its size still claims
// the whole picture: what a tool leaves that strips the sensor data.
std::string pruned(std::string tiff, std::uint32_t kept) {
    const auto read32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        // Builds the number from its last byte to its first, as little-endian order needs: bytes
        // 10 02 00 00 become 0x210, which is 528.
        for (int i = 3; i >= 0; --i) value = value << 8U | std::uint8_t(tiff[at + std::size_t(i)]);
        return value;
    };
    // Two bytes of entry count stand before the entries, which take 12 bytes each: tag, type,
    // count, and the value at offset 8 of the entry.
    constexpr std::size_t kFirstEntry = 8 + 2;
    const std::size_t entries = std::uint8_t(tiff[8]) | std::size_t(std::uint8_t(tiff[9])) << 8U;
    std::uint32_t data_at = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = kFirstEntry + 12 * i;
        const int tag = std::uint8_t(tiff[entry]) | std::uint8_t(tiff[entry + 1]) << 8;
        // In TIFF, 273 is StripOffsets and 279 is StripByteCounts. The first tells where to cut
        // the file, the second is overwritten with the new length so that it matches the bytes
        // left.
        if (tag == 273) data_at = read32(entry + 8);
        if (tag == 279) {
            for (int b = 0; b < 4; ++b) tiff[entry + 8 + std::size_t(b)] = char(kept >> (8 * b));
        }
    }
    // Cutting here removes only picture data because the main strip is last in the file; embedded
    // previews stand before it and stay whole.
    tiff.resize(std::size_t(data_at) + kept);
    return tiff;
}

}  // namespace

void PhotoLoadingTest::pictures_show_themselves_upright_data() {
    // The column holds a function that writes the file, so that large pictures are made when their
    // row runs and not all at once while the table is filled. The row's std::function must have
    // exactly this column type, which is why the lambdas take a const QString& and return a
    // QString.
    QTest::addColumn<std::function<QString(const QString&)>>("write");
    QTest::addColumn<QSize>("preview");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRgb>("colour");

    // Above Qt's own limit of 128 MB of decoded pixels.
    QTest::newRow("36 MP TIFF") << std::function([](const QString& path) {
        // 6000 * 6000 * 4 bytes is 144,000,000, about 137 MB counted in units of 1024 * 1024. The
        // next row reaches the same total with half the pixels: 4500 * 4000 * 8.
        return save_large(path, flat_picture({6000, 6000}, kGreen), "tiff");
    }) << QSize(550, 550) << QPoint(275, 275)
                                << kGreen;
    QTest::newRow("18 MP 16-bit TIFF") << std::function([](const QString& path) {
        return save_large(path, flat_picture({4500, 4000}, kGreen, QImage::Format_RGBX64), "tiff");
    }) << QSize(550, 489) << QPoint(275, 240)
                                       << kGreen;
    QTest::newRow("36 MP WebP") << std::function([](const QString& path) {
        return save_large(path, flat_picture({6000, 6000}, kGreen), "webp");
    }) << QSize(550, 550) << QPoint(275, 275)
                                << kGreen;
    // Orientation 8 turns the stored picture a quarter to the left, so 80 x 40 becomes 40 x 80 and
    // the red upper half ends up as the left half. The point (5, 40) is thus red only if the turn
    // was made, and in the right direction.
    QTest::newRow("PNG with eXIf orientation 8") << std::function([](const QString& path) {
        return write_bytes(path,
                           png_with_orientation(two_tone_picture({80, 40}, Qt::red, Qt::blue), 8));
    }) << QSize(40, 80) << QPoint(5, 40) << QColor(Qt::red).rgb();
    // One valid preview beside entries that share its data and one whose
    // offset and length overflow.
    QTest::newRow("RAW-like TIFF with broken preview entries")
        << std::function([](const QString& path) {
               const std::string preview = green_jpeg(1024, 768).toStdString();
               return write_bytes(path,
                                  as_bytes(test_support::raw_like_tiff(
                                      1, 1, {preview}, {{0}, {-1, 0xFFFFFF00u, 0x200}, {0}})));
           })
        << QSize(550, 413) << QPoint(275, 200) << kGreen;
    QTest::newRow("WebP with EXIF orientation 8") << std::function([](const QString& path) {
        save_large(path, two_tone_picture({80, 40}, Qt::red, Qt::blue), "webp");
        test_support::edit_exif(path_of(path), [](Exiv2::ExifData& exif) {
            exif["Exif.Image.Orientation"] = std::uint16_t{8};
        });
        return path;
    }) << QSize(40, 80) << QPoint(5, 40) << QColor(Qt::red).rgb();
    // Read row by row (pass by pass, tile by tile) and reduced as they come:
    // the right half's colour where it belongs.
    const auto bytes_of = [](const test_support::Bytes& bytes) {
        return std::function(
            [bytes](const QString& path) { return write_bytes(path, as_bytes(bytes)); });
    };
    // The points checked with this colour have x = 500 in a preview 550 wide, well right of the
    // middle, so rows or tiles put in the wrong place show as a wrong colour.
    const QRgb blue = qRgb(40, 40, 200);
    QTest::newRow("16-bit PNG") << bytes_of(test_support::png_file({1200, 800, 16}))
                                << QSize(550, 367) << QPoint(500, 180) << blue;
    QTest::newRow("interlaced PNG with alpha")
        << bytes_of(test_support::png_file({1100, 700, 8, false, true}, true)) << QSize(550, 350)
        << QPoint(500, 180) << blue;
    QTest::newRow("interlaced 16-bit grey PNG smaller than the preview")
        << bytes_of(test_support::png_file({301, 203, 16, true}, true)) << QSize(301, 203)
        << QPoint(290, 100) << qRgb(40, 40, 40);
    QTest::newRow("tiled TIFF") << bytes_of(test_support::tiff_file({{1000, 700}, 5, 256}))
                                << QSize(550, 385) << QPoint(500, 180) << blue;
    QTest::newRow("16-bit Deflate TIFF with alpha")
        << bytes_of(test_support::tiff_file({{900, 600, 16, false, true}, 8})) << QSize(550, 367)
        << QPoint(500, 180) << blue;
    QTest::newRow("JPEG-in-TIFF (YCbCr)")
        << bytes_of(test_support::tiff_file({{800, 600}, 7, 0, 16})) << QSize(550, 413)
        << QPoint(500, 180) << blue;
    test_support::TiffShape planes{{800, 600}, 8};
    planes.separate = true;
    QTest::newRow("TIFF in separate planes")
        << bytes_of(test_support::tiff_file(planes)) << QSize(550, 413) << QPoint(500, 180) << blue;
    test_support::TiffShape cmyk{{800, 600}, 5};
    cmyk.cmyk = true;
    QTest::newRow("CMYK TIFF") << bytes_of(test_support::tiff_file(cmyk)) << QSize(550, 413)
                               << QPoint(500, 180) << blue;
    // Here the halves lie one above the other: y = 300 in a preview about 367 high is below the
    // middle at 183, hence blue. An indexed picture must have its palette applied to give that.
    QTest::newRow("palette TIFF") << std::function([](const QString& path) {
        return save_large(path,
                          two_tone_picture({900, 600}, Qt::red, Qt::blue)
                              .convertToFormat(QImage::Format_Indexed8),
                          "tiff");
    }) << QSize(550, 367) << QPoint(275, 300)
                                  << QColor(Qt::blue).rgb();
    QTest::newRow("G4 TIFF") << bytes_of(test_support::tiff_file({{1700, 2200, 1}, 4, 0, 2200}))
                             << QSize(425, 550) << QPoint(400, 300) << qRgb(0, 0, 0);
    // A later directory that is a reduced copy covering the preview is
    // decoded in place of the full picture; its other grey tells them apart.
    const auto pages_of = [](const std::vector<test_support::TiffPage>& pages) {
        return std::function([pages](const QString& path) {
            return write_bytes(path, as_bytes(test_support::tiff_pages(pages)));
        });
    };
    // Each page is width, height and grey level, then the mark of a reduced copy. The copy of 1200
    // x 900 is larger than the 550 x 413 needed, so 60 is expected; the 480 x 360 copy below would
    // have to be enlarged, so the full picture's 200 is.
    QTest::newRow("TIFF with a reduced copy")
        << pages_of({{2400, 1800, 200}, {1200, 900, 60, true}}) << QSize(550, 413)
        << QPoint(275, 200) << qRgb(60, 60, 60);
    QTest::newRow("TIFF whose reduced copy is smaller than the preview")
        << pages_of({{2400, 1800, 200}, {480, 360, 60, true}}) << QSize(550, 413)
        << QPoint(275, 200) << qRgb(200, 200, 200);
    // The second page is large enough but neither marked as a reduced copy nor of the same shape.
    // It is another picture, and the first page has to be shown.
    QTest::newRow("TIFF of two pages of other shapes")
        << pages_of({{2400, 1800, 200}, {1200, 1200, 60}}) << QSize(550, 413) << QPoint(275, 200)
        << qRgb(200, 200, 200);
    // The main picture is cut short; the complete preview is shown instead.
    QTest::newRow("truncated RAW-like TIFF") << std::function([](const QString& path) {
        const std::string preview = green_jpeg(800, 600).toStdString();
        std::string tiff = test_support::raw_like_tiff(1600, 1200, {preview}, {{0}});
        // Takes 1600 * 700 = 1,120,000 bytes off the end, where the main picture's data lies. The
        // green preview stands before it and is untouched.
        tiff.resize(tiff.size() - 1600 * 700);
        return write_bytes(path, as_bytes(tiff));
    }) << QSize(550, 413) << QPoint(275, 300) << kGreen;
    // Regression: a RAW pruned of its sensor data was refused, though its preview is whole.
    QTest::newRow("RAW-like TIFF pruned of its sensor data")
        << std::function([](const QString& path) {
               // Unlike the row above, the strip's byte count matches the file here. Only the
               // claimed 1600 x 1200 against 1000 bytes shows that the main picture is not there.
               const std::string preview = green_jpeg(800, 600).toStdString();
               return write_bytes(
                   path, as_bytes(pruned(test_support::raw_like_tiff(1600, 1200, {preview}, {{0}}),
                                         1000)));
           })
        << QSize(550, 413) << QPoint(275, 300) << kGreen;
    QTest::newRow("RAW-like TIFF whose first directory libtiff refuses")
        << std::function([](const QString& path) {
               const std::string preview = green_jpeg(800, 600).toStdString();
               // One entry of 12 bytes is skipped after the count, so the tag sits at offset 22.
               // Its low byte comes first: F0 FF reads as 0xFFF0.
               std::string tiff = test_support::raw_like_tiff(1600, 1200, {preview}, {{0}});
               // The second entry, ImageWidth, becomes a private tag: no width.
               tiff[8 + 2 + 12] = '\xF0';
               tiff[8 + 2 + 12 + 1] = '\xFF';
               return write_bytes(path, as_bytes(tiff));
           })
        << QSize(550, 413) << QPoint(275, 300) << kGreen;
    // A CR2's large picture, cut short, decodes "successfully", half grey.
    QTest::newRow("truncated CR2-like file") << std::function([](const QString& path) {
        const std::string preview = green_jpeg(800, 600).toStdString();
        // The main picture is reddish and the preview green, so the checked pixel tells which of
        // the two was shown, and a half filled with grey would fail as well.
        const std::string main = as_bytes(test_support::encode_jpeg(test_support::filled_picture(
                                              1600, 1200, {200, 60, 60})))
                                     .toStdString();
        // The JPEG is passed as the main picture's data and is last in the file, so dropping half
        // its length cuts into it alone.
        std::string tiff = test_support::raw_like_tiff(1600, 1200, {preview}, {{0}}, main);
        tiff.resize(tiff.size() - main.size() / 2);
        return write_bytes(path, as_bytes(tiff));
    }) << QSize(550, 413) << QPoint(275, 300) << kGreen;
}

void PhotoLoadingTest::pictures_show_themselves_upright() {
    QFETCH(std::function<QString(const QString&)>, write);
    QFETCH(QSize, preview);
    QFETCH(QPoint, at);
    QFETCH(QRgb, colour);
    const test_support::ScratchFolder folder;
    // The name has no extension, so the loader gets no hint of the format from it.
    const QString photo = write(file_in(folder, "photo"));

    const base::Outcome<LoadedPhoto> loaded = load_photo(path_of(photo));

    QVERIFY2(loaded.ok(), loaded.ok() ? "" : loaded.failure().text().c_str());
    const QImage& shown = loaded->preview;
    // One pixel either way is allowed because the table rounds to nearest, as in 366.7 to 367,
    // while a reader may round otherwise.
    QVERIFY2(
        qAbs(shown.width() - preview.width()) <= 1 && qAbs(shown.height() - preview.height()) <= 1,
        qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    const QRgb pixel = shown.pixelColor(at).rgba();  // not premultiplied
    // Up to 6 steps a channel are allowed for lossy coding and colour conversion. The colours a
    // row must tell apart, such as grey 60 and 200, lie much further from each other.
    for (const auto& [got, want] :
         {std::pair{qRed(pixel), qRed(colour)}, std::pair{qGreen(pixel), qGreen(colour)},
          std::pair{qBlue(pixel), qBlue(colour)}}) {
        QVERIFY2(qAbs(got - want) <= 6, qPrintable(QString::number(pixel, 16)));
    }
}

namespace {

// What Little CMS makes of these device values (0 to 255: inks, or red,
// green and blue) through `profile`, in sRGB.
QRgb reference_colour(const QByteArray& profile, std::span<const std::uint8_t> values) {
    cmsHPROFILE source =
        cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, values.size() == 4 ? TYPE_CMYK_8 : TYPE_RGB_8, srgb, TYPE_RGB_8,
                           INTENT_PERCEPTUAL, 0);
    std::uint8_t rgb[3] = {};
    cmsDoTransform(transform, values.data(), rgb, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return qRgb(rgb[0], rgb[1], rgb[2]);
}

// The largest of the three channel differences, not their sum, so a limit of 4 means no channel is
// off by more than 4.
int largest_difference(QRgb a, QRgb b) {
    return std::max(
        {qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
}

}  // namespace

void PhotoLoadingTest::cmyk_jpeg_is_shown_true_to_its_profile_data() {
    QTest::addColumn<bool>("adobe");  // inks stored inverted, as Photoshop writes them
    QTest::newRow("plain inks") << false;
    QTest::newRow("Adobe's inverted inks") << true;
}

// Guards against a CMYK JPEG's profile being ignored (greens far too
// saturated by the plain ink formula).
void PhotoLoadingTest::cmyk_jpeg_is_shown_true_to_its_profile() {
    QFETCH(bool, adobe);
    // Ink amounts, 255 being full cover. In the Adobe row the same inks are stored as 255 minus
    // the value, 204 as 51, and the expected colour stays the same.
    const std::array<std::uint8_t, 4> inks = {204, 20, 230, 10};  // a green
    test_support::Picture picture{800, 600, 4, {}};
    for (int i = 0; i < 800 * 600; ++i) {
        for (const std::uint8_t ink : inks) {
            picture.samples.push_back(adobe ? std::uint8_t(255 - ink) : ink);
        }
    }
    const QByteArray profile = as_bytes(test_support::press_cmyk_profile());
    EncodeOptions options =
        EncodeOptions().with_icc(Bytes(profile.begin(), profile.end())).without_subsampling();
    // The inversion is only half of it: the file must also be marked as Adobe's, or a reader would
    // have no way to tell these inks from plain ones.
    if (adobe) options.as_adobe_cmyk();
    const test_support::ScratchFolder folder;
    const QString photo = write_bytes(file_in(folder, "press.jpg"),
                                      as_bytes(test_support::encode_jpeg(picture, options)));

    const base::Outcome<LoadedPhoto> loaded = load_photo(path_of(photo));

    QVERIFY2(loaded.ok(), loaded.ok() ? "" : loaded.failure().text().c_str());
    QCOMPARE(loaded->preview.size(), QSize(550, 412));
    const QRgb shown = loaded->preview.pixel(275, 200);
    const QRgb reference = reference_colour(profile, inks);
    // What ignoring the profile would give: red is (255 - 204) * (255 - 10) / 255 = 49, green 225
    // and blue 24.
    const QRgb plain_formula =
        qRgb((255 - inks[0]) * (255 - inks[3]) / 255, (255 - inks[1]) * (255 - inks[3]) / 255,
             (255 - inks[2]) * (255 - inks[3]) / 255);
    // Checks the test itself: if the profile's colour lay close to the plain formula, a loader
    // that ignored the profile would pass as well. The same guard stands in the RGB test below.
    QVERIFY2(largest_difference(reference, plain_formula) > 30, "the profile makes no difference");
    QVERIFY2(largest_difference(shown, reference) <= 4,
             qPrintable(QString::number(shown, 16) + " against " + QString::number(reference, 16)));
}

// Guards against an RGB profile Qt cannot read (LUT-based, as printers'
// and scanners' are) being ignored.
void PhotoLoadingTest::rgb_lut_profile_is_applied() {
    const std::array<std::uint8_t, 3> rgb = {60, 200, 90};
    const QByteArray profile = as_bytes(test_support::faded_green_profile());
    // The case depends on Qt being unable to read this profile. Should Qt learn to, this line
    // fails and tells that the row no longer covers the loader's other way.
    QVERIFY(!QColorSpace::fromIccProfile(profile).isValid());
    const test_support::Picture picture =
        test_support::filled_picture(400, 300, {rgb[0], rgb[1], rgb[2]});
    const test_support::ScratchFolder folder;
    const QString photo = write_bytes(
        file_in(folder, "faded.jpg"),
        as_bytes(test_support::encode_jpeg(
            picture,
            EncodeOptions().with_icc(Bytes(profile.begin(), profile.end())).at_quality(98))));

    const base::Outcome<LoadedPhoto> loaded = load_photo(path_of(photo));

    QVERIFY2(loaded.ok(), loaded.ok() ? "" : loaded.failure().text().c_str());
    const QRgb shown = loaded->preview.pixel(200, 150);
    const QRgb reference = reference_colour(profile, rgb);
    QVERIFY2(largest_difference(reference, qRgb(rgb[0], rgb[1], rgb[2])) > 30,
             "the profile makes no difference");
    QVERIFY2(largest_difference(shown, reference) <= 4,
             qPrintable(QString::number(shown, 16) + " against " + QString::number(reference, 16)));
}

// 1-bit rows are reduced straight from their bits; the result must be the
// one the same pixels give as 8-bit grey, where white meets black inside a
// byte and inside a preview pixel too.
void PhotoLoadingTest::bilevel_tiff_previews_as_its_grey_twin_data() {
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("width");
    // Half of 1701 is about 850, and 850 is 106 bytes and 2 bits, so the edge falls inside a byte.
    // Scaled to 550 columns, about 3.1 source pixels go into one, so the edge can fall inside a
    // preview pixel too. At 389 nothing is scaled.
    QTest::newRow("uncompressed, halves meeting inside a byte") << 1 << 1701;
    QTest::newRow("G4, halves meeting inside a byte") << 4 << 1701;
    QTest::newRow("G4, narrower than the preview") << 4 << 389;
}

void PhotoLoadingTest::bilevel_tiff_previews_as_its_grey_twin() {
    QFETCH(int, compression);
    QFETCH(int, width);
    const test_support::ScratchFolder folder;
    const auto uwidth = std::uint32_t(width);
    const QString bilevel =
        write_bytes(file_in(folder, "bilevel.tif"),
                    as_bytes(test_support::tiff_file({{uwidth, 301, 1}, compression, 0, 301})));
    // The twin has the same size and the same white left and black right half, stored as a byte a
    // pixel, so a difference can come only from how the 1-bit rows are read and reduced.
    test_support::RasterShape grey{uwidth, 301, 8, true};
    grey.left = {255, 255, 255};
    grey.right = {0, 0, 0};
    const QString twin =
        write_bytes(file_in(folder, "grey.tif"), as_bytes(test_support::tiff_file({grey, 1})));

    const base::Outcome<LoadedPhoto> from_bits = load_photo(path_of(bilevel));
    const base::Outcome<LoadedPhoto> from_bytes = load_photo(path_of(twin));

    QVERIFY2(from_bits.ok(), from_bits.ok() ? "" : from_bits.failure().text().c_str());
    QVERIFY2(from_bytes.ok(), from_bytes.ok() ? "" : from_bytes.failure().text().c_str());
    const QImage a = from_bits->preview.convertToFormat(QImage::Format_RGB32);
    const QImage b = from_bytes->preview.convertToFormat(QImage::Format_RGB32);
    // The sizes have to agree before the loop, which reads both pictures at the same coordinates.
    QCOMPARE(a.size(), b.size());
    int mixed = 0;  // columns neither white nor black: where the halves meet
    for (int x = 0; x < a.width(); ++x) {
        for (int y = 0; y < a.height(); ++y) QCOMPARE(a.pixel(x, y), b.pixel(x, y));
        const int grey_level = qGray(a.pixel(x, 0));
        mixed += grey_level != 0 && grey_level != 255 ? 1 : 0;
    }
    // Without this, two previews that were equally wrong, both inverted or both blank, would pass
    // the comparison above.
    QVERIFY(qGray(a.pixel(0, 0)) == 255 && qGray(a.pixel(a.width() - 1, 0)) == 0);
    // The edge is a single vertical line, so at most one column can mix white and black; more
    // would mean that the reduction smears it.
    QVERIFY2(mixed <= 1, qPrintable(QString::number(mixed)));
}

void PhotoLoadingTest::claims_beyond_the_bytes_are_refused_before_decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outcome");
    // The limit is a long, as load_in_child's growth is, and the L in the rows is needed because a
    // column takes only its exact type.
    QTest::addColumn<long>("most_growth_mb");

    namespace ts = test_support;
    const QString too_large = german(base::Reason::too_large);
    const QString damaged = german(base::Reason::damaged_picture);
    const QString no_picture = german(base::Reason::no_picture);
    const ts::Bytes photo = ts::encode_jpeg(ts::noisy_picture(640, 480, 11));
    QTest::newRow("64-byte RLE8 BMP claiming 15000 x 15000")
        << as_bytes(ts::bmp_rle8_claiming(15000, 15000)) << "rle.bmp" << too_large << 64L;
    QTest::newRow("arithmetic progressive JPEG claiming 15000 x 15000")
        << as_bytes(ts::arithmetic_progressive_jpeg_claiming(15000, 15000)) << "arith.jpg"
        << too_large << 64L;
    QTest::newRow("lossless WebP claiming 15800 x 15800")
        << as_bytes(ts::lossless_webp_claiming(15800, 15800)) << "lossless.webp" << too_large
        << 64L;
    QTest::newRow("10,000 WebP frames on a 15000 x 15000 canvas")
        << as_bytes(ts::animated_webp(15000, 15000, 10000)) << "animated.webp" << too_large << 64L;
    QTest::newRow("GIF claiming 15000 x 15000")
        << as_bytes(ts::gif_claiming(15000, 15000)) << "large.gif" << too_large << 64L;
    QTest::newRow("icon holding a 30000 x 30000 PNG")
        << as_bytes(ts::ico_holding(ts::png_claiming(30000, 30000))) << "large.ico" << too_large
        << 64L;
    // The name must be the one of the FIFO the test creates beside the picture. Refusing the SVG
    // as no picture means that what it names is never looked at.
    QTest::newRow("SVG naming a FIFO")
        << as_bytes(ts::svg_naming("fifo.png")) << "picture.svg" << no_picture << 64L;
    QTest::newRow("JPEG cut in half")
        << as_bytes(ts::Bytes(photo.begin(), photo.begin() + std::ptrdiff_t(photo.size() / 2)))
        << "cut.jpg" << damaged << 64L;
    // The rows from here on use small sizes with the same formats as above, to show that the
    // claimed size and not the format led to the refusal. The size expected for the animation is
    // 16 x 16, not that of its 64 x 64 canvas.
    QTest::newRow("small honest WebP animation")
        << as_bytes(ts::animated_webp(64, 64, 3)) << "small.webp"
        << "picture 16x16" << 64L;
    QTest::newRow("small honest GIF") << as_bytes(ts::gif_claiming(64, 48)) << "small.gif"
                                      << "picture 64x48" << 64L;
    QTest::newRow("small honest RLE8 BMP") << as_bytes(ts::bmp_rle8_claiming(64, 48)) << "small.bmp"
                                           << "picture 64x48" << 64L;
    QByteArray png;
    QBuffer png_buffer(&png);
    png_buffer.open(QIODevice::WriteOnly);
    two_tone_picture({64, 48}, Qt::red, Qt::blue).save(&png_buffer, "PNG");
    const ts::Bytes png_bytes(png.begin(), png.end());
    QTest::newRow("icon holding a small PNG") << as_bytes(ts::ico_holding(png_bytes)) << "small.ico"
                                              << "picture 64x48" << 64L;
}

// Regression: pictures of a few hundred bytes whose headers claim hundreds
// of megapixels were decoded at full size (gigabytes, seconds); an SVG
// showing a FIFO blocked the window for good; a cut JPEG showed a grey half.
void PhotoLoadingTest::claims_beyond_the_bytes_are_refused_before_decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, outcome);
    QFETCH(long, most_growth_mb);

    const test_support::ScratchFolder folder;
    // Any reader that opened the file a picture names would block here.
    QCOMPARE(::mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    const QString photo = write_bytes(file_in(folder, name), bytes);
    const ChildLoad loaded = load_in_child(path_of(photo));
    QCOMPARE(loaded.outcome, outcome);
    // The growth is in kB and the limit in MB: 64 allows 65536 kB, far less than the 900 MB that
    // 15000 x 15000 pixels take at four bytes each.
    QVERIFY2(loaded.growth_kb < most_growth_mb * 1024,
             qPrintable(QStringLiteral("peak memory grew by %1 MB").arg(loaded.growth_kb / 1024)));
}

// A Minolta MRW, which the launcher lists, shows the preview of its maker
// note, whose first byte such cameras write as 0x00, and its line.
void PhotoLoadingTest::minolta_mrw_shows_its_embedded_preview_and_line() {
    namespace ts = test_support;
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Minolta Co., Ltd.";
    exif["Exif.Image.Model"] = "DiMAGE A2";
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{400};
    // Four colours, red in the top left quarter, so the pixel checked below also shows that the
    // preview is the right way round. At 160 x 120 it fits the box and keeps its size.
    const ts::Bytes thumbnail = ts::encode_jpeg(
        ts::quadrant_picture(160, 120, {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}}));
    const ts::ScratchFolder folder;
    const std::filesystem::path mrw =
        ts::write_file(folder / "PICT0001.MRW", ts::minolta_mrw(exif, thumbnail));

    const base::Outcome<LoadedPhoto> loaded = load_photo(mrw);
    QVERIFY2(loaded.ok(), loaded.ok() ? "" : loaded.failure().text().c_str());
    QCOMPARE(loaded->preview.size(), QSize(160, 120));
    // A threshold and not an exact 255, since JPEG coding shifts colours slightly.
    QCOMPARE(loaded->preview.pixelColor(10, 10).red() > 200, true);
    const base::Outcome<metadata::TagSet> tags = metadata::read_exif_data(mrw);
    QVERIFY2(tags.ok(), tags.ok() ? "" : tags.failure().text().c_str());
    // The fractions are worked out for display, 28/10 as 2.8 and 50/1 as 50, while the exposure
    // time stays a fraction.
    QCOMPARE(*metadata::compose_summary_line(*tags),
             std::string("DiMAGE A2, 50mm F/2.8, 1/250s, ISO 400"));
}

// Supplies main, which creates the Qt application object and runs the slots. The moc include after
// it is needed because the class with Q_OBJECT is declared in a .cpp file, and it must come after
// the class.
QTEST_MAIN(PhotoLoadingTest)
#include "photo_loading_test.moc"
