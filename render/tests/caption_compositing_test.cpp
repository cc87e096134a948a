/*
 * Checks how composite_caption_row blends one band row into a row of RGB bytes in place: the
 * shadow first darkens a pixel towards black, then the text lightens the result towards white. A
 * small table fixes readable cases, and a full sweep compares the rounding with floating-point
 * arithmetic. The remaining tests make sure that pixels without coverage, rows outside the band
 * and empty bands leave the picture alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/caption_band.h"

namespace render {
namespace {

CaptionBand one_pixel_band(std::uint8_t shadow, std::uint8_t text) {
    return CaptionBand{0, 1, 1, {shadow}, {text}};
}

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

// The last case also fixes the order of the two steps. With value 100 and both coverages 128,
// shadow before text gives 50 and then 153; text before shadow would give 178 and then 89.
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

TEST(CompositeCaptionRow, RoundsEveryCombinationToNearest) {
    // One band row holds every shadow value for a fixed text value; the
    // picture row holds every pixel value; so each (value, shadow, text)
    // combination is blended once.
    for (int t = 0; t < 256; ++t) {
        CaptionBand band{0, 256 * 256, 1, {}, {}};
        band.shadow.resize(256 * 256);
        band.text.assign(256 * 256, static_cast<std::uint8_t>(t));
        // Blending overwrites the row, so it is filled again for each text value.
        std::vector<std::uint8_t> rgb(3 * 256 * 256);
        for (int s = 0; s < 256; ++s) {
            for (int c = 0; c < 256; ++c) {
                // The shadow picks a block of 256 pixels and the value a place in it: shadow 2 and
                // value 5 give pixel 517.
                const std::size_t x = static_cast<std::size_t>(s * 256 + c);
                band.shadow[x] = static_cast<std::uint8_t>(s);
                rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = static_cast<std::uint8_t>(c);
            }
        }
        composite_caption_row(band, 0, rgb.data());
        for (int s = 0; s < 256; ++s) {
            for (int c = 0; c < 256; ++c) {
                // Rounds after each step, because the text is blended onto the already rounded
                // dark value. An exact half cannot occur, since 255 is odd, so the rule for ties
                // does not matter.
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
    // Columns 0 and 7 are the ends of the run of eight, 8 and 10 the ends of the tail, so a
    // mistake where the two meet would show.
    for (const int covered : {0, 7, 8, 10}) {
        CaptionBand band{5, kWidth, 3, std::vector<std::uint8_t>(3 * kWidth),
                         std::vector<std::uint8_t>(3 * kWidth)};
        band.text[static_cast<std::size_t>(kWidth + covered)] = 255;  // band row 1 = picture row 6
        // The band covers rows 5 to 7, so two rows above it and two below are tried as well.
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

// The row equals the band's top, but with height zero it is not part of the band, and there are no
// mask bytes to read.
TEST(CompositeCaptionRow, EmptyBandTouchesNothing) {
    const CaptionBand band{0, 4, 0, {}, {}};
    std::vector<std::uint8_t> rgb(12, 77);
    composite_caption_row(band, 0, rgb.data());
    EXPECT_EQ(rgb, std::vector<std::uint8_t>(12, 77));
}

}  // namespace
}  // namespace render
