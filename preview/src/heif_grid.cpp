/*
 * Reads the size and tile counts that a HEIF grid picture claims, straight from the file's boxes
 * and without decoding. The top-level boxes are walked until the meta box, which is loaded whole;
 * its item tables then tell whether the primary item is a grid and where its short description
 * lies. Parsing works on Fields, small cursors over bytes they do not own, so the loaded meta box
 * must outlive them. Malformed data is thrown as Unreadable from any depth and becomes a failure
 * at the public function, while a primary item that is no grid gives an empty claim.
 */
#include "heif_grid.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "preview/preview.h"

namespace {

// The largest meta box read; real ones hold a few kilobytes.
constexpr std::uint64_t kMetaLimit = 16 << 20;

struct Unreadable {
    std::string what;
};

// pread may return fewer bytes than asked, so the loop goes on until all have come; the end of the
// file before that is a failure. It leaves the descriptor's own position alone.
bool read_at(int descriptor, std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t got = ::pread(descriptor, bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// Big-endian fields out of a piece of bytes; reading past its end throws
// Unreadable.
class Fields {
  public:
    Fields(const std::uint8_t* begin, std::size_t size) : at_(begin), end_(begin + size) {}

    // The bounds check comes before any byte is taken. Bytes 01 02 give 258, and a width of 0
    // gives 0 without moving, which the optional fields of iloc rely on.
    std::uint64_t number(std::size_t bytes) {
        if (std::size_t(end_ - at_) < bytes) throw Unreadable{"field past the end of its box"};
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | *at_++;
        return value;
    }
    std::uint8_t u8() { return std::uint8_t(number(1)); }
    std::uint16_t u16() { return std::uint16_t(number(2)); }
    std::uint32_t u32() { return std::uint32_t(number(4)); }
    // The view points into the underlying bytes; number(4) is called for its bounds check and its
    // advance.
    std::string_view type() {
        const auto* start = at_;
        number(4);
        return {reinterpret_cast<const char*>(start), 4};
    }
    std::size_t left() const { return std::size_t(end_ - at_); }
    const std::uint8_t* at() const { return at_; }
    void skip(std::size_t bytes) { at_ += std::min(bytes, left()); }

  private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// One box inside a piece of bytes: its type and its content.
struct Box {
    std::string_view type;
    Fields content;
};

// The boxes of `fields` one after the other.
std::vector<Box> boxes_of(Fields fields) {
    std::vector<Box> boxes;
    // Fewer than 8 bytes at the end cannot hold a box header and are ignored.
    while (fields.left() >= 8) {
        std::uint64_t size = fields.u32();
        const std::string_view type = fields.type();
        std::uint64_t header = 8;
        // A size counts its own header: 24 means 16 bytes of content. Size 1 says that a 64-bit
        // size follows the type, and size 0 that the box runs to the end of its surroundings.
        if (size == 1) {
            size = fields.number(8);
            header = 16;
        } else if (size == 0) {
            size = fields.left() + header;
        }
        // Testing against the header first keeps the unsigned subtraction from wrapping.
        if (size < header || size - header > fields.left()) throw Unreadable{"box past its end"};
        const auto content = std::size_t(size - header);
        boxes.push_back({type, Fields(fields.at(), content)});
        fields.skip(content);
    }
    return boxes;
}

// Where an item's data is: in the file, or in the meta box's idat.
struct Location {
    bool in_idat = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Walks the item table entry by entry, as entries vary in length and cannot be skipped unread.
// Gives the first extent of the item, or nothing when the item is absent or has no extents.
std::optional<Location> location_of(Fields iloc, std::uint32_t item) {
    const std::uint8_t version = iloc.u8();
    iloc.number(3);
    const std::uint8_t sizes = iloc.u8();
    const std::uint8_t more_sizes = iloc.u8();
    // Each half byte is the width of a field: 0x44 means offsets and lengths of four bytes each.
    const std::size_t offset_size = sizes >> 4, length_size = sizes & 15;
    const std::size_t base_size = more_sizes >> 4;
    const std::size_t index_size = version == 1 || version == 2 ? more_sizes & 15 : 0;
    const std::uint64_t count = version < 2 ? iloc.u16() : iloc.u32();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t id = version < 2 ? iloc.u16() : iloc.u32();
        // The low four bits tell what the offset counts from; 1 stands for the idat box.
        const int method = version == 1 || version == 2 ? iloc.u16() & 15 : 0;
        iloc.u16();  // data reference index
        const std::uint64_t base = iloc.number(base_size);
        const std::uint16_t extents = iloc.u16();
        std::optional<Location> first;
        for (std::uint16_t e = 0; e < extents; ++e) {
            // Read only to move past it; otherwise the offset and length would be taken from the
            // wrong bytes.
            iloc.number(index_size);
            const std::uint64_t offset = iloc.number(offset_size);
            const std::uint64_t length = iloc.number(length_size);
            if (e == 0) first = Location{method == 1, base + offset, length};
        }
        if (id == item) return first;
    }
    return std::nullopt;
}

// The item type of `item`.
std::optional<std::string_view> type_of(Fields iinf, std::uint32_t item) {
    const std::uint8_t version = iinf.u8();
    iinf.number(3);
    // The count is not needed, since the entries are boxes that run to the end of iinf.
    iinf.number(version == 0 ? 2 : 4);  // entry count
    for (Box& infe : boxes_of(iinf)) {
        if (infe.type != "infe") continue;
        const std::uint8_t infe_version = infe.content.u8();
        if (infe_version < 2) continue;  // no item types before version 2
        infe.content.number(3);
        // Version 2 entries have 16-bit item numbers, later ones 32-bit.
        const std::uint64_t id = infe_version == 2 ? infe.content.u16() : infe.content.u32();
        infe.content.u16();  // protection index
        const std::string_view type = infe.content.type();
        if (id == item) return type;
    }
    return std::nullopt;
}

std::optional<GridClaim> grid_claim(int descriptor, std::uint64_t file_size,
                                    std::uint32_t primary) {
    // The meta box, from the top-level boxes' headers.
    std::uint64_t position = 0;
    std::vector<std::uint8_t> meta;
    // The position never passes file_size, because a box is stepped over only after its size was
    // checked against the rest, so this subtraction cannot wrap.
    while (file_size - position >= 8) {
        std::uint8_t header[16];
        if (!read_at(descriptor, position, header, 8)) throw Unreadable{"read error"};
        Fields fields(header, 8);
        std::uint64_t size = fields.u32();
        const std::string_view type = fields.type();
        std::uint64_t header_size = 8;
        if (size == 1) {
            if (!read_at(descriptor, position + 8, header + 8, 8)) throw Unreadable{"read error"};
            size = Fields(header + 8, 8).number(8);
            header_size = 16;
        } else if (size == 0) {
            size = file_size - position;
        }
        // A box that does not fit ends the search without an error; meta then stays empty and no
        // claim is made.
        if (size < header_size || size > file_size - position) break;
        if (type == "meta") {
            // Checked before the resize, so a claimed size cannot force a large allocation.
            if (size - header_size > kMetaLimit) throw Unreadable{"meta box too large"};
            meta.resize(std::size_t(size - header_size));
            if (!read_at(descriptor, position + header_size, meta.data(), meta.size())) {
                throw Unreadable{"read error"};
            }
            break;
        }
        position += size;
    }
    if (meta.size() < 4) return std::nullopt;  // libheif refuses the file itself

    std::optional<Fields> iinf, iloc, idat;
    // The first four bytes of a meta box are its version and flags; its child boxes start after
    // them.
    for (Box& box : boxes_of(Fields(meta.data() + 4, meta.size() - 4))) {
        if (box.type == "iinf") iinf = box.content;
        if (box.type == "iloc") iloc = box.content;
        if (box.type == "idat") idat = box.content;
    }
    // An item without a known type compares unequal to "grid" as well, so it also ends here.
    if (!iinf || type_of(*iinf, primary) != "grid") return std::nullopt;
    if (!iloc) throw Unreadable{"no item locations"};
    const std::optional<Location> location = location_of(*iloc, primary);
    // The shortest description has 8 bytes: version, flags, rows, columns and two 16-bit sides.
    // With 32-bit sides it has 12, the most that is read below.
    if (!location || location->length < 8) throw Unreadable{"no grid description"};

    std::uint8_t description[12] = {};
    const std::size_t length = std::size_t(std::min<std::uint64_t>(location->length, 12));
    if (location->in_idat) {
        // The offset is compared first, so that the subtraction after it cannot wrap.
        if (!idat || location->offset > idat->left() || length > idat->left() - location->offset) {
            throw Unreadable{"grid description past the end of idat"};
        }
        std::copy_n(idat->at() + location->offset, length, description);
    } else if (!read_at(descriptor, location->offset, description, length)) {
        throw Unreadable{"grid description past the end of the file"};
    }
    Fields grid(description, length);
    grid.u8();  // version
    // The lowest flag bit selects 32-bit sides. If it is set but the description has fewer than 12
    // bytes, reading the sides throws Unreadable.
    const bool wide = (grid.u8() & 1) != 0;
    GridClaim claim;
    // Rows and columns are stored less one, so bytes 1 and 2 mean 2 rows of 3 tiles. The fields
    // must be read in this order, as each read moves the cursor.
    claim.rows = grid.u8() + 1;
    claim.columns = grid.u8() + 1;
    claim.width = wide ? grid.u32() : grid.u16();
    claim.height = wide ? grid.u32() : grid.u16();
    return claim;
}

}  // namespace

base::Outcome<std::optional<GridClaim>> primary_grid_claim(int descriptor, std::uint64_t size,
                                                           std::uint32_t primary) {
    try {
        return grid_claim(descriptor, size, primary);
    } catch (const Unreadable& unreadable) {
        return base::Failure{base::Reason::damaged_picture, "HEIF grid: " + unreadable.what};
    }
}
