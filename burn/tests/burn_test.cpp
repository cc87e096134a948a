// End-to-end checks of burn_caption on real files:
// the format gate, the pixel limit, the written JPEG, the burned-in caption,
// the turn, and every way it fails.

#include "burn/burn.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "test_support.h"
#include "typeset/typeset.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

constexpr base::Reason kWriteFailure = base::Reason::write_failure;
constexpr base::Reason kDamaged = base::Reason::damaged_picture;
constexpr base::Reason kTooLarge = base::Reason::too_large;

// What a call gave, flattened so that checks can run on it after the call. On success the reason
// stays empty, so comparing it with a Reason fails as it should.
struct Outcome {
    bool result = false;
    std::optional<base::Reason> reason;
    std::string detail;
    std::string text;  // the failure's, for the messages of failed checks
};

// Runs with the default settings; tests that need a pixel limit or a thread count call
// burn_caption themselves.
Outcome draw(const fs::path& source, std::string_view text, const fs::path& output) {
    const auto burned = burn::burn_caption(source, text, output);
    if (burned) return {true, {}, {}, {}};
    return {false, burned.failure().reason, burned.failure().detail, burned.failure().text()};
}

// A failure whose description fits the console line: one line of words,
// not starting with a blank.
void expect_described_failure(const Outcome& outcome, base::Reason reason) {
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.reason, reason);
    // ASSERT leaves this helper at once, which keeps front() below from running on an empty
    // string. The calling test goes on.
    ASSERT_FALSE(outcome.detail.empty()) << "no description";
    EXPECT_EQ(outcome.detail.find('\n'), std::string::npos) << outcome.detail;
    EXPECT_NE(outcome.detail.front(), ' ') << outcome.detail;
}

void expect_described_write_failure(const Outcome& outcome) {
    expect_described_failure(outcome, kWriteFailure);
}

// The tolerance applies to each channel, and a difference of exactly that much still passes. JPEG
// is lossy, so decoded colours are compared this way rather than for equality.
bool near(const Rgb& pixel, const Rgb& expected, int tolerance) {
    for (std::size_t c = 0; c < 3; ++c)
        if (std::abs(int(pixel[c]) - int(expected[c])) > tolerance) return false;
    return true;
}

// Whether the 3 x 3 neighbourhood of (x, y) in a band mask is fully covered
// (`covered`) or fully bare.
bool mask_all(const typeset::CaptionBand& band, const std::vector<std::uint8_t>& mask, int x, int y,
              bool covered) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int bx = x + dx;
            // y counts from the top of the picture, while the mask starts at band.top: picture row
            // 350 under a band from 300 is mask row 50.
            const int by = y + dy - band.top;
            // Pixels outside the band count as bare, so a neighbourhood that crosses its edge is
            // not fully covered.
            std::uint8_t value = 0;
            if (bx >= 0 && bx < band.width && by >= 0 && by < band.height)
                value = mask[std::size_t(by) * std::size_t(band.width) + std::size_t(bx)];
            if (covered ? value != 255 : value != 0) return false;
        }
    }
    return true;
}

// Whether the text leaves the 2 x 2 square from (x, y) to the right and down bare.
bool bare_square(const typeset::CaptionBand& band, int x, int y) {
    // x and y are picture coordinates, and the whole square has to lie within the band, because
    // the mask is indexed directly.
    for (int dy = 0; dy <= 1; ++dy)
        for (int dx = 0; dx <= 1; ++dx)
            if (band.text[std::size_t(y + dy - band.top) * std::size_t(band.width) +
                          std::size_t(x + dx)] != 0)
                return false;
    return true;
}

