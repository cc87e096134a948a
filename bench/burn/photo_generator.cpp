// Writes a photo-like JPEG for the burn benchmark: smooth gradients, a
// coarse texture and fine grain, encoded like a camera does (quality 92,
// 4:2:0). Usage: burn_bench_photo WIDTH HEIGHT OUT.jpg

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared before it
#include <jpeglib.h>
// clang-format on

namespace {

// Limits first, because converting a double outside 0 to 255 to a byte is undefined; the fraction
// is dropped, so 254.9 gives 254.
std::uint8_t clamp_sample(double value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// grain is passed by reference and runs on from row to row. Starting it afresh for each row would
// repeat the same noise and draw vertical stripes.
void fill_row(std::vector<std::uint8_t>& row, int y, int width, int height, std::uint32_t& grain) {
    // Positions are fractions of the size, so the same gradients and waves span the picture at any
    // resolution.
    const double fy = double(y) / height;
    for (int x = 0; x < width; ++x) {
        const double fx = double(x) / width;
        const double texture = 18 * std::sin(fx * 37 + std::sin(fy * 11) * 3) *
                               std::cos(fy * 29 + std::sin(fx * 7) * 2);
        const double base[3] = {60 + 150 * fx, 40 + 170 * fy, 200 - 120 * (fx + fy) / 2};
        for (int c = 0; c < 3; ++c) {
            // Unsigned arithmetic wraps modulo 2^32, as this generator needs. Only the top eight
            // bits are used, since the low bits of such a generator repeat after short periods; 0
            // to 255 then maps to -14 to 14.
            grain = grain * 1664525u + 1013904223u;
            const double noise = double(grain >> 24) / 255.0 * 28 - 14;
            row[std::size_t(x) * 3 + std::size_t(c)] = clamp_sample(base[c] + texture + noise);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: burn_bench_photo WIDTH HEIGHT OUT.jpg\n";
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (width <= 0 || height <= 0 || out == nullptr) {
        std::cerr << "burn_bench_photo: bad size or cannot write " << argv[3] << '\n';
        return 1;
    }
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);  // exits the program on a failure
    jpeg_create_compress(&encoder);
    jpeg_stdio_dest(&encoder, out);
    // Size and colour space must be set before the defaults, which depend on the colour space and
    // bring the 4:2:0 sampling. The quality follows them, as they would reset it.
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 92, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    std::uint32_t grain = 12345;
    for (int y = 0; y < height; ++y) {
        fill_row(row, y, width, height, grain);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    // Needs all rows written, and must come before fclose because it still writes to the file.
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    // Closing flushes buffered data, so a late write error shows up here and becomes the exit
    // status.
    return std::fclose(out) == 0 ? 0 : 1;
}
