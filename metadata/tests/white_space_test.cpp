/*
 * Checks that trimming, the single-character test and the regular expression class agree on which
 * Unicode characters are white space.
 */
#include "metadata/white_space.h"

#include <gtest/gtest.h>

namespace {

TEST(WhiteSpace, TrimsEveryUnicodeSpaceAtBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"  GR LENS  ", "GR LENS"},
        {"\t\n\r\v\fX\u0085", "X"},
        {"\u00a0\u2007X Y\u202f\u3000", "X Y"},
        {"\u2028\u2029\u205f\u1680", ""},
        {"", ""},
        {"X\u200bY", "X\u200bY"},  // zero width space is not white space
        {"\u200b", "\u200b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(metadata::trim_white_space(in), out) << in;
}

// The byte \xc2 opens a two-byte sequence, but the blank after it must not be swallowed as its
// second byte.
TEST(WhiteSpace, MalformedBytesCountAsText) {
    EXPECT_EQ(metadata::trim_white_space(" \xff "), "\xff");
    EXPECT_EQ(metadata::trim_white_space("\xc2 "), "\xc2");  // cut sequence before a blank
}

// U+200A ends the range, so U+200B is the first character outside it.
TEST(WhiteSpace, ClassNamesTheSameSet) {
    const auto& cls = metadata::white_space_class();
    EXPECT_EQ(cls.front(), '[');
    EXPECT_NE(cls.find("\\x{A0}"), std::string::npos);
    EXPECT_NE(cls.find("\\x{2000}-\\x{200A}"), std::string::npos);
    EXPECT_TRUE(metadata::is_white_space(0x2000));
    EXPECT_FALSE(metadata::is_white_space(0x200B));
}

}  // namespace
