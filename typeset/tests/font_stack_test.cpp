// Characters the caption font lacks: fallback fonts, colour emoji, the order
// of right-to-left text, widths for wrapping and centring; and the hinted
// metrics, checked against FreeType itself.

#include "font_stack.h"

#include <ft2build.h>

#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "caption_band.h"
#include "caption_layout.h"
#include "font_choice.h"
#include "font_lookup.h"
#include "test_support.h"
#include "typeset/typeset.h"

namespace typeset {
namespace {

const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
// Short names that keep the direction column of the tables below readable.
constexpr TextDirection kLtr = TextDirection::left_to_right;
constexpr TextDirection kRtl = TextDirection::right_to_left;

CaptionFont serif_font(int pixel_size) {
    auto font = CaptionFont::load_file(kDejaVuSerif, pixel_size);
    if (!font) throw std::runtime_error("DejaVu Serif does not load");
    // Moves the font out of the optional, which is a local about to be destroyed.
    return std::move(*font);
}

// The lookup is a parameter so that a test can count the calls or replace the search by one that
// finds nothing. By default the real search among the installed fonts is used.
FontStack serif(int pixel_size, Fallback fallback = Fallback::on,
                FontStack::FallbackLookup lookup = find_fallback_font) {
    return FontStack(serif_font(pixel_size), fallback, std::move(lookup));
}

// Whether fontconfig has a font for `characters` besides DejaVu Serif.
bool installed(std::u32string_view characters, bool emoji = false) {
    const auto found = find_fallback_font("DejaVu Serif", characters, emoji);
    // For emoji a font counts only if it has colour, because the tests that ask for emoji check
    // colour glyphs and would fail with a black-and-white font.
    return found.has_value() && (!emoji || found->colour);
}

// Layout and drawing must get the same width and height, since the positions in the layout were
// worked out for that picture size.
CaptionBand draw(const FontStack& fonts, std::string_view text, int width = 600, int height = 200) {
    return rasterise_caption(fonts, lay_out_caption(fonts, text, width, height), width, height);
}

// How many fonts besides the caption font draw the glyphs of `line`.
std::size_t fonts_other_than_the_caption_font(
    const FontStack& fonts, std::string_view line,
    TextDirection direction = TextDirection::left_to_right) {
    // A set of addresses counts each font once, however many glyphs it draws.
    std::set<const CaptionFont*> others;
    // The loop runs over a member of a temporary, which keeps the whole temporary alive until the
    // loop ends. Fonts are told apart by address, so primary() has to be the one in this same
    // stack.
    for (const PlacedGlyph& placed : fonts.shape(line, direction).glyphs)
        if (placed.font != &fonts.primary()) others.insert(placed.font);
    return others.size();
}

bool same_pixels(const CaptionBand& a, const CaptionBand& b) {
    // The width is not compared, so both bands must have been drawn for pictures of the same
    // width.
    return a.top == b.top && a.height == b.height && a.shadow == b.shadow && a.text == b.text &&
           a.colour == b.colour;
}

// The characters of `line` in the order its glyphs stand, left to right,
// one for each cluster.
std::string visual_text(const ShapedLine& shaped, std::string_view line) {
    std::string text;
    // Wider than the 32-bit cluster so that -1 differs from each possible cluster value, including
    // that of the first glyph.
    std::int64_t last_cluster = -1;
    for (const PlacedGlyph& placed : shaped.glyphs) {
        const std::uint32_t cluster = placed.glyph.cluster;
        // Glyphs of one cluster stand next to each other, and the cluster's character is to be
        // added once, not once for each glyph.
        if (cluster == last_cluster) continue;
        last_cluster = cluster;
        // A cluster is the byte offset in the line at which its characters start, so it serves
        // both for decoding and for cutting out the bytes. Of a cluster of several characters the
        // first one is taken.
        const auto c = base::decode_utf8(line, cluster);
        if (c) text.append(line.substr(cluster, c->length));
    }
    return text;
}

struct InkBox {
    // While this is false the four edges carry no meaning, so callers check it before they read
    // them.
    bool any = false;
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive

