// Runs the exif-caption program as a script would and checks its standard
// output, standard error and exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_photo.h"

namespace {

struct ProgramRun {
    // The exit status, or -1 when the command did not exit normally.
    int status;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Nothing is special inside single quotes but the quote itself,
// so each one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder.
class SummaryCommand : public ::testing::Test {
  protected:
    // The shell splits args as it stands, so file names in it must come from file(). A second run
    // in the same test overwrites the two output files.
    ProgramRun run(const std::string& args) {
        const auto out = dir_.path() / "stdout.txt";
        const auto err = dir_.path() / "stderr.txt";
        const std::string command = quoted(EXIF_CAPTION_PROGRAM) + " " + args + " >" +
                                    quoted(out.string()) + " 2>" + quoted(err.string());
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not the exit code; the macros take the code out of
        // it.
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return {status, test_photo::read_file(out), test_photo::read_file(err)};
    }

    // Already quoted for the command line; to create the photo, use the plain path under dir_.
    std::string file(const std::string& name) { return quoted((dir_.path() / name).string()); }

    test_photo::TempDir dir_;
};

TEST_F(SummaryCommand, OneFilePrintsTheLineAlone) {
    test_photo::write_camera_jpeg(dir_.path() / "IMG_0042.JPG");
    const ProgramRun r = run("summary " + file("IMG_0042.JPG"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(SummaryCommand, SeveralFilesPrintNameTabLineAndFailuresGoToStandardError) {
    test_photo::write_camera_jpeg(dir_.path() / "a.jpg");
    test_photo::write_file(dir_.path() / "plain.jpg", test_photo::jpeg_bytes());
    test_photo::write_camera_jpeg(dir_.path() / "zero.jpg");
    // A denominator of 0 makes this file fail after its EXIF data has been read, unlike
    // missing.jpg, which cannot be read at all.
    test_photo::edit_exif(dir_.path() / "zero.jpg", [](Exiv2::ExifData& exif) {
        exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 0);
    });
    // Failing and good files alternate, which shows that a failure does not stop the files after
    // it.
    const ProgramRun r = run("summary " + file("a.jpg") + " " + file("missing.jpg") + " " +
                             file("zero.jpg") + " " + file("plain.jpg"));
    EXPECT_EQ(r.status, 1);
    const std::string a = (dir_.path() / "a.jpg").string();
    const std::string plain = (dir_.path() / "plain.jpg").string();
    // A photo without metadata is no failure: it keeps its name and tab, with an empty line behind
    // them.
    EXPECT_EQ(r.out, a + "\tEOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400\n" +
                         plain + "\t\n");
    // One line per failing file, naming it, with the reason.
    EXPECT_NE(r.err.find("missing.jpg: Fehler beim Lesen der EXIF-Daten:  "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zero.jpg: EXIF FNumber"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

TEST_F(SummaryCommand, UnknownFormatGivesAnEmptyLine) {
    // Four pixel bytes for 2 x 2 pixels, none of them NUL, which would end the literal early.
    test_photo::write_file(dir_.path() / "grey.ppm", "P5\n2 2\n255\n\x80\x80\x80\x80");
    const ProgramRun r = run("summary " + file("grey.ppm"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
}

TEST_F(SummaryCommand, NoFileIsAUsageError) {
    const ProgramRun r = run("summary");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

}  // namespace