// Walks over the pixels of the copy and uses a caption band rendered here as the map of where text
// has to be. The source is flat grey, so another colour can come just from the caption or from
// JPEG loss.
TEST(BurnCaption, BurnsWhiteTextOverItsShadowAtTheBottomAndNothingElse) {
    ScratchFolder folder;
    const Rgb grey = {128, 128, 128};
    const int width = 7000;  // 100-pixel type
    const int height = 400;
    write_file(folder / "grey.jpg", encode_jpeg(filled_picture(width, height, grey)));
    const std::string text = "Ag Ag";

    const Outcome outcome = draw(folder / "grey.jpg", text, folder / "out.jpg");
    ASSERT_TRUE(outcome.result) << outcome.text;
    const Picture out = decode_jpeg(read_bytes(folder / "out.jpg")).picture;
    ASSERT_EQ(out.width, width);
    ASSERT_EQ(out.height, height);

    // Rendered for the copy's own width and height, since the text is laid out by them. The test
    // thus checks how the band is blended and encoded, not the shapes of the letters.
    const typeset::CaptionBand band = typeset::render_caption_band(text, width, height);
    ASSERT_GT(band.height, 0);
    int white = 0;
    int shadow = 0;
    int lowest_white_row = -1;
    int leftmost_white = width;
    int rightmost_white = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb pixel = out.rgb_at(x, y);
            // Rows above the band must be as they were, give or take 12 levels for JPEG loss. The
            // caption checks below do not apply to them.
            if (y < band.top) {
                ASSERT_TRUE(near(pixel, grey, 12)) << "above the caption at " << x << "," << y;
                continue;
            }
            // These extremes come from the copy's pixels and not from the mask, so the position
            // checks at the end would also notice a band that is itself in the wrong place.
            if (near(pixel, {255, 255, 255}, 40)) {
                lowest_white_row = std::max(lowest_white_row, y);
                leftmost_white = std::min(leftmost_white, x);
                rightmost_white = std::max(rightmost_white, x);
            }
            // Pixels are held to white just where their whole neighbourhood is covered. At a
            // letter's edge, partial coverage and JPEG loss mix in darker tones.
            if (mask_all(band, band.text, x, y, true)) {
                EXPECT_TRUE(near(pixel, {255, 255, 255}, 35)) << "text at " << x << "," << y;
                ++white;
                // The shadow lies 2 pixels right and 2 down: where the text
                // ends just there, the shadow shows.
                if (bare_square(band, x + 2, y + 2)) {
                    EXPECT_TRUE(near(out.rgb_at(x + 2, y + 2), {0, 0, 0}, 50))
                        << "shadow at " << x + 2 << "," << y + 2;
                    ++shadow;
                }
            }
        }
    }
    // Without these two floors the test would pass even if no pixel had met the conditions in the
    // loop.
    EXPECT_GT(white, 500);
    EXPECT_GT(shadow, 50);
    // "Ag" sits on the base line: one line, 25 pixels of margin below the
    // line box, which reaches 3 pixels below the glyphs.
    EXPECT_GE(lowest_white_row, height - 25 - 3 - 3);
    // For a height of 400 the two checks allow rows 369 to 373: 400 - 25 - 3 - 3 and 400 - 25 - 3
    // + 1.
    EXPECT_LE(lowest_white_row, height - 25 - 3 + 1);
    // The midpoint of the white pixels must be within 6 pixels of column 3500, which shows that
    // the line is centred.
    EXPECT_NEAR((leftmost_white + rightmost_white) / 2.0, width / 2.0, 6.0);
}

// With no caption the copy may differ from the source just by JPEG loss, first in the test's own
// file and then in the copy. A noisy picture has no two regions alike, so rows or columns that
// land in the wrong place show.
TEST(BurnCaption, EmptyTextGivesTheReencodedPicture) {
    ScratchFolder folder;
    const Picture source = noisy_picture(200, 120, 3);
    // Quality 100 without subsampling keeps the first loss small, which leaves most of the 24
    // levels allowed below to the second.
    write_file(folder / "in.jpg",
               encode_jpeg(source, EncodeOptions().without_subsampling().at_quality(100)));
    const Outcome outcome = draw(folder / "in.jpg", "", folder / "out.jpg");
    ASSERT_TRUE(outcome.result) << outcome.text;
    const Picture out = decode_jpeg(read_bytes(folder / "out.jpg")).picture;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            ASSERT_TRUE(near(out.rgb_at(x, y), source.rgb_at(x, y), 24)) << x << "," << y;
}

