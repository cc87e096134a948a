/*
 * Encodes a strip of RGB rows with libjpeg into a memory buffer and cuts the entropy-coded data
 * out of the JPEG that results. That data is the draft; counting and recoding read it back with
 * the standard tables noted at construction, as those are the ones it was coded with. Drafting
 * reuses one encoder and one buffer, so it must not run twice at once on an object, while counting
 * and recoding change neither.
 */
#include "stripe_coder.h"

#include <algorithm>
#include <span>
#include <type_traits>

#include "base/picture.h"
#include "entropy_recoding.h"

// clang-format off
#include <jerror.h>  // after jpeglib.h, from jpeg_codec.h
// clang-format on

namespace burn {
namespace {

constexpr int kBlockSize = 8;
constexpr std::size_t kFirstBuffer = 1 << 16;
constexpr int kRowsPerCall = 32;
using base::jpeg::kMarker;
using base::jpeg::kStartOfScan;

// Where the entropy-coded data of a JPEG that libjpeg has just written
// starts and ends: after the scan header, before the end marker.
std::span<const std::uint8_t> entropy_coded_data(std::span<const std::uint8_t> jpeg) {
    std::size_t at = 2;  // after SOI
    while (at + 4 <= jpeg.size() && jpeg[at] == kMarker) {
        // The two length bytes count themselves but not the marker before them, hence the 2 added:
        // bytes 00 0C give 2 + 12 = 14 to the next segment.
        const std::size_t segment = 2 + std::size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] == kStartOfScan) {
            // Without room for the end marker the subtraction below would wrap round to a huge
            // length.
            if (at + segment + 2 > jpeg.size()) break;
            return jpeg.subspan(at + segment, jpeg.size() - 2 - (at + segment));
        }
        at += segment;
    }
    throw JpegError("no scan in a coded stripe");
}

}  // namespace

StripeCoder::StripeCoder() : errors_(*reinterpret_cast<jpeg_common_struct*>(&drafter_)) {
    static_assert(std::is_standard_layout_v<Destination>);
    errors_.guarded([&] {
        jpeg_create_compress(&drafter_);
        apply_copy_settings(drafter_, kBlockSize, kBlockSize);
    });
    standard_tables_ = installed_scan_tables(drafter_);
    // Set after jpeg_create_compress, which clears the struct apart from its error manager and
    // client data.
    destination_.manager.init_destination = &StripeCoder::on_init_destination;
    destination_.manager.empty_output_buffer = &StripeCoder::on_empty_output_buffer;
    destination_.manager.term_destination = &StripeCoder::on_term_destination;
    drafter_.dest = &destination_.manager;
}

StripeCoder::~StripeCoder() {
    jpeg_destroy_compress(&drafter_);
}

void StripeCoder::on_init_destination(j_compress_ptr encoder) {
    auto* destination = reinterpret_cast<Destination*>(encoder->dest);
    if (destination->bytes.size() < kFirstBuffer) destination->bytes.resize(kFirstBuffer);
    destination->manager.next_output_byte = destination->bytes.data();
    destination->manager.free_in_buffer = destination->bytes.size();
    destination->used = 0;
}

// No exception may pass through libjpeg: a failed allocation leaves by
// libjpeg's own error exit.
boolean StripeCoder::on_empty_output_buffer(j_compress_ptr encoder) {
    auto* destination = reinterpret_cast<Destination*>(encoder->dest);
    const std::size_t full = destination->bytes.size();
    bool grown = true;
    try {
        destination->bytes.resize(full * 2);
    } catch (...) {
        grown = false;
    }
    // Raised outside the handler, since ERREXIT1 leaves by longjmp, which must not jump out of a
    // catch block.
    if (!grown) ERREXIT1(encoder, JERR_OUT_OF_MEMORY, 0);
    // The resize may have moved the bytes, so the write position is taken afresh: a full buffer of
    // 65536 becomes 131072, with writing resumed at offset 65536.
    destination->manager.next_output_byte = destination->bytes.data() + full;
    destination->manager.free_in_buffer = destination->bytes.size() - full;
    return TRUE;
}

void StripeCoder::on_term_destination(j_compress_ptr encoder) {
    auto* destination = reinterpret_cast<Destination*>(encoder->dest);
    destination->used = destination->bytes.size() - destination->manager.free_in_buffer;
}

StripeDraft StripeCoder::draft(const std::uint8_t* rgb, int width, int rows) {
    const std::size_t row_bytes = std::size_t(width) * 3;
    errors_.guarded([&] {
        apply_copy_settings(drafter_, width, rows);
        jpeg_start_compress(&drafter_, TRUE);
        while (drafter_.next_scanline < drafter_.image_height) {
            JSAMPROW pointers[kRowsPerCall];
            const int first = int(drafter_.next_scanline);
            const int count = std::min(kRowsPerCall, rows - first);
            for (int i = 0; i < count; ++i)
                pointers[i] = const_cast<std::uint8_t*>(rgb) + row_bytes * std::size_t(first + i);
            jpeg_write_scanlines(&drafter_, pointers, JDIMENSION(count));
        }
        jpeg_finish_compress(&drafter_);
    });
    // The data is copied out here, outside guarded, because the jump on a libjpeg error would skip
    // a vector's destructor.
    const auto data = entropy_coded_data(std::span(destination_.bytes).first(destination_.used));
    const auto blocks = [](int pixels) {
        return std::size_t(pixels + kBlockSize - 1) / kBlockSize;
    };
    // Partial blocks at the right and bottom edges count as whole: 100 x 20 pixels give 13 * 3 =
    // 39 blocks.
    return {{data.begin(), data.end()}, blocks(width) * blocks(rows)};
}

void StripeCoder::count(const StripeDraft& draft, ScanCounts& counts) const {
    count_scan_symbols(draft.data, draft.blocks, standard_tables_, counts);
}

std::vector<std::uint8_t> StripeCoder::recode(const StripeDraft& draft,
                                              const ScanTables& tables) const {
    return recode_scan(draft.data, draft.blocks, standard_tables_, tables);
}

}  // namespace burn
