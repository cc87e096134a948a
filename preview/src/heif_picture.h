#pragma once
// HEIF pictures (HEIC from phones, AVIF) through libheif, which Qt cannot
// read on its own.

#include <QImage>
#include <cstdint>
#include <span>

#include "base/outcome.h"

// Whether the first bytes of a file (at least 12) may be a HEIF or AVIF
// file: libheif's check says yes or maybe. A "maybe" (the brand mif1, for
// one) is decided by reading the file.
bool is_heif_file(std::span<const std::uint8_t> head);

// The primary picture of the HEIF file open as `descriptor` (a regular file,
// read through this descriptor only, never opened again by name), upright
// and fitted into a square of `box` pixels (never enlarged). The size the
// file claims is checked against the decode budget before anything is
// decoded: above it the reason is base::Reason::too_large. Rotation, mirroring and cropping come
// from the file's own transforms, as the format says; an EXIF orientation in the file is not
// applied on top of them. The picture carries the file's colour space (ICC profile or colour
// description) when it has one, unconverted. A failure names a German reason and libheif's
// description; never throws.
base::Outcome<QImage> read_heif_picture(int descriptor, int box);