TEST(BurnCaption, WritesQuality95At444OptimisedWithTheIccProfileAndNoExif) {
    ScratchFolder folder;
    // A JPEG segment can state a length of at most 65535, so 70000 bytes have to be joined from
    // several on reading and split again on writing.
    const Bytes profile = fake_icc_profile(70000, "RGB ");  // more than one APP2 chunk
    // Orientation 1 leaves the picture unturned. The block is there to be dropped, which the count
    // of APP1 markers checks.
    Bytes exif = exif_with_orientation(1);
    exif.resize(exif.size() + 200, 'x');
    write_file(folder / "in.jpg", encode_jpeg(noisy_picture(160, 96, 1),
                                              EncodeOptions().with_app1(exif).with_icc(profile)));

    ASSERT_TRUE(draw(folder / "in.jpg", "Text", folder / "out.jpg").result);
    const Bytes written = read_bytes(folder / "out.jpg");
    const DecodedJpeg out = decode_jpeg(written);
    EXPECT_EQ(out.components, 3);
    // Equal factors for the three components mean that chroma is kept at full resolution, which is
    // 4:4:4.
    EXPECT_EQ(out.sampling, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {1, 1}}));
    EXPECT_FALSE(out.progressive);
    EXPECT_EQ(std::count(out.markers.begin(), out.markers.end(), 0xE1), 0) << "an APP1 segment";
    EXPECT_EQ(out.icc_profile, profile);

    // Quality 95 scales the standard luminance DC step 16 to 2 (90 gives 3, 100 gives 1).
    const Bytes dqt_marker = {0xFF, 0xDB};
    const auto dqt =
        std::search(written.begin(), written.end(), dqt_marker.begin(), dqt_marker.end());
    ASSERT_NE(dqt, written.end());
    // After the two marker bytes come two of length and one naming the table, so index 5 is its
    // first entry, the DC step. For quality 95 libjpeg scales by 200 - 2 x 95 = 10 percent, and
    // (16 x 10 + 50) / 100 gives 2.
    EXPECT_EQ(dqt[5], 2);

    // Optimised coding writes tables made for the picture, never the standard ones.
    const Bytes standard_dc_luminance = {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const Bytes standard_ac_luminance = {0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    // The loop below would check nothing if the list were empty.
    ASSERT_FALSE(out.huffman_tables.empty());
    for (const Bytes& table : out.huffman_tables) {
        // These 17 bytes are the class and number of a table and its 16 counts of codes by length,
        // enough to tell it from a standard one. The symbols that follow are not compared.
        const Bytes head(table.begin(), table.begin() + 17);
        EXPECT_NE(head, standard_dc_luminance);
        EXPECT_NE(head, standard_ac_luminance);
    }
}

// The source carries an orientation and a profile, since the turn and the loss of the EXIF block
// are changes that must reach the copy alone.
TEST(BurnCaption, LeavesTheSourceBytesAsTheyWere) {
    ScratchFolder folder;
    const Bytes source =
        encode_jpeg(noisy_picture(120, 80, 2), EncodeOptions()
                                                   .with_app1(exif_with_orientation(6))
                                                   .with_icc(fake_icc_profile(600, "RGB ")));
    write_file(folder / "in.jpg", source);
    ASSERT_TRUE(draw(folder / "in.jpg", "Abendlicht", folder / "in_captioned.jpg").result);
    EXPECT_EQ(read_bytes(folder / "in.jpg"), source);
}

// A profile of grey or CMYK data would misdescribe the RGB copy.
TEST(BurnCaption, DropsAProfileThatDoesNotDescribeRgb) {
    ScratchFolder folder;
    Picture grey{64, 48, 1, Bytes(64 * 48, 90)};
    write_file(folder / "in.jpg",
               encode_jpeg(grey, EncodeOptions().with_icc(fake_icc_profile(500, "GRAY"))));
    ASSERT_TRUE(draw(folder / "in.jpg", "", folder / "out.jpg").result);
    const DecodedJpeg out = decode_jpeg(read_bytes(folder / "out.jpg"));
    EXPECT_TRUE(out.icc_profile.empty());
    // Even a grey source is written with three components, which is why its own profile no longer
    // fits.
    EXPECT_EQ(out.components, 3);
}

// One kind of JPEG the burn-in has to accept. Samples and expected colours are kept apart because
// in CMYK they differ in number and meaning.
struct SourceKind {
    const char* name;
    int components;
    EncodeOptions options;
    Bytes left_samples;  // one pixel of the left half, in the source's components
    Bytes right_samples;
    Rgb left;  // what it shows as
    Rgb right;
};

class SourceKinds : public testing::TestWithParam<SourceKind> {};

// The picture has one colour left of column 48 and another from there on. Two colours catch more
// than one would: red and blue, for example, expose swapped channels, which a grey would hide.
TEST_P(SourceKinds, AreCopiedInTheirColours) {
    const SourceKind& kind = GetParam();
    const int width = 96;
    const int height = 80;
    Picture picture{width, height, kind.components, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Bytes& samples = x < width / 2 ? kind.left_samples : kind.right_samples;
            picture.samples.insert(picture.samples.end(), samples.begin(), samples.end());
        }
    ScratchFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(picture, kind.options));
    const Outcome outcome = draw(folder / "in.jpg", "", folder / "out.jpg");
    ASSERT_TRUE(outcome.result) << outcome.text;
    const Picture out = decode_jpeg(read_bytes(folder / "out.jpg")).picture;
    ASSERT_EQ(out.width, width);
    ASSERT_EQ(out.height, height);
    // Read at columns 24 and 72, the middle of each half, far from the border where subsampled
    // chroma blends the two colours.
    EXPECT_TRUE(near(out.rgb_at(width / 4, height / 2), kind.left, 10));
    EXPECT_TRUE(near(out.rgb_at(width * 3 / 4, height / 2), kind.right, 10));
}

// The two CMYK cases aim at the same colours from opposite conventions. Inverted, white paper
// times black at 127 gives 255 x 127 / 255 = 127; plain, black ink of 128 leaves 255 - 128 = 127.
// Mixing up the two conventions would turn these samples into quite different colours.
INSTANTIATE_TEST_SUITE_P(
    BurnCaption, SourceKinds,
    testing::Values(
        SourceKind{
            "baseline_420", 3, {}, {200, 30, 30}, {30, 30, 200}, {200, 30, 30}, {30, 30, 200}},
        SourceKind{"baseline_444",
                   3,
                   EncodeOptions().without_subsampling(),
                   {20, 180, 40},
                   {250, 250, 250},
                   {20, 180, 40},
                   {250, 250, 250}},
        SourceKind{"progressive",
                   3,
                   EncodeOptions().in_progressive_scans(),
                   {200, 30, 30},
                   {30, 30, 200},
                   {200, 30, 30},
                   {30, 30, 200}},
        SourceKind{"grey", 1, {}, {40}, {220}, {40, 40, 40}, {220, 220, 220}},
        // Photoshop stores inks inverted: 255 is no ink.
        SourceKind{"cmyk_adobe",
                   4,
                   EncodeOptions().as_adobe_cmyk(),
                   {255, 0, 0, 255},
                   {255, 255, 255, 127},
                   {255, 0, 0},
                   {127, 127, 127}},
        SourceKind{
            "cmyk_plain", 4, {}, {0, 255, 255, 0}, {0, 0, 0, 128}, {255, 0, 0}, {127, 127, 127}}),
    [](const testing::TestParamInfo<SourceKind>& p) { return std::string(p.param.name); });

// Two corners are enough to tell the eight orientations apart, as no two cases of the suite below
// have the same pair. One corner would not do: orientations 1 and 5 both leave the top left where
// it is.
struct Turn {
    int orientation;
    int top_left;   // where the stored top-left quadrant shows: 0 TL, 1 TR, 2 BL, 3 BR
    int top_right;  // where the stored top-right quadrant shows
};

