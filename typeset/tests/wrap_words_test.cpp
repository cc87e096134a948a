// wrap_words against the rule it implements, measured line by line as the
// rule reads, on real fonts and mixed scripts; and the work it does on
// hostile captions, counted in measured bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "caption_font.h"
#include "caption_layout.h"
#include "wrap_reference.h"

namespace typeset {
namespace {

// Words a caption may hold: kerning pairs, ligatures, marks, right-to-left
// and CJK scripts, emoji, zero-width and no-break spaces at either end, and
// the empty word of a double blank.
const std::vector<std::string> kWords = {"AVATAR",   "To",
                                         "Wa",       "Ty.",
                                         "LT",       "office",
                                         "ffl",      "Abendlicht",
                                         "am",       "See",
                                         "EOS",      "R5,",
                                         "50mm",     "F/4",
                                         "1/250s",   "ISO",
                                         "100",      "—",
                                         "ƒ/2.8",    "«Tag»",
                                         "Ölçü",     "a\u0301\u0300",
                                         "e\u0301",  "سلام",
                                         "مرحبا",    "שלום",
                                         "東京",     "日本語の写真",
                                         "📷",        "👍🏽",
                                         "\u200B",   "\u200B\u200B\u200B",
                                         "\u00A0x",  "y\u00A0",
                                         "\u00A0",   "\u3000",
                                         "x\u3000y", "",
                                         "©",        "Ŧest",
                                         "ΑΒΓ",      "Привет",
                                         "ที่",        "क्षि"};

std::string random_caption(std::minstd_rand& random, std::size_t words) {
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) text += ' ';
        text += kWords[random() % kWords.size()];
    }
    return text;
}

CaptionFont font_file(const char* path, int size) {
    auto font = CaptionFont::load_file(path, size);
    if (!font) throw std::runtime_error(std::string("cannot load ") + path);
    return std::move(*font);
}

struct FontCase {
    const char* name;
    const char* path;  // nullptr: the built-in font
    int size;
};

class WrapWordsOnRealFonts : public testing::TestWithParam<FontCase> {};

