#pragma once
// A picture reduced to a smaller size as its pixels come, in any order (row
// by row, tile by tile, interlaced pass by pass): each pixel of the result
// is the average of the source pixels that fall into it. Only the result's
// sums are kept, so the memory is in proportion to the result, never to the
// source picture.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

class AreaReduction {
  public:
    enum class Alpha {
        none,           // opaque: the fourth byte of each pixel is ignored
        straight,       // alpha not yet multiplied into the colours
        premultiplied,  // alpha already multiplied into the colours
    };

    // `target` is at most `source` on each side.
    AreaReduction(QSize source, QSize target, Alpha alpha);

    // Adds `count` pixels of source row `y`, four bytes each (R, G, B, A),
    // the first at column `x` and each next one `step` columns further.
    void add(int y, int x, int step, const std::uint8_t* rgba, int count);

    // Adds `count` opaque pixels of source row `y` from column `x` on, one
    // bit each, the first in the high bit of `bits[0]`: white where the bit
    // is `white`, black elsewhere. Counts the bits of each result pixel's
    // share of the row at once: a fax page is eight pixels a byte.
    void add_bilevel(int y, int x, const std::uint8_t* bits, int count, bool white);

    // The reduced picture: RGBA premultiplied when there is alpha, RGBX
    // otherwise. Every source pixel must have been added once.
    QImage result() const;

  private:
    void add_opaque(std::uint32_t* sums, int x, int step, const std::uint8_t* rgba,
                    int count) const;
    void add_with_alpha(std::uint32_t* sums, int x, int step, const std::uint8_t* rgba,
                        int count) const;

    QSize target_;
    Alpha alpha_;
    std::vector<int> column_of_;             // the target column of each source column
    std::vector<int> column_end_;            // one past each target column's last source column
    std::vector<int> row_of_;                // the target row of each source row
    std::vector<std::uint32_t> columns_in_;  // source columns in each target column
    std::vector<std::uint32_t> rows_in_;     // source rows in each target row
    std::vector<std::uint32_t> sums_;        // four sums for each target pixel
};