class Turns : public testing::TestWithParam<Turn> {};

TEST_P(Turns, CopyShowsThePhotoUpright) {
    const Turn turn = GetParam();
    const std::array<Rgb, 4> colours = {Rgb{200, 0, 0}, Rgb{0, 160, 0}, Rgb{0, 0, 200},
                                        Rgb{160, 160, 0}};
    const int width = 96;  // more rows than one batch, and not square
    const int height = 72;
    ScratchFolder folder;
    write_file(folder / "in.jpg",
               encode_jpeg(quadrant_picture(width, height, colours),
                           EncodeOptions().without_subsampling().at_quality(100).with_app1(
                               exif_with_orientation(turn.orientation))));
    const Outcome outcome = draw(folder / "in.jpg", "", folder / "out.jpg");
    ASSERT_TRUE(outcome.result) << outcome.text;
    const Picture out = decode_jpeg(read_bytes(folder / "out.jpg")).picture;
    const bool swapped = turn.orientation >= 5;
    // Orientations 5 to 8 swap the sides, so the 96 x 72 photo comes out as 72 x 96.
    ASSERT_EQ(out.width, swapped ? height : width);
    ASSERT_EQ(out.height, swapped ? width : height);
    const auto quadrant_centre = [&](int quadrant) {
        // An even number is a left quadrant and one below 2 a top one, so 2 means bottom left. The
        // centre is read, away from the borders between the colours.
        return out.rgb_at(quadrant % 2 == 0 ? out.width / 4 : out.width * 3 / 4,
                          quadrant < 2 ? out.height / 4 : out.height * 3 / 4);
    };
    // For orientation 6 the stored top left has to show at 1, the top right, and the stored top
    // right at 3, the bottom right, as a clockwise quarter turn moves them.
    EXPECT_TRUE(near(quadrant_centre(turn.top_left), colours[0], 8));
    EXPECT_TRUE(near(quadrant_centre(turn.top_right), colours[1], 8));
}

INSTANTIATE_TEST_SUITE_P(BurnCaption, Turns,
                         testing::Values(Turn{1, 0, 1}, Turn{2, 1, 0}, Turn{3, 3, 2}, Turn{4, 2, 3},
                                         Turn{5, 0, 2}, Turn{6, 1, 3}, Turn{7, 3, 1},
                                         Turn{8, 2, 0}),
                         [](const testing::TestParamInfo<Turn>& p) {
                             return "orientation_" + std::to_string(p.param.orientation);
                         });

// A caption placed before the turn would run along the stored bottom edge, which orientation 6
// shows on the left. The test measures where the white pixels lie in the upright copy to rule that
// out.
TEST(BurnCaption, CaptionRunsAlongTheVisualBottomOfATurnedPhoto) {
    ScratchFolder folder;
    const Rgb grey = {100, 100, 100};
    // Stored landscape, shown as a portrait 1200 wide and 1600 tall.
    write_file(folder / "in.jpg", encode_jpeg(filled_picture(1600, 1200, grey),
                                              EncodeOptions().with_app1(exif_with_orientation(6))));
    ASSERT_TRUE(draw(folder / "in.jpg", "Abendlicht am See", folder / "out.jpg").result);
    const Picture out = decode_jpeg(read_bytes(folder / "out.jpg")).picture;
    ASSERT_EQ(out.width, 1200);
    ASSERT_EQ(out.height, 1600);
    int white_rows_top = -1;
    int white_rows_bottom = -1;
    // The left and right limits start beyond the opposite ends, so the first white pixel sets
    // both. A top of -1 means that none has been found.
    int white_columns_left = 1200;
    int white_columns_right = -1;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (near(out.rgb_at(x, y), {255, 255, 255}, 40)) {
                if (white_rows_top < 0) white_rows_top = y;
                white_rows_bottom = y;
                white_columns_left = std::min(white_columns_left, x);
                white_columns_right = std::max(white_columns_right, x);
            }
    // Stops the test here, since the limits compared below mean nothing without a white pixel.
    ASSERT_GE(white_rows_top, 0) << "no caption";
    // One line of 17-pixel type near the bottom edge, running across.
    EXPECT_GT(white_rows_top, 1600 - 60);
    // Together with the check above, this puts the white rows between 1541 and 1579.
    EXPECT_LT(white_rows_bottom, 1600 - 20);
    // A line of such small type running up the side would be far narrower than 100 columns.
    EXPECT_GT(white_columns_right - white_columns_left, 100);
}

