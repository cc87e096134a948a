/*
 * Exercises the text functions with well-formed, malformed and borderline byte strings, and the
 * Outcome type with a value and with a failure. Most tests walk a local table and print the
 * offending input on a failure, so a new case is usually just a new row.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "base/outcome.h"

namespace {

TEST(Text, TrimsEveryUnicodeSpaceAtBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"  GR LENS  ", "GR LENS"},
        {"\t\n\r\v\fX\u0085", "X"},
        {"\u00a0\u2007X Y\u202f\u3000", "X Y"},
        {"\u2028\u2029\u205f\u1680", ""},
        {"", ""},
        {"X\u200bY", "X\u200bY"},  // zero width space is not white space
        {"\u200b", "\u200b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base::trim_white_space(in), out) << in;
}

TEST(Text, MalformedBytesCountAsText) {
    // The bad byte stops the trimming from both sides but does not prevent it: the blanks around
    // it still go.
    EXPECT_EQ(base::trim_white_space(" \xff "), "\xff");
    EXPECT_EQ(base::trim_white_space("\xc2 "), "\xc2");  // cut sequence before a blank
    // An overlong form of a blank (C0 A0) is no blank.
    EXPECT_EQ(base::trim_white_space("X\xc0\xa0"), "X\xc0\xa0");
    // E0 80 A0 would decode to 0x20, a blank, if the second byte's lower bound of A0 for lead E0
    // were not checked.
    EXPECT_EQ(base::trim_white_space("\xe0\x80\xa0X"), "\xe0\x80\xa0X");
}

TEST(Text, DecodesOnlyWellFormedSequences) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"Stra\u00dfe \U0001F4F7", true},
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xe2\x82", false},          // cut short
        {"\x80", false},              // a lone continuation byte
        {"\xc1\xbf", false},          // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(base::is_valid_utf8(c.bytes), c.valid) << c.bytes;

    const std::string_view camera = "a\u00df\U0001F4F7";
    // The last character fills all four bytes the look-back may cover, so this also tests its
    // limit.
    const auto last = base::decode_utf8_before(camera, camera.size());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->value, U'\U0001F4F7');
    EXPECT_EQ(last->length, 4u);
    // Four steps back find no lead byte, so the run of continuation bytes has no last character.
    EXPECT_FALSE(base::decode_utf8_before("\x80\x80\x80\x80\x80", 5));
}

TEST(Text, Latin1WhereTheBytesAreNoUtf8) {
    EXPECT_EQ(base::utf8_or_latin1("Caf\xe9"), "Caf\u00e9");
    // Valid UTF-8 must pass unchanged; converting C3 A9 again would give C3 83 C2 A9.
    EXPECT_EQ(base::utf8_or_latin1("Caf\u00e9"), "Caf\u00e9");
    EXPECT_TRUE(base::is_valid_utf8(base::utf8_or_latin1("\xff\xfe\x80")));
}

TEST(Text, DecimalDigitsOfEveryScript) {
    // The rows sit at the edges of the search: '/' lies below the first zero in the table, 0x1FBF9
    // is the last digit of the last run, and 0x1D7FF is 9 past 0x1D7F6, in a block where runs
    // follow each other without a gap.
    const std::pair<char32_t, bool> cases[] = {
        {U'0', true},    {U'9', true},     {U'/', false},   {U':', false},  {0x0660, true},
        {0x0669, true},  {0x066A, false},  {0x0966, true},  {0xFF19, true}, {0x1D7FF, true},
        {0x1FBF9, true}, {0x1FBFA, false}, {0x00B2, false},  // superscript two is no decimal digit
        {0x2460, false},                                     // circled one neither
    };
    for (const auto& [code_point, digit] : cases) {
        EXPECT_EQ(base::is_decimal_digit(code_point), digit)
            << std::hex << static_cast<std::uint32_t>(code_point);
    }
}

TEST(Outcome, HoldsAValueOrAFailure) {
    const base::Outcome<int> good(7);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 7);
    const base::Outcome<int> bad(base::Failure{base::Reason::no_picture, "unknown format"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.failure().text(), "Die Datei ist kein Bild. (unknown format)");
    // An empty detail adds no parentheses to the message.
    EXPECT_EQ((base::Failure{base::Reason::too_large, ""}.text()), "Das Bild ist zu groß");
}

}  // namespace
