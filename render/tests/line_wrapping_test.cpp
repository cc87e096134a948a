#include "render/line_wrapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace render {
namespace {

// Every byte is 10 pixels wide, blanks included, so a candidate that kept a
// blank at either end would measure wider than its trimmed form.
double ten_per_byte(std::string_view text) {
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
        return std::string(case_info.param.name);
    });

}  // namespace
}  // namespace render