// An MPO file holds one JPEG after another. The first is red and the second blue, so the colour of
// the copy tells which one was used. The bytes after the first end marker must not count as damage
// either.
TEST(BurnCaption, UsesOnlyThePrimaryPictureOfAnMpoFile) {
    ScratchFolder folder;
    const Bytes mpf = {'M', 'P', 'F', 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    Bytes mpo = encode_jpeg(filled_picture(64, 48, {200, 20, 20}), EncodeOptions().with_app2(mpf));
    const Bytes second = encode_jpeg(filled_picture(64, 48, {20, 20, 200}));
    mpo.insert(mpo.end(), second.begin(), second.end());
    write_file(folder / "in.mpo", mpo);
    const Outcome outcome = draw(folder / "in.mpo", "", folder / "out.jpg");
    ASSERT_TRUE(outcome.result) << outcome.text;
    EXPECT_TRUE(near(decode_jpeg(read_bytes(folder / "out.jpg")).picture.rgb_at(32, 24),
                     {200, 20, 20}, 10));
}

struct OtherFormat {
    const char* name;
    Bytes head;
};

class OtherFormats : public testing::TestWithParam<OtherFormat> {};

// The file is called photo.jpg in each case, so the refusal has to come from its content. The
// detail is expected to be empty here, unlike in the failures that have to describe themselves.
TEST_P(OtherFormats, AreTurnedAwaySilentlyWhateverTheirName) {
    ScratchFolder folder;
    Bytes content = GetParam().head;
    // Zeros pad the file to 256 bytes, so that being very short can't be what gets it turned away.
    content.resize(256, 0);
    write_file(folder / "photo.jpg", content);
    const auto burned = burn::burn_caption(folder / "photo.jpg", "Text", folder / "out.jpg");
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, base::Reason::only_jpeg);
    EXPECT_EQ(burned.failure().detail, "");
    // The folder must hold the source alone, with neither a copy nor a temporary file beside it.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"photo.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    BurnCaption, OtherFormats,
    testing::Values(OtherFormat{"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
                    OtherFormat{"gif", {'G', 'I', 'F', '8', '9', 'a'}},
                    OtherFormat{"tiff", {'I', 'I', '*', 0}},
                    OtherFormat{"webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}},
                    OtherFormat{"ppm", {'P', '6', '\n'}},
                    OtherFormat{"heic", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}}),
    [](const testing::TestParamInfo<OtherFormat>& p) { return std::string(p.param.name); });

// Content that yields no usable picture, with the reason expected for it. The default suits files
// that have no more than a JPEG signature, if that; a JPEG cut short counts as damaged, and one
// that claims too many pixels as too large.
struct Unreadable {
    const char* name;
    Bytes content;
    base::Reason reason = kWriteFailure;
};

class Unreadables : public testing::TestWithParam<Unreadable> {};

// The name ends in .jpg whatever the content is, and the listing at the end shows that a failure
// leaves no partial output.
TEST_P(Unreadables, FailWithADescriptionAndNoFile) {
    ScratchFolder folder;
    write_file(folder / "photo.jpg", GetParam().content);
    const Outcome outcome = draw(folder / "photo.jpg", "Text", folder / "out.jpg");
    expect_described_failure(outcome, GetParam().reason);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"photo.jpg"});
}

// A linear congruential generator with a fixed seed, so each run gets the same bytes. Bits 16 to
// 23 are taken because the lowest bits of such a generator repeat after short periods.
Bytes random_bytes(std::size_t size) {
    Bytes bytes(size);
    unsigned state = 12345;
    for (auto& byte : bytes) byte = std::uint8_t((state = state * 1103515245u + 12345u) >> 16);
    return bytes;
}

// Keeps the leading share of the bytes, rounded down: 0.5 of 1001 bytes leaves 500.
Bytes cut(Bytes bytes, double share) {
    bytes.resize(std::size_t(double(bytes.size()) * share));
    return bytes;
}

// A JPEG of 16 x 16 pixels whose frame header claims `width` x `height`, so
// that far too little data follows.
Bytes claiming_size(int width, int height, const EncodeOptions& options = {}) {
    return with_jpeg_frame_size(encode_jpeg(filled_picture(16, 16, {1, 2, 3}), options), width,
                                height);
}

// The cuts range from 5 to 97 percent of a file. libjpeg by itself just warns when the data ends
// early and fills in the rest, so even a cut near the end has to be turned into a failure on
// purpose.
INSTANTIATE_TEST_SUITE_P(
    BurnCaption, Unreadables,
    testing::Values(Unreadable{"empty", {}}, Unreadable{"random_bytes", random_bytes(5000)},
                    Unreadable{"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
                    Unreadable{"jpeg_signature_only", {0xFF, 0xD8, 0xFF}},
                    Unreadable{"cut_after_the_header",
                               cut(encode_jpeg(noisy_picture(300, 200, 4)), 0.05), kDamaged},
                    Unreadable{"cut_halfway", cut(encode_jpeg(noisy_picture(300, 200, 4)), 0.5),
                               kDamaged},
                    Unreadable{"cut_near_the_end",
                               cut(encode_jpeg(noisy_picture(300, 200, 4)), 0.97), kDamaged},
                    Unreadable{"progressive_cut_halfway",
                               cut(encode_jpeg(noisy_picture(300, 200, 4),
                                               EncodeOptions().in_progressive_scans()),
                                   0.5),
                               kDamaged},
                    Unreadable{"gigantic_header", claiming_size(60000, 60000), kTooLarge}),
    [](const testing::TestParamInfo<Unreadable>& p) { return std::string(p.param.name); });

TEST(BurnCaption, MissingSourceFailsWithADescription) {
    ScratchFolder folder;
    // This call checks the form of the description; the second one below checks that it names the
    // cause the system gave.
    const Outcome outcome = draw(folder / "gone.jpg", "Text", folder / "out.jpg");
    expect_described_write_failure(outcome);
    const auto burned = burn::burn_caption(folder / "gone.jpg", "Text", folder / "out.jpg");
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, kWriteFailure);
    // The text for ENOENT is fetched from the library rather than spelt out, so the check does not
    // depend on its wording.
    EXPECT_NE(burned.failure().detail.find(std::generic_category().message(ENOENT)),
              std::string::npos)
        << burned.failure().detail;
    EXPECT_TRUE(folder.names().empty());
}