    void add(int x, int y) {
        // The first point sets all four edges. Growing from the initial zeros instead would
        // stretch the box to the picture's top left corner.
        if (!any) {
            *this = {true, x, y, x, y};
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// With the defaults the mask has one byte per pixel. For the colour layer, 4 channels and channel
// 3 pick the alpha of each pixel. The rows from first_row up to, but not including, end_row are
// picture rows, and so are the rows in the result.
InkBox ink_box(const CaptionBand& band, const std::vector<std::uint8_t>& mask,
               std::size_t channels = 1, std::size_t channel = 0, int first_row = 0,
               int end_row = std::numeric_limits<int>::max()) {
    InkBox box;
    // The wanted rows are cut down to those the band holds, so a range that reaches beyond the
    // band does not read outside the mask.
    for (int row = std::max(band.top, first_row); row < band.top + band.height && row < end_row;
         ++row) {
        for (int column = 0; column < band.width; ++column) {
            // With a band 600 wide, row 2 of the band and column 5 give pixel 1205; its alpha in
            // the colour layer is byte 4 * 1205 + 3 = 4823.
            const std::size_t i =
                static_cast<std::size_t>(row - band.top) * static_cast<std::size_t>(band.width) +
                static_cast<std::size_t>(column);
            if (mask[i * channels + channel] != 0) box.add(column, row);
        }
    }
    return box;
}

// The ink of the white text and of the colour glyphs together.
InkBox all_ink(const CaptionBand& band) {
    InkBox box = ink_box(band, band.text);
    // The colour layer has no bytes at all when the caption has no colour glyph, so it must not be
    // indexed then.
    if (!band.colour.empty()) {
        const InkBox colour = ink_box(band, band.colour, 4, 3);
        if (colour.any) {
            // Two opposite corners are enough to widen the box to the union of both boxes.
            box.add(colour.left, colour.top);
            box.add(colour.right, colour.bottom);
        }
    }
    return box;
}

int total(const std::vector<std::uint8_t>& mask) {
    int sum = 0;
    // At 255 for each pixel of a 600 by 200 picture the sum is 30,600,000, well within an int.
    for (const std::uint8_t value : mask) sum += value;
    return sum;
}

// --- Fallback fonts ----------------------------------------------------------

struct SwapCase {
    const char* name;
    std::string text;
    std::string swapped;
    // The characters the fallback search is asked for, as code points; the test is skipped when no
    // installed font has them.
    std::u32string characters;
    bool emoji;
};

class SwappedFallbackCharacters : public testing::TestWithParam<SwapCase> {};

TEST_P(SwappedFallbackCharacters, ChangeTheDrawnPixelsWhereBoxesWouldNot) {
    // Fault: every character the caption font lacked was burned in as the same empty box.
    const SwapCase& c = GetParam();
    if (!installed(c.characters, c.emoji)) GTEST_SKIP() << "no font installed for them";
    const FontStack fonts = serif(20);
    // With fallback off, a character the caption font lacks stays that font's box. These drawings
    // are the picture to differ from.
    const FontStack boxes = serif(20, Fallback::off);
    // Without fallback both characters are the same empty box.
    ASSERT_TRUE(same_pixels(draw(boxes, c.text), draw(boxes, c.swapped)));
    const CaptionBand drawn = draw(fonts, c.text);
    // The swapped text has the same characters in another order, so the pixels can differ only if
    // the characters have different glyphs. The next check rules out that the result is still the
    // row of boxes.
    EXPECT_FALSE(same_pixels(drawn, draw(fonts, c.swapped)));
    EXPECT_FALSE(same_pixels(drawn, draw(boxes, c.text)));
    EXPECT_GE(fonts_other_than_the_caption_font(fonts, c.text), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, SwappedFallbackCharacters,
                         testing::Values(SwapCase{"Japanese", "日本", "本日", U"日本", false},
                                         SwapCase{"Hebrew", "של", "לש", U"של", false},
                                         SwapCase{"Thai", "กข", "ขก", U"กข", false},
                                         SwapCase{"Emoji", "📷😀", "😀📷", U"📷😀", true}),
                         [](const testing::TestParamInfo<SwapCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

class PlainLatinCaption : public testing::TestWithParam<std::string> {};

TEST_P(PlainLatinCaption, DrawsAsWithoutFallbackAndLooksNothingUp) {
    // The lambda below refers to this counter and is kept in the font stack, so the counter is
    // declared first and outlives the stack.
    int lookups = 0;
    const FontStack fonts =
        serif(20, Fallback::on,
              [&lookups](std::string_view family, std::u32string_view characters, bool emoji) {
                  ++lookups;
                  return find_fallback_font(family, characters, emoji);
              });
    const CaptionBand drawn = draw(fonts, GetParam(), 900);
    EXPECT_TRUE(same_pixels(drawn, draw(serif(20, Fallback::off), GetParam(), 900)));
    // Two empty bands would also count as the same pixels; this makes sure that something was
    // drawn.
    EXPECT_GT(drawn.height, 0);
    EXPECT_TRUE(drawn.colour.empty());
    EXPECT_EQ(fonts_other_than_the_caption_font(fonts, GetParam()), 0u);
    // Each character in the table is in the caption font, so no search should take place, not even
    // one that finds nothing.
    EXPECT_EQ(lookups, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PlainLatinCaption,
                         testing::Values("Abendlicht - EOS R6 II, 50mm F/4, 1/250s, ISO 400",
                                         "Grüße aus Köln, Straße am Dom – © Jane Doe 2024",
                                         "naïve façade, Æsir am Øresund: „Zitat“ ½ ‰ «Ende»",
                                         "AVATAR Tower, Yacht; WA-Te 1/8000s"));

// A stand-in that finds no fallback font at all.
std::optional<FallbackFontFile> nothing_installed(std::string_view, std::u32string_view, bool) {
    return std::nullopt;
}

TEST(FallbackFonts, BuiltInFontIsTheLastResortAndThenTheBox) {
    const FontStack fonts = serif(20, Fallback::on, nothing_installed);
    auto built_in = CaptionFont::load_built_in(20);
    ASSERT_TRUE(built_in);
    // The built-in font takes the part of the caption font here, which yields the glyphs and
    // positions expected when the other stack falls back to it.
    const FontStack sans(std::move(*built_in), Fallback::on, nothing_installed);

    // DejaVu Sans has Hebrew; DejaVu Serif does not.
    const ShapedLine hebrew = fonts.shape("שלום", kRtl);
    const ShapedLine expected = sans.shape("שלום", kRtl);
    ASSERT_EQ(hebrew.glyphs.size(), expected.glyphs.size());
    for (std::size_t i = 0; i < hebrew.glyphs.size(); ++i) {
        // The two stacks hold separate font objects, so the fonts cannot be compared by address
        // across them. Instead the font must not be the caption font, and the glyph numbers and
        // positions must match; index 0 would be the box.
        EXPECT_NE(hebrew.glyphs[i].font, &fonts.primary());
        EXPECT_NE(hebrew.glyphs[i].glyph.index, 0u);
        EXPECT_EQ(hebrew.glyphs[i].glyph.index, expected.glyphs[i].glyph.index);
        EXPECT_EQ(hebrew.glyphs[i].glyph.x, expected.glyphs[i].glyph.x);
    }
    EXPECT_EQ(fonts_other_than_the_caption_font(fonts, "שלום", kRtl), 1u);

    // Neither has Japanese: the caption font's box (glyph 0).
    const ShapedLine japanese = fonts.shape("日本");
    // One box for each character, so the text keeps its length even when no font can draw it.
    ASSERT_EQ(japanese.glyphs.size(), 2u);
    for (const PlacedGlyph& placed : japanese.glyphs) {
        EXPECT_EQ(placed.font, &fonts.primary());
        EXPECT_EQ(placed.glyph.index, 0u);
    }
}

// --- Colour emoji ------------------------------------------------------------

struct EmojiCase {
    const char* name;
    std::string text;
};

class EmojiSequence : public testing::TestWithParam<EmojiCase> {};

TEST_P(EmojiSequence, IsOneColourGlyph) {
    if (!installed(U"😀", true)) GTEST_SKIP() << "no colour emoji font installed";
    const FontStack fonts = serif(30);
    const ShapedLine shaped = fonts.shape(GetParam().text);
    // A sequence split between fonts, or shaped one character at a time, would give more than one
    // glyph.
    ASSERT_EQ(shaped.glyphs.size(), 1u);
    EXPECT_TRUE(shaped.glyphs[0].font->has_colour());
    EXPECT_GT(shaped.advance, 0);
}

// The sequences run from one code point to seven. The flag is two regional indicators, the family
// is three people with two joiners between them, and the subdivision flag is a black flag followed
// by five tag letters and a closing tag.
INSTANTIATE_TEST_SUITE_P(
    Table, EmojiSequence,
    testing::Values(EmojiCase{"Pictograph", "😀"}, EmojiCase{"SkinTone", "👍🏽"},
                    EmojiCase{"ZwjFamily", "👨‍👩‍👧"}, EmojiCase{"Flag", "🇩🇪"},
                    EmojiCase{"SubdivisionFlag", "🏴󠁧󠁢󠁳󠁣󠁴󠁿"},
                    // U+2764 alone comes from DejaVu Sans, first in the
                    // fallback order, as a black heart; "1" is DejaVu Serif's.
                    EmojiCase{"VariationSelector16", "❤️"}, EmojiCase{"Keycap", "1️⃣"}),
    [](const testing::TestParamInfo<EmojiCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(ColourEmoji, TextPresentationStaysAPlainGlyph) {
    if (!installed(U"😀", true)) GTEST_SKIP() << "no colour emoji font installed";
    const FontStack fonts = serif(30);
    // The heart alone, the heart with the selector that asks for text presentation, and a smiley
    // that also exists as plain text.
    for (const char* text : {"❤", "❤︎", "☺"}) {
        // A selector the font lacks stays as an invisible glyph.
        const ShapedLine shaped = fonts.shape(text);
        ASSERT_FALSE(shaped.glyphs.empty()) << text;
        // Glyph 0 is the box, so this shows that a font with the character was found. Just the
        // first glyph is checked, because a selector may add another one.
        EXPECT_NE(shaped.glyphs[0].glyph.index, 0u) << text;
        for (const PlacedGlyph& placed : shaped.glyphs) {
            EXPECT_FALSE(placed.font->has_colour()) << text;
        }
    }
}

TEST(ColourEmoji, AreDrawnInColourOverAShadowFromTheirAlpha) {
    if (!installed(U"😀", true)) GTEST_SKIP() << "no colour emoji font installed";
    const CaptionBand band = draw(serif(30), "Abend 😀🌈");
    ASSERT_FALSE(band.colour.empty());
    // Four bytes of colour for each byte of shadow; the index arithmetic in the loop rests on it.
    ASSERT_EQ(band.colour.size(), 4 * band.shadow.size());
    int coloured = 0;
    for (std::size_t i = 0; i < band.shadow.size(); ++i) {
        const std::uint8_t* rgba = &band.colour[4 * i];
        // The distance between the strongest and the weakest channel is 0 for grey, white and
        // black, so a large one means real colour.
        const int spread =
            std::max({rgba[0], rgba[1], rgba[2]}) - std::min({rgba[0], rgba[1], rgba[2]});
        // The channels are already multiplied by alpha, so a faint pixel has a small distance
        // whatever its colour. Nearly opaque pixels are therefore the ones counted.
        if (rgba[3] > 200 && spread > 80) ++coloured;
        // The shadow lies 2 right and 2 down of every colour pixel.
        const std::size_t row = i / static_cast<std::size_t>(band.width);
        const std::size_t column = i % static_cast<std::size_t>(band.width);
        // Pixels whose shadow would fall below the band or beyond its right edge are left out.
        // Without the column check the index would run on into the start of the next row.
        if (rgba[3] == 0 || row + 2 >= static_cast<std::size_t>(band.height) ||
            column + 2 >= static_cast<std::size_t>(band.width)) {
            continue;
        }
        // In a band 600 wide the shadow of pixel i is at i + 1202. It may be stronger than the
        // alpha, since shadows of neighbouring ink can overlap there.
        ASSERT_GE(band.shadow[i + 2 * static_cast<std::size_t>(band.width) + 2], rgba[3])
            << "row " << row << " column " << column;
    }
    EXPECT_GT(coloured, 100);
    // The emoji are not in the white text mask: it holds "Abend" alone.
    EXPECT_EQ(total(band.text), total(draw(serif(30), "Abend").text));
}

TEST(ColourEmoji, PlainTextHasNoColourLayer) {
    for (const char* text : {"Abend", "Καλημέρα Привет", "שלום", "日本"}) {
        const CaptionBand band = draw(serif(30), text);
        EXPECT_GT(band.height, 0) << text;
        EXPECT_TRUE(band.colour.empty()) << text;
    }
}

class EmojiSize : public testing::TestWithParam<int> {};

TEST_P(EmojiSize, IsScaledFromItsStrikeToTheEm) {
    if (!installed(U"😀", true)) GTEST_SKIP() << "no colour emoji font installed";
    const int size = GetParam();
    // The picture grows with the font: 4 * size pixels remain for the line after the 40 for the
    // side margins, so the emoji has room at each size.
    const CaptionBand band = draw(serif(size), "😀", 40 + 4 * size, 400 + 4 * size);
    const InkBox box = ink_box(band, band.colour, 4, 3);
    ASSERT_TRUE(box.any);
    // Both edges belong to the box, hence the 1.
    const int height = box.bottom - box.top + 1;
    // Integer arithmetic gives 12 to 19 rows for size 14, 36 to 53 for 40 and 105 to 153 for 117.
    // A glyph left at the size stored in the font could not meet all three ranges.
    EXPECT_GE(height, size * 9 / 10) << size;
    EXPECT_LE(height, size * 13 / 10 + 1) << size;
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmojiSize, testing::Values(14, 40, 117));

struct BurnCase {
    const char* name;
    std::string text;
    // Whether the burned-in picture is expected to show coloured pixels; it also decides whether
    // the test needs an emoji font.
    bool coloured;
};

class BurnedCaption : public testing::TestWithParam<BurnCase> {};

// The caption blended into the rows of a grey picture, as the burn-in does.
TEST_P(BurnedCaption, HasColourPixelsExactlyWhenItHasEmoji) {
    const BurnCase& c = GetParam();
    if (c.coloured && !installed(U"😀", true)) GTEST_SKIP() << "no colour emoji font installed";
    constexpr int kWidth = 640;
    constexpr int kHeight = 200;
    const CaptionBand band = render_caption_band(c.text, kWidth, kHeight);
    std::vector<std::uint8_t> row(3 * std::size_t{kWidth});
    int coloured = 0;
    for (int y = 0; y < kHeight; ++y) {
        // Compositing changes the row in place, so each row starts again from plain grey. Its
        // three channels are equal, and a difference between them afterwards can come only from
        // the caption.
        std::fill(row.begin(), row.end(), std::uint8_t{128});
        // Called for each row of the picture, also for those above and below the band.
        composite_caption_row(band, y, row.data());
        for (std::size_t x = 0; x < row.size(); x += 3) {
            const auto [low, high] = std::minmax({row[x], row[x + 1], row[x + 2]});
            // The channels are widened to int before the subtraction. White text and its shadow
            // change the three channels alike, so they leave a difference of 0.
            if (high - low > 60) ++coloured;
        }
    }
    if (c.coloured) {
        EXPECT_GT(coloured, 30);
    } else {
        EXPECT_EQ(coloured, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BurnedCaption,
                         testing::Values(BurnCase{"PlainText", "Abendlicht am See - © Jane", false},
                                         BurnCase{"OtherScripts", "Καλημέρα שלום 日本", false},
                                         BurnCase{"Emoji", "Abendlicht 🌅📷", true},
                                         BurnCase{"Flag", "Berlin 🇩🇪", true}),
                         [](const testing::TestParamInfo<BurnCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

// --- Right-to-left text --------------------------------------------------------

struct DirectionCase {
    const char* name;
    std::string text;
    TextDirection direction;
};

class ParagraphDirection : public testing::TestWithParam<DirectionCase> {};

TEST_P(ParagraphDirection, IsThatOfTheFirstLetter) {
    EXPECT_EQ(paragraph_direction(GetParam().text), GetParam().direction);
}

// Digits, blanks and punctuation have no strong direction and are passed over, so "2024 - שלום" is
// decided by its first Hebrew letter. Text without a letter, and empty text, fall back to left to
// right.
INSTANTIATE_TEST_SUITE_P(Table, ParagraphDirection,
                         testing::Values(DirectionCase{"Latin", "Abend שלום", kLtr},
                                         DirectionCase{"Hebrew", "שלום Abend", kRtl},
                                         DirectionCase{"Arabic", "مرحبا Abend", kRtl},
                                         DirectionCase{"DigitsDoNotDecide", "2024 - שלום", kRtl},
                                         DirectionCase{"NoLetterIsLeftToRight", "2024 - 1/250s",
                                                       kLtr},
                                         DirectionCase{"Empty", "", kLtr}),
                         [](const testing::TestParamInfo<DirectionCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

struct OrderCase {
    const char* name;
    std::string line;
    TextDirection direction;
    std::string visual;  // the characters as they stand, left to right
};

class VisualOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(VisualOrder, FollowsTheBidirectionalAlgorithm) {
    const OrderCase& c = GetParam();
    // Both fonts are needed because the table mixes Hebrew and Arabic rows and the check is not
    // made row by row.
    if (!installed(U"ש") || !installed(U"م")) GTEST_SKIP() << "no Hebrew or Arabic font installed";
    const FontStack fonts = serif(20);
    const ShapedLine shaped = fonts.shape(c.line, c.direction);
    EXPECT_EQ(visual_text(shaped, c.line), c.visual);
    // The glyphs must be listed from left to right in either direction. Equal positions are
    // allowed, as a glyph without an advance shares its place with the next one.
    for (std::size_t i = 1; i < shaped.glyphs.size(); ++i) {
        EXPECT_LE(shaped.glyphs[i - 1].glyph.x, shaped.glyphs[i].glyph.x) << i;
    }
}

// A number keeps its digits in order but takes its place in the text around it. In "Foto שלום
// 2024" it follows Hebrew, so it stands to the left of the Hebrew word even though the line runs
// left to right. "50mm" follows Latin letters, so that whole line stays one left-to-right run in a
// Hebrew paragraph.
INSTANTIATE_TEST_SUITE_P(
    Table, VisualOrder,
    testing::Values(OrderCase{"HebrewWord", "שלום", kRtl, "םולש"},
                    OrderCase{"NumberInHebrewStaysLeftToRight", "שלום 123", kRtl, "123 םולש"},
                    OrderCase{"HebrewAndNumberInALatinLine", "Foto שלום 2024", kLtr,
                              "Foto 2024 םולש"},
                    OrderCase{"LatinWordsInAHebrewLine", "שלום abc def", kRtl, "abc def םולש"},
                    OrderCase{"LatinLineInAHebrewParagraph", "EOS R6, 50mm", kRtl, "EOS R6, 50mm"},
                    OrderCase{"ArabicWithDigits", "مرحبا 2024", kRtl, "2024 ابحرم"},
                    OrderCase{"TwoHebrewWords", "שלום עולם", kRtl, "םלוע םולש"}),
    [](const testing::TestParamInfo<OrderCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(RightToLeft, HebrewWordIsDrawnAsItsReversalForcedLeftToRight) {
    if (!installed(U"ש")) GTEST_SKIP() << "no Hebrew font installed";
    // The reversed letters between a left-to-right override and its end.
    const FontStack fonts = serif(30);
    // The reversed text under the override must give the same pixels, which shows that the word's
    // letters really are set from right to left.
    const CaptionBand word = draw(fonts, "שלום");
    EXPECT_GT(word.height, 0);
    EXPECT_TRUE(same_pixels(word, draw(fonts,
                                       "\u202D"
                                       "םולש"
                                       "\u202C")));
    // Without the override the reversed letters are Hebrew text like any other and are turned
    // round again, so the picture differs.
    EXPECT_FALSE(same_pixels(word, draw(fonts, "םולש")));
}

TEST(RightToLeft, ArabicLettersJoin) {
    if (!installed(U"سلام")) GTEST_SKIP() << "no Arabic font installed";
    const FontStack fonts = serif(30);
    const ShapedLine word = fonts.shape("سلام", kRtl);
    // The letter by itself takes its isolated form, the one to compare the joined form with.
    const ShapedLine alone = fonts.shape("س", kRtl);
    ASSERT_EQ(alone.glyphs.size(), 1u);
    ASSERT_FALSE(word.glyphs.empty());
    // The first letter stands rightmost, in its initial (joined) form.
    const PlacedGlyph& first = word.glyphs.back();
    EXPECT_EQ(first.glyph.cluster, 0u);
    EXPECT_NE(first.glyph.index, alone.glyphs[0].glyph.index);
}

// --- Widths for wrapping and centring ----------------------------------------

struct WrapCase {
    const char* name;
    // Exactly one blank between the two words: the test cuts the text at the first one it finds.
    std::string first_two;  // the first two words
    std::string third;
    std::u32string characters;
    bool emoji;
};

class WrappingWithFallback : public testing::TestWithParam<WrapCase> {};

TEST_P(WrappingWithFallback, BreaksWhereTheDrawnWidthPassesTheLimit) {
    const WrapCase& c = GetParam();
    if (!installed(c.characters, c.emoji)) GTEST_SKIP() << "no font installed for them";
    const FontStack fonts = serif(20);
    const double width = fonts.advance(c.first_two);
    // Boxes would measure otherwise, so the fallback width decides.
    ASSERT_NE(width, serif(20, Fallback::off).advance(c.first_two));

    const std::string text = c.first_two + " " + c.third;
    const auto space = c.first_two.find(' ');
    const std::string first = c.first_two.substr(0, space);
    const std::string second = c.first_two.substr(space + 1);
    // The smallest whole limit the two words fit into. One pixel less is below their width, so the
    // pair fits and GreedyBreak and centring are tested right at the edge.
    const int fits = static_cast<int>(std::ceil(width));
    const auto lines_at = [&](int limit) {
        std::vector<std::string> lines;
        // The layout takes 40 pixels off the picture width for the side margins, so they are added
        // here to make the text limit exactly `limit`.
        for (const CaptionLine& line : lay_out_caption(fonts, text, limit + 40, 300).lines) {
            lines.push_back(line.text);
        }
        return lines;
    };
    EXPECT_EQ(lines_at(fits), (std::vector<std::string>{c.first_two, c.third}));
    // One pixel narrower, the first two words part. The third still gets its own line, because the
    // second and third together are too wide for the limit as well.
    EXPECT_EQ(lines_at(fits - 1), (std::vector<std::string>{first, second, c.third}));

    // The width is the drawn one: the ink spans it, give or take the
    // glyphs' side bearings.
    const CaptionLayout layout = lay_out_caption(fonts, c.first_two, 2000, 300);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].advance, width);
    const CaptionBand band = rasterise_caption(fonts, layout, 2000, 300);
    const InkBox ink = all_ink(band);
    ASSERT_TRUE(ink.any);
    EXPECT_GE(ink.left, layout.lines[0].x - 1);
    EXPECT_LE(ink.right, layout.lines[0].x + width + 1);
    // The ink may fall short of the width by up to 6 pixels for the side bearings. A missing or
    // much narrower glyph would leave a bigger gap.
    EXPECT_GE(ink.right - ink.left + 1, width - 6);
    // Centred by that width.
    EXPECT_EQ(layout.lines[0].x, static_cast<int>(std::floor((2000 - width) / 2)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrappingWithFallback,
    testing::Values(WrapCase{"Japanese", "日本語 東京都", "大阪府", U"日本語東京都大阪府", false},
                    WrapCase{"Hebrew", "שלום עולם", "ירושלים", U"שלומעירושלים", false},
                    WrapCase{"Emoji", "😀😀 📷📷", "🌅🌅", U"😀📷🌅", true}),
    [](const testing::TestParamInfo<WrapCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(FallbackFonts, ConcurrentCallsGiveTheSameBand) {
    // Mixes scripts and emoji so that the calls need several fallback fonts at the same time.
    const std::string caption =
        "Straße 📷😀 👍🏽 🇩🇪 שלום 2024 مرحبا 東京の夜景 "
        "- EOS R6 II - © Jane";
    // Drawn before the threads start, as the result to compare theirs with.
    const CaptionBand alone = render_caption_band(caption, 1600, 600);
    std::vector<std::future<CaptionBand>> runs;
    for (int i = 0; i < 4; ++i) {
        // The async policy demands a thread for each call. Under the default policy the calls
        // could be put off until get() and run one after another. The captured caption outlives
        // the futures, whose destructors wait for their threads.
        runs.push_back(std::async(std::launch::async,
                                  [&caption] { return render_caption_band(caption, 1600, 600); }));
    }
    for (auto& run : runs) EXPECT_TRUE(same_pixels(run.get(), alone));
}

// --- Hinted metrics, against FreeType itself -----------------------------------

// DejaVu Serif loaded straight with FreeType, hinted as FreeType does by
// default.
class FreeTypeSerif {
  public:
    explicit FreeTypeSerif(int pixel_size) {
        // The calls build on one another, and the first that fails stops the chain. Face 0 is the
        // first in the file, and a pixel width of 0 means the same as the height.
        if (FT_Init_FreeType(&library_) != 0 ||
            FT_New_Face(library_, kDejaVuSerif, 0, &face_) != 0 ||
            FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
            throw std::runtime_error("FreeType does not load DejaVu Serif");
        }
    }
    ~FreeTypeSerif() {
        // The face belongs to the library and is released first; closing the library destroys its
        // faces, and the handle would then no longer be valid.
        if (face_ != nullptr) FT_Done_Face(face_);
        if (library_ != nullptr) FT_Done_FreeType(library_);
    }
    // A copy would hold the same two handles, and both destructors would release them.
    FreeTypeSerif(const FreeTypeSerif&) = delete;
    FreeTypeSerif& operator=(const FreeTypeSerif&) = delete;

    // FreeType gives these metrics in 1/64 pixel: an ascender of 79 pixels is stored as 5056.
    int ascender() const { return static_cast<int>(face_->size->metrics.ascender / 64); }

    // The glyph of `c`, rendered, with its hinted advance.
    FT_GlyphSlot render(char32_t c) const {
        if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT | FT_LOAD_RENDER) != 0) {
            throw std::runtime_error("FreeType does not render a glyph");
        }
        // The face has a single glyph slot, and the next call overwrites it. Callers must take
        // what they need from the result before they render another character.
        return face_->glyph;
    }
    int ink_below_baseline(char32_t c) const {
        const FT_GlyphSlot slot = render(c);
        // bitmap_top counts the rows from the baseline up to the top of the bitmap, so the rest of
        // its rows lie below the baseline.
        return static_cast<int>(slot->bitmap.rows) - slot->bitmap_top;
    }
    // The line pitch of the caption: ascender, the ink of "Ag" below the
    // baseline, a gap of 3.
    int line_pitch() const {
        // At 85 pixels this gives 79 + 19 + 3 = 101.
        return ascender() + std::max(ink_below_baseline('A'), ink_below_baseline('g')) + 3;
    }
    // The font's kerning between `previous` and `c`, in 1/64 pixel.
    std::int64_t kerning(char32_t previous, char32_t c) const {
        std::int64_t kerning = 0;
        // A previous character of 0 marks the start of a line, where there is nothing to kern
        // against.
        if (previous != 0) {
            FT_Vector delta{};
            // The unfitted mode leaves the kerning unrounded, so fractions of a pixel add up along
            // the line and are not lost pair by pair.
            FT_Get_Kerning(face_, FT_Get_Char_Index(face_, previous), FT_Get_Char_Index(face_, c),
                           FT_KERNING_UNFITTED, &delta);
            kerning = delta.x;
        }
        return kerning;
    }
    // Renders the character to get its advance, so it also overwrites the glyph slot.
    std::int64_t advance(char32_t c) const { return render(c)->advance.x; }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = base::decode_utf8(text, pos);
        // Invalid text has no length to move on by, so the loop could not continue; the exception
        // makes the test fail.
        if (!c) throw std::runtime_error("test text is not UTF-8");
        out.push_back(c->value);
        pos += c->length;
    }
    return out;
}

class LinePitch : public testing::TestWithParam<int> {};

TEST_P(LinePitch, AndBaselinesFollowFreeTypesHintedAgBox) {
    const int size = GetParam();
    const FreeTypeSerif reference(size);
    const int pitch = reference.line_pitch();
    const int descent =
        std::max(reference.ink_below_baseline('A'), reference.ink_below_baseline('g'));

    // "Ag" fits on a line, "Ag Ag" does not: three lines.
    const FontStack fonts = serif(size);
    // The limit for the text is one pixel under the rounded-up width of "Ag Ag". If that width is
    // 60, the limit is 59, and the second word has to go to the next line.
    const int width = 40 + static_cast<int>(std::ceil(fonts.advance("Ag Ag"))) - 1;
    constexpr int kHeight = 2000;
    const CaptionLayout layout = lay_out_caption(fonts, "Ag Ag Ag", width, kHeight);
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_EQ(layout.ascender, reference.ascender());
    EXPECT_EQ(layout.line_height, pitch);
    const CaptionBand band = rasterise_caption(fonts, layout, width, kHeight);
    for (int i = 0; i < 3; ++i) {
        const CaptionLine& line = layout.lines[static_cast<std::size_t>(i)];
        // Counted up from the lower edge: the margin of 25, then one pitch for each line from this
        // one down, then the ascender from the line's top to its baseline.
        const int baseline = kHeight - 25 - (3 - i) * pitch + reference.ascender();
        EXPECT_EQ(line.y + layout.ascender, baseline) << "line " << i;
        // The drawn "g" ends where FreeType's does below that baseline.
        const InkBox ink = ink_box(band, band.text, 1, 0, line.y, line.y + pitch);
        ASSERT_TRUE(ink.any) << "line " << i;
        // The row numbered `baseline` is the first one below the baseline. With a descent of 3 the
        // ink fills baseline, baseline + 1 and baseline + 2, hence the -1.
        EXPECT_EQ(ink.bottom, baseline + descent - 1) << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LinePitch, testing::Values(14, 27, 57, 117));

TEST(HintedRendering, ThreeLinesAt14PixelsMatchFreeTypeWithinAPixel) {
    // render_caption_band chooses its font itself, while the reference is tied to DejaVu Serif;
    // with another font in first place the two cannot agree.
    if (find_installed_font("georgia.ttf") || find_installed_font("Georgia.ttf")) {
        GTEST_SKIP() << "Georgia is installed and comes first";
    }
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    const std::string caption =
        "AVATAR Tower at dusk, Yacht harbour - Wolkenkratzer am Abend über dem Rhein, "
        "Köln - EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400 - "
        "© Jane Doe 2024, all rights reserved, www.example.org/fotografie/koeln-abend";

    // FreeType alone: the same greedy wrapping by the hinted widths, each
    // line centred, stacked at the reference pitch.
    const FreeTypeSerif reference(caption_font_size(kWidth));
    // Adds up kerning and advances in 1/64 pixel and divides once at the end, so no rounding
    // creeps in between the characters.
    const auto line_width = [&](std::u32string_view line) {
        std::int64_t pen = 0;
        char32_t previous = 0;
        for (const char32_t c : line) {
            pen += reference.kerning(previous, c) + reference.advance(c);
            previous = c;
        }
        return static_cast<double>(pen) / 64.0;
    };
    std::vector<std::u32string> lines;
    std::u32string current;
    // The lambda is called on the spot and splits the caption at its blanks. The loop keeps the
    // returned list alive while it runs.
    for (const std::u32string& word : [&] {
             std::vector<std::u32string> words;
             std::u32string all = code_points(caption);
             std::size_t start = 0;
             for (std::size_t blank; (blank = all.find(U' ', start)) != std::u32string::npos;
                  start = blank + 1) {
                 words.push_back(all.substr(start, blank - start));
             }
             // The last word has no blank after it, so the loop above does not reach it.
             words.push_back(all.substr(start));
             return words;
         }()) {
        std::u32string joined = current;
        if (!joined.empty()) joined += U' ';
        joined += word;
        // The limit is 600 here. A line of exactly that width still fits, as in the wrapping under
        // test.
        if (line_width(joined) > kWidth - 40) {
            lines.push_back(current);
            current = word;
        } else {
            current = joined;
        }
    }
    // The loop stores a line when the next word no longer fits, so the last line is still waiting
    // here.
    lines.push_back(current);
    ASSERT_EQ(lines.size(), 3u);

    InkBox expected;
    const int pitch = reference.line_pitch();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int top = kHeight - 25 - static_cast<int>(lines.size() - i) * pitch;
        const int baseline = top + reference.ascender();
        // The start is rounded down to a whole pixel and then turned into 1/64 pixel, the unit of
        // the kerning and advances added to it.
        std::int64_t pen =
            static_cast<std::int64_t>(std::floor((kWidth - line_width(lines[i])) / 2)) * 64;
        char32_t previous = 0;
        for (const char32_t c : lines[i]) {
            pen += reference.kerning(previous, c);
            const FT_GlyphSlot slot = reference.render(c);
            // The pen is cut to whole pixels for drawing but keeps its fraction for the characters
            // that follow.
            const int left = static_cast<int>(pen / 64) + slot->bitmap_left;
            const int glyph_top = baseline - slot->bitmap_top;
            // A blank has an empty bitmap; adding its corners would stretch the box without any
            // ink.
            if (slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
                expected.add(left, glyph_top);
                expected.add(left + static_cast<int>(slot->bitmap.width) - 1,
                             glyph_top + static_cast<int>(slot->bitmap.rows) - 1);
            }
            // The slot still holds this character, as nothing else has been rendered since.
            pen += slot->advance.x;
            previous = c;
        }
    }

    const CaptionBand band = render_caption_band(caption, kWidth, kHeight);
    const InkBox drawn = ink_box(band, band.text);
    // Without ink on either side the edges would mean nothing and could agree by chance.
    ASSERT_TRUE(drawn.any && expected.any);
    EXPECT_NEAR(drawn.left, expected.left, 1);
    EXPECT_NEAR(drawn.right, expected.right, 1);
    EXPECT_NEAR(drawn.top, expected.top, 1);
    EXPECT_NEAR(drawn.bottom, expected.bottom, 1);
}

// --- Blending colour into the picture rows -------------------------------------

struct ColourBlendCase {
    const char* name;
    std::uint8_t value;
    std::uint8_t shadow;
    std::uint8_t text;
    std::array<std::uint8_t, 4> rgba;  // premultiplied
    std::array<std::uint8_t, 3> expected;
};

class BlendColourPixel : public testing::TestWithParam<ColourBlendCase> {};

TEST_P(BlendColourPixel, GivesTheExpectedValue) {
    const ColourBlendCase& c = GetParam();
    // A band of a single pixel at the top row: top, width and height, then the shadow, the text
    // and the four colour bytes.
    const CaptionBand band{0, 1, 1, {c.shadow}, {c.text}, {c.rgba.begin(), c.rgba.end()}};
    std::uint8_t rgb[3] = {c.value, c.value, c.value};
    composite_caption_row(band, 0, rgb);
    EXPECT_EQ(rgb[0], c.expected[0]);
    EXPECT_EQ(rgb[1], c.expected[1]);
    EXPECT_EQ(rgb[2], c.expected[2]);
}

// The rows fix the order of blending: shadow, then white text, then colour. The colour bytes are
// already multiplied by alpha, so they are added as they are, and only the pixel beneath is scaled
// by 255 - alpha.
INSTANTIATE_TEST_SUITE_P(
    Table, BlendColourPixel,
    testing::Values(
        ColourBlendCase{"TransparentKeepsThePixel", 100, 0, 0, {0, 0, 0, 0}, {100, 100, 100}},
        ColourBlendCase{"OpaqueReplacesThePixel", 100, 0, 0, {200, 30, 40, 255}, {200, 30, 40}},
        // 100 * 127 / 255 = 49.8 -> 50, plus the premultiplied colour.
        ColourBlendCase{"HalfAlphaBlends", 100, 0, 0, {100, 0, 0, 128}, {150, 50, 50}},
        ColourBlendCase{"LiesOverShadowAndText", 200, 255, 255, {10, 20, 30, 255}, {10, 20, 30}},
        // The shadow makes it black first: 0 * 127 / 255 + 64.
        ColourBlendCase{"HalfAlphaOverFullShadow", 200, 255, 0, {64, 0, 0, 128}, {64, 0, 0}}),
    [](const testing::TestParamInfo<ColourBlendCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(CompositeColourRow, ChangesOnlyThePixelsWithAlpha) {
    // Width 11: five pairs of pixels and one more.
    constexpr int kWidth = 11;
    // The first pixel, the second of the same pair, the second of the last pair and the odd one
    // left over, so code that handles pixels in pairs is tested at both ends.
    for (const int covered : {0, 1, 9, 10}) {
        CaptionBand band{0,
                         kWidth,
                         1,
                         std::vector<std::uint8_t>(kWidth),
                         std::vector<std::uint8_t>(kWidth),
                         std::vector<std::uint8_t>(4 * kWidth)};
        const auto at = static_cast<std::size_t>(4 * covered);
        // Opaque red: a covered pixel turns into exactly 255, 0, 0 with nothing of the 40 left,
        // while its neighbours must keep their 40.
        band.colour[at] = 255;
        band.colour[at + 3] = 255;
        std::vector<std::uint8_t> rgb(3 * kWidth, 40);
        composite_caption_row(band, 0, rgb.data());
        for (int x = 0; x < kWidth; ++x) {
            const bool hit = x == covered;
            const auto p = static_cast<std::size_t>(3 * x);
            EXPECT_EQ(rgb[p], hit ? 255 : 40) << "covered " << covered << " column " << x;
            EXPECT_EQ(rgb[p + 1], hit ? 0 : 40) << "covered " << covered << " column " << x;
            EXPECT_EQ(rgb[p + 2], hit ? 0 : 40) << "covered " << covered << " column " << x;
        }
    }
}

}  // namespace
}  // namespace typeset
