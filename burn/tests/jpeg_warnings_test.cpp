// libjpeg's warnings on photos edited byte by byte: the harmless ones are
// passed and the photo is burned, those that mean lost picture data refuse it.

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "burn/burn.h"
#include "jpeg_codec.h"
#include "test_support.h"

// clang-format off
#include <jerror.h>  // after jpeglib.h
// clang-format on

namespace {

using namespace test_support;

constexpr int kSos = 0xDA;
constexpr std::size_t kMissing = std::size_t(-1);

std::size_t segment_length(const Bytes& jpeg, std::size_t at) {
    return std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
}

// Where the `nth` segment with marker `code` starts (its 0xFF), looking
// no further than the first scan header.
std::size_t find_segment(const Bytes& jpeg, int code, int nth = 0) {
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;
         at += 2 + segment_length(jpeg, at)) {
        if (jpeg[at + 1] == code && nth-- == 0) return at;
        if (jpeg[at + 1] == kSos) break;
    }
    return kMissing;
}

std::size_t first_scan_data(const Bytes& jpeg) {
    const std::size_t sos = find_segment(jpeg, kSos);
    return sos + 2 + segment_length(jpeg, sos);
}

// Where the entropy data starting at `from` ends: at the next marker that is
// neither a stuffed 0xFF nor a restart marker.
std::size_t scan_data_end(const Bytes& jpeg, std::size_t from) {
    for (std::size_t at = from; at + 1 < jpeg.size(); ++at) {
        const int next = jpeg[at + 1];
        if (jpeg[at] == 0xFF && next != 0 && !(next >= 0xD0 && next <= 0xD7)) return at;
    }
    return jpeg.size();
}

// A byte in the middle of the first scan that follows no 0xFF, so that what
// is written there is read as written.
std::size_t middle_of_scan(const Bytes& jpeg) {
    const std::size_t start = first_scan_data(jpeg);
    std::size_t at = start + (scan_data_end(jpeg, start) - start) / 2;
    while (jpeg[at - 1] == 0xFF || jpeg[at] == 0xFF) ++at;
    return at;
}

Picture photo() {
    return noisy_picture(96, 64, 21);
}

// ICC chunks: "ICC_PROFILE\0", then the chunk number and the number of chunks.
constexpr std::size_t kIccNumber = 4 + 12;
constexpr std::size_t kIccCount = 4 + 13;

Bytes with_two_icc_chunks() {
    return encode_jpeg(photo(), EncodeOptions().with_icc(fake_icc_profile(70000, "RGB ")));
}

Bytes stray_bytes_before_a_marker() {
    Bytes jpeg = encode_jpeg(photo());
    const std::size_t dqt = find_segment(jpeg, 0xDB);
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(dqt), {0x12, 0x34});
    return jpeg;
}

Bytes jfif_version_2_01() {
    Bytes jpeg = encode_jpeg(photo());
    const std::size_t app0 = find_segment(jpeg, 0xE0);
    EXPECT_EQ(std::string(jpeg.begin() + std::ptrdiff_t(app0 + 4),
                          jpeg.begin() + std::ptrdiff_t(app0 + 8)),
              "JFIF");
    jpeg[app0 + 9] = 2;
    jpeg[app0 + 10] = 1;
    return jpeg;
}

Bytes icc_chunks_both_number_one() {
    Bytes jpeg = with_two_icc_chunks();
    jpeg[find_segment(jpeg, 0xE2, 1) + kIccNumber] = 1;
    return jpeg;
}

Bytes icc_chunk_missing() {
    Bytes jpeg = with_two_icc_chunks();
    jpeg[find_segment(jpeg, 0xE2, 0) + kIccCount] = 3;
    jpeg[find_segment(jpeg, 0xE2, 1) + kIccCount] = 3;
    return jpeg;
}

Bytes icc_chunk_number_zero() {
    Bytes jpeg = with_two_icc_chunks();
    jpeg[find_segment(jpeg, 0xE2, 0) + kIccNumber] = 0;
    return jpeg;
}

Bytes adobe_transform_unknown() {
    Picture cmyk{64, 48, 4, Bytes(64 * 48 * 4, 200)};
    Bytes jpeg = encode_jpeg(cmyk, EncodeOptions().as_adobe_cmyk());
    // "Adobe", version, two flag words, then the transform.
    jpeg[find_segment(jpeg, 0xEE) + 4 + 11] = 7;
    return jpeg;
}

Bytes cut_in_the_middle_of_the_scan() {
    Bytes jpeg = encode_jpeg(photo());
    jpeg.resize(middle_of_scan(jpeg));
    return jpeg;
}

Bytes scan_broken_by_a_marker() {
    Bytes jpeg = encode_jpeg(photo());
    const std::size_t at = middle_of_scan(jpeg);
    jpeg[at] = 0xFF;
    jpeg[at + 1] = 0xD9;
    return jpeg;
}