// Burns a good photo first and then a damaged one to the same output path. The second call has to
// fail without touching what the first one wrote.
TEST(BurnCaption, FailureKeepsAnEarlierCopyAsItWas) {
    ScratchFolder folder;
    write_file(folder / "good.jpg", encode_jpeg(noisy_picture(120, 80, 5)));
    write_file(folder / "cut.jpg", cut(encode_jpeg(noisy_picture(120, 80, 6)), 0.6));
    ASSERT_TRUE(draw(folder / "good.jpg", "First", folder / "out.jpg").result);
    const Bytes earlier = read_bytes(folder / "out.jpg");

    const Outcome outcome = draw(folder / "cut.jpg", "Second", folder / "out.jpg");
    expect_described_failure(outcome, kDamaged);
    EXPECT_EQ(read_bytes(folder / "out.jpg"), earlier);
    // Just the two sources and the first copy may be there, so a temporary file left by the failed
    // burn would show.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"cut.jpg", "good.jpg", "out.jpg"}));
}

// The process may write files of at most `bytes` while this lives: a write
// past that fails as on a full disk, also for root.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, the write itself fails with EFBIG, and
        // that is the path under test. The signal stays ignored after the object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        // Starts from the old limits and lowers the soft one alone. The destructor relies on this,
        // as a process without privileges can't raise a hard limit again once it is lowered.
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }
    // A copy would put the old limit back when it is destroyed, while the first object still
    // counts on the lower one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
};

// The small photo makes the earlier copy, and the large noisy one then fails on the way. This
// works as long as the copy of the large one would need more than the 20000 bytes allowed, so keep
// that in mind when changing its size.
TEST(BurnCaption, AWriteThatFailsHalfwayKeepsTheEarlierCopy) {
    ScratchFolder folder;
    write_file(folder / "small.jpg", encode_jpeg(filled_picture(64, 48, {10, 90, 10})));
    write_file(folder / "large.jpg", encode_jpeg(noisy_picture(600, 400, 12)));
    ASSERT_TRUE(draw(folder / "small.jpg", "", folder / "out.jpg").result);
    const Bytes earlier = read_bytes(folder / "out.jpg");

    Outcome outcome;
    {
        // The limit holds for the whole process. The block ends it before the checks, which may
        // have output of their own to write, and that is why the outcome is declared outside.
        const FileSizeLimit limit(20000);
        outcome = draw(folder / "large.jpg", "Text", folder / "out.jpg");
    }
    expect_described_write_failure(outcome);
    EXPECT_EQ(read_bytes(folder / "out.jpg"), earlier);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"large.jpg", "out.jpg", "small.jpg"}));
}

// The old file holds 3 bytes that are no JPEG, so a copy that decodes shows they were replaced and
// not added to, and that the old content does not have to be valid.
TEST(BurnCaption, ReplacesAnEarlierCopy) {
    ScratchFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(filled_picture(100, 60, {10, 10, 10})));
    write_file(folder / "out.jpg", {'o', 'l', 'd'});
    ASSERT_TRUE(draw(folder / "in.jpg", "", folder / "out.jpg").result);
    EXPECT_EQ(decode_jpeg(read_bytes(folder / "out.jpg")).picture.width, 100);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.jpg", "out.jpg"}));
}

// One output path that has to be refused. The function may also create what its case needs, such
// as a plain file where a folder should be; lambdas without captures convert to this pointer type.
struct BadTarget {
    const char* name;
    // Makes the output path inside the folder, next to "in.jpg".
    fs::path (*make)(const fs::path& folder);
};

class BadTargets : public testing::TestWithParam<BadTarget> {};

TEST_P(BadTargets, FailWithADescriptionAndLeaveNothingBehind) {
    ScratchFolder folder;
    const Bytes source = encode_jpeg(noisy_picture(80, 60, 8));
    write_file(folder / "in.jpg", source);
    // The path is made before the listing is taken, since some cases add a file, folder or link
    // that has to be there still after the failure.
    const fs::path output = GetParam().make(folder.path());
    const std::vector<std::string> before = folder.names();

    const Outcome outcome = draw(folder / "in.jpg", "Text", output);
    expect_described_write_failure(outcome);
    EXPECT_EQ(folder.names(), before);
    // In the cases where the output is the source under some name, this shows that it was not
    // overwritten.
    EXPECT_EQ(read_bytes(folder / "in.jpg"), source);
}

// The last four cases name the source itself: by its path, with a "." in it, through a symbolic
// link and as a hard link. Comparing resolved paths would miss the hard link, which is a full name
// of its own for the same inode.
INSTANTIATE_TEST_SUITE_P(
    BurnCaption, BadTargets,
    testing::Values(
        BadTarget{"folder_missing", [](const fs::path& f) { return f / "missing" / "out.jpg"; }},
        BadTarget{"parent_is_a_file",
                  [](const fs::path& f) {
                      write_file(f / "plain", {'x'});
                      return f / "plain" / "out.jpg";
                  }},
        BadTarget{"output_is_a_folder",
                  [](const fs::path& f) {
                      fs::create_directory(f / "out.jpg");
                      return f / "out.jpg";
                  }},
        BadTarget{"output_is_the_source", [](const fs::path& f) { return f / "in.jpg"; }},
        BadTarget{"output_is_the_source_spelt_otherwise",
                  [](const fs::path& f) { return f / "." / "in.jpg"; }},
        BadTarget{"output_is_a_link_to_the_source",
                  [](const fs::path& f) {
                      fs::create_symlink(f / "in.jpg", f / "link.jpg");
                      return f / "link.jpg";
                  }},
        BadTarget{"output_is_a_hard_link_to_the_source",
                  [](const fs::path& f) {
                      fs::create_hard_link(f / "in.jpg", f / "hard.jpg");
                      return f / "hard.jpg";
                  }}),
    [](const testing::TestParamInfo<BadTarget>& p) { return std::string(p.param.name); });

