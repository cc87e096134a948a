#pragma once
// The table of decoders: each format is recognised once, by the file's first
// bytes, and decoded by its own row.
//
// Adding a format: write its decoder in a file of its own (`<format>_picture.cpp`)
// with the two functions of a row, declare them below and add the row to
// kDecoders in decoder_table.cpp, before any row whose signature would also
// take the format's files. The decoder checks what the file's header claims
// before it allocates anything (decode_bounds.h): memory in proportion to
// the preview, beyond that only in proportion to the file's size; it decodes
// at the preview's size where its library can, turns the picture upright
// and returns it fitted into `box` with its colour space attached. Seed
// load_fuzz with a file of the format (tests/support/make_fuzz_seeds.cpp).

#include <cstdint>
#include <span>

#include "base/outcome.h"
#include "picture_file.h"

// How many first bytes the rows recognise a format by.
inline constexpr std::size_t kHeadBytes = 64;

struct Decoder {
    const char* name;
    // Whether the first bytes (up to kHeadBytes) are this format's.
    bool (*recognises)(std::span<const std::uint8_t> head);
    // The upright preview fitted into a square of `box` pixels, a failure
    // with a German reason, or a null picture when the decoder has nothing
    // to show (the file's embedded previews are tried next).
    base::Outcome<Preview> (*decode)(PictureFile& file, int box);
};

// The row for these first bytes; the RAW row's previews when no row
// recognises them.
const Decoder& decoder_for(std::span<const std::uint8_t> head);

// --- The rows ----------------------------------------------------------------

base::Outcome<Preview> decode_jpeg_file(PictureFile& file, int box);

bool is_heif_file(std::span<const std::uint8_t> head);  // heif_picture.h
base::Outcome<Preview> decode_heif_file(PictureFile& file, int box);

bool is_webp_file(std::span<const std::uint8_t> head);  // webp_picture.h
base::Outcome<Preview> decode_webp_file(PictureFile& file, int box);

bool is_png_file(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_png_file(PictureFile& file, int box);

bool is_tiff_file(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_tiff_file(PictureFile& file, int box);

bool is_bmp_file(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_bmp_file(PictureFile& file, int box);

bool is_gif_file(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_gif_file(PictureFile& file, int box);

bool is_ico_file(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_ico_file(PictureFile& file, int box);

bool is_pnm_file(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_pnm_file(PictureFile& file, int box);

// Minolta MRW: the preview in its TIFF block, read here.
bool is_mrw_file(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_mrw_file(PictureFile& file, int box);

// A RAW format that is no TIFF by its first bytes (ORF, RW2, RAF, CRW, X3F):
// its largest embedded preview.
bool is_raw_file(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_raw_file(PictureFile& file, int box);

// Qt's remaining raster readers (TGA, XPM, XBM, WBMP, ICNS, MNG), as Qt
// recognises them by the first bytes; never a vector or document format.
bool is_other_qt_raster(std::span<const std::uint8_t> head);
base::Outcome<Preview> decode_other_qt_raster(PictureFile& file, int box);

// Anything else: the previews a metadata reader finds in it, or no picture.
base::Outcome<Preview> decode_unknown_file(PictureFile& file, int box);
