// The caption band: where the ink lies, how it is clipped to the picture, and
// how it is blended into the rows of the picture.

#include "caption_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "font_lookup.h"

namespace typeset {
namespace {

// The pixel figures expected below were measured on this face, so the tests that use serif() load
// it by path instead of searching for a font.
const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Throws when the face is missing, so a test stops with a clear message instead of dereferencing
// an empty result.
FontStack serif(int pixel_size) {
    auto font = CaptionFont::load_file(kDejaVuSerif, pixel_size);
    if (!font) throw std::runtime_error("DejaVu Serif does not load");
    return FontStack(std::move(*font));
}

// Coverage at a picture position; zero outside the band.
int coverage(const CaptionBand& band, const std::vector<std::uint8_t>& mask, int row, int column) {
    // Rows are picture rows, columns start at the picture's left edge. Reading zero outside the
    // band lets the tests compare shifted positions, such as row - 2, without bounds checks of
    // their own.
    if (row < band.top || row >= band.top + band.height || column < 0 || column >= band.width) {
        return 0;
    }
    return mask[static_cast<std::size_t>(row - band.top) * static_cast<std::size_t>(band.width) +
                static_cast<std::size_t>(column)];
}

// Both ends are inclusive, and the positions mean something only when `any` is true.
struct InkExtent {
    bool any = false;
    int first_row = 0, last_row = 0, first_column = 0, last_column = 0;
};

InkExtent ink_extent(const CaptionBand& band, const std::vector<std::uint8_t>& mask) {
    InkExtent extent;
    for (int row = band.top; row < band.top + band.height; ++row) {
        for (int column = 0; column < band.width; ++column) {
            if (coverage(band, mask, row, column) == 0) continue;
            if (!extent.any) {
                extent = {true, row, row, column, column};
                continue;
            }
            // Rows are visited from top to bottom, so the latest inked row is the last one;
            // columns need a minimum and maximum. Ink at row 5, column 9 and then row 6, column 3
            // gives rows 5 to 6 and columns 3 to 9.
            extent.last_row = row;
            extent.first_column = std::min(extent.first_column, column);
            extent.last_column = std::max(extent.last_column, column);
        }
    }
    return extent;
}

// A band spans the full width of the picture and is clipped only in its rows, with one mask byte
// per pixel. A band of height 0 passes when both masks are empty.
void expect_band_inside_picture(const CaptionBand& band, int width, int height) {
    EXPECT_EQ(band.width, width);
    EXPECT_GE(band.top, 0);
    EXPECT_LE(band.top + band.height, height);
    const auto size = static_cast<std::size_t>(band.width) * static_cast<std::size_t>(band.height);
    EXPECT_EQ(band.shadow.size(), size);
    EXPECT_EQ(band.text.size(), size);
}

// The picture is far larger than the short captions drawn on it, so clipping at the edges does not
// disturb the exact pixel comparisons.
class BandOnBlankPicture : public testing::Test {
  protected:
    static constexpr int kWidth = 6000;
    static constexpr int kHeight = 4000;
    const FontStack font_ = serif(85);
};

TEST_F(BandOnBlankPicture, InkLiesWhereTheLayoutPutsIt) {
    const CaptionLayout layout = lay_out_caption(font_, "Ag", kWidth, kHeight);
    const CaptionBand band = rasterise_caption(font_, layout, kWidth, kHeight);
    expect_band_inside_picture(band, kWidth, kHeight);
    const int y = layout.lines[0].y;
    const int x = layout.lines[0].x;
    const InkExtent text = ink_extent(band, band.text);
    const InkExtent shadow = ink_extent(band, band.shadow);
    ASSERT_TRUE(text.any);
    ASSERT_TRUE(shadow.any);
    // The lower edge of "Ag" lies 98 rows below the ascender line.
    EXPECT_EQ(text.last_row, y + 97);
    // Nothing above the ascender line, and the band starts at the first ink.
    EXPECT_GT(text.first_row, y);
    // The shadow starts two rows lower than the text, so the text alone decides where the band
    // starts and the shadow where it ends: last text row y + 97, last shadow row y + 99, band end
    // y + 100.
    EXPECT_EQ(band.top, text.first_row);
    EXPECT_EQ(band.top + band.height, shadow.last_row + 1);
    // DejaVu Serif's "A" reaches a pixel left of the origin; the hinted
    // "g" starts 61 + 4 pixels right of it and is 48 pixels wide.
    EXPECT_EQ(text.first_column, x - 1);
    // The last column is inclusive: 61 + 4 + 48 - 1 = 112.
    EXPECT_EQ(text.last_column, x + 112);
}

TEST_F(BandOnBlankPicture, CapitalStandsOnTheBaseline) {
    const CaptionLayout layout = lay_out_caption(font_, "A", kWidth, kHeight);
    const CaptionBand band = rasterise_caption(font_, layout, kWidth, kHeight);
    const InkExtent text = ink_extent(band, band.text);
    ASSERT_TRUE(text.any);
    // The baseline lies `ascender` rows below the top of the line, and "A" has nothing under it,
    // so its last inked row is the one just above.
    EXPECT_EQ(text.last_row, layout.lines[0].y + layout.ascender - 1);
}

TEST_F(BandOnBlankPicture, ShadowIsTheTextMovedTwoRightTwoDown) {
    const CaptionLayout layout =
        lay_out_caption(font_, "Abendlicht - EOS R6 II, 50mm F/4, 1/250s", kWidth, kHeight);
    const CaptionBand band = rasterise_caption(font_, layout, kWidth, kHeight);
    ASSERT_GT(band.height, 0);
    int inked = 0;
    for (int row = band.top; row < band.top + band.height; ++row) {
        for (int column = 0; column < band.width; ++column) {
            const int shadow = coverage(band, band.shadow, row, column);
            // For the first two rows and columns the text position can fall outside the band and
            // reads as zero, so the shadow must be blank there too.
            ASSERT_EQ(shadow, coverage(band, band.text, row - 2, column - 2))
                << "row " << row << " column " << column;
            inked += shadow > 0 ? 1 : 0;
        }
    }
    // Two blank masks would also pass the comparison above, so a fair amount of ink is required.
    EXPECT_GT(inked, 1000);
}

TEST_F(BandOnBlankPicture, WholePixelMoveOfTheLineMovesTheMasksExactly) {
    const CaptionLayout layout = lay_out_caption(font_, "Wolke 7", kWidth, kHeight);
    CaptionLayout moved = layout;
    moved.lines[0].x += 11;
    moved.lines[0].y -= 7;
    const CaptionBand band = rasterise_caption(font_, layout, kWidth, kHeight);
    const CaptionBand moved_band = rasterise_caption(font_, moved, kWidth, kHeight);
    // Position and height are settled first, because the loop below walks the rows of the unmoved
    // band and looks 7 rows higher in the moved one.
    ASSERT_EQ(moved_band.top, band.top - 7);
    ASSERT_EQ(moved_band.height, band.height);
    for (int row = band.top; row < band.top + band.height; ++row) {
        // Stops 11 columns early, since column + 11 would otherwise leave the band and read as
        // zero.
        for (int column = 0; column < band.width - 11; ++column) {
            ASSERT_EQ(coverage(moved_band, moved_band.text, row - 7, column + 11),
                      coverage(band, band.text, row, column));
            ASSERT_EQ(coverage(moved_band, moved_band.shadow, row - 7, column + 11),
                      coverage(band, band.shadow, row, column));
        }
    }
}

TEST(CaptionBand, PictureNarrowerThanTheMarginsGivesOneWordPerLineClipped) {
    // 30 pixels wide: the width limit is negative.
    const FontStack font = serif(14);
    const CaptionLayout layout = lay_out_caption(font, "ab Wolkenkratzer cd", 30, 200);
    // Three words give four lines: "ab" is already too wide for the first line, which is closed
    // while still empty, and every later word starts a line of its own.
    ASSERT_EQ(layout.lines.size(), 4u);
    EXPECT_EQ(layout.lines[0].text, "");
    EXPECT_EQ(layout.lines[1].text, "ab");
    EXPECT_EQ(layout.lines[2].text, "Wolkenkratzer");
    EXPECT_EQ(layout.lines[3].text, "cd");
    EXPECT_LT(layout.lines[2].x, 0);

    const CaptionBand band = rasterise_caption(font, layout, 30, 200);
    expect_band_inside_picture(band, 30, 200);
    const InkExtent text = ink_extent(band, band.text);
    ASSERT_TRUE(text.any);
    // The long word runs past both edges.
    EXPECT_EQ(text.first_column, 0);
    // Column 29 is the last of 30, so the ink is cut by the picture's edge and not by the end of
    // the word.
    EXPECT_EQ(text.last_column, 29);
}

TEST(CaptionBand, WordWiderThanThePictureIsCutOnlyAtTheEdges) {
    // The same line drawn into a picture 1000 pixels wider on each side
    // shows what the narrow picture must hold.
    const FontStack font = serif(14);
    const CaptionLayout narrow =
        lay_out_caption(font, "Donaudampfschifffahrtsgesellschaft", 100, 200);
    ASSERT_EQ(narrow.lines.size(), 2u);
    // Makes sure that a good part of the word really lies left of the picture; otherwise the
    // comparison would not test the cut.
    ASSERT_LT(narrow.lines[1].x, -20);
    CaptionLayout wide = narrow;
    for (CaptionLine& line : wide.lines) line.x += 1000;
    const CaptionBand cut = rasterise_caption(font, narrow, 100, 200);
    // 2100 is the narrow width of 100 plus 1000 on each side, so narrow column 0 corresponds to
    // wide column 1000.
    const CaptionBand whole = rasterise_caption(font, wide, 2100, 200);
    ASSERT_EQ(cut.top, whole.top);
    ASSERT_EQ(cut.height, whole.height);
    for (int row = cut.top; row < cut.top + cut.height; ++row) {
        for (int column = 0; column < 100; ++column) {
            ASSERT_EQ(coverage(cut, cut.text, row, column),
                      coverage(whole, whole.text, row, column + 1000));
            ASSERT_EQ(coverage(cut, cut.shadow, row, column),
                      coverage(whole, whole.shadow, row, column + 1000));
        }
    }
}

TEST(CaptionBand, LinesAboveTheTopEdgeAreClipped) {
    const FontStack font = serif(14);
    const CaptionLayout layout = lay_out_caption(font, "ab cd ef gh ij kl", 30, 60);
    // The first line starts more than a line height above row 0, so all of its box is outside the
    // picture.
    ASSERT_LT(layout.lines.front().y, -layout.line_height);
    const CaptionBand band = rasterise_caption(font, layout, 30, 60);
    expect_band_inside_picture(band, 30, 60);
    // The band must start at the edge and not at the negative row of the first line, while the
    // lower lines still leave ink in it.
    EXPECT_EQ(band.top, 0);
    EXPECT_TRUE(ink_extent(band, band.text).any);
}

// The sizes leave no room for the margins in one or both directions. An exception would fail the
// test, as would masks that don't match the clipped band.
TEST(CaptionBand, TinyPicturesDoNotFail) {
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{1, 1}, {1, 500}, {500, 1}, {3, 3}}) {
        const CaptionBand band = render_caption_band("Abendlicht am See", width, height);
        expect_band_inside_picture(band, width, height);
    }
}