// On success the result holds a path, which has to be the one asked for and has to lead to a
// readable copy.
TEST(BurnCaption, GivesTheOutputPath) {
    ScratchFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(noisy_picture(64, 48, 7)));
    const auto burned = burn::burn_caption(folder / "in.jpg", "Text", folder / "out.jpg");
    ASSERT_TRUE(burned) << burned.failure().text();
    EXPECT_EQ(*burned, folder / "out.jpg");
    EXPECT_EQ(decode_jpeg(read_bytes(*burned)).picture.width, 64);
}

// Burns pictures of changing shape one after the other in the same process. Memory or sizes kept
// from one of them could give the next wrong dimensions or make it fail.
TEST(BurnCaption, OnePictureAfterTheOtherWhateverTheirSizes) {
    ScratchFolder folder;
    const std::vector<std::pair<int, int>> sizes = {{300, 200}, {90, 400}, {500, 60}, {300, 200}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [width, height] = sizes[i];
        const fs::path in = folder / ("in" + std::to_string(i) + ".jpg");
        const fs::path out = folder / ("out" + std::to_string(i) + ".jpg");
        // Odd indices are stored with orientation 8, so the second picture, 90 x 400, has to come
        // out as 400 x 90, and the last one as 200 x 300.
        const int orientation = i % 2 == 0 ? 1 : 8;
        write_file(in, encode_jpeg(noisy_picture(width, height, unsigned(i)),
                                   EncodeOptions().with_app1(exif_with_orientation(orientation))));
        ASSERT_TRUE(burn::burn_caption(in, "Text", out));
        const Picture picture = decode_jpeg(read_bytes(out)).picture;
        EXPECT_EQ(picture.width, orientation == 1 ? width : height);
        EXPECT_EQ(picture.height, orientation == 1 ? height : width);
    }
}

// Guards against progressive coefficients left over from the previous photo:
// the decoder's arrays must start at zero on every photo.
TEST(BurnCaption, ProgressivePhotoAfterAnotherStartsFromClearCoefficients) {
    ScratchFolder folder;
    burn::BurnSettings settings;
    // One thread keeps the encoding on the calling thread for both photos, which makes it more
    // likely that the second is given memory the first has used.
    settings.threads = 1;
    // The order matters: noise fills many coefficients while the flat photo needs next to none, so
    // leftovers would show as noise in the second copy, beyond the 6 levels allowed.
    write_file(folder / "noisy.jpg",
               encode_jpeg(noisy_picture(160, 120, 11), EncodeOptions().in_progressive_scans()));
    write_file(folder / "flat.jpg", encode_jpeg(filled_picture(160, 120, {90, 140, 200}),
                                                EncodeOptions().in_progressive_scans()));
    ASSERT_TRUE(burn::burn_caption(folder / "noisy.jpg", "", folder / "a.jpg", settings));
    ASSERT_TRUE(burn::burn_caption(folder / "flat.jpg", "", folder / "b.jpg", settings));
    const Picture out = decode_jpeg(read_bytes(folder / "b.jpg")).picture;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            ASSERT_TRUE(near(out.rgb_at(x, y), {90, 140, 200}, 6)) << x << "," << y;
}

// --- The pixel limit -----------------------------------------------------------

struct LimitCase {
    const char* name;
    int orientation;
    std::uint64_t pixel_limit;
    const char* refusal;  // the failure's detail; nullptr when the photo is burned
};

class PixelLimits : public testing::TestWithParam<LimitCase> {};

// The photo has 120 x 90 = 10800 pixels. A limit of 10800 lets it pass and 10799 does not, so a
// photo exactly at the limit is still burned.
TEST_P(PixelLimits, RefuseOnlyPhotosAboveTheLimit) {
    const LimitCase& c = GetParam();
    ScratchFolder folder;
    write_file(folder / "in.jpg",
               encode_jpeg(noisy_picture(120, 90, 3),
                           EncodeOptions().with_app1(exif_with_orientation(c.orientation))));
    burn::BurnSettings settings;
    settings.pixel_limit = c.pixel_limit;
    const auto burned = burn::burn_caption(folder / "in.jpg", "Text", folder / "out.jpg", settings);
    if (c.refusal == nullptr) {
        ASSERT_TRUE(burned) << burned.failure().text();
        const Picture out = decode_jpeg(read_bytes(folder / "out.jpg")).picture;
        // The product is the same whether the photo was turned or not, so one check serves both
        // orientations.
        EXPECT_EQ(out.width * out.height, 120 * 90);
        return;
    }
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, kTooLarge);
    // Compared in full, with the size as the upright picture has it: at orientation 6 the text
    // says 90 x 120, not 120 x 90.
    EXPECT_EQ(burned.failure().detail, c.refusal);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.jpg"});
}

