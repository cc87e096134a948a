// A HEIF file's items out of its meta box: the primary picture's EXIF block
// and grid, and the references libheif 1.15 cannot take.

#include "heif_meta.h"

#include <algorithm>

#include "base/regular_file.h"

namespace iso {
namespace {

// The most extents one item's data may have.
constexpr std::uint64_t kExtentLimit = 1024;

// The references of an iref box, with where each one's type is.
std::vector<ItemReference> references_in(Fields iref, const std::uint8_t* meta_start,
                                         std::uint64_t meta_offset) {
    // The version decides the width of every item number in the box: 2 bytes in version 0, 4 bytes
    // otherwise.
    const std::uint8_t version = iref.u8();
    iref.number(3);
    const std::size_t id_size = version == 0 ? 2 : 4;
    std::vector<ItemReference> references;
    for (BoxInMemory& box : boxes_of(iref)) {
        ItemReference reference;
        reference.type = box.type;
        // Turns a place in memory into a place in the file. It must be taken before the first
        // field is read, because reading moves at(). With meta content at byte 40 of the file and
        // this box's content 100 bytes into it, the result is 136.
        reference.type_offset = meta_offset + std::uint64_t(box.content.at() - meta_start) - 4;
        reference.from = std::uint32_t(box.content.number(id_size));
        const std::uint16_t count = box.content.u16();
        // Only the targets the box holds, however many it counts.
        const std::size_t held = std::min<std::size_t>(count, box.content.left() / id_size);
        // A count of 5 with 4 bytes left and 2-byte numbers holds 2 targets and is incomplete. The
        // reference is kept all the same: primary_exif_item() fails on such a one, while
        // hiding_patches() hides it.
        reference.complete = held == count;
        for (std::size_t i = 0; i < held; ++i) {
            reference.to.push_back(std::uint32_t(box.content.number(id_size)));
        }
        references.push_back(std::move(reference));
    }
    return references;
}

// The item types of an iinf box (item info entries of version 2 and 3).
std::vector<std::pair<std::uint32_t, std::string>> types_in(Fields iinf) {
    const std::uint8_t version = iinf.u8();
    iinf.number(3);
    // The count is not used, as the entries are found by their box headers, but it has to be read
    // so that boxes_of() starts at the first entry.
    iinf.number(version == 0 ? 2 : 4);  // entry count
    std::vector<std::pair<std::uint32_t, std::string>> types;
    for (BoxInMemory& infe : boxes_of(iinf)) {
        if (infe.type != "infe") continue;
        const std::uint8_t infe_version = infe.content.u8();
        // An item passed over here has no type later: type_of() gives nothing for it.
        if (infe_version < 2) continue;  // no item types before version 2
        infe.content.number(3);
        const auto id = std::uint32_t(infe.content.number(infe_version == 2 ? 2 : 4));
        infe.content.u16();  // protection index
        types.emplace_back(id, infe.content.type());
    }
    return types;
}

std::uint32_t primary_in(Fields pitm) {
    const std::uint8_t version = pitm.u8();
    pitm.number(3);
    return std::uint32_t(pitm.number(version == 0 ? 2 : 4));
}

// The field sizes of an iloc box.
struct ItemLocationLayout {
    int version = 0;
    std::size_t offset_size = 0;
    std::size_t length_size = 0;
    std::size_t base_size = 0;
    std::size_t index_size = 0;
};

// Takes the fields by reference, so the caller goes on right behind the layout, at the item count.
// Each size is half a byte: 0x44 and 0x40 mean offsets, lengths and bases of 4 bytes and no index.
ItemLocationLayout layout_of(Fields& iloc) {
    ItemLocationLayout layout;
    layout.version = iloc.u8();
    iloc.number(3);
    const std::uint8_t sizes = iloc.u8();
    const std::uint8_t more_sizes = iloc.u8();
    layout.offset_size = sizes >> 4;
    layout.length_size = sizes & 15;
    layout.base_size = more_sizes >> 4;
    const bool has_index = layout.version == 1 || layout.version == 2;
    layout.index_size = has_index ? more_sizes & 15 : 0;
    return layout;
}

// One entry of an iloc box: its item and its extents.
std::pair<std::uint32_t, std::vector<Extent>> location_entry(Fields& iloc,
                                                             const ItemLocationLayout& layout) {
    const auto id = std::uint32_t(iloc.number(layout.version < 2 ? 2 : 4));
    const bool has_method = layout.version == 1 || layout.version == 2;
    // Versions without this field get method 0, so their extents count from the start of the file.
    const int method = has_method ? iloc.u16() & 15 : 0;
    iloc.u16();  // data reference index
    // A base size of 0 reads no bytes and gives 0, so the extents' own offsets then stand alone.
    const std::uint64_t base = iloc.number(layout.base_size);
    const std::uint16_t count = iloc.u16();
    if (count > kExtentLimit) throw Unreadable{"item of " + std::to_string(count) + " extents"};
    std::vector<Extent> extents;
    for (std::uint16_t e = 0; e < count; ++e) {
        // The index is dropped, but its bytes must be passed to reach the offset. Where the layout
        // has none, this reads 0 bytes.
        iloc.number(layout.index_size);
        const std::uint64_t offset = iloc.number(layout.offset_size);
        const std::uint64_t length = iloc.number(layout.length_size);
        if (offset > UINT64_MAX - base) throw Unreadable{"extent offset overflows"};
        extents.push_back({method == 1, base + offset, length});
    }
    return {id, std::move(extents)};
}

// The bytes of `extents` in order, within `limit` bytes in all.
Bytes data_of(int descriptor, std::uint64_t size, const HeifMeta& meta,
              const std::vector<Extent>& extents, std::uint64_t limit) {
    Bytes data;
    for (const Extent& extent : extents) {
        // The subtraction cannot wrap, since this check keeps the data within the limit after
        // every extent. With a limit of 12 and 8 bytes held, an extent of 5 is refused.
        if (extent.length > limit - data.size()) throw Unreadable{"item data too large"};
        if (extent.in_idat) {
            const Fields part = meta.idat_part(extent.offset, extent.length);
            data.insert(data.end(), part.at(), part.at() + part.left());
            continue;
        }
        // Checked before the buffer grows, so an extent can claim no more memory than the file has
        // bytes. Subtracting avoids an overflow of offset plus length.
        if (extent.offset > size || extent.length > size - extent.offset) {
            throw Unreadable{"item data past the end of the file"};
        }
        const std::size_t at = data.size();
        data.resize(at + std::size_t(extent.length));
        if (base::read_at(descriptor, extent.offset, std::span(data).subspan(at)) !=
            extent.length) {
            throw Unreadable{"read error in item data"};
        }
    }
    return data;
}

// The EXIF item that describes the primary picture.
std::optional<std::uint32_t> primary_exif_item(const HeifMeta& meta) {
    // A file can hold several EXIF items, for instance one for another picture; the first one
    // whose targets include the primary picture is taken.
    for (const ItemReference& reference : meta.references()) {
        if (reference.type != "cdsc" || meta.type_of(reference.from) != "Exif") continue;
        // The targets that are missing could include the primary picture, so this is a failure and
        // not an answer of "no EXIF".
        if (!reference.complete) throw Unreadable{"EXIF item's reference past the end of its box"};
        if (std::find(reference.to.begin(), reference.to.end(), meta.primary()) !=
            reference.to.end()) {
            return reference.from;
        }
    }
    return std::nullopt;
}

// The EXIF block as stored: a 4-byte offset to the TIFF header, then the
// EXIF data.
Bytes tiff_of_exif_block(const Bytes& block) {
    Fields fields(block.data(), block.size());
    const std::uint32_t offset = fields.u32();
    // The offset counts from behind its own 4 bytes, and left() is by now the length of that rest.
    // In a block of 20 bytes an offset of 6 gives the 10 bytes from byte 10 on; an offset of 16
    // would leave nothing and is refused.
    if (offset >= fields.left()) throw Unreadable{"EXIF block's TIFF header beyond its end"};
    return Bytes(block.begin() + 4 + offset, block.end());
}

GridClaim grid_of(Fields grid) {
    grid.u8();  // version
    // The lowest flag bit selects output sizes of 32 bits instead of 16, so a description takes 12
    // or 8 bytes.
    const bool wide = (grid.u8() & 1) != 0;
    GridClaim claim;
    // Rows and columns are stored less one: 0 means 1 and 255 means 256. A claim therefore never
    // has zero tiles.
    claim.rows = grid.u8() + 1;
    claim.columns = grid.u8() + 1;
    claim.width = wide ? grid.u32() : grid.u16();
    claim.height = wide ? grid.u32() : grid.u16();
    return claim;
}

base::Failure damaged(const std::string& what) {
    return {base::Reason::damaged_picture, "HEIF boxes: " + what};
}

}  // namespace

std::optional<HeifMeta> HeifMeta::read(int descriptor, std::uint64_t size) {
    const std::optional<Box> box = top_level_box(descriptor, size, "meta");
    if (!box) return std::nullopt;
    HeifMeta meta;
    // The bytes have to be complete before read_boxes() runs, because the box views it keeps point
    // into them. Moving the vector hands over its buffer and keeps those views valid; resizing it
    // later could leave them dangling.
    meta.bytes_ = read_content(descriptor, *box, kMetaLimit);
    meta.offset_ = box->content();
    meta.read_boxes();
    return meta;
}

void HeifMeta::read_boxes() {
    const Fields content(bytes_.data(), bytes_.size());
    // Skips the version and flags. With fewer than 4 bytes the subtraction wraps round, but part()
    // then finds offset 4 past the end and throws.
    const std::vector<BoxInMemory> boxes = boxes_of(content.part(4, content.left() - 4));
    if (const auto pitm = first_of(boxes, "pitm")) primary_ = primary_in(*pitm);
    if (const auto iinf = first_of(boxes, "iinf")) types_ = types_in(*iinf);
    iref_ = first_of(boxes, "iref");
    iloc_ = first_of(boxes, "iloc");
    idat_ = first_of(boxes, "idat");
}

std::vector<ItemReference> HeifMeta::references() const {
    if (!iref_) return {};
    return references_in(*iref_, bytes_.data(), offset_);
}

std::optional<std::string> HeifMeta::type_of(std::uint32_t item) const {
    for (const auto& [id, type] : types_) {
        if (id == item) return type;
    }
    return std::nullopt;
}

std::vector<Extent> HeifMeta::extents_of(std::uint32_t item) const {
    if (!iloc_) return {};
    // Reads from a copy, so that iloc_ stays at the start of its box for the next call.
    Fields iloc = *iloc_;
    const ItemLocationLayout layout = layout_of(iloc);
    const std::uint64_t count = layout.version < 2 ? iloc.u16() : iloc.u32();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Entries vary in length, so each one ahead of the wanted item has to be read in full.
        // Those behind it are never looked at, and damage there does no harm.
        auto [id, extents] = location_entry(iloc, layout);
        if (id == item) return std::move(extents);
    }
    // An item without an entry gives the same empty list as a missing iloc box; both callers
    // report it as damage.
    return {};
}

