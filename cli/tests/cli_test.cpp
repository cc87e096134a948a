// exif-caption run as a script runs it: arguments in, standard output,
// standard error and exit status out, on photos made in the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "burn/burn.h"
#include "test_support.h"

extern char** environ;

namespace {

using namespace test_support;

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
    long peak_kb = 0;  // the most resident memory the program had at once
};

enum class Output { to_file, to_closed_pipe };

// Runs exif-caption with `args` in `folder` (its working directory), with no
// standard input; standard output goes to a file or into a pipe that nobody reads.
ProgramRun run_program(const ScratchFolder& folder, const std::vector<std::string>& args,
                       Output output = Output::to_file) {
    const ScratchFolder streams;
    const std::string out = (streams / "out").string();
    const std::string err = (streams / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int pipe_ends[2] = {-1, -1};
    if (output == Output::to_closed_pipe) {
        if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
        ::close(pipe_ends[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    std::vector<std::string> argv_text = {EXIF_CAPTION_PROGRAM};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, EXIF_CAPTION_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " EXIF_CAPTION_PROGRAM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            output == Output::to_file ? read_file(out) : std::string(), read_file(err),
            usage.ru_maxrss};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --- the program ---------------------------------------------------------------

TEST(Program, AnswersVersionAndGermanHelpOnStandardOutput) {
    ScratchFolder folder;
    const ProgramRun version = run_program(folder, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "exif-caption " EXIF_PROJECT_VERSION "\n");
    const ProgramRun help = run_program(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "Aufruf:") && contains(help.out, "DATEI...")) << help.out;
    EXPECT_EQ(help.err, "");
}

// --- summary -----------------------------------------------------------------

TEST(SummaryCommand, OneFilePrintsTheLineAlone) {
    ScratchFolder folder;
    write_camera_jpeg(folder / "IMG_0042.JPG");
    const ProgramRun r = run_program(folder, {"summary", "IMG_0042.JPG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400\n");
    EXPECT_EQ(r.err, "");
}

// Regression: an older PNG keeps its EXIF data hex-coded in a text chunk
// ("Raw profile type exif"), with or without the "Exif\0\0" header; without
// it, the line came out empty.
TEST(SummaryCommand, PngWithTheExifDataInATextChunkPrintsItsLine) {
    ScratchFolder folder;
    write_file(folder / "z.png", png_with_raw_exif_profile(camera_exif_tiff(), PngTextChunk::zTXt));
    write_file(folder / "t.png",
               png_with_raw_exif_profile(camera_exif_tiff(), PngTextChunk::tEXt, false));
    const ProgramRun r = run_program(folder, {"summary", "z.png", "t.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "z.png\tEOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400\n"
              "t.png\tEOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400\n");
    EXPECT_EQ(r.err, "");
}

TEST(SummaryCommand, SeveralFilesPrintNameTabLineAndFailuresGoToStandardError) {
    ScratchFolder folder;
    write_camera_jpeg(folder / "a.jpg");
    write_file(folder / "plain.jpg", jpeg_bytes());
    write_camera_jpeg(folder / "zero.jpg");
    edit_exif(folder / "zero.jpg",
              [](Exiv2::ExifData& exif) { exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 0); });
    const ProgramRun r =
        run_program(folder, {"summary", "a.jpg", "missing.jpg", "zero.jpg", "plain.jpg"});
    EXPECT_EQ(r.status, 1);
    const std::string a = "a.jpg";
    const std::string plain = "plain.jpg";
    EXPECT_EQ(r.out, a + "\tEOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400\n" +
                         plain + "\t\n");
    // One line per failing file, naming it, with the reason the window gives
    // for the same file and the technical detail.
    EXPECT_TRUE(
        contains(r.err, "missing.jpg: Die Datei ist nicht vorhanden. (missing.jpg: No such file"))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "zero.jpg: Die EXIF-Angabe der Blende ist ungültig (Bruch mit dem Nenner "
                         "0). (EXIF FNumber: division by zero (denominator 0))\n"))
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

TEST(SummaryCommand, UnknownFormatGivesAnEmptyLine) {
    ScratchFolder folder;
    write_file(folder / "grey.ppm", "P5\n2 2\n255\n\x80\x80\x80\x80");
    const ProgramRun r = run_program(folder, {"summary", "grey.ppm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
}

TEST(SummaryCommand, NoFileIsAUsageError) {
    ScratchFolder folder;
    const ProgramRun r = run_program(folder, {"summary"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

// --- burn --------------------------------------------------------------------

TEST(BurnCommand, WritesEveryGoodPhotoAndReportsEachFailingOne) {
    ScratchFolder folder;
    write_file(folder / "a.jpg", encode_jpeg(noisy_picture(300, 200, 1)));
    write_file(folder / "B.JPG", encode_jpeg(noisy_picture(200, 300, 2)));
    write_file(folder / "c.jpeg", encode_jpeg(noisy_picture(120, 90, 3)));
    write_file(folder / "png.jpg", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
    write_file(folder / "cut.jpg", [] {
        Bytes jpeg = encode_jpeg(noisy_picture(300, 200, 4));
        jpeg.resize(jpeg.size() / 2);
        return jpeg;
    }());
    write_file(folder / "picture.png", encode_jpeg(noisy_picture(50, 50, 5)));

    const std::vector<std::string> files = {"a.jpg",       "png.jpg",     "B.JPG", "cut.jpg",
                                            "picture.png", "missing.jpg", "c.jpeg"};
    std::vector<std::string> args = {"--title", "Abendlicht", "--copyright", "© Jo"};
    for (const std::string& file : files) args.push_back((folder / file).string());
    args.insert(args.begin(), "burn");
    const ProgramRun run = run_program(folder, args);

    EXPECT_EQ(run.status, 1);
    for (const std::string failing : {"png.jpg", "cut.jpg", "picture.png", "missing.jpg"})
        EXPECT_TRUE(contains(run.err, (folder / failing).string() + ": ")) << failing << "\n"
                                                                           << run.err;
    for (const std::string written : {"a_captioned.jpg", "B_captioned.jpg", "c_captioned.jpg"}) {
        EXPECT_TRUE(contains(run.out, (folder / written).string() + "\n")) << written;
        EXPECT_EQ(decode_jpeg(read_bytes(folder / written)).components, 3) << written;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "png_captioned.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "cut_captioned.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "picture_captioned.jpg"));
}

TEST(BurnCommand, DrawsTheCaptionTheWindowComposes) {
    ScratchFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(noisy_picture(1200, 300, 6)));
    const ProgramRun run =
        run_program(folder, {"burn", "--title", " Abendlicht ", "--copyright", " © Jo ", "in.jpg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // A photo without EXIF data has an empty summary line: title, " - ",
    // nothing, " - ", copyright, each trimmed.
    ASSERT_TRUE(
        burn::burn_caption(folder / "in.jpg", "Abendlicht -  - © Jo", folder / "expected.jpg"));
    EXPECT_EQ(read_file(folder / "in_captioned.jpg"), read_file(folder / "expected.jpg"));
}

struct BadArguments {
    const char* name;
    std::vector<std::string> args;
};

class BadArgumentLists : public testing::TestWithParam<BadArguments> {};

TEST_P(BadArgumentLists, ExitWithStatusTwoAndWriteNothing) {
    ScratchFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(noisy_picture(64, 64, 7)));
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args)
        if (arg == "IN") arg = (folder / "in.jpg").string();
    args.insert(args.begin(), "burn");
    const ProgramRun run = run_program(folder, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.jpg"});
}

INSTANTIATE_TEST_SUITE_P(BurnCommand, BadArgumentLists,
                         testing::Values(BadArguments{"no_file", {}},
                                         BadArguments{"options_only", {"--title", "T"}},
                                         BadArguments{"title_without_value", {"IN", "--title"}},
                                         BadArguments{"unknown_option", {"--size", "9", "IN"}}),
                         [](const testing::TestParamInfo<BadArguments>& p) {
                             return std::string(p.param.name);
                         });

TEST(BurnCommand, TakesNamesAfterTheEndOfOptionsAsFiles) {
    ScratchFolder folder;
    write_file(folder / "--title.jpg", encode_jpeg(noisy_picture(64, 64, 8)));
    const ProgramRun run = run_program(folder, {"burn", "--", "--title.jpg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "--title_captioned.jpg"));
}

// Regression: two inputs of one call that map to one copy wrote it twice and
// reported success; a copy named like another input overwrote that input.
TEST(BurnCommand, RefusesOutputsThatClashWithinOneCall) {
    ScratchFolder folder;
    write_file(folder / "same.jpg", encode_jpeg(noisy_picture(64, 48, 1)));
    write_file(folder / "same.JPEG", encode_jpeg(noisy_picture(64, 48, 2)));
    write_file(folder / "b.jpg", encode_jpeg(noisy_picture(64, 48, 3)));
    write_file(folder / "b_captioned.jpg", encode_jpeg(noisy_picture(64, 48, 4)));
    const Bytes input_b_captioned = read_bytes(folder / "b_captioned.jpg");

    const ProgramRun run =
        run_program(folder, {"burn", "same.jpg", "same.JPEG", "b_captioned.jpg", "b.jpg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        contains(run.err, "same.JPEG: Ein anderes Bild dieses Aufrufs ergibt dieselbe Kopie"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "b.jpg: Die Kopie würde ein anderes Bild dieses Aufrufs"))
        << run.err;
    EXPECT_EQ(read_bytes(folder / "b_captioned.jpg"), input_b_captioned);
    // The first claim wins and the others are still done.
    EXPECT_TRUE(contains(run.out, "same_captioned.jpg\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "b_captioned_captioned.jpg\n")) << run.out;
    EXPECT_EQ(decode_jpeg(read_bytes(folder / "same_captioned.jpg")).picture.width, 64);
}

// Regression: `exif-caption burn *.jpg | head -n 1` died of SIGPIPE with most
// photos not done.
TEST(BurnCommand, KeepsGoingWhenStandardOutputGoesAway) {
    ScratchFolder folder;
    std::vector<std::string> args = {"burn"};
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
        write_file(folder / name, encode_jpeg(noisy_picture(64, 48, 5)));
        args.emplace_back(name);
    }
    const ProgramRun run = run_program(folder, args, Output::to_closed_pipe);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / (std::string(name) + "_captioned.jpg")))
            << name;
    }
}

// Regression: a zero-length file (a broken copy from a card) or a text file
// gave an empty line and success, as if it were a photo without EXIF data.
TEST(SummaryCommand, FileThatIsNoPictureFailsWhilePicturesWithoutExifGiveAnEmptyLine) {
    ScratchFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        bool picture;
    } cases[] = {
        {"empty.jpg", "", false},
        {"notes.jpg", "Abendlicht am See\n", false},
        {"zeros.jpg", std::string(64, '\0'), false},
        {"grey.ppm", "P5\n2 2\n255\n\x80\x80\x80\x80", true},
        {"plain.jpg", jpeg_bytes(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / c.name, c.bytes);
        const ProgramRun run = run_program(folder, {"summary", c.name});
        if (c.picture) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "\n");
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(contains(run.err, std::string(c.name) + ": Die Datei ist kein Bild"))
                << run.err;
        }
    }
}

// Regression: Exiv2's reader of ISO base media files took seconds and
// gigabytes for a HEIC of nested boxes, and refused HEIC files whose EXIF
// data is fine.
TEST(SummaryCommand, HeifAndCr3FilesGiveTheirLineOrAReasonWithinBoundedMemory) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Model"] = "ILCE-7M4";
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(35, 1);
    // A CR3 cut in its picture data, after its metadata and preview.
    Bytes cut_cr3 = cr3_like(exif, noisy_picture(324, 216, 1));
    cut_cr3.resize(cr3_picture_data_offset(cut_cr3) + 100);
    const struct {
        const char* name;
        Bytes bytes;
        const char* out;
        const char* err;
    } cases[] = {
        {"photo.heic", encode_heif(64, 48, exif), "ILCE-7M4, 35mm\n", ""},
        {"mif1.heic", with_major_brand(encode_heif(64, 48, exif), "mif1"), "ILCE-7M4, 35mm\n", ""},
        {"grid.heic", heif_grid({31, 31, 512, 15872, 15872, 15872, 15872}), "\n", ""},
        {"nested.heic", nested_boxes("heic", 32000), "", "Die EXIF-Daten konnten nicht gelesen"},
        {"nested.cr3", nested_boxes("crx ", 32000), "", "Das Bild ist beschädigt"},
        // libheif 1.15 refuses iOS 18's EXIF reference to the picture and its gain map.
        {"ios18.heic", ios18_like_heic(encode_heif(64, 48, exif)), "ILCE-7M4, 35mm\n", ""},
        {"sequence.heic", with_sequence_track(encode_heif(64, 48, exif)), "ILCE-7M4, 35mm\n", ""},
        {"sequence only.heic", sequence_only(encode_heif(64, 48, exif)), "",
         "Die EXIF-Daten konnten nicht gelesen"},
        {"first frame.heic", hevc_sequence(encode_heif(64, 64, {})), "\n", ""},
        {"exif of 4 GB.heic",
         ios18_like_heic_claiming_exif_of(encode_heif(64, 48, exif), 0xfffffff0u), "",
         "Die EXIF-Daten konnten nicht gelesen"},
        {"huge meta.heic", with_huge_meta_box(encode_heif(64, 48, exif)), "",
         "Die EXIF-Daten konnten nicht gelesen"},
        {"cut.cr3", cut_cr3, "ILCE-7M4, 35mm\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        write_file(folder / c.name, c.bytes);
        const ProgramRun r = run_program(folder, {"summary", c.name});
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_LT(r.peak_kb, 300 * 1024);
    }
}

TEST(SummaryCommand, TakesNamesAfterTheEndOfOptionsAsFiles) {
    ScratchFolder folder;
    write_camera_jpeg(folder / "--help.jpg");
    const ProgramRun run = run_program(folder, {"summary", "--", "--help.jpg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400\n");
}

}  // namespace
