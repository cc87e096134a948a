// Box headers and fields, and the walk over a file's box structure.

#include "box_reading.h"

#include <algorithm>
#include <array>

#include "base/regular_file.h"

namespace iso {
namespace {

// The first byte ends up highest: 01 02 gives 258. An empty span gives 0, which the zero-width
// fields of an iloc box rely on.
std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) value = value << 8 | byte;
    return value;
}

}  // namespace

std::optional<Box> parse_box_header(std::span<const std::uint8_t> header, std::uint64_t start,
                                    std::uint64_t room) {
    if (header.size() < 8 || room < 8) return std::nullopt;
    Box box;
    box.start = start;
    box.type.assign(reinterpret_cast<const char*>(header.data() + 4), 4);
    box.size = big_endian(header.first(4));
    // A size of 1 says that the real size follows the type as a 64-bit number, so the content
    // starts 8 bytes later.
    if (box.size == 1) {
        if (header.size() < 16 || room < 16) return std::nullopt;
        box.size = big_endian(header.subspan(8, 8));
        box.header = 16;
    } else if (box.size == 0) {
        box.size = room;
    }
    // A size below the header would make content_size() wrap round. Refusing it also means that
    // end() lies at least 8 bytes past the start, so a walk from box to box moves forward.
    if (box.size < box.header || box.size > room) return std::nullopt;
    return box;
}

std::optional<Box> box_in_file(int descriptor, std::uint64_t position, std::uint64_t end) {
    if (position >= end) return std::nullopt;
    std::array<std::uint8_t, 16> header{};
    // Near the end of the parent fewer than 16 bytes are asked for, so that no foreign bytes enter
    // the header: at position 100 with the end at 110 it is 10.
    const std::size_t wanted = std::size_t(std::min<std::uint64_t>(16, end - position));
    const std::size_t got = base::read_at(descriptor, position, std::span(header).first(wanted));
    if (got < 8) return std::nullopt;
    return parse_box_header(std::span(header).first(got), position, end - position);
}

std::optional<Box> top_level_box(int descriptor, std::uint64_t size, std::string_view type) {
    std::uint64_t position = 0;
    for (std::uint64_t count = 0; count < kBoxCountLimit; ++count) {
        const std::optional<Box> box = box_in_file(descriptor, position, size);
        if (!box) return std::nullopt;
        if (box->type == type) return box;
        position = box->end();
    }
    return std::nullopt;
}

Bytes read_content(int descriptor, const Box& box, std::uint64_t limit) {
    // The size is checked before the buffer is made, so a box's claim alone cannot cause a large
    // allocation.
    if (box.content_size() > limit) {
        throw Unreadable{"'" + box.type + "' box of " + std::to_string(box.content_size()) +
                         " bytes, more than " + std::to_string(limit)};
    }
    Bytes bytes(std::size_t(box.content_size()));
    if (base::read_at(descriptor, box.content(), bytes) != bytes.size()) {
        throw Unreadable{"read error in the '" + box.type + "' box"};
    }
    return bytes;
}

std::uint64_t Fields::number(std::size_t bytes) {
    // The check comes before at_ moves, so a failed read leaves the position where it was.
    if (left() < bytes) throw Unreadable{"field past the end of its box"};
    const std::uint64_t value = big_endian({at_, bytes});
    at_ += bytes;
    return value;
}

std::string Fields::type() {
    const auto* start = at_;
    // Called for its bounds check and its step forward; the value itself is not needed.
    number(4);
    return {reinterpret_cast<const char*>(start), 4};
}

void Fields::skip(std::size_t bytes) {
    at_ += std::min(bytes, left());
}

Fields Fields::part(std::uint64_t offset, std::uint64_t size) const {
    // Compared by subtraction, since offset + size could wrap round. The offset counts from the
    // current position, not from the start of the box.
    if (offset > left() || size > left() - offset) throw Unreadable{"data past the end of its box"};
    return {at_ + offset, std::size_t(size)};
}

std::vector<BoxInMemory> boxes_of(Fields fields) {
    std::vector<BoxInMemory> boxes;
    // Fewer than 8 bytes left over cannot hold a header and are ignored.
    while (fields.left() >= 8) {
        const std::size_t header = std::min<std::size_t>(16, fields.left());
        const std::optional<Box> box = parse_box_header({fields.at(), header}, 0, fields.left());
        if (!box) throw Unreadable{"box past the end of its parent"};
        if (boxes.size() == kBoxCountLimit) {
            throw Unreadable{"more than " + std::to_string(kBoxCountLimit) + " boxes in one box"};
        }
        // The content is a view into the bytes of `fields`, not a copy, so those bytes must
        // outlive the returned boxes.
        boxes.push_back({box->type, fields.part(box->header, box->content_size())});
        fields.skip(std::size_t(box->size));
    }
    return boxes;
}

std::optional<Fields> first_of(const std::vector<BoxInMemory>& boxes, std::string_view type) {
    for (const BoxInMemory& box : boxes) {
        if (box.type == type) return box.content;
    }
    return std::nullopt;
}

}  // namespace iso
