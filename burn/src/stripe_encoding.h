#pragma once
// Encodes the copy in horizontal stripes on several threads. Each thread
// takes the next stripe's rows, blends the caption into them and drafts and
// counts the stripe (stripe_coder.h); the counts of all stripes give one set
// of optimal Huffman tables; then the threads code the stripes with them,
// and each is written, in order, as one restart interval of the copy. The
// copy's bytes do not depend on the number of threads.

#include <cstdint>
#include <functional>
#include <span>

#include "jpeg_codec.h"
#include "typeset/typeset.h"

namespace burn {

// Rows in one stripe of a picture `width` pixels wide: 256, or fewer where
// a restart interval would pass the 65535 MCUs a JPEG can name.
int stripe_rows(int width);

// Hands over `count` rows of packed RGB from `first_row` on: decoded into
// `buffer` (room for one stripe) or where they lie already. Called for one
// stripe after the other, never twice at once.
using StripeRowsCall = std::function<std::uint8_t*(int first_row, int count, std::uint8_t* buffer)>;

struct StripedPicture {
    int width = 0;
    int height = 0;
    StripeRowsCall rows;
    bool rows_need_buffer = true;  // false: `rows` never uses the buffer
    const typeset::CaptionBand* caption = nullptr;
    std::span<const std::uint8_t> icc_profile;
};

// Encodes `picture` into `writer` on `threads` threads (the calling one
// among them), from the header to the end marker. Throws the first failure
// of any thread after all have stopped.
void encode_in_stripes(const StripedPicture& picture, JpegWriter& writer, unsigned threads);

}  // namespace burn
