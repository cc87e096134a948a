#pragma once
// The benchmarks' photo: a photo-like JPEG (smooth gradients, a coarse
// texture and fine grain, encoded at quality 92 with 4:2:0 like a camera)
// with the EXIF data of a typical camera file, thumbnail included.

#include <filesystem>

struct BenchPhotoSize {
    int width = 6000;  // 24 megapixels by default
    int height = 4000;
};

// Throws std::runtime_error when the file cannot be written.
void write_bench_photo(const std::filesystem::path& path, BenchPhotoSize size = {},
                       int orientation = 1);
