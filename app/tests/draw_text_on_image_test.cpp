// The burn-in as Save calls it: true and silence for a written copy, false
// and silence for a picture of another format, false and exactly one
// console line for any other failure.

#include "draw_text_on_image.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using namespace test_support;

struct Call {
    bool result = false;
    std::string console;
};

Call draw(const std::filesystem::path& source, const std::filesystem::path& output) {
    testing::internal::CaptureStdout();
    const bool result = draw_text_on_image(source, "Abendlicht", output);
    return {result, testing::internal::GetCapturedStdout()};
}

TEST(DrawTextOnImage, WritesTheCopySilently) {
    ScratchFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(noisy_picture(120, 80, 3)));
    const Call call = draw(folder / "in.jpg", folder / "in_captioned.jpg");
    EXPECT_TRUE(call.result);
    EXPECT_EQ(call.console, "");
    EXPECT_EQ(decode_jpeg(read_bytes(folder / "in_captioned.jpg")).picture.width, 120);
}

TEST(DrawTextOnImage, TurnsAnotherFormatAwaySilently) {
    ScratchFolder folder;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(256, 0);
    write_file(folder / "bild.jpg", png);
    const Call call = draw(folder / "bild.jpg", folder / "bild_captioned.jpg");
    EXPECT_FALSE(call.result);
    EXPECT_EQ(call.console, "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"bild.jpg"});
}

// Guards against a failure that reaches the caller, or a console line
// without its description or its second blank.
TEST(DrawTextOnImage, PrintsOneLineWithTheDescriptionForAnyOtherFailure) {
    ScratchFolder folder;
    Bytes cut = encode_jpeg(noisy_picture(120, 80, 4));
    cut.resize(cut.size() / 2);
    write_file(folder / "cut.jpg", cut);
    const std::string prefix = "Fehler beim Schreiben ins Bild:  ";
    for (const char* source : {"cut.jpg", "gone.jpg"}) {
        SCOPED_TRACE(source);
        const Call call = draw(folder / source, folder / "out.jpg");
        EXPECT_FALSE(call.result);
        ASSERT_TRUE(call.console.starts_with(prefix)) << call.console;
        EXPECT_GT(call.console.size(), prefix.size() + 1) << "no description";
        EXPECT_NE(call.console[prefix.size()], ' ') << call.console;
        EXPECT_EQ(call.console.find('\n'), call.console.size() - 1) << call.console;
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"cut.jpg"});
}

}  // namespace
