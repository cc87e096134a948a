/*
 * Wraps a libjpeg decoder so that rows come out as packed RGB. Construction reads the header and
 * keeps the orientation and any RGB profile; `start` then picks the output colour space and begins
 * decoding, and `read_rows` goes on from the row where the last call ended. CMYK pictures take a
 * detour through an intermediate buffer, because libjpeg does not convert them to RGB itself.
 */
#include "jpeg_reader.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "cmyk_to_rgb.h"
#include "exif_orientation.h"

namespace render {
namespace {

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr std::size_t kIccColourSpaceOffset = 16;

int orientation_from_markers(const jpeg_decompress_struct& decoder) {
    for (auto* marker = decoder.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != kExifMarker) continue;
        const int orientation = exif_orientation({marker->data, marker->data_length});
        // Several segments can share the APP1 marker (XMP uses it too), so one that yields the
        // default 1 does not end the search.
        if (orientation != 1) return orientation;
    }
    return 1;
}

bool is_rgb_profile(std::span<const std::uint8_t> profile) {
    static constexpr std::uint8_t kRgb[] = {'R', 'G', 'B', ' '};
    // A profile shorter than 20 bytes cannot hold the four-byte signature, whose last byte is a
    // blank.
    return profile.size() >= kIccColourSpaceOffset + 4 &&
           std::equal(std::begin(kRgb), std::end(kRgb), profile.begin() + kIccColourSpaceOffset);
}

}  // namespace

JpegReader::JpegReader(std::FILE* file)
    : errors_(*reinterpret_cast<jpeg_common_struct*>(&decoder_)) {
    try {
        errors_.guarded([&] { jpeg_create_decompress(&decoder_); });
        read_header(file);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the decoder is
        // released here.
        jpeg_destroy_decompress(&decoder_);
        throw;
    }
}

void JpegReader::read_header(std::FILE* file) {
    errors_.guarded([&] {
        jpeg_stdio_src(&decoder_, file);
        // Must come before jpeg_read_header, which otherwise skips these segments without keeping
        // them.
        jpeg_save_markers(&decoder_, kExifMarker, 0xFFFF);
        jpeg_save_markers(&decoder_, kIccMarker, 0xFFFF);
        jpeg_read_header(&decoder_, TRUE);
    });
    orientation_ = orientation_from_markers(decoder_);
    JOCTET* profile = nullptr;
    unsigned int profile_length = 0;
    errors_.guarded([&] { jpeg_read_icc_profile(&decoder_, &profile, &profile_length); });
    if (profile != nullptr) {
        const std::span<const std::uint8_t> bytes(profile, profile_length);
        if (is_rgb_profile(bytes)) icc_profile_.assign(bytes.begin(), bytes.end());
        std::free(profile);
    }
}

JpegReader::~JpegReader() {
    jpeg_destroy_decompress(&decoder_);
}

std::uint64_t JpegReader::decoder_buffer_bytes() const {
    // A sequential file whose first scan holds every component is decoded as it is read, without
    // the whole-picture buffer.
    if (!decoder_.progressive_mode && decoder_.comps_in_scan >= decoder_.num_components) return 0;
    std::uint64_t bytes = 0;
    for (int i = 0; i < decoder_.num_components; ++i) {
        const jpeg_component_info& component = decoder_.comp_info[i];
        const std::uint64_t rows =
            component.height_in_blocks + std::uint64_t(component.v_samp_factor);
        // One sampling factor is added each way to cover libjpeg's padding to whole MCUs. At 1600
        // x 1200 in 4:2:0, luma counts 202 x 152 blocks and each chroma component 101 x 76, at 128
        // bytes a block: 5,895,168 bytes in all.
        bytes += std::uint64_t(component.width_in_blocks + std::uint64_t(component.h_samp_factor)) *
                 rows * sizeof(JBLOCK);
    }
    return bytes;
}

void JpegReader::start(CoefficientMemory& coefficients) {
    // Attached first, since jpeg_start_decompress is where the coefficient buffer gets filled for
    // a multi-scan file.
    coefficients.attach(*reinterpret_cast<jpeg_common_struct*>(&decoder_));
    cmyk_ = decoder_.jpeg_color_space == JCS_CMYK || decoder_.jpeg_color_space == JCS_YCCK;
    decoder_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGB;
    errors_.guarded([&] { jpeg_start_decompress(&decoder_); });
}

void JpegReader::read_rows(std::uint8_t* rgb, int count) {
    const std::size_t rgb_row = std::size_t(decoder_.output_width) * 3;
    const std::size_t cmyk_row = std::size_t(decoder_.output_width) * 4;
    if (cmyk_) cmyk_rows_.resize(cmyk_row * std::size_t(count));
    int done = 0;
    // libjpeg may deliver fewer rows than asked for, so the loop advances by what it got.
    while (done < count) {
        std::uint8_t* target = cmyk_ ? cmyk_rows_.data() + cmyk_row * std::size_t(done)
                                     : rgb + rgb_row * std::size_t(done);
        JSAMPROW rows[16];
        const int want = std::min(count - done, 16);
        for (int i = 0; i < want; ++i)
            rows[i] = target + std::size_t(i) * (cmyk_ ? cmyk_row : rgb_row);
        JDIMENSION got = 0;
        errors_.guarded([&] { got = jpeg_read_scanlines(&decoder_, rows, JDIMENSION(want)); });
        if (got == 0) throw JpegError("the picture data ends early");
        done += int(got);
    }
    if (!cmyk_) return;
    for (int i = 0; i < count; ++i) {
        cmyk_row_to_rgb(cmyk_rows_.data() + cmyk_row * std::size_t(i),
                        rgb + rgb_row * std::size_t(i), int(decoder_.output_width),
                        decoder_.saw_Adobe_marker != 0);
    }
}

}  // namespace render
