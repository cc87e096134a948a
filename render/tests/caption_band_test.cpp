/*
 * Checks the way from caption text to pixel masks: lay_out_caption breaks the text into centred
 * lines above the bottom margin, and rasterise_caption draws those lines into a band holding a
 * text mask and a shadow mask. Tests with exact figures use one fixed font and size, so that
 * measured positions can be written down. The helpers read the masks in picture coordinates, which
 * lets bands with different tops be compared directly. The later tests also go through
 * render_caption_band, which does the whole job from text and picture size.
 */
#include "render/caption_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "render/caption_font.h"
#include "render/caption_layout.h"
#include "render/caption_rasterising.h"
#include "render/installed_fonts.h"

namespace render {
namespace {

// The measured figures below hold for this font; another face would move the ink and the line
// breaks.
const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Throws when the font is missing, so a test fails with a clear reason instead of dereferencing an
// empty result.
CaptionFont serif(int pixel_size) {
    auto font = CaptionFont::load_file(kDejaVuSerif, pixel_size);
    if (!font) throw std::runtime_error("DejaVu Serif does not load");
    return std::move(*font);
}

// Coverage at a picture position; zero outside the band.
int coverage(const CaptionBand& band, const std::vector<std::uint8_t>& mask, int row, int column) {
    if (row < band.top || row >= band.top + band.height || column < 0 || column >= band.width) {
        return 0;
    }
    // The mask holds the band's rows one after another without padding. With top 3874 and width
    // 6000, row 3875 and column 2 give index 6002.
    return mask[static_cast<std::size_t>(row - band.top) * static_cast<std::size_t>(band.width) +
                static_cast<std::size_t>(column)];
}

// The bounds are inclusive picture coordinates and mean something only when any is true.
struct InkExtent {
    bool any = false;
    int first_row = 0, last_row = 0, first_column = 0, last_column = 0;
};

// Counts a pixel as ink at any coverage above zero, so faint antialiased edges widen the extent.
InkExtent ink_extent(const CaptionBand& band, const std::vector<std::uint8_t>& mask) {
    InkExtent extent;
    for (int row = band.top; row < band.top + band.height; ++row) {
        for (int column = 0; column < band.width; ++column) {
            if (coverage(band, mask, row, column) == 0) continue;
            if (!extent.any) {
                // The first inked pixel sets all four bounds. Rows are visited downwards, so
                // first_row is then final and last_row can simply be overwritten; the columns need
                // min and max because a lower row may reach further to either side.
                extent = {true, row, row, column, column};
                continue;
            }
            extent.last_row = row;
            extent.first_column = std::min(extent.first_column, column);
            extent.last_column = std::max(extent.last_column, column);
        }
    }
    return extent;
}

// A band spans the full picture width and is limited only in height. Both masks must have exactly
// one byte per pixel, or the index in coverage would run wrong. A band of height zero passes too.
void expect_band_inside_picture(const CaptionBand& band, int width, int height) {
    EXPECT_EQ(band.width, width);
    EXPECT_GE(band.top, 0);
    EXPECT_LE(band.top + band.height, height);
    const auto size = static_cast<std::size_t>(band.width) * static_cast<std::size_t>(band.height);
    EXPECT_EQ(band.shadow.size(), size);
    EXPECT_EQ(band.text.size(), size);
}

TEST(CaptionLayout, OneLineStandsAboveTheBottomMarginCentredRoundingDown) {
    const CaptionFont font = serif(85);
    // (6001 - 115.80) / 2 = 2942.6, which rounds down to 2942.
    const CaptionLayout layout = lay_out_caption(font, "Ag", 6001, 4000);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].text, "Ag");
    EXPECT_EQ(layout.lines[0].x, 2942);
    // The line height is 101 and the bottom margin 25, so the line's top is at 3874.
    EXPECT_EQ(layout.lines[0].y, 4000 - 101 - 25);
}