TEST(CaptionBand, TextWithoutWordsGivesAnEmptyBand) {
    for (const char* text : {"", " ", "   ", "\n", "\r\n\t"}) {
        // Width 20 is even narrower than the 30 pixels at which the width limit is already
        // negative, so blank text is also tried where nothing fits.
        for (const int width : {6000, 500, 20}) {
            const CaptionBand band = render_caption_band(text, width, 400);
            EXPECT_EQ(band.height, 0) << '"' << text << "\" width " << width;
            EXPECT_TRUE(band.text.empty());
            EXPECT_TRUE(band.shadow.empty());
        }
    }
}

TEST(CaptionBand, ProductionLayoutHoldsTheMeasuredFigures) {
    // The figures below belong to DejaVu Serif and would not hold for another face. Both spellings
    // are looked up because file names can be case-sensitive.
    if (find_installed_font("georgia.ttf") || find_installed_font("Georgia.ttf")) {
        GTEST_SKIP() << "Georgia is installed and comes first";
    }
    const CaptionBand band = render_caption_band("Ag", 6000, 4000);
    const InkExtent text = ink_extent(band, band.text);
    ASSERT_TRUE(text.any);
    // Line top at 4000 - 25 - 101; the ink of "Ag" ends 98 rows below it.
    EXPECT_EQ(text.last_row, 4000 - 25 - 101 + 97);
    // The line top is 4000 - 25 - 101 = 3874, so the last text row is 3971 and the band ends,
    // exclusively, at 3974: 98 rows of text and 2 more of shadow.
    EXPECT_EQ(band.top + band.height, 4000 - 25 - 101 + 98 + 2);
}