// The refusal states the limit to the single pixel, so 10799 pixels read 0.010799 megapixels and a
// limit of 1 reads 0.000001. The last case uses the default limit, which a small photo must not
// come near.
INSTANTIATE_TEST_SUITE_P(
    BurnCaption, PixelLimits,
    testing::Values(LimitCase{"at_the_limit", 1, 10800, nullptr},
                    LimitCase{"one_pixel_above", 1, 10799,
                              "120 x 90 pixels, more than the limit of 0.010799 megapixels"},
                    LimitCase{"turned_at_the_limit", 6, 10800, nullptr},
                    LimitCase{"turned_one_pixel_above", 6, 10799,
                              "90 x 120 pixels, more than the limit of 0.010799 megapixels"},
                    LimitCase{"far_above", 1, 1,
                              "120 x 90 pixels, more than the limit of 0.000001 megapixels"},
                    LimitCase{"under_the_default_limit", 1, base::kPixelLimit, nullptr}),
    [](const testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.name); });

// Guards against a progressive photo of hundreds of valid scans keeping the
// burn-in busy for half a minute: it is refused once the scans go past the
// limit, and nothing is written.
TEST(BurnCaption, RefusesAScanFlood) {
    ScratchFolder folder;
    write_file(folder / "in.jpg",
               encode_jpeg(noisy_picture(120, 90, 3), EncodeOptions().in_one_coefficient_scans()));
    const auto burned = burn::burn_caption(folder / "in.jpg", "Text", folder / "out.jpg");
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, kDamaged);
    // The text has to give both the number of scans found and the limit they went past.
    EXPECT_EQ(burned.failure().detail, "190 scans, more than 100");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.jpg"});
}

// Peak resident memory of the process so far, in MB.
long peak_memory_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory
    // is freed, so a difference between two calls shows just what went past the highest level
    // before.
    return usage.ru_maxrss / 1024;
}

// A small file that claims a large picture. The detail is looked for as a part of the failure's
// text, so a case can pin the words that matter to it and leave the rest open.
struct HugeHeader {
    const char* name;
    Bytes content;
    base::Reason reason;
    const char* detail;  // part of the failure's detail
};

class HugeHeaders : public testing::TestWithParam<HugeHeader> {};

// A header alone must not make the work touch the memory of the picture it claims.
TEST_P(HugeHeaders, FailWithoutTouchingThePictureMemory) {
    ScratchFolder folder;
    write_file(folder / "huge.jpg", GetParam().content);
    const long before = peak_memory_mb();
    const auto burned = burn::burn_caption(folder / "huge.jpg", "Text", folder / "out.jpg");
    const long grown = peak_memory_mb() - before;
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, GetParam().reason);
    EXPECT_NE(burned.failure().detail.find(GetParam().detail), std::string::npos)
        << burned.failure().detail;
    // The smallest claim in the suite is 225 megapixels, or 675 million bytes as RGB, so touching
    // even a sixth of that would go past 100 MB.
    EXPECT_LT(grown, 100) << "MB";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"huge.jpg"});
}

// The MB in the expected texts are of 1048576 bytes: 15000 x 15000 x 3 = 675000000 bytes make 643
// of them, and 2 bytes a pixel, 450000000, make 429. The 60000 x 60000 claims are 3600 megapixels
// and fail at the limit of 250. The 225 megapixels of the others are below it, so those have to be
// refused on other grounds.
INSTANTIATE_TEST_SUITE_P(
    BurnCaption, HugeHeaders,
    testing::Values(HugeHeader{"baseline_60000_square", claiming_size(60000, 60000), kTooLarge,
                               "60000 x 60000 pixels, more than the limit of 250 megapixels"},
                    HugeHeader{"progressive_60000_square",
                               claiming_size(60000, 60000, EncodeOptions().in_progressive_scans()),
                               kTooLarge, "60000 x 60000 pixels"},
                    // 225 megapixels pass the limit; the decoder's whole-picture buffer
                    // for them would take 675 MB.
                    HugeHeader{"progressive_under_the_limit",
                               claiming_size(15000, 15000, EncodeOptions().in_progressive_scans()),
                               kDamaged, "cannot hold 15000 x 15000 pixels"},
                    // 356 bytes whose coefficients libjpeg would keep whole: 675 MB.
                    HugeHeader{"arithmetic_progressive_15000_square",
                               arithmetic_progressive_jpeg_claiming(15000, 15000), kTooLarge,
                               "MB a file of this size may take"},
                    // Enough data for the claim, turned: the upright copy would take 675 MB.
                    HugeHeader{
                        "turned_15000_square",
                        with_jpeg_frame_size(encode_jpeg(noisy_picture(1400, 1400, 2),
                                                         EncodeOptions().at_quality(100).with_app1(
                                                             exif_with_orientation(6))),
                                             15000, 15000),
                        kTooLarge, "15000 x 15000 pixels need about 643 MB"},
                    // Under 1 MB for 225 megapixels, every one of them decoded and encoded.
                    HugeHeader{"flat_grey_15000_square", flat_grey_jpeg(15000, 15000), kTooLarge,
                               "15000 x 15000 pixels need about 429 MB"}),
    [](const testing::TestParamInfo<HugeHeader>& p) { return std::string(p.param.name); });

}  // namespace
