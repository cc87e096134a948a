/*
 * Checks the caption texts through their public functions, mostly with tables of inputs and
 * expected results. The cases need no files, since the functions work on strings alone. A failing
 * table row prints its input, so it can be found without a debugger.
 */
#include "caption/caption_text.h"

#include <gtest/gtest.h>

namespace {

struct FullTextCase {
    const char* title;
    const char* summary;
    const char* expected;
};

// The separator depends on the title alone, so an empty summary still leaves "Abendlicht - " while
// an empty title drops it.
TEST(FullText, JoinsTrimmedTitleAndSummary) {
    const FullTextCase cases[] = {
        {"", "EOS R5, 50mm F/4", "EOS R5, 50mm F/4"},
        {"Abendlicht", "EOS R5, 50mm F/4", "Abendlicht - EOS R5, 50mm F/4"},
        {"   ", "EOS R5", "EOS R5"},                        // blanks only count as empty
        {"\u00a0Abend\u3000", "EOS R5", "Abend - EOS R5"},  // no-break and ideographic space
        {"Abendlicht", "", "Abendlicht - "},                // trailing blank kept
        {"", " F/2.8", "F/2.8"},                            // leading blank of the line dropped
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // The result is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(caption::get_full_text(c.title, c.summary), c.expected)
            << "title «" << c.title << "» summary «" << c.summary << "»";
    }
}

TEST(Caption, AppendsTrimmedCopyright) {
    EXPECT_EQ(caption::compose_caption("A - B", "example.org"), "A - B - example.org");
    EXPECT_EQ(caption::compose_caption("A - B", "  "), "A - B");
    EXPECT_EQ(caption::compose_caption("A", ""), "A");
    EXPECT_EQ(caption::compose_caption("", " \u00a9 Anna "), " - \u00a9 Anna");
}

TEST(JpegName, AcceptsJpgAndJpegInAnyCase) {
    for (const char* ok : {"a.jpg", "/x/IMG_0042.JPG", "b.Jpeg", "Urlaub.jpeg", ".jpg"}) {
        EXPECT_TRUE(caption::has_jpeg_name(ok)) << ok;
    }
    // Only the end of the path counts, so "a.jpg.png" fails, and "jpg" fails for want of the full
    // stop.
    for (const char* refused : {"", "a.png", "a.jpg.png", "jpg", "a.jpe", "a.jpgx"}) {
        EXPECT_FALSE(caption::has_jpeg_name(refused)) << refused;
    }
}

// In "/p/a.b.jpg" only the last extension goes. A name that already ends in "_captioned" gets the
// suffix again, so the result differs from its source.
TEST(OutputPath, ReplacesExtensionUnlessOnlyFullStopsPrecedeIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"/p/IMG_0042.JPG", "/p/IMG_0042_captioned.jpg"},
        {"/p/Urlaub.jpeg", "/p/Urlaub_captioned.jpg"},
        {"/p/IMG_0042_captioned.jpg", "/p/IMG_0042_captioned_captioned.jpg"},
        {"/p/.jpg", "/p/.jpg_captioned.jpg"},
        {"/p/..jpg", "/p/..jpg_captioned.jpg"},
        {"/p/..a.jpg", "/p/..a_captioned.jpg"},
        {"/p/a.b.jpg", "/p/a.b_captioned.jpg"},
        {"/p.d/photo", "/p.d/photo_captioned.jpg"},  // a full stop in the folder is no extension
        {"photo.jpg", "photo_captioned.jpg"},
    };
    for (const auto& [source, expected] : cases) {
        EXPECT_EQ(caption::captioned_output_path(source), expected) << source;
    }
}

}  // namespace