TEST_P(WrapWordsOnRealFonts, GivesTheLinesOfMeasuringEachCandidateWhole) {
    const FontCase& c = GetParam();
    const CaptionFont font =
        c.path ? font_file(c.path, c.size) : *CaptionFont::load_built_in(c.size);
    const AdvanceMeasure measure = [&](std::string_view piece) { return font.advance(piece); };
    std::minstd_rand random(unsigned(c.size));
    for (int round = 0; round < 300; ++round) {
        const std::string text = random_caption(random, 1 + random() % 40);
        const int width = int(random() % 60) * c.size / 4 - c.size;
        ASSERT_EQ(wrap_words(text, width, measure), line_by_line(text, width, measure))
            << "width " << width << ": " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, WrapWordsOnRealFonts,
    testing::Values(FontCase{"serif_14", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 14},
                    FontCase{"serif_85", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 85},
                    FontCase{"sans_17", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 17},
                    FontCase{"built_in_40", nullptr, 40}),
    [](const testing::TestParamInfo<FontCase>& p) { return std::string(p.param.name); });

// Measures whose whole lines miss the sum of their words and blanks, as
// shaping a word inside a line can; a longer line still never measures
// narrower.
struct MissingSum {
    const char* name;
    double (*width)(std::string_view);
};

std::size_t blanks_in(std::string_view text) {
    return std::size_t(std::count(text.begin(), text.end(), ' '));
}

class SumsThatMiss : public testing::TestWithParam<MissingSum> {};

TEST_P(SumsThatMiss, AreCaughtByMeasuringWhole) {
    std::minstd_rand random(7);
    const AdvanceMeasure measure = GetParam().width;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t words = 1 + random() % 60;
        for (std::size_t i = 0; i < words; ++i) {
            if (i > 0) text += ' ';
            text += std::string(random() % 6, char('a' + random() % 26));
        }
        const int width = int(random() % 400) - 20;
        ASSERT_EQ(wrap_words(text, width, measure), line_by_line(text, width, measure))
            << "width " << width << ": " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WrapWords, SumsThatMiss,
    testing::Values(
        // Each blank costs more the more there are: the sums fall short.
        MissingSum{"wider_than_the_sum",
                   [](std::string_view text) {
                       const auto blanks = double(blanks_in(text));
                       return 10.0 * double(text.size()) + 3.0 * blanks * blanks;
                   }},
        // Words shrink beside others, as a mark loses its dotted circle.
        MissingSum{"narrower_than_the_sum",
                   [](std::string_view text) {
                       const auto blanks = blanks_in(text);
                       return 10.0 * double(text.size()) - 8.0 * double(blanks) +
                              (blanks == 0 && !text.empty() ? 30.0 : 0.0);
                   }}),
    [](const testing::TestParamInfo<MissingSum>& p) { return std::string(p.param.name); });

// --- Work on hostile captions ------------------------------------------------

// A measure that counts the bytes it is given.
struct CountingMeasure {
    AdvanceMeasure width;
    std::size_t bytes = 0;

    AdvanceMeasure counted() {
        return [this](std::string_view piece) {
            bytes += piece.size() + 1;
            return width(piece);
        };
    }
};

double ascii_ten_others_nought(std::string_view text) {
    double width = 0;
    for (const char c : text) width += static_cast<unsigned char>(c) < 0x80 ? 10 : 0;
    return width;
}

std::string repeated(std::string_view word, std::size_t bytes) {
    std::string text;
    while (text.size() + word.size() + 1 <= bytes) text.append(word).append(" ");
    return text;
}

struct HostileCase {
    const char* name;
    std::string text;
    int max_width;
    AdvanceMeasure width;
};

class HostileCaptions : public testing::TestWithParam<HostileCase> {};

// Guards against measuring each growing line whole, which costs the square
// of a line that zero-width words keep narrow.
TEST_P(HostileCaptions, AreMeasuredAFewTimesOverAtMost) {
    const HostileCase& c = GetParam();
    CountingMeasure measure{c.width};
    const std::vector<std::string> lines = wrap_words(c.text, c.max_width, measure.counted());
    EXPECT_LE(measure.bytes, 16 * c.text.size()) << lines.size() << " lines";

    CountingMeasure whole{c.width};
    EXPECT_EQ(lines, line_by_line(c.text, c.max_width, whole.counted()));
    EXPECT_GT(whole.bytes, 100 * c.text.size()) << "not hostile to measuring lines whole";
}

INSTANTIATE_TEST_SUITE_P(
    WrapWords, HostileCaptions,
    testing::Values(
        // Blanks alone take room: 400 zero-width words a line.
        HostileCase{"zero_width_words", repeated("\u200B", 65536), 4000, ascii_ten_others_nought},
        HostileCase{"long_zero_width_words", repeated(std::string(60, '\x80'), 65536), 4000,
                    ascii_ten_others_nought},
        // The estimate stays within reach of the limit on every word.
        HostileCase{"everything_weighs_nothing_at_a_limit_of_nought", repeated("x", 16384), 0,
                    [](std::string_view) { return 0.0; }},
        HostileCase{"one_endless_line", repeated("ab", 16384), 1'000'000'000,
                    [](std::string_view text) { return double(text.size()); }}),
    [](const testing::TestParamInfo<HostileCase>& p) { return std::string(p.param.name); });

// Guards against laying out again without end when every sum misses: the
// work stays within a few times the text, whatever the lines become.
TEST(WrapWords, SumsThatMissEverywhereCostAFewTimesTheTextAtMost) {
    const std::string text = repeated("ab", 65536);
    for (const MissingSum& missing :
         {MissingSum{"",
                     [](std::string_view piece) {
                         const auto blanks = double(blanks_in(piece));
                         return double(piece.size()) + 0.01 * blanks * blanks;
                     }},
          MissingSum{"", [](std::string_view piece) {
                         return blanks_in(piece) == 0 ? 1000.0 : double(piece.size());
                     }}}) {
        CountingMeasure measure{missing.width};
        const std::vector<std::string> lines = wrap_words(text, 20000, measure.counted());
        EXPECT_LE(measure.bytes, 16 * text.size()) << lines.size() << " lines";
        EXPECT_GT(lines.size(), 1u);
    }
}

}  // namespace
}  // namespace typeset
