/*
 * Shrinks a picture by averaging: each target pixel is the rounded mean of the source pixels that
 * fall into it. The constructor maps source rows and columns to target ones, the add calls sum up
 * runs of pixels, and result() divides the sums. Runs may come in any order, so the whole source
 * need never be in memory, but each source pixel must be added exactly once, because the divisor
 * is the full number of pixels per target pixel.
 */
#include "area_reduction.h"

#include <algorithm>
#include <bit>

namespace {

// Which of `to` parts each of `from` places falls into, and how many fall
// into each part.
void spread(int from, int to, std::vector<int>& part_of, std::vector<std::uint32_t>& in_part) {
    // With from 5 and to 2 the places go to parts 0, 0, 0, 1, 1, so the parts hold 3 and 2. to
    // must not exceed from, or some parts stay empty and result() would divide by zero.
    part_of.resize(std::size_t(from));
    in_part.assign(std::size_t(to), 0);
    for (int i = 0; i < from; ++i) {
        const auto part = int(std::int64_t(i) * to / from);
        part_of[std::size_t(i)] = part;
        ++in_part[std::size_t(part)];
    }
}

// The set bits among bits [from, to) of `bits`, bit 0 the high bit of bits[0].
std::uint32_t ones_among(const std::uint8_t* bits, std::size_t from, std::size_t to) {
    // Bits 3 to 19 are counted as 3 to 7 singly, 8 to 15 as a whole byte, and 16 to 19 singly.
    const auto bit = [&](std::size_t i) { return (unsigned(bits[i / 8]) >> (7 - i % 8)) & 1U; };
    std::uint32_t ones = 0;
    for (; from < to && from % 8 != 0; ++from) ones += bit(from);
    for (; from + 8 <= to; from += 8) ones += unsigned(std::popcount(bits[from / 8]));
    for (; from < to; ++from) ones += bit(from);
    return ones;
}

// x * a / 255, rounded.
std::uint32_t times_alpha(std::uint32_t x, std::uint32_t a) {
    // Rounds without a division: 200 * 128 + 128 is 25728, plus 100 is 25828, and the shift gives
    // 100.
    const std::uint32_t product = x * a + 128;
    return (product + (product >> 8)) >> 8;
}

}  // namespace

AreaReduction::AreaReduction(QSize source, QSize target, Alpha alpha)
    : target_(target), alpha_(alpha) {
    spread(source.width(), target.width(), column_of_, columns_in_);
    spread(source.height(), target.height(), row_of_, rows_in_);
    column_end_.resize(columns_in_.size());
    int end = 0;
    for (std::size_t t = 0; t < columns_in_.size(); ++t) {
        end += int(columns_in_[t]);
        // The source column just past this target column: 3 and 5 for five columns into two.
        column_end_[t] = end;
    }
    // Four sums per target pixel. 32 bits are enough for about 16.8 million source pixels in one
    // of them.
    sums_.assign(std::size_t(target.width()) * std::size_t(target.height()) * 4, 0);
}

// step is the distance in source columns between neighbouring pixels of the run, so a run may skip
// columns.
void AreaReduction::add(int y, int x, int step, const std::uint8_t* rgba, int count) {
    std::uint32_t* sums =
        &sums_[std::size_t(row_of_[std::size_t(y)]) * std::size_t(target_.width()) * 4];
    if (alpha_ == Alpha::straight) {
        add_with_alpha(sums, x, step, rgba, count);
    } else {
        add_opaque(sums, x, step, rgba, count);
    }
}

void AreaReduction::add_bilevel(int y, int x, const std::uint8_t* bits, int count, bool white) {
    std::uint32_t* sums =
        &sums_[std::size_t(row_of_[std::size_t(y)]) * std::size_t(target_.width()) * 4];
    for (int from = 0; from < count;) {
        const int into = column_of_[std::size_t(x + from)];
        // Takes all pixels of one target column at once. With ends 3 and 5, a run of 3 from x = 2
        // splits into 1 and 2 pixels.
        const int to = std::min(count, column_end_[std::size_t(into)] - x);
        const auto pixels = std::uint32_t(to - from);
        const std::uint32_t ones = ones_among(bits, std::size_t(from), std::size_t(to));
        // white tells whether a set bit is white; if not, the clear bits give the light.
        const std::uint32_t light = 255 * (white ? ones : pixels - ones);
        std::uint32_t* sum = sums + std::ptrdiff_t(into) * 4;
        sum[0] += light;
        sum[1] += light;
        sum[2] += light;
        sum[3] += 255 * pixels;
        from = to;
    }
}

void AreaReduction::add_opaque(std::uint32_t* sums, int x, int step, const std::uint8_t* rgba,
                               int count) const {
    const int* column = &column_of_[std::size_t(x)];
    for (int i = 0; i < count; ++i, rgba += 4, column += step) {
        std::uint32_t* sum = sums + std::ptrdiff_t(*column) * 4;
        sum[0] += rgba[0];
        sum[1] += rgba[1];
        sum[2] += rgba[2];
        sum[3] += rgba[3];
    }
}

// Colours are weighted by alpha before summing, so a fully transparent pixel adds nothing: opaque
// red beside transparent green gives half-transparent red without any green.
void AreaReduction::add_with_alpha(std::uint32_t* sums, int x, int step, const std::uint8_t* rgba,
                                   int count) const {
    const int* column = &column_of_[std::size_t(x)];
    for (int i = 0; i < count; ++i, rgba += 4, column += step) {
        std::uint32_t* sum = sums + std::ptrdiff_t(*column) * 4;
        const std::uint32_t a = rgba[3];
        sum[0] += times_alpha(rgba[0], a);
        sum[1] += times_alpha(rgba[1], a);
        sum[2] += times_alpha(rgba[2], a);
        sum[3] += a;
    }
}

QImage AreaReduction::result() const {
    const bool opaque = alpha_ == Alpha::none;
    QImage picture(target_,
                   opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888_Premultiplied);
    if (picture.isNull()) return picture;
    const std::uint32_t* sum = sums_.data();
    for (int ty = 0; ty < target_.height(); ++ty) {
        std::uint8_t* out = picture.scanLine(ty);
        for (int tx = 0; tx < target_.width(); ++tx, sum += 4, out += 4) {
            // Adding half the count rounds the mean: a sum of 1000 over 6 pixels gives 1003 / 6 =
            // 167.
            const std::uint32_t count = columns_in_[std::size_t(tx)] * rows_in_[std::size_t(ty)];
            for (int c = 0; c < 3; ++c) out[c] = std::uint8_t((sum[c] + count / 2) / count);
            out[3] = opaque ? 0xff : std::uint8_t((sum[3] + count / 2) / count);
        }
    }
    return picture;
}
