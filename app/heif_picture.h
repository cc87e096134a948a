#pragma once
// HEIF pictures (HEIC from phones, AVIF) through libheif, which Qt cannot
// read on its own.

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/outcome.h"

// Whether the first bytes of a file (at least 12) are a HEIF or AVIF file.
bool is_heif_file(std::span<const std::uint8_t> head);

// The primary picture of a HEIF file, upright and fitted into a square of
// `box` pixels (never enlarged). Rotation, mirroring and cropping come from
// the file's own transforms, as the format says; an EXIF orientation in the
// file is not applied on top of them. The picture carries the file's colour
// space (ICC profile or colour description) when it has one, unconverted.
// A failure names a German reason and libheif's description; never throws.
base::Outcome<QImage> read_heif_picture(const std::filesystem::path& file, int box);