Bytes scan_with_bad_huffman_codes() {
    Bytes jpeg = encode_jpeg(photo());
    const std::size_t at = middle_of_scan(jpeg);
    for (std::size_t i = 0; i < 16; i += 2) {
        jpeg[at + i] = 0xFF;  // all ones: longer than any code
        jpeg[at + i + 1] = 0x00;
    }
    return jpeg;
}

// A restart interval of one block row, but no restart markers in the scan.
Bytes restart_markers_missing() {
    Bytes jpeg = encode_jpeg(photo());
    const std::size_t sos = find_segment(jpeg, kSos);
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(sos), {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01});
    return jpeg;
}

Bytes sequential_scan_with_progressive_parameters() {
    Bytes jpeg = encode_jpeg(photo());
    const std::size_t sos = find_segment(jpeg, kSos);
    const std::size_t components = jpeg[sos + 4];
    jpeg[sos + 5 + 2 * components + 1] = 62;  // the last coefficient of the scan
    return jpeg;
}

Bytes progressive_without_its_first_scan() {
    Bytes jpeg = encode_jpeg(photo(), EncodeOptions().in_progressive_scans());
    const std::size_t sos = find_segment(jpeg, kSos);
    const std::size_t end = scan_data_end(jpeg, first_scan_data(jpeg));
    jpeg.erase(jpeg.begin() + std::ptrdiff_t(sos), jpeg.begin() + std::ptrdiff_t(end));
    return jpeg;
}