Fields HeifMeta::idat_part(std::uint64_t offset, std::uint64_t length) const {
    if (!idat_) throw Unreadable{"item data in a missing idat box"};
    return idat_->part(offset, length);
}

std::vector<Patch> hiding_patches(int descriptor, std::uint64_t size) {
    std::vector<Patch> patches;
    try {
        const std::optional<HeifMeta> meta = HeifMeta::read(descriptor, size);
        if (!meta) return {};
        for (const ItemReference& reference : meta->references()) {
            // Only a complete reference with exactly one target stays visible; one with no targets
            // is hidden too.
            if (reference.type != "cdsc" || (reference.complete && reference.to.size() == 1)) {
                continue;
            }
            if (patches.size() == kPatchLimit) break;
            // A reference type libheif does not know, so it passes over it.
            patches.push_back({reference.type_offset, {'c', 'd', 's', 'x'}});
        }
    } catch (const Unreadable&) {
        // Drops the patches gathered so far as well: either the whole meta box could be read or
        // nothing is hidden.
        return {};
    }
    return patches;
}

base::Outcome<std::optional<Bytes>> read_primary_exif(int descriptor, std::uint64_t size) {
    try {
        const std::optional<HeifMeta> meta = HeifMeta::read(descriptor, size);
        if (!meta) return std::optional<Bytes>();
        const std::optional<std::uint32_t> item = primary_exif_item(*meta);
        if (!item) return std::optional<Bytes>();
        const std::vector<Extent> extents = meta->extents_of(*item);
        if (extents.empty()) return damaged("EXIF item without location");
        return std::optional<Bytes>(
            tiff_of_exif_block(data_of(descriptor, size, *meta, extents, kExifBlockLimit)));
    } catch (const Unreadable& error) {
        return damaged(error.what);
    }
}

