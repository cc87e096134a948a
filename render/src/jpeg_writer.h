#pragma once
// Encodes packed 8-bit RGB rows as a JPEG at quality 95, without chroma
// subsampling (4:4:4) and with optimised Huffman tables.

#include <cstdint>
#include <cstdio>
#include <span>

#include "coefficient_memory.h"
#include "jpeg_error.h"

namespace render {

// The whole-picture coefficient buffer that optimised Huffman coding keeps:
// two bytes for each sample of the three full-size components.
std::uint64_t encoder_buffer_bytes(int width, int height);

class JpegWriter {
  public:
    JpegWriter();
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // Starts a picture of the given size into `file` (which must stay open
    // until finish), with `icc_profile` embedded when it is not empty and the
    // coefficient buffer from `coefficients`. Throws JpegError.
    void start(std::FILE* file, int width, int height, std::span<const std::uint8_t> icc_profile,
               CoefficientMemory& coefficients);
    // Encodes the next `count` rows (3 * width bytes each).
    void write_rows(std::uint8_t* rgb, int count);
    // Writes the entropy-coded picture and its end marker.
    void finish();

  private:
    jpeg_compress_struct encoder_{};
    JpegErrorManager errors_;
};

}  // namespace render
