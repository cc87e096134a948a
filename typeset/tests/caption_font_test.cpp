// Font size, the choice among the candidate files, the installed-font lookup,
// the built-in font, and the metrics the layout relies on.

#include "caption_font.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "caption_layout.h"
#include "font_choice.h"
#include "font_lookup.h"

namespace typeset {
namespace {

namespace fs = std::filesystem;

// The candidate lists in the tests hold string views into these strings and into the fixture's
// members, so the strings must outlive the lists and stay unchanged while a list is in use.
const std::string kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kColourEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Font files that must not load, written into the test's own folder.
class BrokenFonts : public testing::Test {
  protected:
    void SetUp() override {
        // One folder per test: ctest runs the tests of this fixture side by side.
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps the tests of one run apart, and the process id separates two runs
        // that share a temporary folder. Otherwise one test's TearDown could delete files that
        // another is still reading.
        folder_ =
            fs::path(testing::TempDir()) /
            ("caption_font_choice_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        garbage_ = (folder_ / "garbage.ttf").string();
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(garbage_, std::ios::binary) << std::string(4096, '\x5A');
        truncated_ = (folder_ / "truncated.ttf").string();
        std::ifstream whole(kDejaVuSerif, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
        // The first 1024 bytes are the genuine start of a font, so this file has to be rejected
        // for what is absent further on, while the garbage file is wrong from its first byte.
        std::ofstream(truncated_, std::ios::binary) << bytes.substr(0, 1024);
        empty_ = (folder_ / "empty.ttf").string();
        std::ofstream(empty_, std::ios::binary).flush();
        // Just a path: nothing is created there, so opening it fails.
        missing_ = (folder_ / "missing.ttf").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::string garbage_, truncated_, empty_, missing_;
};

struct SizeCase {
    int picture_width;
    int font_size;
};

class CaptionFontSize : public testing::TestWithParam<SizeCase> {};

TEST_P(CaptionFontSize, IsWidthOverSeventyRoundedDownButAtLeastFourteen) {
    EXPECT_EQ(caption_font_size(GetParam().picture_width), GetParam().font_size);
}

// The widths stand on both sides of the steps: 1049 / 70 = 14.98 gives 14 and 1050 / 70 gives
// exactly 15. Width 979 would give 13 and width 1 would give 0; both are raised to 14. For 6069
// the quotient is 86.7, which gives 86, so nothing is rounded up.
INSTANTIATE_TEST_SUITE_P(Table, CaptionFontSize,
                         testing::Values(SizeCase{1, 14}, SizeCase{979, 14}, SizeCase{1049, 14},
                                         SizeCase{1050, 15}, SizeCase{1119, 15}, SizeCase{1120, 16},
                                         SizeCase{6000, 85}, SizeCase{6069, 86},
                                         SizeCase{8256, 117}));

TEST_F(BrokenFonts, FirstCandidateThatLoadsWins) {
    // Four files that fail come before two that load. Index 4, counted from zero, shows that
    // failures are passed over and that the earlier of the two good fonts wins over index 5.
    const std::vector<std::string_view> candidates{missing_, garbage_,     truncated_,
                                                   empty_,   kDejaVuSerif, kDejaVuSans};
    const ChosenFont chosen = choose_caption_font(85, candidates);
    ASSERT_TRUE(chosen.candidate.has_value());
    EXPECT_EQ(*chosen.candidate, 4u);
    EXPECT_EQ(chosen.font.pixel_size(), 85);
}

TEST_F(BrokenFonts, OrderDecidesBetweenFontsThatLoad) {
    const std::vector<std::string_view> candidates{kDejaVuSans, kDejaVuSerif};
    const ChosenFont chosen = choose_caption_font(40, candidates);
    ASSERT_TRUE(chosen.candidate.has_value());
    EXPECT_EQ(*chosen.candidate, 0u);
    const auto sans = CaptionFont::load_file(kDejaVuSans, 40);
    ASSERT_TRUE(sans);
    // The index tells which candidate was reported; the equal width ties the returned font itself
    // to that candidate's file.
    EXPECT_DOUBLE_EQ(chosen.font.advance("Caption"), sans->advance("Caption"));
}

TEST_F(BrokenFonts, BitmapOnlyFontIsSkipped) {
    if (!fs::exists(kColourEmoji)) GTEST_SKIP() << "no bitmap-only font installed";
    const std::vector<std::string_view> candidates{kColourEmoji, kDejaVuSerif};
    const ChosenFont chosen = choose_caption_font(30, candidates);
    ASSERT_TRUE(chosen.candidate.has_value());
    EXPECT_EQ(*chosen.candidate, 1u);
}

TEST_F(BrokenFonts, NothingLoadsGivesTheBuiltInFontAtTheRequestedSize) {
    // Two ways to end up without a candidate: nothing to try, and a list in which each entry
    // fails. The bare name at the end makes the lookup among the installed fonts fail as well.
    for (const std::vector<std::string_view>& candidates :
         {std::vector<std::string_view>{},
          std::vector<std::string_view>{missing_, garbage_, truncated_, empty_,
                                        "no-such-font.ttf"}}) {
        const ChosenFont chosen = choose_caption_font(85, candidates);
        EXPECT_FALSE(chosen.candidate.has_value());
        EXPECT_EQ(chosen.font.pixel_size(), 85);
        // The built-in font is DejaVu Sans, compiled in.
        const auto sans = CaptionFont::load_file(kDejaVuSans, 85);
        ASSERT_TRUE(sans);
        EXPECT_DOUBLE_EQ(chosen.font.advance("Abendlicht"), sans->advance("Abendlicht"));
        EXPECT_EQ(chosen.font.ascender(), sans->ascender());
    }
}

TEST(InstalledFonts, FindsAFileByItsExactName) {
    const auto found = find_installed_font("DejaVuSerif.ttf");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->filename(), "DejaVuSerif.ttf");
    EXPECT_TRUE(fs::is_regular_file(*found));
}

TEST(InstalledFonts, NameMustMatchExactly) {
    // Each name is off in one way: letter case, no extension, just the tail of the real name,
    // something appended, and nothing at all. A lookup that ignored case or compared only a part
    // would find a file here.
    for (const char* name :
         {"dejavuserif.ttf", "DejaVuSerif", "VuSerif.ttf", "DejaVuSerif.ttf.bak", ""}) {
        EXPECT_FALSE(find_installed_font(name).has_value()) << name;
    }
}

TEST(ChooseCaptionFont, BareNameIsLookedUpAmongInstalledFonts) {
    const std::vector<std::string_view> candidates{"NoSuchFont.ttf", "DejaVuSerif.ttf"};
    const ChosenFont chosen = choose_caption_font(20, candidates);
    ASSERT_TRUE(chosen.candidate.has_value());
    EXPECT_EQ(*chosen.candidate, 1u);
}

TEST(ChooseCaptionFont, ThisSystemUsesDejaVuSerif) {
    if (find_installed_font("georgia.ttf") || find_installed_font("Georgia.ttf")) {
        GTEST_SKIP() << "Georgia is installed and comes first";
    }
    // Without a list the default candidates apply, so the index counts into
    // caption_font_candidates().
    const ChosenFont chosen = choose_caption_font(85);
    ASSERT_TRUE(chosen.candidate.has_value());
    EXPECT_EQ(caption_font_candidates()[*chosen.candidate], kDejaVuSerif);
}

// Figures measured for DejaVu Serif at 85 pixels, the size for a picture
// 6000 pixels wide.
TEST(DejaVuSerifAt85Pixels, HasTheMeasuredMetrics) {
    auto font = CaptionFont::load_file(kDejaVuSerif, 85);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->ascender(), 79);
    // Hinted advances are whole pixels: "A" 61 and "g" 54 (61.39 and 54.41
    // unhinted, 115.80 together).
    EXPECT_NEAR(font->advance("Ag"), 115.00, 0.01);
    EXPECT_EQ(font->ink_bottom("Ag"), 19);  // 98 below the ascender line
    // Ascender 79, ink below the baseline 19 and a gap of 3 make 101. The font is moved into the
    // stack here, so checks that read it must stand before this line.
    EXPECT_EQ(lay_out_caption(FontStack(std::move(*font)), "Ag", 6000, 4000).line_height, 101);
}

}  // namespace
}  // namespace typeset