// A picture 120 wide leaves 80 pixels for text, which forces several line breaks.
TEST(CaptionLayout, LinesStackUpwardsFromTheBottomMarginEachCentred) {
    const CaptionFont font = serif(14);
    const CaptionLayout layout = lay_out_caption(font, "one two three four five six", 120, 500);
    ASSERT_GE(layout.lines.size(), 3u);
    const auto count = static_cast<int>(layout.lines.size());
    for (int i = 0; i < count; ++i) {
        const CaptionLine& line = layout.lines[static_cast<std::size_t>(i)];
        // y is the top of a line, so even the last line stands a full line height above the
        // margin. With three lines the tops lie 3, 2 and 1 line heights above row 475.
        EXPECT_EQ(line.y, 500 - 25 - (count - i) * layout.line_height) << line.text;
        EXPECT_LE(line.advance, 80.0) << line.text;
        EXPECT_EQ(line.x, static_cast<int>(std::floor((120.0 - line.advance) / 2))) << line.text;
    }
}

// A first word too wide for the limit is moved to a new line although nothing stands before it,
// which leaves an empty line at the top. This pins that behaviour.
TEST(CaptionLayout, EmptyFirstLineTakesItsPlaceAndDrawsNothing) {
    const CaptionFont font = serif(14);
    const std::string wide(40, 'W');
    const CaptionLayout layout = lay_out_caption(font, wide + " ab", 300, 400);
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_EQ(layout.lines[0].text, "");
    EXPECT_EQ(layout.lines[1].text, wide);
    EXPECT_EQ(layout.lines[2].text, "ab");
    // The visible lines stand where a caption of two lines would.
    EXPECT_EQ(layout.lines[1].y, 400 - 25 - 2 * layout.line_height);

    const CaptionBand band = rasterise_caption(font, layout, 300, 400);
    const InkExtent shadow = ink_extent(band, band.shadow);
    const InkExtent text = ink_extent(band, band.text);
    ASSERT_TRUE(text.any);
    // Ink from the empty line would lie above this row. The shadow is two rows lower than the
    // text, so its bound is two rows lower as well.
    EXPECT_GT(text.first_row, layout.lines[1].y);
    EXPECT_GT(shadow.first_row, layout.lines[1].y + 2);
}

struct ControlCase {
    const char* name;
    std::string text;
};

class ControlCharacters : public testing::TestWithParam<ControlCase> {};

// Every case must come out as "Abend licht", so a carriage return with line feed counts as one
// blank and a trailing line feed vanishes.
TEST_P(ControlCharacters, ReadAsABlank) {
    const CaptionFont font = serif(20);
    const CaptionLayout layout = lay_out_caption(font, GetParam().text, 1000, 300);
    const CaptionLayout blank = lay_out_caption(font, "Abend licht", 1000, 300);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].text, "Abend licht");
    // Equal text could still hide a difference in drawing, so the advance and the mask are
    // compared with those of a plain blank.
    EXPECT_DOUBLE_EQ(layout.lines[0].advance, blank.lines[0].advance);
    const CaptionBand band = rasterise_caption(font, layout, 1000, 300);
    const CaptionBand expected = rasterise_caption(font, blank, 1000, 300);
    EXPECT_EQ(band.top, expected.top);
    EXPECT_EQ(band.text, expected.text);
}

// A hex escape takes in all hex digits that follow it. These work because "l" is not one; before a
// word starting with a to f the literal would have to be split.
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

// GoogleTest builds a new fixture for each test, so the font is loaded afresh and no state passes
// between tests.
class BandOnBlankPicture : public testing::Test {
  protected:
    static constexpr int kWidth = 6000;
    static constexpr int kHeight = 4000;
    const CaptionFont font_ = serif(85);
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
    // The text starts two rows above its shadow and so sets the top of the band, while the shadow
    // sets the bottom. Here the text ends on row 3971 and the shadow on row 3973, so the band ends
    // before row 3974.
    EXPECT_EQ(band.top, text.first_row);
    EXPECT_EQ(band.top + band.height, shadow.last_row + 1);
    // DejaVu Serif's "A" reaches half a pixel left of the origin; the ink
    // of "g" ends 113.3 pixels right of it.
    EXPECT_EQ(text.first_column, x - 1);
    // An edge at 113.3 partly covers the pixel that starts at 113, and part coverage counts as
    // ink.
    EXPECT_EQ(text.last_column, x + 113);
}