TEST(CaptionBand, ConcurrentCallsGiveTheSameBand) {
    const std::string caption = "Abendlicht - EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4 - © Jane";
    // Rendered before any thread starts, as the reference for the concurrent results.
    const CaptionBand alone = render_caption_band(caption, 3000, 2000);
    std::vector<std::future<CaptionBand>> runs;
    for (int i = 0; i < 4; ++i) {
        // std::launch::async forces separate threads; the default policy may put the work off
        // until get() and run the calls one after another. Capturing the caption by reference is
        // fine because it is declared before the futures and so outlives them.
        runs.push_back(std::async(std::launch::async,
                                  [&caption] { return render_caption_band(caption, 3000, 2000); }));
    }
    for (auto& run : runs) {
        // get() also rethrows an exception from the rendering thread, which fails the test.
        const CaptionBand band = run.get();
        EXPECT_EQ(band.top, alone.top);
        EXPECT_EQ(band.height, alone.height);
        EXPECT_EQ(band.text, alone.text);
        EXPECT_EQ(band.shadow, alone.shadow);
    }
}

// --- Blending into the picture rows ------------------------------------------

CaptionBand one_pixel_band(std::uint8_t shadow, std::uint8_t text) {
    // The values are top row, width, height, then the shadow and text masks: a single pixel at row
    // 0.
    return CaptionBand{0, 1, 1, {shadow}, {text}, {}};
}