base::Outcome<std::optional<GridClaim>> primary_grid_claim(int descriptor, std::uint64_t size) {
    try {
        const std::optional<HeifMeta> meta = HeifMeta::read(descriptor, size);
        // type_of() gives nothing for an item without a known type, which also differs from
        // "grid", so such a file counts as having no grid.
        if (!meta || meta->type_of(meta->primary()) != "grid") {
            return std::optional<GridClaim>();
        }
        const std::vector<Extent> extents = meta->extents_of(meta->primary());
        // The shortest description is four single bytes and two 16-bit sizes, 8 bytes in all. It
        // has to begin with that much in its first extent, the only one read.
        if (extents.empty() || extents.front().length < 8) {
            return damaged("no grid description");
        }
        Extent first = extents.front();
        // No description is longer than 12 bytes, so the rest of the extent is left unread. One
        // with 32-bit sizes but only 8 to 11 bytes runs out of fields in grid_of() and ends as
        // damage below.
        first.length = std::min<std::uint64_t>(first.length, 12);
        const Bytes description = data_of(descriptor, size, *meta, {first}, 12);
        return std::optional<GridClaim>(grid_of(Fields(description.data(), description.size())));
    } catch (const Unreadable& error) {
        return damaged(error.what);
    }
}

}  // namespace iso
