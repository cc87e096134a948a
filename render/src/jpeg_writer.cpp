/*
 * Wraps a libjpeg encoder for RGB rows. The calls go in the order `start`, `write_rows` until
 * every row is in, then `finish`; each libjpeg call that can fail runs under `guarded` and
 * surfaces as JpegError.
 */
#include "jpeg_writer.h"

#include <algorithm>

namespace render {
namespace {

constexpr int kQuality = 95;

std::uint64_t blocks(int pixels) {
    // Rounds up, as a partly covered block is stored whole: 1601 pixels take 201 blocks.
    return (std::uint64_t(pixels) + 7) / 8;
}

}  // namespace

std::uint64_t encoder_buffer_bytes(int width, int height) {
    // For 1600 x 1200 this is 200 * 150 * 3 blocks of 128 bytes, 11,520,000 bytes.
    return blocks(width) * blocks(height) * 3 * sizeof(JBLOCK);
}

JpegWriter::JpegWriter() : errors_(*reinterpret_cast<jpeg_common_struct*>(&encoder_)) {
    errors_.guarded([&] { jpeg_create_compress(&encoder_); });
}

JpegWriter::~JpegWriter() {
    jpeg_destroy_compress(&encoder_);
}

void JpegWriter::start(std::FILE* file, int width, int height,
                       std::span<const std::uint8_t> icc_profile, CoefficientMemory& coefficients) {
    coefficients.attach(*reinterpret_cast<jpeg_common_struct*>(&encoder_));
    encoder_.image_width = JDIMENSION(width);
    encoder_.image_height = JDIMENSION(height);
    encoder_.input_components = 3;
    encoder_.in_color_space = JCS_EXT_RGB;
    errors_.guarded([&] {
        jpeg_stdio_dest(&encoder_, file);
        // Needs the input colour space set above, and resets quality, sampling and coding options,
        // so those follow it.
        jpeg_set_defaults(&encoder_);
        jpeg_set_quality(&encoder_, kQuality, TRUE);
        for (int i = 0; i < encoder_.num_components; ++i) {
            encoder_.comp_info[i].h_samp_factor = 1;
            encoder_.comp_info[i].v_samp_factor = 1;
        }
        encoder_.optimize_coding = TRUE;
        jpeg_start_compress(&encoder_, TRUE);
    });
    // The profile goes in as markers, which libjpeg accepts only after jpeg_start_compress and
    // before the first row.
    if (icc_profile.empty()) return;
    errors_.guarded([&] {
        jpeg_write_icc_profile(&encoder_, icc_profile.data(), unsigned(icc_profile.size()));
    });
}

void JpegWriter::write_rows(std::uint8_t* rgb, int count) {
    const std::size_t row_bytes = std::size_t(encoder_.image_width) * 3;
    int done = 0;
    while (done < count) {
        JSAMPROW rows[32];
        const int want = std::min(count - done, 32);
        for (int i = 0; i < want; ++i) rows[i] = rgb + row_bytes * std::size_t(done + i);
        JDIMENSION written = 0;
        errors_.guarded([&] { written = jpeg_write_scanlines(&encoder_, rows, JDIMENSION(want)); });
        if (written == 0) throw JpegError("the encoder took no rows");
        done += int(written);
    }
}

void JpegWriter::finish() {
    // Optimised tables need statistics of the whole picture, so the entropy-coded data is written
    // only here.
    errors_.guarded([&] { jpeg_finish_compress(&encoder_); });
}

}  // namespace render
