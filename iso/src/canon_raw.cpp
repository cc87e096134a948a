// CR3 files: the metadata boxes in the moov box's Canon uuid box and the
// JPEG previews, found by their boxes' headers.

#include <algorithm>
#include <array>
#include <string_view>

#include "base/picture.h"
#include "base/regular_file.h"
#include "box_reading.h"

namespace iso {
namespace {

using namespace std::string_view_literals;

// The extended types of Canon's uuid boxes: the one in moov holding the
// metadata and the thumbnail, the top-level one holding the preview.
constexpr std::string_view kMetadataUuid =
    "\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48"sv;
constexpr std::string_view kPreviewUuid =
    "\xea\xf4\x2b\x5e\x1c\x98\x4b\x88\xb9\xfb\xb7\xdc\x40\x6e\x4d\x16"sv;

// The most boxes looked at inside one box.
constexpr int kChildLimit = 4096;

// The child boxes of `parent` from `offset` within its content, as far as
// they lie whole inside it.
std::vector<Box> children_of(int descriptor, const Box& parent, std::uint64_t offset) {
    std::vector<Box> children;
    std::uint64_t position = parent.content() + offset;
    while (children.size() < kChildLimit) {
        const std::optional<Box> box = box_in_file(descriptor, position, parent.end());
        if (!box) break;
        children.push_back(*box);
        position = box->end();
    }
    return children;
}

bool is_uuid(int descriptor, const Box& box, std::string_view uuid) {
    std::array<std::uint8_t, 16> extended{};
    if (box.type != "uuid" || box.content_size() < extended.size()) return false;
    if (base::read_at(descriptor, box.content(), extended) != extended.size()) return false;
    return std::string_view(reinterpret_cast<const char*>(extended.data()), extended.size()) ==
           uuid;
}

std::optional<Box> metadata_box(int descriptor, std::uint64_t size) {
    const std::optional<Box> moov = top_level_box(descriptor, size, "moov");
    if (!moov) return std::nullopt;
    for (const Box& box : children_of(descriptor, *moov, 0)) {
        if (is_uuid(descriptor, box, kMetadataUuid)) return box;
    }
    return std::nullopt;
}

// A JPEG at `offset` of a box's content: `length` bytes from the field at
// `length_at`, the size from `size_at`; nothing when it does not fit or is
// no JPEG.
std::optional<EmbeddedJpeg> jpeg_in(int descriptor, const Box& box, std::uint64_t size_at,
                                    std::uint64_t length_at, std::uint64_t offset) {
    std::array<std::uint8_t, 32> fields{};
    if (box.content_size() < offset + 2) return std::nullopt;
    const std::size_t got =
        base::read_at(descriptor, box.content(), std::span(fields).first(offset + 2));
    if (got != offset + 2 || !base::is_jpeg(std::span(fields).subspan(offset, 2)))
        return std::nullopt;
    Fields read(fields.data(), got);
    EmbeddedJpeg jpeg;
    jpeg.width = std::uint32_t(read.part(size_at, 2).u16());
    jpeg.height = std::uint32_t(read.part(size_at + 2, 2).u16());
    jpeg.length = read.part(length_at, 4).u32();
    jpeg.offset = box.content() + offset;
    if (jpeg.length > box.content_size() - offset) return std::nullopt;
    return jpeg;
}

std::optional<EmbeddedJpeg> prvw_preview(int descriptor, std::uint64_t size) {
    std::uint64_t position = 0;
    for (std::uint64_t count = 0; count < kBoxCountLimit; ++count) {
        const std::optional<Box> box = box_in_file(descriptor, position, size);
        if (!box) return std::nullopt;
        position = box->end();
        if (!is_uuid(descriptor, *box, kPreviewUuid)) continue;
        // The extended type, eight bytes, then the PRVW box.
        for (const Box& prvw : children_of(descriptor, *box, 24)) {
            // Unknown, width, height, unknown, the JPEG's length, the JPEG.
            if (prvw.type == "PRVW") return jpeg_in(descriptor, prvw, 6, 12, 16);
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<Bytes> read_cr3_tiff_blocks(int descriptor, std::uint64_t size) {
    std::vector<Bytes> blocks;
    try {
        const std::optional<Box> metadata = metadata_box(descriptor, size);
        if (!metadata) return {};
        const std::vector<Box> children = children_of(descriptor, *metadata, 16);
        for (const std::string_view name : {"CMT1"sv, "CMT2"sv, "CMT3"sv, "CMT4"sv}) {
            const auto box = std::find_if(children.begin(), children.end(),
                                          [&](const Box& child) { return child.type == name; });
            if (box == children.end()) break;
            blocks.push_back(read_content(descriptor, *box, kExifBlockLimit));
        }
    } catch (const Unreadable&) {
        return {};
    }
    return blocks;
}

std::vector<EmbeddedJpeg> cr3_previews(int descriptor, std::uint64_t size) {
    std::vector<EmbeddedJpeg> previews;
    try {
        if (auto preview = prvw_preview(descriptor, size)) previews.push_back(*preview);
        if (const std::optional<Box> metadata = metadata_box(descriptor, size)) {
            for (const Box& box : children_of(descriptor, *metadata, 16)) {
                // Version and flags, width, height, the JPEG's length, two unknown, the JPEG.
                if (box.type != "THMB") continue;
                if (auto thumbnail = jpeg_in(descriptor, box, 4, 8, 16)) {
                    previews.push_back(*thumbnail);
                }
                break;
            }
        }
    } catch (const Unreadable&) {
        // What was found so far stands.
    }
    std::stable_sort(previews.begin(), previews.end(), [](const auto& a, const auto& b) {
        return std::uint64_t(a.width) * a.height > std::uint64_t(b.width) * b.height;
    });
    return previews;
}

}  // namespace iso