// The warnings libjpeg alone gives while it decodes `jpeg` whole with its ICC
// profile, as the burn-in reads it; each once, in the order first met: what
// the file draws.
std::vector<int> drawn_warnings(const Bytes& jpeg) {
    struct Observer {
        jpeg_error_mgr manager{};  // first: libjpeg hands it back as err
        std::jmp_buf jump{};
        std::vector<int> codes;
    };
    Observer observer;
    jpeg_decompress_struct decoder{};
    decoder.err = jpeg_std_error(&observer.manager);
    observer.manager.error_exit = [](j_common_ptr object) {
        std::longjmp(reinterpret_cast<Observer*>(object->err)->jump, 1);
    };
    observer.manager.emit_message = [](j_common_ptr object, int level) {
        std::vector<int>& codes = reinterpret_cast<Observer*>(object->err)->codes;
        const int code = object->err->msg_code;
        if (level < 0 && std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    };
    // Only libjpeg's frames lie between here and the jump, and its memory
    // goes with the decoder.
    if (setjmp(observer.jump) == 0) {
        jpeg_create_decompress(&decoder);
        jpeg_mem_src(&decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_save_markers(&decoder, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&decoder, TRUE);
        JOCTET* profile = nullptr;
        unsigned int profile_length = 0;
        if (jpeg_read_icc_profile(&decoder, &profile, &profile_length)) std::free(profile);
        jpeg_start_decompress(&decoder);
        JSAMPARRAY row = (*decoder.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
            decoder.output_width * JDIMENSION(decoder.output_components), 1);
        while (decoder.output_scanline < decoder.output_height)
            jpeg_read_scanlines(&decoder, row, 1);
        jpeg_finish_decompress(&decoder);
    }
    jpeg_destroy_decompress(&decoder);
    return observer.codes;
}

struct Reading {
    std::vector<int> noted;  // the warnings the file draws
    std::string failure;     // JpegError's message; empty when the whole picture was read
};

Reading read_whole(const Bytes& jpeg) {
    Reading reading;
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(jpeg.data()), jpeg.size(), "rb");
    if (file == nullptr) throw std::runtime_error("fmemopen failed");
    try {
        burn::JpegReader reader(file);
        reader.start();
        std::vector<std::uint8_t> rows(std::size_t(reader.width()) * 3 *
                                       std::size_t(reader.height()));
        reader.read_rows(rows.data(), reader.height());
    } catch (const burn::JpegError& error) {
        reading.failure = error.what();
    }
    std::fclose(file);
    reading.noted = drawn_warnings(jpeg);
    return reading;
}

// libjpeg's text of a message, up to its first parameter.
std::string message_text(int code) {
    jpeg_error_mgr manager{};
    jpeg_std_error(&manager);
    const std::string text = manager.jpeg_message_table[code];
    return text.substr(0, text.find('%'));
}

struct WarningCase {
    const char* name;
    Bytes (*make)();
    int warning;  // the JWRN_ code the file draws
    // Whether libjpeg reads the colours as the unedited photo's (an unknown
    // colour transform is read as the likeliest one, which may be wrong).
    bool same_colours = true;
};

class HarmlessWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(HarmlessWarnings, ArePassedAndThePhotoIsBurned) {
    const Bytes jpeg = GetParam().make();
    const Reading reading = read_whole(jpeg);
    EXPECT_EQ(reading.failure, "");
    EXPECT_NE(std::find(reading.noted.begin(), reading.noted.end(), GetParam().warning),
              reading.noted.end())
        << "the file does not draw " << message_text(GetParam().warning);
    EXPECT_FALSE(burn::warning_loses_data(GetParam().warning));

    ScratchFolder folder;
    write_file(folder / "in.jpg", jpeg);
    const auto burned = burn::burn_caption(folder / "in.jpg", "", folder / "out.jpg");
    ASSERT_TRUE(burned) << burned.failure().text();
    const DecodedJpeg out = decode_jpeg(read_bytes(folder / "out.jpg"));
    ASSERT_GT(out.picture.width, 0);
    if (GetParam().same_colours) {
        const Picture in = decode_jpeg(jpeg).picture;
        ASSERT_EQ(out.picture.width, in.width);
        ASSERT_EQ(out.picture.height, in.height);
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    ASSERT_NEAR(out.picture.rgb_at(x, y)[c], in.rgb_at(x, y)[c], 12)
                        << x << "," << y;
    }
    // A profile whose chunks do not fit together is left out.
    if (GetParam().warning == JWRN_BOGUS_ICC) {
        EXPECT_TRUE(out.icc_profile.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    JpegWarnings, HarmlessWarnings,
    testing::Values(
        WarningCase{"stray_bytes_before_a_marker", stray_bytes_before_a_marker,
                    JWRN_EXTRANEOUS_DATA},
        WarningCase{"jfif_version_2_01", jfif_version_2_01, JWRN_JFIF_MAJOR},
        WarningCase{"icc_chunks_both_number_one", icc_chunks_both_number_one, JWRN_BOGUS_ICC},
        WarningCase{"icc_chunk_missing", icc_chunk_missing, JWRN_BOGUS_ICC},
        WarningCase{"icc_chunk_number_zero", icc_chunk_number_zero, JWRN_BOGUS_ICC},
        WarningCase{"adobe_transform_unknown", adobe_transform_unknown, JWRN_ADOBE_XFORM, false}),
    [](const testing::TestParamInfo<WarningCase>& p) { return std::string(p.param.name); });

class DataLossWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(DataLossWarnings, RefuseThePhotoWithLibjpegsWords) {
    const Bytes jpeg = GetParam().make();
    const std::string expected = message_text(GetParam().warning);
    EXPECT_TRUE(burn::warning_loses_data(GetParam().warning));
    EXPECT_NE(read_whole(jpeg).failure.find(expected), std::string::npos)
        << read_whole(jpeg).failure;

    ScratchFolder folder;
    write_file(folder / "in.jpg", jpeg);
    const auto burned = burn::burn_caption(folder / "in.jpg", "Text", folder / "out.jpg");
    ASSERT_FALSE(burned);
    // A file that ends early is refused by its markers before libjpeg sees it.
    const bool ends_early = GetParam().warning == JWRN_JPEG_EOF;
    EXPECT_EQ(burned.failure().reason,
              ends_early ? base::Reason::damaged_picture : base::Reason::write_failure);
    EXPECT_NE(burned.failure().detail.find(ends_early ? "ends before" : expected),
              std::string::npos)
        << burned.failure().detail;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    JpegWarnings, DataLossWarnings,
    testing::Values(
        WarningCase{"cut_in_the_middle_of_the_scan", cut_in_the_middle_of_the_scan, JWRN_JPEG_EOF},
        WarningCase{"scan_broken_by_a_marker", scan_broken_by_a_marker, JWRN_HIT_MARKER},
        WarningCase{"bad_huffman_codes", scan_with_bad_huffman_codes, JWRN_HUFF_BAD_CODE},
        WarningCase{"restart_markers_missing", restart_markers_missing, JWRN_MUST_RESYNC},
        WarningCase{"sequential_scan_with_progressive_parameters",
                    sequential_scan_with_progressive_parameters, JWRN_NOT_SEQUENTIAL},
        WarningCase{"progressive_without_its_first_scan", progressive_without_its_first_scan,
                    JWRN_BOGUS_PROGRESSION}),
    [](const testing::TestParamInfo<WarningCase>& p) { return std::string(p.param.name); });

// Guards against a harmless warning that refuses the photo once it comes
// again: a file can draw the same warning before every segment.
TEST(JpegWarnings, ARepeatedHarmlessWarningIsPassedEachTime) {
    Bytes jpeg = encode_jpeg(photo());
    std::vector<std::size_t> segments;
    for (const int code : {0xDB, 0xC0, 0xC4}) segments.push_back(find_segment(jpeg, code));
    std::sort(segments.rbegin(), segments.rend());
    for (const std::size_t at : segments)
        jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), {0x12, 0x34});
    const Reading reading = read_whole(jpeg);
    EXPECT_EQ(reading.failure, "");
    EXPECT_EQ(reading.noted, std::vector<int>{JWRN_EXTRANEOUS_DATA});
}

}  // namespace
