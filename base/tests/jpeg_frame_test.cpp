// The marker walk that refuses a JPEG before it is decoded: claimed sizes,
// scan floods, data too short for the picture it claims and coefficients
// out of proportion to the file; and what counts as a JPEG at all.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/picture.h"
#include "test_support.h"

namespace {

using namespace test_support;

Bytes photo(const EncodeOptions& options = {}) {
    return encode_jpeg(noisy_picture(160, 120, 7), options);
}

struct FrameCase {
    const char* name;
    std::function<Bytes()> make;
    std::uint32_t width, height;
    int scans;
    bool ended;
    std::optional<base::Reason> reason;  // of check_jpeg_frame; none when it may be decoded
};

class JpegFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(JpegFrames, AreReadAndCheckedWithoutDecoding) {
    const FrameCase& c = GetParam();
    const Bytes bytes = c.make();
    const std::optional<base::JpegFrame> frame = base::read_jpeg_frame(bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    EXPECT_EQ(frame->scans, c.scans);
    EXPECT_EQ(frame->ended, c.ended);
    const std::optional<base::Failure> refusal = base::check_jpeg_frame(*frame, bytes.size());
    if (!c.reason) {
        EXPECT_FALSE(refusal) << refusal->text();
    } else {
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->reason, *c.reason);
        EXPECT_FALSE(refusal->detail.empty());
    }
}

Bytes cut(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegFrames,
    testing::Values(
        FrameCase{"baseline", [] { return photo(); }, 160, 120, 1, true, std::nullopt},
        FrameCase{"progressive", [] { return photo(EncodeOptions().in_progressive_scans()); }, 160,
                  120, 10, true, std::nullopt},
        FrameCase{"with_a_thumbnail_in_exif",
                  [] {
                      Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
                      const Bytes thumbnail = photo();
                      exif.insert(exif.end(), thumbnail.begin(), thumbnail.end());
                      return encode_jpeg(noisy_picture(64, 48, 1), EncodeOptions().with_app1(exif));
                  },
                  64, 48, 1, true, std::nullopt},
        FrameCase{"cut_in_its_scan", [] { return cut(photo(), 3000); }, 160, 120, 1, false,
                  base::Reason::damaged_picture},
        FrameCase{"arithmetic_progressive",
                  [] { return arithmetic_progressive_jpeg_claiming(16, 16); }, 16, 16, 10, true,
                  std::nullopt},
        // 356 bytes whose coefficients, which a decoder keeps whole, take 675 MB.
        FrameCase{"arithmetic_progressive_claiming_15000_square",
                  [] { return arithmetic_progressive_jpeg_claiming(15000, 15000); }, 15000, 15000,
                  10, true, base::Reason::too_large},
        // Sequential Huffman data decodes row by row: two bits a block pass.
        FrameCase{"flat_grey_15000_square", [] { return flat_grey_jpeg(15000, 15000); }, 15000,
                  15000, 1, true, std::nullopt},
        // A few kilobytes claiming 225 megapixels: one bit a block needs 440 kB.
        FrameCase{"claiming_15000_square",
                  [] {
                      return with_jpeg_frame_size(photo(EncodeOptions().in_progressive_scans()),
                                                  15000, 15000);
                  },
                  15000, 15000, 10, true, base::Reason::damaged_picture},
        FrameCase{"claiming_40000_square",
                  [] {
                      return with_jpeg_frame_size(photo(EncodeOptions().in_progressive_scans()),
                                                  40000, 40000);
                  },
                  40000, 40000, 10, true, base::Reason::too_large},
        // libjpeg reads on after a segment of length 0; a walk that stopped
        // there let Qt's decoder take 450 MB for this claim.
        FrameCase{"claiming_15000_square_behind_an_empty_segment",
                  [] {
                      Bytes bytes = with_jpeg_frame_size(
                          photo(EncodeOptions().in_progressive_scans()), 15000, 15000);
                      bytes.insert(bytes.begin() + 2, {0xFF, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00});
                      return bytes;
                  },
                  15000, 15000, 10, true, base::Reason::damaged_picture},
        FrameCase{"scan_flood", [] { return photo(EncodeOptions().in_one_coefficient_scans()); },
                  160, 120, 190, true, base::Reason::damaged_picture}),
    [](const testing::TestParamInfo<FrameCase>& p) { return std::string(p.param.name); });

// Guards the coefficient bound's proportion: a file as large as the
// picture's block count may claim it, one byte less may not.
TEST(JpegFrames, CoefficientsAreBoundedByTheFileSize) {
    const std::optional<base::JpegFrame> frame =
        base::read_jpeg_frame(arithmetic_progressive_jpeg_claiming(15000, 15000));
    ASSERT_TRUE(frame);
    const std::uint64_t blocks = frame->blocks;
    EXPECT_EQ(blocks, 1875u * 1875u + 2u * 938u * 938u);  // 4:2:0
    EXPECT_FALSE(base::check_jpeg_frame(*frame, blocks));
    const std::optional<base::Failure> refusal = base::check_jpeg_frame(*frame, blocks - 1);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, base::Reason::too_large);
}

TEST(JpegFrames, StartOfImageAloneMakesAJpeg) {
    EXPECT_TRUE(base::is_jpeg(Bytes{0xFF, 0xD8}));
    EXPECT_TRUE(base::is_jpeg(Bytes{0xFF, 0xD8, 0x00}));
    EXPECT_FALSE(base::is_jpeg(Bytes{0xFF}));
    EXPECT_FALSE(base::is_jpeg(Bytes{0xFF, 0xD9}));
    EXPECT_FALSE(base::is_jpeg(Bytes{0x00, 0xFF, 0xD8}));
}

TEST(JpegFrames, OtherBytesHaveNoFrame) {
    EXPECT_FALSE(base::read_jpeg_frame(Bytes{}));
    EXPECT_FALSE(base::read_jpeg_frame(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A}));
    // A start-of-image marker and segments, but no frame before the scan.
    EXPECT_FALSE(
        base::read_jpeg_frame(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9}));
}

}  // namespace
