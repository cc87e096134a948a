#pragma once
// Boxes read from a file through its descriptor or out of bytes in memory:
// one header parser for both, big-endian fields that never read past their
// box.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "iso/iso.h"

namespace iso {

// A box that cannot be read: a field or box past the end of its parent, a
// read error. Thrown inside the library only.
struct Unreadable {
    std::string what;
};

// One box: where it starts (in the file or in the bytes it was found in),
// how long its header and the whole box are.
struct Box {
    std::string type;
    std::uint64_t start = 0;
    std::uint64_t header = 8;
    std::uint64_t size = 0;

    std::uint64_t content() const { return start + header; }
    std::uint64_t content_size() const { return size - header; }
    std::uint64_t end() const { return start + size; }
};

// The box whose header starts `header` (8 bytes, or 16 for a large size),
// `room` bytes before the end of its parent; nothing when it claims more
// than that room (or less than its header). A size of 0 means up to the end.
std::optional<Box> parse_box_header(std::span<const std::uint8_t> header, std::uint64_t start,
                                    std::uint64_t room);

// The box at `position` of the file, when one fits before `end`.
std::optional<Box> box_in_file(int descriptor, std::uint64_t position, std::uint64_t end);

// The top-level box of `type`, when one lies whole inside the file; the
// search stops at the first box that does not.
std::optional<Box> top_level_box(int descriptor, std::uint64_t size, std::string_view type);

// The content of `box` read from the file, at most `limit` bytes; throws
// Unreadable when it is larger or cannot be read.
Bytes read_content(int descriptor, const Box& box, std::uint64_t limit);

// Big-endian fields out of bytes in memory; reading past their end throws
// Unreadable.
class Fields {
  public:
    Fields(const std::uint8_t* begin, std::size_t size) : at_(begin), end_(begin + size) {}

    std::uint64_t number(std::size_t bytes);
    std::uint8_t u8() { return std::uint8_t(number(1)); }
    std::uint16_t u16() { return std::uint16_t(number(2)); }
    std::uint32_t u32() { return std::uint32_t(number(4)); }
    std::string type();
    std::size_t left() const { return std::size_t(end_ - at_); }
    const std::uint8_t* at() const { return at_; }
    void skip(std::size_t bytes);
    // The fields from `offset` on, `size` of them; throws when they are not all there.
    Fields part(std::uint64_t offset, std::uint64_t size) const;

  private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// A box in memory: its type and its content.
struct BoxInMemory {
    std::string type;
    Fields content;
};

// The boxes of `fields` one after the other; throws Unreadable for one that
// runs past the end, and beyond kBoxCountLimit boxes.
std::vector<BoxInMemory> boxes_of(Fields fields);

// The first of `boxes` of `type`.
std::optional<Fields> first_of(const std::vector<BoxInMemory>& boxes, std::string_view type);

}  // namespace iso