TEST_F(BandOnBlankPicture, CapitalStandsOnTheBaseline) {
    const CaptionLayout layout = lay_out_caption(font_, "A", kWidth, kHeight);
    const CaptionBand band = rasterise_caption(font_, layout, kWidth, kHeight);
    const InkExtent text = ink_extent(band, band.text);
    ASSERT_TRUE(text.any);
    // The baseline is the upper edge of row y + ascender, so a letter standing on it has its last
    // ink one row higher.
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
            // For the first two rows and columns the text position falls outside the band, where
            // coverage gives zero, so the shadow has to be empty there.
            ASSERT_EQ(shadow, coverage(band, band.text, row - 2, column - 2))
                << "row " << row << " column " << column;
            inked += shadow > 0 ? 1 : 0;
        }
    }
    // Two blank masks would also match each other; this makes sure that a real caption was
    // compared.
    EXPECT_GT(inked, 1000);
}

// A move by whole pixels leaves the position of the outlines within the pixel grid unchanged, so
// the antialiased values must be identical and not merely close.
TEST_F(BandOnBlankPicture, WholePixelMoveOfTheLineMovesTheMasksExactly) {
    const CaptionLayout layout = lay_out_caption(font_, "Wolke 7", kWidth, kHeight);
    CaptionLayout moved = layout;
    moved.lines[0].x += 11;
    moved.lines[0].y -= 7;
    const CaptionBand band = rasterise_caption(font_, layout, kWidth, kHeight);
    const CaptionBand moved_band = rasterise_caption(font_, moved, kWidth, kHeight);
    // Moving the line up by 7 must move the band with it. The loop relies on equal heights to
    // cover both bands fully.
    ASSERT_EQ(moved_band.top, band.top - 7);
    ASSERT_EQ(moved_band.height, band.height);
    for (int row = band.top; row < band.top + band.height; ++row) {
        // Stops 11 columns early because the moved column would otherwise lie beyond the right
        // edge.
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
    const CaptionFont font = serif(14);
    const CaptionLayout layout = lay_out_caption(font, "ab Wolkenkratzer cd", 30, 200);
    // No word fits a negative limit, so each one starts a new line, and the first line stays empty
    // as in the layout test above.
    ASSERT_EQ(layout.lines.size(), 4u);
    EXPECT_EQ(layout.lines[0].text, "");
    EXPECT_EQ(layout.lines[1].text, "ab");
    EXPECT_EQ(layout.lines[2].text, "Wolkenkratzer");
    EXPECT_EQ(layout.lines[3].text, "cd");
    // Centring a word wider than the picture gives a negative x, so its start is cut off as well
    // as its end.
    EXPECT_LT(layout.lines[2].x, 0);

    const CaptionBand band = rasterise_caption(font, layout, 30, 200);
    expect_band_inside_picture(band, 30, 200);
    const InkExtent text = ink_extent(band, band.text);
    ASSERT_TRUE(text.any);
    // The long word runs past both edges.
    EXPECT_EQ(text.first_column, 0);
    EXPECT_EQ(text.last_column, 29);
}

TEST(CaptionBand, WordWiderThanThePictureIsCutOnlyAtTheEdges) {
    // The same line drawn into a picture 1000 pixels wider on each side
    // shows what the narrow picture must hold.
    const CaptionFont font = serif(14);
    const CaptionLayout narrow =
        lay_out_caption(font, "Donaudampfschifffahrtsgesellschaft", 100, 200);
    ASSERT_EQ(narrow.lines.size(), 2u);
    // Guards the test itself: the word must start well outside the picture, or nothing would be
    // cut and the comparison would prove little.
    ASSERT_LT(narrow.lines[1].x, -20);
    CaptionLayout wide = narrow;
    // The layout is shifted, not computed again, since a wider picture would break and centre the
    // text differently. The new width is 1000 + 100 + 1000.
    for (CaptionLine& line : wide.lines) line.x += 1000;
    const CaptionBand cut = rasterise_caption(font, narrow, 100, 200);
    const CaptionBand whole = rasterise_caption(font, wide, 2100, 200);
    // The loop uses the same row for both bands, so they must cover the same rows.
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
    const CaptionFont font = serif(14);
    const CaptionLayout layout = lay_out_caption(font, "ab cd ef gh ij kl", 30, 60);
    // Even the lower edge of the first line is above the picture, so the case includes lines that
    // vanish completely.
    ASSERT_LT(layout.lines.front().y, -layout.line_height);
    const CaptionBand band = rasterise_caption(font, layout, 30, 60);
    expect_band_inside_picture(band, 30, 60);
    EXPECT_EQ(band.top, 0);
    // The lower lines still fall inside, so clipping must not drop the whole caption.
    EXPECT_TRUE(ink_extent(band, band.text).any);
}

// These sizes are smaller than the margins in one or both directions. A band without ink is
// accepted; what matters is that it stays inside the picture and its masks have the right size.
TEST(CaptionBand, TinyPicturesDoNotFail) {
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{1, 1}, {1, 500}, {500, 1}, {3, 3}}) {
        const CaptionBand band = render_caption_band("Abendlicht am See", width, height);
        expect_band_inside_picture(band, width, height);
    }
}

