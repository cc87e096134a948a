#pragma once
// One stripe of the copy, coded in two steps around the choice of the
// Huffman tables. First a draft: libjpeg encodes the stripe's rows as a JPEG
// of their own with the copy's settings and its standard tables, which is
// compact and holds the final coefficients; the symbols of the draft are the
// symbols of the copy and are counted. Then, once the counts of every stripe
// have given the tables, the draft is coded again with those, symbol by
// symbol: a restart interval of the copy. Each thread needs its own
// StripeCoder.

#include <cstdint>
#include <vector>

#include "huffman_tables.h"
#include "jpeg_codec.h"

namespace burn {

struct StripeDraft {
    std::vector<std::uint8_t> data;  // entropy-coded, with libjpeg's standard tables
    std::size_t blocks = 0;          // blocks of each of the three components
};

class StripeCoder {
  public:
    StripeCoder();
    ~StripeCoder();
    StripeCoder(const StripeCoder&) = delete;
    StripeCoder& operator=(const StripeCoder&) = delete;

    // Encodes `rows` rows of packed RGB (3 * width bytes each) as a draft.
    StripeDraft draft(const std::uint8_t* rgb, int width, int rows);
    // Adds the symbols of the draft to `counts`.
    void count(const StripeDraft& draft, ScanCounts& counts) const;
    // The draft's entropy-coded data coded with `tables`.
    std::vector<std::uint8_t> recode(const StripeDraft& draft, const ScanTables& tables) const;

  private:
    // libjpeg's destination: a buffer that grows, kept from one stripe to the next.
    struct Destination {
        jpeg_destination_mgr manager{};  // first: libjpeg hands it back as the encoder's dest
        std::vector<JOCTET> bytes;
        std::size_t used = 0;  // once the encoder is done
    };
    static void on_init_destination(j_compress_ptr encoder);
    static boolean on_empty_output_buffer(j_compress_ptr encoder);
    static void on_term_destination(j_compress_ptr encoder);

    jpeg_compress_struct drafter_{};
    JpegErrorManager errors_;
    Destination destination_;
    ScanTables standard_tables_;
};

}  // namespace burn