// `value` fills all three channels before blending, and `expected` is what each must hold
// afterwards. `name` becomes part of the test's name, so it has to be unique and made of letters
// and digits.
struct BlendCase {
    const char* name;
    std::uint8_t value;
    std::uint8_t shadow;
    std::uint8_t text;
    std::uint8_t expected;
};

class BlendOnePixel : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendOnePixel, GivesTheExpectedValue) {
    const BlendCase& c = GetParam();
    std::uint8_t rgb[3] = {c.value, c.value, c.value};
    composite_caption_row(one_pixel_band(c.shadow, c.text), 0, rgb);
    EXPECT_EQ(rgb[0], c.expected);
    EXPECT_EQ(rgb[1], c.expected);
    EXPECT_EQ(rgb[2], c.expected);
}

// The shadow darkens the pixel first and the text then lightens the result towards 255. The last
// case depends on that order: text first would give 178 and then 89, not 153. The half shadow
// catches truncation, which would give 99 instead of 100.
INSTANTIATE_TEST_SUITE_P(
    Table, BlendOnePixel,
    testing::Values(BlendCase{"NoCoverageKeepsThePixel", 100, 0, 0, 100},
                    BlendCase{"FullShadowIsBlack", 200, 255, 0, 0},
                    BlendCase{"FullTextIsWhite", 10, 0, 255, 255},
                    BlendCase{"TextCoversShadow", 200, 255, 255, 255},
                    // 200 * 127 / 255 = 99.6
                    BlendCase{"HalfShadowRoundsToNearest", 200, 128, 0, 100},
                    // 255 * 128 / 255 = 128
                    BlendCase{"HalfTextOnBlack", 0, 0, 128, 128},
                    // 100 * 127 / 255 = 49.8 -> 50; 50 + 205 * 128 / 255 = 50 + 102.9 -> 153
                    BlendCase{"HalfShadowThenHalfText", 100, 128, 128, 153}),
    [](const testing::TestParamInfo<BlendCase>& case_info) {
        return std::string(case_info.param.name);
    });

