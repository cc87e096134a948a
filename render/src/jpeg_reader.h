#pragma once
// Decodes a JPEG file row by row to packed 8-bit RGB, whatever its colour
// space (grey, RGB, YCbCr, CMYK, YCCK), and hands over the EXIF orientation
// and the ICC profile found in its header.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "coefficient_memory.h"
#include "jpeg_error.h"

namespace render {

class JpegReader {
  public:
    // Reads the header of the JPEG data in `file`, which must stay open
    // while the reader is used. Throws JpegError.
    explicit JpegReader(std::FILE* file);
    ~JpegReader();
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    int width() const { return int(decoder_.image_width); }
    int height() const { return int(decoder_.image_height); }
    int orientation() const { return orientation_; }
    // The source's ICC profile when it describes RGB data (a grey or CMYK
    // profile does not fit the RGB copy); empty otherwise.
    const std::vector<std::uint8_t>& rgb_icc_profile() const { return icc_profile_; }
    // Memory libjpeg needs beyond a few rows: the whole-picture coefficient
    // buffer of a progressive or multi-scan file.
    std::uint64_t decoder_buffer_bytes() const;

    // Starts decoding, with a whole-picture coefficient buffer (if the file
    // needs one) from `coefficients`.
    void start(CoefficientMemory& coefficients);
    // Decodes the next `count` rows into `rgb` (3 * width bytes a row).
    void read_rows(std::uint8_t* rgb, int count);

  private:
    void read_header(std::FILE* file);

    jpeg_decompress_struct decoder_{};
    JpegErrorManager errors_;
    int orientation_ = 1;
    bool cmyk_ = false;
    std::vector<std::uint8_t> icc_profile_;
    std::vector<std::uint8_t> cmyk_rows_;
};

}  // namespace render
