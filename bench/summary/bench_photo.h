#pragma once
// The benchmark's photo: a 24-megapixel JPEG (6000 x 4000) with the EXIF
// data of a typical camera file, including an embedded thumbnail.

#include <filesystem>

void write_bench_photo(const std::filesystem::path& path);