// Covers 256 * 256 * 256 = 16,777,216 combinations in 256 calls, each blending a row of 65,536
// pixels.
TEST(CompositeCaptionRow, RoundsEveryCombinationToNearest) {
    // One band row holds every shadow value for a fixed text value; the
    // picture row holds every pixel value; so each (value, shadow, text)
    // combination is blended once.
    for (int t = 0; t < 256; ++t) {
        CaptionBand band{0, 256 * 256, 1, {}, {}, {}};
        band.shadow.resize(256 * 256);
        band.text.assign(256 * 256, static_cast<std::uint8_t>(t));
        std::vector<std::uint8_t> rgb(3 * 256 * 256);
        for (int s = 0; s < 256; ++s) {
            for (int c = 0; c < 256; ++c) {
                // Shadow and pixel value together give the column, so no two pairs share one:
                // shadow 2 and value 5 land in column 517.
                const std::size_t x = static_cast<std::size_t>(s * 256 + c);
                band.shadow[x] = static_cast<std::uint8_t>(s);
                rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = static_cast<std::uint8_t>(c);
            }
        }
        composite_caption_row(band, 0, rgb.data());
        for (int s = 0; s < 256; ++s) {
            for (int c = 0; c < 256; ++c) {
                // Rounds once after the shadow and again after the text, because the intermediate
                // result is a whole byte value; rounding only at the end could differ by one. As
                // 255 is odd, neither quotient can end in exactly one half, so the handling of
                // ties does not matter.
                const double darkened = std::round(c * (255.0 - s) / 255.0);
                const double expected = darkened + std::round((255.0 - darkened) * t / 255.0);
                const std::size_t x = static_cast<std::size_t>(s * 256 + c);
                ASSERT_EQ(rgb[3 * x], expected)
                    << "value " << c << " shadow " << s << " text " << t;
            }
        }
    }
}

TEST(CompositeCaptionRow, ChangesOnlyThePixelsAndRowsWithCoverage) {
    // Width 11: one full run of eight pixels and a tail of three.
    constexpr int kWidth = 11;
    // First and last pixel of the run of eight, then first and last of the tail, so a slip at the
    // boundary between 7 and 8 shows up.
    for (const int covered : {0, 7, 8, 10}) {
        CaptionBand band{5,
                         kWidth,
                         3,
                         std::vector<std::uint8_t>(3 * kWidth),
                         std::vector<std::uint8_t>(3 * kWidth),
                         {}};
        band.text[static_cast<std::size_t>(kWidth + covered)] = 255;  // band row 1 = picture row 6
        // The band covers rows 5 to 7. Rows 3, 4, 8 and 9 lie outside it, while 5 and 7 lie inside
        // but have no coverage; only row 6 may change.
        for (int y = 3; y <= 9; ++y) {
            std::vector<std::uint8_t> rgb(3 * kWidth, 40);
            composite_caption_row(band, y, rgb.data());
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t expected = (y == 6 && x == covered) ? 255 : 40;
                for (int channel = 0; channel < 3; ++channel) {
                    EXPECT_EQ(rgb[static_cast<std::size_t>(3 * x + channel)], expected)
                        << "covered " << covered << " row " << y << " column " << x;
                }
            }
        }
    }
}

// With height 0 even row 0 is outside the band, and the masks have no bytes to read although the
// width is 4.
TEST(CompositeCaptionRow, EmptyBandTouchesNothing) {
    const CaptionBand band{0, 4, 0, {}, {}, {}};
    std::vector<std::uint8_t> rgb(12, 77);
    composite_caption_row(band, 0, rgb.data());
    EXPECT_EQ(rgb, std::vector<std::uint8_t>(12, 77));
}

}  // namespace
}  // namespace typeset
