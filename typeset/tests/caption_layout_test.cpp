// Word wrapping with a stand-in measure, and the layout of real lines in
// DejaVu Serif: margins, centring, line height, control characters.

#include "caption_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "caption_band.h"

namespace typeset {
namespace {

// Every byte is 10 pixels wide, blanks included, so a candidate that kept a
// blank at either end would measure wider than its trimmed form.
double ten_per_byte(std::string_view text) {
    // Bytes are counted, not characters. "hello world" is 11 bytes and measures 110; the two-byte
    // no-break space before "x" would bring that candidate to 30, over its limit of 10, if it were
    // not trimmed.
    return 10.0 * static_cast<double>(text.size());
}

struct WrapCase {
    const char* name;
    std::string text;
    int max_width;
    std::vector<std::string> lines;
};

class WrapWords : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapWords, GivesTheExpectedLines) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(wrap_words(c.text, c.max_width, ten_per_byte), c.lines);
}

// In FillsGreedily "aa bb" measures exactly 50 and stays, while "aa bb cc" would be 80 and closes
// the line. A word of 80 against a limit of 50 closes the current line even when that line is
// empty, which gives the empty first line. Two blanks in a row enclose an empty word, and that
// word becomes the empty line between the two over-wide ones.
INSTANTIATE_TEST_SUITE_P(
    Table, WrapWords,
    testing::Values(
        WrapCase{"EmptyText", "", 100, {}}, WrapCase{"OnlyBlanks", "   ", 100, {}},
        WrapCase{"OneWord", "word", 100, {"word"}},
        WrapCase{"ExactlyEqualFits", "hello world", 110, {"hello world"}},
        WrapCase{"OnePixelOverBreaks", "hello world", 109, {"hello", "world"}},
        WrapCase{"FillsGreedily", "aa bb cc dd e", 50, {"aa bb", "cc dd", "e"}},
        WrapCase{"OverWideFirstWordLeavesEmptyFirstLine", "WIDEWORD b", 50, {"", "WIDEWORD", "b"}},
        WrapCase{"OverWideWordIsNeverBroken", "a WIDEWORD", 50, {"a", "WIDEWORD"}},
        WrapCase{"EmptyLineBetweenTwoOverWideWords",
                 "a WIDEWORD  WIDEWORD b",
                 50,
                 {"a", "WIDEWORD", "", "WIDEWORD", "b"}},
        WrapCase{"DoubleBlankDoesNotWidenTheGap", "a  b", 100, {"a b"}},
        WrapCase{"LeadingBlanksAreDropped", " - x", 30, {"- x"}},
        WrapCase{"TrailingBlanksAreDropped", "a b  ", 30, {"a b"}},
        WrapCase{"ZeroWidthPutsEveryWordOnItsOwnLine", "a b", 0, {"", "a", "b"}},
        WrapCase{"NegativeWidthStillLaysOutEveryWord", "ab cd e", -5, {"", "ab", "cd", "e"}},
        // The single empty word of an empty text is wider than a negative
        // limit, which closes the (empty) current line.
        WrapCase{"EmptyTextAtNegativeWidth", "", -5, {""}},
        WrapCase{"UnicodeWhiteSpaceIsTrimmedFromCandidates",
                 "\xC2\xA0x",  // no-break space, then x
                 10,
                 {"x"}}),
    [](const testing::TestParamInfo<WrapCase>& case_info) {
        // GoogleTest accepts letters, digits and underscores in these names and needs them to be
        // unique within the table.
        return std::string(case_info.param.name);
    });

const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

FontStack serif(int pixel_size) {
    auto font = CaptionFont::load_file(kDejaVuSerif, pixel_size);
    // The ASSERT macros return without a value, so a helper with a result cannot use them.
    // GoogleTest reports the exception as a failure of the running test.
    if (!font) throw std::runtime_error("DejaVu Serif does not load");
    return FontStack(std::move(*font));
}

// The first picture row with coverage in `mask`; -1 when there is none.
int first_inked_row(const CaptionBand& band, const std::vector<std::uint8_t>& mask) {
    // The mask is stored row by row, band.width bytes to a row. With a width of 300, index 650
    // lies in row 2 of the band, and band.top turns that into a picture row.
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != 0)
            return band.top + static_cast<int>(i / static_cast<std::size_t>(band.width));
    }
    return -1;
}

TEST(CaptionLayout, OneLineStandsAboveTheBottomMarginCentredRoundingDown) {
    const FontStack font = serif(85);
    // (6001 - 115) / 2 = 2943, and the odd pixel is left over: 2943.
    const CaptionLayout layout = lay_out_caption(font, "Ag", 6001, 4000);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].text, "Ag");
    EXPECT_EQ(layout.lines[0].x, 2943);
    // The line's top is one line height of 101 and the bottom margin of 25 above the picture's
    // lower edge: 3874.
    EXPECT_EQ(layout.lines[0].y, 4000 - 101 - 25);
}