// Width 20 is narrower than the side margins, so the case with a negative limit is covered too.
// The masks must be empty as well as the height zero.
TEST(CaptionBand, TextWithoutWordsGivesAnEmptyBand) {
    for (const char* text : {"", " ", "   ", "\n", "\r\n\t"}) {
        for (const int width : {6000, 500, 20}) {
            const CaptionBand band = render_caption_band(text, width, 400);
            EXPECT_EQ(band.height, 0) << '"' << text << "\" width " << width;
            EXPECT_TRUE(band.text.empty());
            EXPECT_TRUE(band.shadow.empty());
        }
    }
}

TEST(CaptionBand, ProductionLayoutHoldsTheMeasuredFigures) {
    // The caption prefers this font where it is installed, and the figures below would not hold
    // for it. Both spellings are tried because file names on Linux distinguish case.
    if (find_installed_font("georgia.ttf") || find_installed_font("Georgia.ttf")) {
        GTEST_SKIP() << "Georgia is installed and comes first";
    }
    const CaptionBand band = render_caption_band("Ag", 6000, 4000);
    const InkExtent text = ink_extent(band, band.text);
    ASSERT_TRUE(text.any);
    // Line top at 4000 - 25 - 101; the ink of "Ag" ends 98 rows below it.
    EXPECT_EQ(text.last_row, 4000 - 25 - 101 + 97);
    // The shadow adds two rows below the text, so the band ends before row 3974.
    EXPECT_EQ(band.top + band.height, 4000 - 25 - 101 + 98 + 2);
}

TEST(CaptionBand, ConcurrentCallsGiveTheSameBand) {
    // The reference is drawn before any thread starts, so interference between the calls cannot
    // affect it.
    const std::string caption = "Abendlicht - EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4 - © Jane";
    const CaptionBand alone = render_caption_band(caption, 3000, 2000);
    std::vector<std::future<CaptionBand>> runs;
    for (int i = 0; i < 4; ++i) {
        // The async policy forces real threads; the default could run the calls one after another
        // inside get. Capturing the caption by reference is sound because it is declared before
        // the futures and outlives them.
        runs.push_back(std::async(std::launch::async,
                                  [&caption] { return render_caption_band(caption, 3000, 2000); }));
    }
    for (auto& run : runs) {
        const CaptionBand band = run.get();
        EXPECT_EQ(band.top, alone.top);
        EXPECT_EQ(band.height, alone.height);
        EXPECT_EQ(band.text, alone.text);
        EXPECT_EQ(band.shadow, alone.shadow);
    }
}

}  // namespace
}  // namespace render
