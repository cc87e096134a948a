// The burn command of exif-caption, run as a program on photos made in the test.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "caption/caption_text.h"
#include "pipeline_test_jpeg.h"
#include "render/draw_text_on_image.h"

namespace {

using namespace pipeline_test;

// The status stays -1 when the shell that ran the command did not exit normally, so it cannot be
// mistaken for an exit code.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs the program through the shell and collects its exit code and both output streams. Each
// argument is quoted, so blanks, empty values and names with special characters arrive unchanged.
CommandRun run_burn(const TempFolder& folder, const std::vector<std::string>& args) {
    std::string command = quoted(EXIF_CAPTION_PROGRAM) + " burn";
    for (const std::string& arg : args) command += " " + quoted(arg);
    // The two capture files stand beside the test folder, not in it, so that a test listing the
    // folder sees just the photos and what the program wrote there.
    const std::string out =
        (folder.path().parent_path() / (folder.path().filename().string() + ".out")).string();
    const std::string err =
        (folder.path().parent_path() / (folder.path().filename().string() + ".err")).string();
    command += " >" + quoted(out) + " 2>" + quoted(err);
    const int status = std::system(command.c_str());
    CommandRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, {}};
    const Bytes out_bytes = read_file(out);
    const Bytes err_bytes = read_file(err);
    run.out.assign(out_bytes.begin(), out_bytes.end());
    run.err.assign(err_bytes.begin(), err_bytes.end());
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Good and failing files alternate, so the run passes only if a failure does not stop the photos
// that follow it. One failure is enough for status 1.
TEST(BurnCommand, WritesEveryGoodPhotoAndReportsEachFailingOne) {
    TempFolder folder;
    write_file(folder / "a.jpg", encode_jpeg(noisy_picture(300, 200, 1)));
    write_file(folder / "B.JPG", encode_jpeg(noisy_picture(200, 300, 2)));
    write_file(folder / "c.jpeg", encode_jpeg(noisy_picture(120, 90, 3)));
    // PNG data under a JPEG name; picture.png below is the reverse, JPEG data under a PNG name.
    // Both must be refused.
    write_file(folder / "png.jpg", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
    // Half of a real JPEG starts correctly and breaks off later, so the failure shows up after
    // reading has begun.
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
    const CommandRun run = run_burn(folder, args);

    EXPECT_EQ(run.status, 1);
    // The message must carry the full path followed by a colon, so that the user can tell which of
    // several photos failed.
    for (const std::string failing : {"png.jpg", "cut.jpg", "picture.png", "missing.jpg"})
        EXPECT_TRUE(contains(run.err, (folder / failing).string() + ": ")) << failing << "\n"
                                                                           << run.err;
    for (const std::string written : {"a_captioned.jpg", "B_captioned.jpg", "c_captioned.jpg"}) {
        EXPECT_TRUE(contains(run.out, (folder / written).string() + "\n")) << written;
        // Decoding the result shows that a complete picture was written, not just a file with the
        // right name.
        EXPECT_EQ(decode_jpeg(read_file(folder / written)).components, 3) << written;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "png_captioned.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "cut_captioned.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "picture_captioned.jpg"));
}

TEST(BurnCommand, DrawsTheCaptionTheWindowComposes) {
    TempFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(noisy_picture(1200, 300, 6)));
    const CommandRun run = run_burn(
        folder, {"--title", " Abendlicht ", "--copyright", " © Jo ", (folder / "in.jpg").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // A photo without EXIF data has an empty summary line.
    const std::string caption =
        caption::compose_caption(caption::get_full_text(" Abendlicht ", ""), " © Jo ");
    ASSERT_TRUE(render::draw_text_on_image(folder / "in.jpg", caption, folder / "expected.jpg"));
    EXPECT_EQ(read_file(folder / "in_captioned.jpg"), read_file(folder / "expected.jpg"));
}

struct BadArguments {
    const char* name;
    std::vector<std::string> args;
};

// The argument lists are built before any test folder exists, so "IN" stands in them for the photo
// and is replaced by its path in the test body.
class BadArgumentLists : public testing::TestWithParam<BadArguments> {};

TEST_P(BadArgumentLists, ExitWithStatusTwoAndWriteNothing) {
    TempFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(noisy_picture(64, 64, 7)));
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args)
        if (arg == "IN") arg = (folder / "in.jpg").string();
    const CommandRun run = run_burn(folder, args);
    // Wrong arguments give 2, while a photo that fails gives 1 as in the first test, so scripts
    // can tell the two apart.
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.empty());
    // Even where the list names a good photo, no captioned copy may appear.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.jpg"});
}

INSTANTIATE_TEST_SUITE_P(BurnCommand, BadArgumentLists,
                         testing::Values(BadArguments{"no_file", {}},
                                         BadArguments{"options_only", {"--title", "T"}},
                                         BadArguments{"title_without_value", {"IN", "--title"}},
                                         BadArguments{"unknown_option", {"--size", "9", "IN"}}),
                         [](const testing::TestParamInfo<BadArguments>& p) {
                             // GoogleTest allows only letters, digits and underscores here, and
                             // the names must differ.
                             return std::string(p.param.name);
                         });

// The name must be passed without a folder, since a full path would not begin with dashes. The
// child process inherits the changed working directory, which is restored before the checks.
TEST(BurnCommand, TakesNamesAfterTheEndOfOptionsAsFiles) {
    TempFolder folder;
    write_file(folder / "--title.jpg", encode_jpeg(noisy_picture(64, 64, 8)));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const CommandRun run = run_burn(folder, {"--", "--title.jpg"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "--title_captioned.jpg"));
}

}  // namespace
