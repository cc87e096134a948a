/*
 * Writes small pictures into a scratch folder and checks the tag set, or the failure, that
 * metadata::read_exif_data gives for them. On the usual path a test_support helper writes the
 * bytes, edit_exif may add tags, read_ok or read_failing reads the file back, and line_of turns
 * the tags into the summary line. Both reading helpers also require that nothing reaches std::cout
 * during the call, by swapping the stream's buffer. That buffer and the current directory belong
 * to the whole process, so code that changes them must put them back. Some tests call the reader
 * directly, for instance where either outcome is allowed or several threads read at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "metadata/metadata.h"
#include "test_support.h"

namespace {

using metadata::TagSet;
using test_support::edit_exif;
using test_support::raw_value;
using test_support::write_file;

// Collects what is written to std::cout while it lives.
class StdoutCapture {
  public:
    // rdbuf(new) installs the new buffer and gives back the old one, so a single call both
    // redirects the stream and remembers what to restore.
    StdoutCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    // Runs before captured_ is destroyed; without it std::cout would go on writing to a buffer
    // that no longer exists.
    ~StdoutCapture() { std::cout.rdbuf(previous_); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text() const { return captured_.str(); }

  private:
    // Must stay declared before previous_: members are built in this order, and the initializer of
    // previous_ already uses this stream's buffer.
    std::ostringstream captured_;
    std::streambuf* previous_;
};

class ExifReaderTest : public ::testing::Test {
  protected:
    // Writes the file anew on each call, so a loop that reuses one name starts every round from a
    // JPEG without the tags of the round before.
    std::filesystem::path photo(const std::string& name) {
        const auto path = dir_.path() / name;
        write_file(path, test_support::jpeg_bytes());
        return path;
    }

    // Reads `path`, expecting a tag set and no console output.
    TagSet read_ok(const std::filesystem::path& path) {
        StdoutCapture out;
        base::Outcome<TagSet> tags = metadata::read_exif_data(path);
        EXPECT_EQ(out.text(), "");
        if (!tags) {
            // ADD_FAILURE with a return, since the ASSERT macros return no value and so cannot be
            // used in a function that gives a TagSet. The test is marked as failed and goes on
            // with an empty set.
            ADD_FAILURE() << "no tag set for " << path << ": " << tags.failure().text();
            return {};
        }
        return std::move(*tags);
    }

    // Reads `path`, expecting a failure with a one-line description and no
    // console output; gives the description.
    std::string read_failing(const std::filesystem::path& path) {
        StdoutCapture out;
        const base::Outcome<TagSet> tags = metadata::read_exif_data(path);
        EXPECT_EQ(out.text(), "");
        if (tags) {
            ADD_FAILURE() << "a tag set for " << path;
            return {};
        }
        // Refers into `tags`, which dies with this function; the return by value copies the text
        // out in time.
        const std::string& detail = tags.failure().detail;
        EXPECT_FALSE(detail.empty()) << "a description";
        EXPECT_EQ(detail.find('\n'), std::string::npos) << "one line: " << detail;
        return detail;
    }

    // The summary line of `tags`, or the failure's text.
    static std::string line_of(const TagSet& tags) {
        // Gives a string in both cases, so a comparison with the expected line shows the reason
        // when composing fails.
        base::Outcome<std::string> line = metadata::compose_summary_line(tags);
        return line ? std::move(*line) : "failed: " + line.failure().text();
    }

    // GoogleTest builds a new fixture object for each test, so tests can use the same file names
    // without meeting each other's files.
    test_support::ScratchFolder dir_;
};

TEST_F(ExifReaderTest, MapsTheEightKeysWithTheirDisplayTexts) {
    const auto path = photo("camera.jpg");
    edit_exif(path, [](Exiv2::ExifData& exif) {
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "Canon EOS R6m2";
        exif["Exif.Photo.LensModel"] = "RF24-105mm F4 L IS USM";
        // Stored as 500/10 and not 50/1 to tell the two uses apart: the tag keeps the pair as
        // written, while the summary line shows the quotient, 50mm.
        exif["Exif.Photo.FocalLength"] = Exiv2::URational(500, 10);
        exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
        // Both parts divide by 10, which gives the text "1/250" checked below.
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(10, 2500);
        exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{400};
        exif["Exif.Photo.LensMake"] = "Canon";  // not one of the eight
    });
    const TagSet tags = read_ok(path);
    // Seven of the eight tags set above are expected; LensMake is dropped. ASSERT, because the
    // lines below look the tags up by name.
    ASSERT_EQ(tags.size(), 7u);  // a JPEG keeps no XMP packet in tag 0x02BC
    EXPECT_EQ(tags.at("Image Make").text, "Canon");
    EXPECT_EQ(tags.at("Image Model").text, "Canon EOS R6m2");
    EXPECT_EQ(tags.at("EXIF LensModel").text, "RF24-105mm F4 L IS USM");
    EXPECT_FALSE(tags.at("Image Make").is_rational);

    const auto& focal = tags.at("EXIF FocalLength");
    EXPECT_TRUE(focal.is_rational);
    EXPECT_EQ(focal.rationals, (std::vector<metadata::Rational>{{500, 10}}));  // unreduced
    EXPECT_EQ(tags.at("EXIF FNumber").rationals, (std::vector<metadata::Rational>{{28, 10}}));
    EXPECT_EQ(tags.at("EXIF ExposureTime").text, "1/250");
    EXPECT_EQ(tags.at("EXIF ISOSpeedRatings").text, "400");

    // The line uses the quotients, 500/10 = 50 and 28/10 = 2.8, and shows the model in a display
    // form: "Canon EOS R6m2" becomes "EOS R6 II".
    EXPECT_EQ(line_of(tags), "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/2.8, 1/250s, ISO 400");
}

// Regression: an older PNG without an eXIf chunk keeps its EXIF data
// hex-coded in a text chunk ("Raw profile type exif"); written without the
// "Exif\0\0" header, its line came out empty.
TEST_F(ExifReaderTest, PngRawExifProfileInAnyTextChunkIsRead) {
    using test_support::PngTextChunk;
    const std::pair<PngTextChunk, const char*> kinds[] = {
        {PngTextChunk::tEXt, "tEXt"}, {PngTextChunk::zTXt, "zTXt"}, {PngTextChunk::iTXt, "iTXt"}};
    for (const auto& [kind, name] : kinds) {
        // The profile must give the same tags whether or not the header precedes the TIFF data, so
        // both forms share one expected line.
        for (const bool exif_header : {true, false}) {
            const auto path = write_file(dir_.path() / (std::string(name) + ".png"),
                                         test_support::png_with_raw_exif_profile(
                                             test_support::camera_exif_tiff(), kind, exif_header));
            const TagSet tags = read_ok(path);
            EXPECT_EQ(tags.size(), 7u) << name << (exif_header ? " with" : " without") << " header";
            EXPECT_EQ(line_of(tags), "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400")
                << name << (exif_header ? " with" : " without") << " header";
        }
    }
}

// A profile whose hex text is damaged is corrupt metadata, reported as such;
// well-formed hex that holds no EXIF data leaves the PNG without any.
TEST_F(ExifReaderTest, DamagedPngRawExifProfileFailsOrGivesAnEmptySet) {
    using test_support::PngTextChunk;
    using test_support::raw_exif_profile;
    const std::string tiff = test_support::camera_exif_tiff();
    const std::string profile = raw_exif_profile(tiff);
    std::string claims_more = profile;
    // Raises the stated length by 40 bytes and leaves the hex as it is, so the profile promises
    // more data than follows.
    claims_more.replace(claims_more.find(std::to_string(tiff.size())),
                        std::to_string(tiff.size()).size(), std::to_string(tiff.size() + 40));
    std::string not_hex = profile;
    // The middle of the text lies well inside the hex digits, past the short lines at the start;
    // 'x' is no hex digit.
    not_hex[not_hex.size() / 2] = 'x';
    struct Case {
        const char* name;
        std::string text;
        // True if the read must fail as corrupted, false if it must succeed with an empty set.
        bool fails;
    };
    // In the 2 GB case the search starts at index 6, just after the six characters of "\nexif\n",
    // and so finds the end of the length line. The hex after it is kept and only the length is
    // exchanged, for 2147483648, which is 2^31 and one more than a signed 32-bit number holds.
    const Case cases[] = {
        {"cut short", profile.substr(0, profile.size() / 2), true},
        {"claims more than it holds", claims_more, true},
        {"claims 2 GB", "\nexif\n2147483648\n" + profile.substr(profile.find('\n', 6) + 1), true},
        {"not hex", not_hex, true},
        {"no TIFF structure", raw_exif_profile(std::string(64, 'A')), false},
        {"only a name", "\nexif\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = write_file(
            dir_.path() / "damaged.png",
            test_support::png_with_text_chunk(PngTextChunk::zTXt, "Raw profile type exif", c.text));
        if (c.fails) {
            EXPECT_NE(read_failing(path).find("corrupted"), std::string::npos);
        } else {
            EXPECT_TRUE(read_ok(path).empty());
        }
    }
    // Not a profile of EXIF data: left alone.
    const auto other =
        write_file(dir_.path() / "other.png",
                   test_support::png_with_text_chunk(PngTextChunk::tEXt, "Raw profile type iptc",
                                                     raw_exif_profile(tiff)));
    // The payload is the same well-formed EXIF profile that the damaged cases start from, so it is
    // the chunk's keyword alone that keeps it from being read.
    EXPECT_TRUE(read_ok(other).empty());
}

// The text is reduced and loses a denominator of 1: 30/10 becomes 3/1 and is shown as "3", and 0/5
// is shown as "0". A zero denominator must not be divided by; 1/0 and 0/0 are shown as they are.
TEST_F(ExifReaderTest, ExposureTimeIsAReducedFraction) {
    const struct {
        Exiv2::URational value;
        const char* text;
    } cases[] = {{{10, 2500}, "1/250"}, {{2, 1}, "2"},   {{1, 3}, "1/3"}, {{30, 10}, "3"},
                 {{0, 5}, "0"},         {{1, 0}, "1/0"}, {{0, 0}, "0/0"}};
    for (const auto& c : cases) {
        const auto path = photo("exposure.jpg");
        edit_exif(path, [&](Exiv2::ExifData& exif) { exif["Exif.Photo.ExposureTime"] = c.value; });
        const TagSet tags = read_ok(path);
        ASSERT_TRUE(tags.contains("EXIF ExposureTime"));
        EXPECT_EQ(tags.at("EXIF ExposureTime").text, c.text);
        // Only the text is reduced. The numbers keep the stored pair, so 10/2500 stays {10, 2500}
        // beside the text "1/250".
        EXPECT_EQ(tags.at("EXIF ExposureTime").rationals,
                  (std::vector<metadata::Rational>{{c.value.first, c.value.second}}));
    }
}

// Text ends at the first NUL and is kept if it is valid UTF-8. Otherwise each byte is taken as
// Latin-1: E9 becomes C3 A9, and a lone C3, the start of a cut UTF-8 character, becomes C3 83.
TEST_F(ExifReaderTest, TextTagsAreValidUnicode) {
    const struct {
        const char* name;
        // Entries with a NUL inside state their length, as a view made from a bare literal would
        // stop at the first NUL. For example, 17 letters and blanks plus 4 NULs make 21.
        std::string_view bytes;
        const char* text;
    } cases[] = {
        {"NUL padding", std::string_view("NIKON CORPORATION\0\0\0\0", 21), "NIKON CORPORATION"},
        {"bytes after a NUL", std::string_view("FUJIFILM\0junk\xff", 14), "FUJIFILM"},
        {"blank padding kept", "GR LENS         ", "GR LENS         "},
        {"UTF-8 kept", "Objektiv \xc3\x98 50", "Objektiv \xc3\x98 50"},
        {"Latin-1 decoded", "Caf\xe9 \xb5", "Caf\xc3\xa9 \xc2\xb5"},
        {"cut UTF-8 read as Latin-1", "X \xc3", "X \xc3\x83"},
        {"empty", std::string_view("\0", 1), ""},
    };
    for (const auto& c : cases) {
        const auto path = photo("text.jpg");
        edit_exif(path, [&](Exiv2::ExifData& exif) {
            // Exiv2 clones the value it is given, so the temporary that owns it may go at the end
            // of this statement.
            exif["Exif.Image.Make"].setValue(raw_value(Exiv2::asciiString, c.bytes).get());
        });
        const TagSet tags = read_ok(path);
        ASSERT_TRUE(tags.contains("Image Make")) << c.name;
        EXPECT_EQ(tags.at("Image Make").text, c.text) << c.name;
    }
}

TEST_F(ExifReaderTest, XmlPacketOfATiffIsTextAndFeedsTheLensFallback) {
    const std::string packet =
        "<?xpacket begin=\"\xef\xbb\xbf\"?>\n<x:xmpmeta>\n"
        "  <aux:Lens>EF50mm f/1.8 STM</aux:Lens>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    const std::string model = "Canon EOS 90D";
    // Type 2 is ASCII, whose count includes the closing NUL: 13 characters make 14. Type 1 is
    // plain bytes, so the packet's count is its bare size and no NUL is added.
    const auto path =
        write_file(dir_.path() / "photo.tif",
                   test_support::tiff_bytes({
                       {0x0110, 2, static_cast<std::uint32_t>(model.size() + 1), model + '\0'},
                       {0x02BC, 1, static_cast<std::uint32_t>(packet.size()), packet},
                   }));
    const TagSet tags = read_ok(path);
    ASSERT_TRUE(tags.contains("Image ApplicationNotes"));
    EXPECT_EQ(tags.at("Image ApplicationNotes").text, packet);
    // The file has no LensModel tag, so the lens in this line can only come from the aux:Lens
    // element of the packet.
    EXPECT_EQ(line_of(tags), "Canon EOS 90D, EF50mm f/1.8 STM");
}

TEST_F(ExifReaderTest, XmlPacketThatIsNoUtf8IsReadAsLatin1) {
    // The literal is split after \xe9 because a hex escape takes in every hex digit that follows;
    // the "c" of "ctif" would become part of it.
    const std::string packet =
        "<aux:Lens>Obj\xe9"
        "ctif</aux:Lens>";
    const auto path = write_file(
        dir_.path() / "latin1.tif",
        test_support::tiff_bytes({{0x02BC, 1, static_cast<std::uint32_t>(packet.size()), packet}}));
    // E9 on its own is no valid UTF-8, so the whole packet is decoded as Latin-1 and the byte
    // becomes C3 A9. The literal is split for the same reason as above.
    EXPECT_EQ(read_ok(path).at("Image ApplicationNotes").text,
              "<aux:Lens>Obj\xc3\xa9"
              "ctif</aux:Lens>");
}

TEST_F(ExifReaderTest, RationalWithoutValueIsKeptAndFailsTheSummary) {
    const auto path = photo("empty_rational.jpg");
    edit_exif(path, [](Exiv2::ExifData& exif) {
        // No bytes make a rational value of zero components: the tag exists but holds no number.
        exif["Exif.Photo.FocalLength"].setValue(raw_value(Exiv2::unsignedRational, "").get());
    });
    const TagSet tags = read_ok(path);
    ASSERT_TRUE(tags.contains("EXIF FocalLength"));
    EXPECT_TRUE(tags.at("EXIF FocalLength").is_rational);
    EXPECT_TRUE(tags.at("EXIF FocalLength").rationals.empty());
    // A focal length that is present without a number makes the whole line fail; it is not just
    // left out as a missing tag would be.
    EXPECT_FALSE(metadata::compose_summary_line(tags));
}

TEST_F(ExifReaderTest, IsoShowsTheFirstOfSeveralValues) {
    const auto path = photo("iso.jpg");
    edit_exif(path, [](Exiv2::ExifData& exif) {
        Exiv2::UShortValue values;
        // Exiv2 splits the text at the blank, so the tag holds two numbers, and only the first may
        // show up in the text.
        values.read("800 1600");
        exif["Exif.Photo.ISOSpeedRatings"].setValue(&values);
    });
    EXPECT_EQ(read_ok(path).at("EXIF ISOSpeedRatings").text, "800");
}

// Regression: reading unsigned rationals through Exiv2's signed accessor
// turned numerators above 2^31 negative.
TEST_F(ExifReaderTest, UnsignedRationalsKeepTheirFullRange) {
    const auto path = photo("focal.jpg");
    edit_exif(path, [](Exiv2::ExifData& exif) {
        // The largest unsigned 32-bit number; taken as signed it would be -1.
        exif["Exif.Photo.FocalLength"] = Exiv2::URational(4294967295u, 2);
    });
    const TagSet tags = read_ok(path);
    EXPECT_EQ(tags.at("EXIF FocalLength").rationals,
              (std::vector<metadata::Rational>{{4294967295, 2}}));
    // 4294967295 / 2 is 2147483647.5, which is shown rounded up to a whole millimetre.
    EXPECT_EQ(line_of(tags), "2147483648mm");
}

TEST_F(ExifReaderTest, SignedRationalsAreRationalsToo) {
    const auto path = photo("signed.jpg");
    edit_exif(path, [](Exiv2::ExifData& exif) {
        Exiv2::RationalValue value;
        // Stores the aperture in the signed rational type, so the reader has to accept both
        // rational types and keep the minus sign.
        value.value_.push_back({-10, 4});
        exif["Exif.Photo.FNumber"].setValue(&value);
    });
    const TagSet tags = read_ok(path);
    EXPECT_TRUE(tags.at("EXIF FNumber").is_rational);
    EXPECT_EQ(tags.at("EXIF FNumber").rationals, (std::vector<metadata::Rational>{{-10, 4}}));
}

// A picture without EXIF data gives an empty set; a file of no picture
// format known here is no picture.
TEST_F(ExifReaderTest, FilesWithoutExifGiveAnEmptySetAndOthersAreNoPicture) {
    // The sizes fit the headers: 4 x 2 pixels of three bytes make the 24 bytes of the P6 picture,
    // and the P5 picture has one pixel of one byte, 12 bytes in all.
    const struct {
        const char* name;
        std::string bytes;
        bool picture;
    } cases[] = {
        {"plain.jpg", test_support::jpeg_bytes(), true},
        {"grey.ppm", "P6\n4 2\n255\n" + std::string(24, '\x80'), true},
        {"tiny.ppm", "P5\n1 1\n255\n\x80", true},  // shorter than Exiv2's format probes
        {"short.txt", "hello world, 20 b\n", false},
        {"notes.txt", "hello\n", false},
        {"empty.jpg", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = write_file(dir_.path() / c.name, c.bytes);
        if (c.picture) {
            EXPECT_EQ(read_ok(path), TagSet{});
            continue;
        }
        // Read directly, since read_failing gives back only the description and this case is about
        // the reason.
        const base::Outcome<TagSet> tags = metadata::read_exif_data(path);
        ASSERT_FALSE(tags);
        EXPECT_EQ(tags.failure().reason, base::Reason::no_picture);
    }
}

TEST_F(ExifReaderTest, MissingFileIsAFailureThatNamesIt) {
    const auto path = dir_.path() / "no such photo.jpg";
    const std::string line = read_failing(path);
    EXPECT_NE(line.find("no such photo.jpg"), std::string::npos) << line;
}

// Regression: a pipe where a photo was expected must fail at once, not block the reader.
TEST_F(ExifReaderTest, FolderOrPipeIsAFailure) {
    // The result can be ignored: read_failing itself records an error if the read succeeds,
    // prints, or gives no one-line description.
    read_failing(dir_.path());
    const auto pipe = dir_.path() / "photo.jpg";
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    read_failing(pipe);
}

// Regression: Exiv2 mapped TIFF-based files into memory, and a file cut short
// while it was read (a card pulled) killed the process with SIGBUS.
TEST_F(ExifReaderTest, FileThatShrinksWhileReadIsAFailureOrAResultNeverACrash) {
    // The tag values lie behind 4 MB of description, at the end of the file.
    const std::string big(4 << 20, 'x');
    // The counts include the closing NUL: 6 for "Canon" and 13 for "Canon EOS R5". Both strings
    // are built with a length so that the NUL is not lost.
    const std::string tiff = test_support::tiff_bytes({
        {270, 2, static_cast<std::uint32_t>(big.size() + 1), big + '\0'},
        {271, 2, 6, std::string("Canon\0", 6)},
        {272, 2, 13, std::string("Canon EOS R5\0", 13)},
    });
    const auto path = write_file(dir_.path() / "shrinking.tif", tiff);
    // Shows that the whole file is readable before the race starts, so later failures come from
    // the cutting.
    ASSERT_EQ(read_ok(path).at("Image Make").text, "Canon");

    // Atomic because this thread sets it while the cutter polls it.
    std::atomic<bool> done{false};
    // Nothing between here and the join may leave the test early, such as an ASSERT: destroying a
    // thread that was not joined ends the process.
    std::thread cutter([&] {
        while (!done) {
            // 4096 bytes cut off the values at the end of the file; the next line restores it, so
            // reads meet the file whole, cut or half written.
            std::filesystem::resize_file(path, 4096);
            write_file(path, tiff);
        }
    });
    int read = 0;
    int failed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < until) {
        // Not through read_ok or read_failing, as either outcome is right here and each of them
        // would report the other as an error.
        const auto tags = metadata::read_exif_data(path);
        (tags ? read : failed) += 1;
    }
    done = true;
    cutter.join();
    // Only asks that reads took place. What is really tested is that the process is still alive to
    // get here.
    EXPECT_GT(read + failed, 0);
}

TEST_F(ExifReaderTest, CorruptMetadataIsAFailure) {
    const auto camera = test_support::write_camera_jpeg(dir_.path() / "camera.jpg");
    const std::string whole = test_support::read_file(camera);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut inside the EXIF segment", whole.substr(0, 60)},
        {"JPEG start and nothing else", whole.substr(0, 2)},
        {"TIFF directory beyond the end",
         std::string("MM\0*\xff\xff\xff\0", 8) + std::string(60, '\0')},
        {"PNG chunk longer than the file",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\0\0\0\0"
                     "\x3a\x7e\x9b\x55\0\x01\x86\xa0"
                     "eXIfII*\0",
                     45) +
             std::string(20, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension tells nothing about the format, so the reader has to go by the content.
        read_failing(write_file(dir_.path() / "corrupt.bin", c.bytes));
    }
}

TEST_F(ExifReaderTest, ReadingLeavesTheFileUnchanged) {
    const auto path = test_support::write_camera_jpeg(dir_.path() / "camera.jpg");
    const std::string before = test_support::read_file(path);
    // Compared as well as the bytes, since a rewrite with equal content would show only in the
    // time.
    const auto modified = std::filesystem::last_write_time(path);
    ASSERT_TRUE(metadata::read_exif_data(path));
    EXPECT_EQ(test_support::read_file(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

// Regression: Exiv2 takes names such as "-" (standard input), "data:..." or
// "http://..." for other sources; they must be read as the local files they are.
TEST_F(ExifReaderTest, NamesThatLookLikeOtherSourcesAreLocalFiles) {
    // The names must be relative to look like other sources; with the folder in front, "-" would
    // be an ordinary path. So the test moves into the scratch folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    for (const char* name : {"-", "data:photo.jpg"}) {
        test_support::write_camera_jpeg(dir_.path() / name);
        EXPECT_EQ(read_ok(name).at("Image Model").text, "Canon EOS R6m2") << name;
    }
    std::filesystem::create_directories("http:");
    test_support::write_camera_jpeg(dir_.path() / "http:" / "host.jpg");
    EXPECT_EQ(read_ok("http://host.jpg").at("Image Make").text, "Canon");
    // The current directory is shared by the whole process, so later tests depend on this line.
    // The checks above are EXPECTs, which do not return before it.
    std::filesystem::current_path(previous);
}

TEST_F(ExifReaderTest, SeveralThreadsReadAtOnce) {
    const auto camera = test_support::write_camera_jpeg(dir_.path() / "camera.jpg");
    {
        // An XMP segment as well, so that every thread goes through the XMP toolkit.
        auto image = Exiv2::ImageFactory::open(camera.string());
        // Needed before the write: writeMetadata stores what the image object holds, so without
        // this read the camera's EXIF tags would be lost.
        image->readMetadata();
        image->xmpData()["Xmp.dc.title"] = "Abendlicht";
        image->writeMetadata();
    }
    const auto missing = dir_.path() / "missing.jpg";
    constexpr int kThreads = 4;
    // Sized before the threads start and never resized; each thread writes only its own element,
    // so no lock is needed.
    std::vector<std::string> lines(kThreads);
    std::vector<int> missing_failed(kThreads);  // not vector<bool>: one element per thread
    // One capture around all threads. read_ok would swap the shared buffer of std::cout from
    // several threads at once, which is why they call the reader directly.
    StdoutCapture out;
    {
        // A jthread joins when it is destroyed, so at the end of this block all threads are done
        // and their results can be read without a race.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is copied because the loop changes it while the thread runs; the rest is taken
            // by reference and outlives the block.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 20; ++i) {
                    const base::Outcome<TagSet> tags = metadata::read_exif_data(camera);
                    lines[static_cast<std::size_t>(t)] =
                        tags ? line_of(*tags) : "failed: " + tags.failure().text();
                }
                // Mixes failing reads with the good ones of other threads, so the failure path
                // runs concurrently too.
                missing_failed[static_cast<std::size_t>(t)] =
                    metadata::read_exif_data(missing) ? 0 : 1;
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(lines[static_cast<std::size_t>(t)],
                  "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400");
        EXPECT_EQ(missing_failed[static_cast<std::size_t>(t)], 1);
    }
    EXPECT_EQ(out.text(), "");
}

TEST_F(ExifReaderTest, ReadExifDataReportsWithoutPrinting) {
    // Covers a failing and a successful read with one capture, so neither may print.
    StdoutCapture out;
    const auto failed = metadata::read_exif_data(dir_.path() / "missing.jpg");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.failure().detail.find("missing.jpg"), std::string::npos)
        << failed.failure().detail;
    EXPECT_TRUE(metadata::read_exif_data(photo("plain.jpg")));
    EXPECT_EQ(out.text(), "");
}

}  // namespace
