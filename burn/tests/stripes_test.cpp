// The copy encoded in stripes side by side: the same bytes as libjpeg's own
// encoding of the captioned picture in one pass with the same restart
// interval, whatever the size and the number of threads; and the Huffman
// tables and the symbol recoding it is built from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "burn/burn.h"
#include "entropy_recoding.h"
#include "huffman_tables.h"
#include "jpeg_codec.h"
#include "stripe_coder.h"
#include "stripe_encoding.h"
#include "test_support.h"
#include "typeset/typeset.h"
#include "upright.h"

namespace {

using namespace test_support;

// The burned copy and the reference must carry the same caption, because a single different letter
// changes the bytes that are compared.
constexpr std::string_view kCaption = "Abendlicht am See - EOS R6 II, 50mm F/4, 1/250s, ISO 400";

// libjpeg in one pass over the whole picture: quality 95, 4:4:4, its own
// optimal Huffman tables, a restart marker after every `restart_interval` MCUs.
Bytes encode_reference(const Picture& picture, unsigned restart_interval, const Bytes& icc) {
    jpeg_compress_struct encoder{};
    // The error manager is attached before jpeg_create_compress, as that call can already report
    // an error. The cast works because libjpeg's compress struct begins with the fields of
    // jpeg_common_struct.
    burn::JpegErrorManager errors(*reinterpret_cast<jpeg_common_struct*>(&encoder));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    errors.guarded([&] {
        jpeg_create_compress(&encoder);
        // jpeg_mem_dest lets libjpeg allocate the buffer with malloc and set buffer and size. The
        // memory belongs to the caller, so it outlives jpeg_destroy_compress and has to be given
        // back with std::free.
        jpeg_mem_dest(&encoder, &buffer, &size);
        burn::apply_copy_settings(encoder, picture.width, picture.height);
        encoder.optimize_coding = TRUE;
        // Counted in MCUs, where 0 means no restart markers. It has to be set before
        // jpeg_start_compress, which reads the settings and begins the file.
        encoder.restart_interval = restart_interval;
        jpeg_start_compress(&encoder, TRUE);
        // The profile goes into APP2 markers, which libjpeg accepts only after jpeg_start_compress
        // and before the first scanline.
        if (!icc.empty()) jpeg_write_icc_profile(&encoder, icc.data(), unsigned(icc.size()));
        const std::size_t row_bytes = std::size_t(picture.width) * 3;
        while (encoder.next_scanline < encoder.image_height) {
            // libjpeg takes pointers to non-const rows although it only reads them when
            // compressing, hence the cast. jpeg_write_scanlines advances next_scanline, which ends
            // the loop and selects the next row.
            auto* row = const_cast<std::uint8_t*>(picture.samples.data()) +
                        row_bytes * encoder.next_scanline;
            jpeg_write_scanlines(&encoder, &row, 1);
        }
        jpeg_finish_compress(&encoder);
    });
    jpeg_destroy_compress(&encoder);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The source as the burn-in sees it: decoded, turned upright, captioned.
Picture captioned_upright(const Bytes& source, int orientation) {
    const Picture stored = decode_jpeg(source).picture;
    // Orientations 5 to 8 swap width and height: a stored 300 x 700 picture with orientation 6
    // becomes 700 x 300. The caption and the stripes are laid out for this size, not for the
    // stored one.
    const burn::PictureSize size = burn::upright_size({stored.width, stored.height}, orientation);
    // Turning only moves pixels, so the upright picture needs exactly as many samples as the
    // stored one.
    Picture upright{size.width, size.height, 3, Bytes(stored.samples.size())};
    burn::place_rows_upright(stored.samples.data(), 0, stored.height, stored.width,
                             burn::upright_placement({stored.width, stored.height}, orientation),
                             upright.samples.data());
    const typeset::CaptionBand band =
        typeset::render_caption_band(kCaption, size.width, size.height);
    for (int y = 0; y < size.height; ++y)
        typeset::composite_caption_row(
            band, y, upright.samples.data() + std::size_t(y) * std::size_t(size.width) * 3);
    return upright;
}

// Finds the DRI segment by its marker FF DD and its fixed length 00 04; the interval follows as
// two bytes, high byte first. An interval of 480 is stored as 01 E0 and read as 1 << 8 | 0xE0.
// Without such a segment the result is 0, the same as no restart interval.
unsigned restart_interval_of(const Bytes& jpeg) {
    const Bytes dri = {0xFF, 0xDD, 0x00, 0x04};
    const auto at = std::search(jpeg.begin(), jpeg.end(), dri.begin(), dri.end());
    if (at == jpeg.end()) return 0;
    return unsigned(at[4] << 8 | at[5]);
}

// The numbers (0 to 7) of the restart markers after the scan header, in order.
std::vector<int> restart_markers(const Bytes& jpeg) {
    const Bytes sos = {0xFF, 0xDA};
    auto at = std::search(jpeg.begin(), jpeg.end(), sos.begin(), sos.end());
    std::vector<int> numbers;
    // Inside entropy-coded data a byte FF is followed by a stuffed 00, so FF with D0 to D7 after
    // it can only be a restart marker.
    for (; at + 1 < jpeg.end(); ++at)
        if (at[0] == 0xFF && at[1] >= 0xD0 && at[1] <= 0xD7) numbers.push_back(at[1] - 0xD0);
    return numbers;
}

struct StripeCase {
    const char* name;
    int width;
    int height;
    // The Exif orientation written into the source; 1 means that the rows are stored upright.
    int orientation = 1;
};

class StripedCopies : public testing::TestWithParam<StripeCase> {};

TEST_P(StripedCopies, AreLibjpegsOnePassEncodingWithRestartMarkers) {
    const StripeCase& c = GetParam();
    ScratchFolder folder;
    const Bytes icc = fake_icc_profile(3000, "RGB ");
    const Bytes source =
        encode_jpeg(noisy_picture(c.width, c.height, 4),
                    EncodeOptions().with_icc(icc).with_app1(exif_with_orientation(c.orientation)));
    write_file(folder / "in.jpg", source);
    const auto burned = burn::burn_caption(folder / "in.jpg", kCaption, folder / "out.jpg");
    // Without a copy there is nothing to read, so the test ends here and gives the failure's own
    // text.
    ASSERT_TRUE(burned) << burned.failure().text();
    const Bytes copy = read_bytes(folder / "out.jpg");

    const Picture picture = captioned_upright(source, c.orientation);
    // The stripe height follows from the upright width, so the case "turned" is measured with 700
    // columns, not 300.
    const int stripe = burn::stripe_rows(picture.width);
    // At 4:4:4 an MCU covers 8 x 8 pixels, so one restart interval is the blocks across times the
    // block rows in a stripe. A width of 500 gives 63 blocks, and with stripes of 256 rows the
    // interval is 63 * 32 = 2016.
    const unsigned interval = unsigned((picture.width + 7) / 8 * (stripe / 8));
    EXPECT_EQ(restart_interval_of(copy), interval);
    // Markers stand between stripes, so there is one fewer than there are stripes, and a single
    // stripe has none. With stripes of 256 rows, 613 rows make three stripes, the last one
    // partial, and two markers.
    std::vector<int> expected_markers(std::size_t((picture.height + stripe - 1) / stripe - 1));
    for (std::size_t i = 0; i < expected_markers.size(); ++i) expected_markers[i] = int(i % 8);
    EXPECT_EQ(restart_markers(copy), expected_markers);
    EXPECT_TRUE(copy == encode_reference(picture, interval, icc))
        << "the copy differs from libjpeg's encoding of the captioned picture";
}

// The sizes cover pictures smaller than a block, partial blocks at the right and lower edges, and
// heights that do and do not end with a full stripe. The last two cases also check that turning
// and mirroring happen before the stripes are cut.
INSTANTIATE_TEST_SUITE_P(
    BurnCaption, StripedCopies,
    testing::Values(StripeCase{"one_stripe", 120, 80},
                    StripeCase{"height_no_multiple_of_the_stripe_or_of_8", 500, 613},
                    StripeCase{"whole_stripes", 64, 512},
                    StripeCase{"nine_stripes_restart_numbers_wrap", 40, 2300},
                    StripeCase{"one_row", 300, 1}, StripeCase{"one_column", 1, 300},
                    StripeCase{"one_pixel", 1, 1},
                    // 2049 blocks across: 32 block rows would pass 65535 MCUs.
                    StripeCase{"wide_stripes_lower", 16392, 260}, StripeCase{"turned", 300, 700, 6},
                    StripeCase{"mirrored", 301, 299, 4}),
    [](const testing::TestParamInfo<StripeCase>& p) { return std::string(p.param.name); });

// Guards against stripes or counts that depend on which thread did what.
TEST(BurnCaption, TheNumberOfThreadsLeavesTheBytesAlone) {
    ScratchFolder folder;
    write_file(folder / "in.jpg", encode_jpeg(noisy_picture(700, 1500, 5)));
    Bytes first;
    // The copy made with one thread is what the others are compared with. If stripes have 256
    // rows, 1500 rows make six, so seven threads also cover the case of more threads than stripes.
    for (const unsigned threads : {1u, 2u, 3u, 7u}) {
        burn::BurnSettings settings;
        settings.threads = threads;
        const auto burned =
            burn::burn_caption(folder / "in.jpg", kCaption, folder / "out.jpg", settings);
        ASSERT_TRUE(burned) << burned.failure().text();
        if (first.empty()) {
            first = read_bytes(folder / "out.jpg");
        } else {
            EXPECT_TRUE(read_bytes(folder / "out.jpg") == first) << threads << " threads";
        }
    }
}

// A DRI segment holds the interval in 16 bits, hence the limit of 65535 MCUs. A width of 16376 has
// 2047 blocks, and 32 block rows make 65504, which fits; 16384 has 2048, which makes 65536, one
// too many. At 65535 columns, 8192 blocks leave room for seven block rows at most.
TEST(StripeRows, StayWithinTheLargestRestartInterval) {
    for (const int width : {1, 8, 6000, 16376, 16384, 16392, 40000, 65535}) {
        const int rows = burn::stripe_rows(width);
        EXPECT_EQ(rows % 8, 0) << width;
        EXPECT_GE(rows, 8) << width;
        EXPECT_LE(rows, 256) << width;
        EXPECT_LE((width + 7) / 8 * (rows / 8), 65535) << width;
    }
    // 750 blocks across times 32 block rows are 24000 MCUs, far below the limit, so a usual photo
    // width must get the full stripe height.
    EXPECT_EQ(burn::stripe_rows(6000), 256);
}

// --- Huffman tables ------------------------------------------------------------

// Whether the code lengths leave room for one more code: none is all 1-bits.
bool leaves_the_all_ones_code_free(const burn::HuffmanCode& code) {
    // Adds up the share of the code space in use: lengths[i] counts the codes of i + 1 bits, and
    // each takes 1 / 2^(i + 1). Lengths 1, 2, 3 and 4 fill 15/16 and leave 1111 free, while 1, 2,
    // 3 and 3 fill it all and use 111. JPEG does not allow a code of ones only. The sums are
    // exact, as they are multiples of 1/65536.
    double room = 0;
    for (std::size_t i = 0; i < 16; ++i) room += code.lengths[i] / double(1u << (i + 1));
    return room < 1.0;
}

std::size_t code_count(const burn::HuffmanCode& code) {
    // The start value makes the sum a std::size_t, whatever narrower type the lengths have.
    return std::accumulate(code.lengths.begin(), code.lengths.end(), std::size_t{0});
}

TEST(OptimalHuffmanCode, GivesEveryOccurringSymbolACodeAndNoOtherOne) {
    burn::SymbolCounts counts{};
    counts[0x00] = 900;
    counts[0x01] = 400;
    counts[0x11] = 20;
    counts[0xF0] = 1;
    const burn::HuffmanCode code = burn::optimal_huffman_code(counts);
    // Symbols are listed from the shortest code to the longest, which here is the order of falling
    // counts. Symbols with a count of 0 must not appear.
    EXPECT_EQ(code.symbols, (std::vector<std::uint8_t>{0x00, 0x01, 0x11, 0xF0}));
    EXPECT_EQ(code_count(code), 4u);
    EXPECT_EQ(code.lengths[0], 1);  // the most frequent symbol: one bit
    EXPECT_TRUE(leaves_the_all_ones_code_free(code));
}

// A tree with a single leaf would give a code of no bits, which JPEG cannot express. One bit is
// the shortest code, and it leaves the code 1 unused.
TEST(OptimalHuffmanCode, OneSymbolAloneGetsOneBit) {
    burn::SymbolCounts counts{};
    counts[7] = 12345;
    const burn::HuffmanCode code = burn::optimal_huffman_code(counts);
    EXPECT_EQ(code.symbols, std::vector<std::uint8_t>{7});
    EXPECT_EQ(code.lengths[0], 1);
}

// Counts that grow like the Fibonacci numbers make a tree 40 levels deep:
// the codes must be folded to 16 bits and still fit.
TEST(OptimalHuffmanCode, FoldsCodesLongerThan16Bits) {
    burn::SymbolCounts counts{};
    std::uint64_t a = 1;
    std::uint64_t b = 1;
    for (std::size_t symbol = 0; symbol < 40; ++symbol) {
        counts[symbol] = a;
        // std::exchange puts a + b into a and returns the old a, which becomes b. The counts run
        // 1, 2, 3, 5, 8 and so on, rising with the symbol, so symbol 39 is the most frequent.
        b = std::exchange(a, a + b);
    }
    const burn::HuffmanCode code = burn::optimal_huffman_code(counts);
    // Shortening codes must not lose a symbol: all 40 are still there, within the 16 lengths that
    // a JPEG table can hold.
    EXPECT_EQ(code_count(code), 40u);
    EXPECT_EQ(code.symbols.size(), 40u);
    EXPECT_TRUE(leaves_the_all_ones_code_free(code));
    EXPECT_EQ(code.symbols.front(), 39);  // the most frequent first
}

// --- Recoding stripes ------------------------------------------------------------

TEST(StripeCoder, RecodingWithTheDraftsOwnTablesGivesTheDraftBack) {
    const Picture picture = noisy_picture(90, 70, 6);
    burn::StripeCoder coder;
    const burn::StripeDraft draft = coder.draft(picture.samples.data(), 90, 70);
    // Partial blocks at the edges count as whole ones: 90 columns make 12 blocks and 70 rows make
    // 9. The number is for one component, as the sums at the end of the test show.
    EXPECT_EQ(draft.blocks, 12u * 9u);
    burn::ScanCounts counts;
    coder.count(draft, counts);
    jpeg_compress_struct encoder{};
    burn::JpegErrorManager errors(*reinterpret_cast<jpeg_common_struct*>(&encoder));
    burn::ScanTables standard;
    errors.guarded([&] {
        // This encoder never compresses a picture; it is set up just to read the Huffman tables it
        // starts with. They are read before jpeg_destroy_compress releases them.
        jpeg_create_compress(&encoder);
        burn::apply_copy_settings(encoder, 8, 8);
        standard = burn::installed_scan_tables(encoder);
    });
    jpeg_destroy_compress(&encoder);
    // The same symbols written with the same tables must give the same bits, so a difference here
    // means that a symbol or its extra bits were misread or miswritten.
    EXPECT_TRUE(coder.recode(draft, standard) == draft.data);
    // A block has exactly one DC symbol. Table 0 serves the luminance component, so its counts add
    // up to 108.
    EXPECT_EQ(std::accumulate(counts.dc[0].begin(), counts.dc[0].end(), std::uint64_t{0}),
              draft.blocks);
    // Both chroma components share table 1, which gives two DC symbols for each block position,
    // 216 in all.
    EXPECT_EQ(std::accumulate(counts.dc[1].begin(), counts.dc[1].end(), std::uint64_t{0}),
              2 * draft.blocks);
}

TEST(StripeCoder, ADraftCutShortIsAnError) {
    const Picture picture = noisy_picture(64, 64, 7);
    burn::StripeCoder coder;
    burn::StripeDraft draft = coder.draft(picture.samples.data(), 64, 64);
    // The draft still claims all its blocks while half of its data is gone, so counting runs out
    // of bits and has to throw rather than return counts that are too low.
    draft.data.resize(draft.data.size() / 2);
    burn::ScanCounts counts;
    EXPECT_THROW(coder.count(draft, counts), burn::JpegError);
}

}  // namespace