TEST(CaptionLayout, LinesStackUpwardsFromTheBottomMarginEachCentred) {
    const FontStack font = serif(14);
    const CaptionLayout layout = lay_out_caption(font, "one two three four five six", 120, 500);
    // Three lines at least, so that there is a line in the middle besides the first and the last.
    ASSERT_GE(layout.lines.size(), 3u);
    const auto count = static_cast<int>(layout.lines.size());
    for (int i = 0; i < count; ++i) {
        const CaptionLine& line = layout.lines[static_cast<std::size_t>(i)];
        // The lines are placed from the bottom. The last one has count - i = 1 and stands one line
        // height above the margin; the first of three stands three line heights above it.
        EXPECT_EQ(line.y, 500 - 25 - (count - i) * layout.line_height) << line.text;
        // The limit is the picture width less 40 for the side margins: 120 - 40 = 80.
        EXPECT_LE(line.advance, 80.0) << line.text;
        EXPECT_EQ(line.x, static_cast<int>(std::floor((120.0 - line.advance) / 2))) << line.text;
    }
}

TEST(CaptionLayout, EmptyFirstLineTakesItsPlaceAndDrawsNothing) {
    const FontStack font = serif(14);
    // Forty letters without a blank are wider than the 260 pixels a line may take here, so the
    // word closes the still empty first line.
    const std::string wide(40, 'W');
    const CaptionLayout layout = lay_out_caption(font, wide + " ab", 300, 400);
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_EQ(layout.lines[0].text, "");
    EXPECT_EQ(layout.lines[1].text, wide);
    EXPECT_EQ(layout.lines[2].text, "ab");
    // The visible lines stand where a caption of two lines would.
    EXPECT_EQ(layout.lines[1].y, 400 - 25 - 2 * layout.line_height);

    const CaptionBand band = rasterise_caption(font, layout, 300, 400);
    const int text_top = first_inked_row(band, band.text);
    ASSERT_GE(text_top, 0);
    // Ink in the empty line would show up above the second line's top.
    EXPECT_GT(text_top, layout.lines[1].y);
    // The shadow is set 2 pixels lower than the text, so its first row has to clear the line's top
    // by more than 2. An empty shadow mask gives -1 and fails here too.
    EXPECT_GT(first_inked_row(band, band.shadow), layout.lines[1].y + 2);
}

struct ControlCase {
    const char* name;
    std::string text;
};

class ControlCharacters : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlCharacters, ReadAsABlank) {
    const FontStack font = serif(20);
    const CaptionLayout layout = lay_out_caption(font, GetParam().text, 1000, 300);
    const CaptionLayout blank = lay_out_caption(font, "Abend licht", 1000, 300);
    ASSERT_EQ(layout.lines.size(), 1u);
    // The stored text itself holds the blank. A carriage return and a line feed together leave one
    // blank, and a line feed at the end leaves none.
    EXPECT_EQ(layout.lines[0].text, "Abend licht");
    EXPECT_DOUBLE_EQ(layout.lines[0].advance, blank.lines[0].advance);
    const CaptionBand band = rasterise_caption(font, layout, 1000, 300);
    const CaptionBand expected = rasterise_caption(font, blank, 1000, 300);
    // The masks start at the band's own top row, so equal masks prove equal pictures only when the
    // tops agree as well.
    EXPECT_EQ(band.top, expected.top);
    EXPECT_EQ(band.text, expected.text);
}

// A hexadecimal escape runs on for as long as hexadecimal digits follow. The "l" of "licht" ends
// it; a word starting with a letter from a to f would be swallowed into the escape.
INSTANTIATE_TEST_SUITE_P(Table, ControlCharacters,
                         testing::Values(ControlCase{"LineFeed", "Abend\nlicht"},
                                         ControlCase{"CarriageReturnLineFeed", "Abend\r\nlicht"},
                                         ControlCase{"Tab", "Abend\tlicht"},
                                         ControlCase{"TrailingLineFeed", "Abend licht\n"},
                                         ControlCase{"Delete", "Abend\x7Flicht"},
                                         ControlCase{"NextLine", "Abend\xC2\x85licht"},
                                         ControlCase{"LineSeparator", "Abend\xE2\x80\xA8licht"},
                                         ControlCase{"ParagraphSeparator",
                                                     "Abend\xE2\x80\xA9licht"}),
                         [](const testing::TestParamInfo<ControlCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace typeset
