// HEIF files rebuilt box by box into the shapes newer writers use (an iOS 18
// HDR photo, an image sequence), CR3-like files, and hostile variants.

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace test_support {
namespace {

// Splits HEIF files into boxes, changes the decoded tables and writes new files around the same
// coded data; it also assembles CR3-like files from encoded JPEGs. Functions ending in _in decode
// a box's content, those ending in _of write a box, and pieces_of splits one level at a time, so
// nested boxes are reached by calling it again. Item locations are file offsets, so they must move
// with the mdat box whenever something before it changes size. Where an offset depends on the size
// of the box holding it, that box is built once to be measured and again with the real value.
std::uint32_t get_32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t(bytes.at(at)) << 24 | std::uint32_t(bytes.at(at + 1)) << 16 |
           std::uint32_t(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}

// Reads a big-endian number of size bytes and moves at past it. A size of 0 gives 0 and moves
// nothing, which is how locations_in handles fields an iloc box leaves out. Reading past the end
// throws through at().
std::uint64_t get_n(const Bytes& bytes, std::size_t& at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes.at(at++);
    return value;
}

// A box without its header. The content is a copy and the size is not kept: box_of works it out
// again, so content can change freely.
struct Piece {
    std::string type;
    Bytes content;
};

// The boxes of `bytes` from `begin` (plain 32-bit sizes only).
std::vector<Piece> pieces_of(const Bytes& bytes, std::size_t begin = 0) {
    std::vector<Piece> pieces;
    // Fewer than 8 bytes left cannot hold a header and end the loop quietly.
    for (std::size_t at = begin; at + 8 <= bytes.size();) {
        const std::uint32_t size = get_32(bytes, at);
        // The lower bound also keeps the loop moving, since at grows by size. It refuses the
        // special sizes 0 and 1 as well.
        if (size < 8 || at + size > bytes.size()) throw std::runtime_error("box to parse is cut");
        pieces.push_back({std::string(bytes.begin() + std::ptrdiff_t(at + 4),
                                      bytes.begin() + std::ptrdiff_t(at + 8)),
                          Bytes(bytes.begin() + std::ptrdiff_t(at + 8),
                                bytes.begin() + std::ptrdiff_t(at + size))});
        at += size;
    }
    return pieces;
}

// Returns the first box of the type, as a reference into the vector: it stays valid as long as the
// vector is neither changed in length nor destroyed.
Piece& piece(std::vector<Piece>& pieces, std::string_view type) {
    for (Piece& p : pieces) {
        if (p.type == type) return p;
    }
    throw std::runtime_error("no " + std::string(type) + " box");
}

// Where the content of the mdat box starts.
std::size_t mdat_start(const std::vector<Piece>& top) {
    // Adds up the boxes before mdat, which works because pieces_of accepts plain 8-byte headers
    // alone. With contents of 16 and 392 bytes before it, the result is 24 + 400 + 8 = 432.
    std::size_t at = 0;
    for (const Piece& p : top) {
        if (p.type == "mdat") return at + 8;
        at += 8 + p.content.size();
    }
    throw std::runtime_error("no mdat box");
}

// Big-endian writer whose calls chain. The number methods take 64 bits, so sizes go in without
// casts, and keep the low bits: u16(0x12345) writes 23 45.
struct Out {
    Bytes bytes;
    Out& u8(std::uint64_t v) {
        bytes.push_back(std::uint8_t(v));
        return *this;
    }
    Out& u16(std::uint64_t v) { return u8(v >> 8).u8(v); }
    Out& u32(std::uint64_t v) { return u16(v >> 16).u16(v); }
    Out& text(std::string_view t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    Out& append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

Bytes box_of(std::string_view type, const Bytes& content) {
    return Out().u32(8 + content.size()).text(type).append(content).bytes;
}

// Version is the top byte of the first word and the flags stay 0: version 1 writes 01 00 00 00.
Bytes full_box_of(std::string_view type, std::uint8_t version, const Bytes& content) {
    return box_of(type, Out().u32(std::uint32_t(version) << 24).append(content).bytes);
}

// Where an item's data lies. With method 0 the offset counts from the start of the file, with
// method 1 from the start of the idat content, so just the former depends on the layout.
struct Location {
    int method = 0;  // 0 in the file, 1 in idat
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The first extent of every item of an iloc box's content.
std::map<std::uint32_t, Location> locations_in(const Bytes& iloc) {
    std::size_t at = 0;
    const std::uint8_t version = iloc.at(at);
    at += 4;
    // Two bytes pack the field widths, four bits each: 0x44 means 4-byte offsets and 4-byte
    // lengths, and a width of 0 means the field is absent.
    const std::uint8_t sizes = iloc.at(at++), more = iloc.at(at++);
    const std::size_t offset_size = sizes >> 4, length_size = sizes & 15, base_size = more >> 4;
    // The last four bits give an index width in versions 1 and 2 and are ignored in the others.
    // Item count and ids are 2 bytes wide below version 2 and 4 from there on.
    const std::size_t index_size = version == 1 || version == 2 ? more & 15 : 0;
    const std::uint64_t count = get_n(iloc, at, version < 2 ? 2 : 4);
    std::map<std::uint32_t, Location> items;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto id = std::uint32_t(get_n(iloc, at, version < 2 ? 2 : 4));
        const int method = version == 1 || version == 2 ? int(get_n(iloc, at, 2) & 15) : 0;
        // Steps over the data reference index, which is not kept.
        at += 2;
        const std::uint64_t base = get_n(iloc, at, base_size);
        const std::uint64_t extents = get_n(iloc, at, 2);
        for (std::uint64_t e = 0; e < extents; ++e) {
            at += index_size;
            const std::uint64_t offset = get_n(iloc, at, offset_size);
            const std::uint64_t length = get_n(iloc, at, length_size);
            // Later extents are still read, because at has to reach the next item. The base is
            // folded into the offset, so iloc_of can write entries without one. An item with no
            // extents gets no entry.
            if (e == 0) items[id] = {method, base + offset, length};
        }
    }
    return items;
}

// An iloc box of version 1 with 4-byte offsets and lengths; file offsets
// moved by `shift`.
Bytes iloc_of(const std::map<std::uint32_t, Location>& items, std::int64_t shift) {
    Out out;
    out.u8(0x44).u8(0x00).u16(items.size());
    for (const auto& [id, location] : items) {
        // Data in the file moves with mdat, while idat offsets are relative and stay. The sum is
        // signed because mdat can also move towards the start: offset 500 with shift -40 becomes
        // 460.
        const auto offset = location.method == 0
                                ? std::uint64_t(std::int64_t(location.offset) + shift)
                                : location.offset;
        // Item id, construction method, data reference 0, one extent, then its offset and length.
        // These 16 bytes do not depend on the shift, so a box built with shift 0 has the final
        // size.
        out.u16(id)
            .u16(std::uint64_t(location.method))
            .u16(0)
            .u16(1)
            .u32(offset)
            .u32(location.length);
    }
    return full_box_of("iloc", 1, out.bytes);
}

// Item ids and types of an iinf box's content (entries of version 2).
std::map<std::uint32_t, std::string> items_in(const Bytes& iinf) {
    std::map<std::uint32_t, std::string> items;
    // Entries start after 4 bytes of version and flags and a 2-byte count.
    for (const Piece& infe : pieces_of(iinf, 6)) {
        // An entry has its own 4 bytes of version and flags, then the id at 4, the protection
        // index at 6 and the type at 8 to 11.
        const std::uint32_t id = std::uint32_t(infe.content.at(4)) << 8 | infe.content.at(5);
        items[id] = std::string(infe.content.begin() + 8, infe.content.begin() + 12);
    }
    return items;
}

// Carries over ids and types alone: names come out empty, flags and protection index 0. Entries
// follow the map, in rising id order.
Bytes iinf_of(const std::map<std::uint32_t, std::string>& items) {
    Out out;
    out.u16(items.size());
    for (const auto& [id, type] : items) {
        out.append(full_box_of("infe", 2, Out().u16(id).u16(0).text(type).u8(0).bytes));
    }
    return full_box_of("iinf", 0, out.bytes);
}

// One entry of an iref box: item from points at the items in to, in that order, with type saying
// what the link means.
struct Reference {
    std::string type;
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
};

std::vector<Reference> references_in(const Bytes& iref) {
    std::vector<Reference> references;
    // Skips version and flags. Ids are read as 16-bit numbers, the form of a version 0 box, which
    // is also what iref_of writes.
    for (const Piece& p : pieces_of(iref, 4)) {
        Reference reference{p.type, std::uint32_t(p.content.at(0)) << 8 | p.content.at(1), {}};
        const std::size_t count = std::size_t(p.content.at(2)) << 8 | p.content.at(3);
        for (std::size_t i = 0; i < count; ++i) {
            // Targets follow the 2-byte source id and 2-byte count, so target 0 is at bytes 4 and
            // 5, target 1 at 6 and 7.
            reference.to.push_back(std::uint32_t(p.content.at(4 + 2 * i)) << 8 |
                                   p.content.at(5 + 2 * i));
        }
        references.push_back(std::move(reference));
    }
    return references;
}

// claimed_extra raises the written count but adds no ids: two targets with an extra of 3 give a
// count of 5 followed by two ids. The box sizes still match the bytes written.
Bytes iref_of(const std::vector<Reference>& references, std::uint16_t claimed_extra = 0) {
    Out out;
    for (const Reference& reference : references) {
        Out entry;
        entry.u16(reference.from).u16(reference.to.size() + claimed_extra);
        for (const std::uint32_t to : reference.to) entry.u16(to);
        out.append(box_of(reference.type, entry.bytes));
    }
    return full_box_of("iref", 0, out.bytes);
}

// Major brand, minor version 0, then the compatible brands. Brands must have four characters, as
// nothing separates them.
Bytes ftyp_of(std::string_view major, const std::vector<std::string_view>& brands) {
    Out out;
    out.text(major).u32(0);
    for (const std::string_view brand : brands) out.text(brand);
    return box_of("ftyp", out.bytes);
}

// The HEIF `file` with one item added of `type` (its data `data` in idat),
// the EXIF item's description reference also pointing at it, the brands
// given; with `exif_in_idat`, the EXIF data moved into idat as well.
struct Rebuild {
    std::vector<std::string_view> brands;
    std::string added_type = "tmap";
    // Appended to idat, where the added item's location points.
    Bytes added_data;
    bool exif_in_idat = false;
    std::vector<std::uint32_t> extra_targets;  // put after the added item
    std::uint16_t claimed_extra = 0;           // targets the count claims beyond those written
    std::uint32_t exif_length = 0;             // when not 0, the length the EXIF item claims
};

// Leaves the mdat content byte for byte as it was, so one shift corrects all file offsets. The
// steps depend on each other: the added id and the idat positions must be settled before
// references and locations are written.
Bytes rebuilt(const Bytes& file, const Rebuild& how) {
    std::vector<Piece> top = pieces_of(file);
    std::vector<Piece> meta = pieces_of(piece(top, "meta").content, 4);
    const Bytes& mdat = piece(top, "mdat").content;
    const std::size_t old_mdat = mdat_start(top);

    std::map<std::uint32_t, std::string> items = items_in(piece(meta, "iinf").content);
    std::map<std::uint32_t, Location> locations = locations_in(piece(meta, "iloc").content);
    // The primary item's id follows 4 bytes of version and flags, as a 16-bit number.
    const std::uint32_t primary =
        std::uint32_t(piece(meta, "pitm").content.at(4)) << 8 | piece(meta, "pitm").content.at(5);
    // The map is sorted, so its last key is the highest id and the next number is free: ids 1 to 3
    // give 4.
    const std::uint32_t added = items.rbegin()->first + 1;
    items[added] = how.added_type;
    // Stays 0 when there is no EXIF item, which the steps below take as nothing to move or resize.
    std::uint32_t exif = 0;
    for (const auto& [id, type] : items) {
        if (type == "Exif") exif = id;
    }

    // Starts from the existing idat content and adds to its end, so items already located there
    // keep their offsets.
    Bytes idat;
    for (const Piece& p : meta) {
        if (p.type == "idat") idat = p.content;
    }
    if (how.exif_in_idat && exif != 0) {
        const Location old = locations.at(exif);
        // Turns the file offset into a position within the mdat content: offset 900 with the
        // content starting at 432 is byte 468. This relies on the EXIF item being stored by file
        // offset.
        const auto begin = mdat.begin() + std::ptrdiff_t(old.offset - old_mdat);
        // The location is taken before the insert, while the size of idat is still the position
        // where the data will start. The old bytes stay in mdat with nothing pointing at them.
        locations[exif] = {1, idat.size(), old.length};
        idat.insert(idat.end(), begin, begin + std::ptrdiff_t(old.length));
    }
    // Comes after the copy above, which needs the true length. It changes the claim in iloc and no
    // data.
    if (how.exif_length != 0 && exif != 0) locations[exif].length = how.exif_length;
    locations[added] = {1, idat.size(), how.added_data.size()};
    idat.insert(idat.end(), how.added_data.begin(), how.added_data.end());

    std::vector<Reference> references;
    for (const Piece& p : meta) {
        if (p.type == "iref") references = references_in(p.content);
    }
    for (Reference& reference : references) {
        if (reference.type != "cdsc" || reference.from != exif) continue;
        // Replaces the targets of the EXIF item's description reference. With primary 1, added
        // item 4 and extra target 9 the list becomes 1, 4, 9; the primary stays first.
        reference.to = {primary, added};
        reference.to.insert(reference.to.end(), how.extra_targets.begin(), how.extra_targets.end());
    }
    // Marks the added item as derived from the primary picture.
    references.push_back({"dimg", added, {primary}});

    const Bytes ftyp = ftyp_of("heic", how.brands);
    // Writes a fixed set of boxes, so others in the old meta box are dropped. iprp is copied as it
    // is and gives the added item no properties.
    const auto meta_of = [&](std::int64_t shift) {
        Out content;
        content.u32(0);
        content.append(box_of("hdlr", piece(meta, "hdlr").content));
        content.append(box_of("pitm", piece(meta, "pitm").content));
        content.append(iinf_of(items));
        content.append(iref_of(references, how.claimed_extra));
        content.append(box_of("iprp", piece(meta, "iprp").content));
        content.append(box_of("idat", idat));
        content.append(iloc_of(locations, shift));
        return box_of("meta", content.bytes);
    };
    // The shift is written in fixed-width fields, so the size measured with 0 also holds for the
    // final box.
    const std::size_t new_mdat = ftyp.size() + meta_of(0).size() + 8;
    return Out()
        .append(ftyp)
        .append(meta_of(std::int64_t(new_mdat) - std::int64_t(old_mdat)))
        .append(box_of("mdat", mdat))
        .bytes;
}

const std::vector<std::string_view> kIos18Brands = {"mif1", "MiHB", "MiHE", "MiPr",
                                                    "miaf", "MiHA", "tmap", "heic"};

// A tone map's description: version, then some numbers.
Bytes tone_map() {
    return Out().u8(0).u16(1).u8(0).u32(0x10000).u32(0x20000).bytes;
}

}  // namespace

Bytes ios18_like_heic(const Bytes& heic, bool exif_in_idat) {
    // The values follow the field order of Rebuild; exif_length is left out and keeps its default
    // of 0, which means the true length.
    return rebuilt(heic, {kIos18Brands, "tmap", tone_map(), exif_in_idat, {}, 0});
}

// The extra targets are written as given, without a check that such items exist, so references to
// unknown ids can be made.
Bytes heic_with_exif_targets(const Bytes& heic, const std::vector<std::uint32_t>& extra_targets,
                             std::uint16_t claimed_extra) {
    return rebuilt(heic, {kIos18Brands, "tmap", tone_map(), false, extra_targets, claimed_extra});
}

// The EXIF data stays in mdat at its real length, and the location entry alone carries the given
// one.
Bytes ios18_like_heic_claiming_exif_of(const Bytes& heic, std::uint32_t length) {
    return rebuilt(heic, {kIos18Brands, "tmap", tone_map(), false, {}, 0, length});
}

// A size field of 1 announces a 64-bit size after the type. Its high word 0x40000000 and low word
// 0 make 2^62, far beyond the end of the file.
Bytes with_huge_meta_box(const Bytes& heic) {
    std::vector<Piece> top = pieces_of(heic);
    // A large size of 2^62 bytes, the rest of the file after it.
    return Out()
        .append(box_of("ftyp", piece(top, "ftyp").content))
        .u32(1)
        .text("meta")
        .u32(0x40000000)
        .u32(0)
        .append(piece(top, "meta").content)
        .append(box_of("mdat", piece(top, "mdat").content))
        .bytes;
}

// Keeps the still picture and its meta box and adds a track beside it. The moov box goes after
// mdat, so its size affects no offset; they shift just by what ftyp and meta change.
Bytes with_sequence_track(const Bytes& heic) {
    std::vector<Piece> top = pieces_of(heic);
    const std::vector<Piece> meta = pieces_of(piece(top, "meta").content, 4);
    const Bytes ftyp = ftyp_of("msf1", {"msf1", "mif1", "heic", "hevc", "iso8"});
    const auto meta_of = [&](std::int64_t shift) {
        Out content;
        content.u32(0);
        for (const Piece& p : meta) {
            // iloc is decoded and written again, even for the measuring pass, because the
            // rewritten box can differ in size from the original.
            content.append(p.type == "iloc" ? iloc_of(locations_in(p.content), shift)
                                            : box_of(p.type, p.content));
        }
        return box_of("meta", content.bytes);
    };
    const std::size_t new_mdat = ftyp.size() + meta_of(0).size() + 8;
    // A track of one sample: enough boxes for a reader to see a sequence.
    const Bytes hdlr =
        full_box_of("hdlr", 0, Out().u32(0).text("pict").u32(0).u32(0).u32(0).u8(0).bytes);
    // The entry counts in stsd and stsz are 0 and there is no chunk offset table, so the track
    // leads to no coded data.
    const Bytes stbl = box_of("stbl", Out()
                                          .append(full_box_of("stsd", 0, Out().u32(0).bytes))
                                          .append(full_box_of("stsz", 0, Out().u32(0).u32(0).bytes))
                                          .bytes);
    const Bytes trak =
        box_of("trak", box_of("mdia", Out().append(hdlr).append(box_of("minf", stbl)).bytes));
    return Out()
        .append(ftyp)
        .append(meta_of(std::int64_t(new_mdat) - std::int64_t(mdat_start(top))))
        .append(box_of("mdat", piece(top, "mdat").content))
        .append(box_of("moov", trak))
        .bytes;
}

// Makes a file whose coded picture is reachable through a track and not through items: there is no
// meta box. The item's bytes become the single sample, and the decoder configuration moves from
// the item properties into the sample entry.
Bytes hevc_sequence(const Bytes& heic) {
    std::vector<Piece> top = pieces_of(heic);
    std::vector<Piece> meta = pieces_of(piece(top, "meta").content, 4);
    std::vector<Piece> iprp = pieces_of(piece(meta, "iprp").content);
    const std::vector<Piece> properties = pieces_of(piece(iprp, "ipco").content);
    Bytes hvcc;
    for (const Piece& p : properties) {
        if (p.type == "hvcC") hvcc = p.content;
    }
    // The coded picture: libheif writes even one picture as a grid of one tile.
    std::uint32_t coded = 0;
    for (const auto& [id, type] : items_in(piece(meta, "iinf").content)) {
        if (type == "hvc1") coded = id;
    }
    // Throws when no item of type hvc1 was found, since the map then has no entry for coded.
    const Location picture = locations_in(piece(meta, "iloc").content).at(coded);
    // The offset counts from the start of the file, so it indexes heic directly; the item must not
    // be stored in idat.
    const Bytes sample(heic.begin() + std::ptrdiff_t(picture.offset),
                       heic.begin() + std::ptrdiff_t(picture.offset + picture.length));
    const std::uint16_t width = 64, height = 64;
    // A visual sample entry: reserved, data reference, predefined, size,
    // resolution, frame count, compressor name, depth; then its hvcC box.
    const Bytes entry = Out()
                            .append(Bytes(6, 0))
                            .u16(1)
                            .append(Bytes(16, 0))
                            .u16(width)
                            .u16(height)
                            .u32(0x480000)
                            .u32(0x480000)
                            .u32(0)
                            .u16(1)
                            .append(Bytes(32, 0))
                            .u16(24)
                            .u16(0xffff)
                            .append(box_of("hvcC", hvcc))
                            .bytes;
    const Bytes ftyp = ftyp_of("msf1", {"msf1", "iso8", "mif1", "heic"});
    // Here moov comes before the data, so the chunk offset inside it depends on its own size. In
    // stsz the first 0 means sizes are listed one by one: one sample, then its length.
    const auto moov_of = [&](std::uint32_t sample_at) {
        const Bytes stbl = box_of(
            "stbl",
            Out()
                .append(full_box_of("stsd", 0, Out().u32(1).append(box_of("hvc1", entry)).bytes))
                .append(full_box_of("stsz", 0, Out().u32(0).u32(1).u32(sample.size()).bytes))
                .append(full_box_of("stco", 0, Out().u32(1).u32(sample_at).bytes))
                .bytes);
        const Bytes hdlr =
            full_box_of("hdlr", 0, Out().u32(0).text("pict").u32(0).u32(0).u32(0).u8(0).bytes);
        return box_of(
            "moov",
            box_of("trak", box_of("mdia", Out().append(hdlr).append(box_of("minf", stbl)).bytes)));
    };
    // The offset takes four bytes whatever its value, so a moov built with 0 has the final size.
    // The 8 is the mdat header.
    const auto sample_at = std::uint32_t(ftyp.size() + moov_of(0).size() + 8);
    return Out().append(ftyp).append(moov_of(sample_at)).append(box_of("mdat", sample)).bytes;
}

Bytes sequence_only(const Bytes& heic) {
    Bytes file = with_sequence_track(heic);
    // Without its meta box only the track is left.
    std::vector<Piece> top = pieces_of(file);
    Bytes out;
    for (const Piece& p : top) {
        // The coded data goes as well as the meta box, which leaves ftyp and moov.
        if (p.type == "meta" || p.type == "mdat") continue;
        const Bytes b = box_of(p.type, p.content);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

}  // namespace test_support

namespace test_support {
namespace {

// The tags of `exif` in `group` as a TIFF structure whose first directory
// holds them, as CR3 files store them: the Exif directory's tags, too, sit
// in a first directory of their own.
Bytes tiff_of_group(const Exiv2::ExifData& exif, const std::string& group) {
    Exiv2::ExifData first_directory;
    for (const Exiv2::Exifdatum& datum : exif) {
        if (datum.groupName() == group) {
            // Keeps the tag number but files it under Image, the group Exiv2 writes to the first
            // directory. Under its own group, a Photo tag would land in a sub-directory.
            first_directory.add(Exiv2::ExifKey(datum.tag(), "Image"), &datum.value());
        }
    }
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, first_directory);
    return Bytes(tiff.begin(), tiff.end());
}

// The 16-byte identifier comes right after the 8-byte header, so the content starts at byte 24 of
// the box.
Bytes uuid_box(std::string_view uuid, const Bytes& content) {
    return box_of("uuid", Out().text(uuid).append(content).bytes);
}

}  // namespace

// Lays out ftyp, moov with the metadata, the preview box and then the picture data. The metadata
// therefore survives when keep cuts the file somewhere in the picture data.
Bytes cr3_like(const Exiv2::ExifData& exif, const Picture& preview, std::size_t keep) {
    using namespace std::string_view_literals;
    const Bytes preview_jpeg = encode_jpeg(preview);
    const Bytes thumbnail_jpeg = encode_jpeg(filled_picture(160, 120, {90, 90, 90}));
    const Bytes thmb = box_of("THMB", Out()
                                          .u32(0)
                                          .u16(160)
                                          .u16(120)
                                          .u32(thumbnail_jpeg.size())
                                          .u16(1)
                                          .u16(0)
                                          .append(thumbnail_jpeg)
                                          .bytes);
    // The tags are split over four TIFF structures: the Image, Photo and GPSInfo groups of exif go
    // into CMT1, CMT2 and CMT4, and CMT3 is made from an empty set.
    const Bytes canon =
        uuid_box("\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48"sv,
                 Out()
                     .append(box_of("CNCV", Out().text("CanonCR3_001/00.09.00/00.00.00").bytes))
                     .append(box_of("CMT1", tiff_of_group(exif, "Image")))
                     .append(box_of("CMT2", tiff_of_group(exif, "Photo")))
                     .append(box_of("CMT3", tiff_of_group({}, "Image")))
                     .append(box_of("CMT4", tiff_of_group(exif, "GPSInfo")))
                     .append(thmb)
                     .bytes);
    // The track has just a zeroed header and no sample table, so nothing in moov gives the
    // position of the picture data.
    const Bytes moov = box_of(
        "moov", Out().append(canon).append(box_of("trak", box_of("tkhd", Bytes(84, 0)))).bytes);
    // The picture's size is stored in 16-bit fields, and the JPEG's length stands directly before
    // its bytes.
    const Bytes prvw = box_of("PRVW", Out()
                                          .u32(0)
                                          .u16(1)
                                          .u16(std::uint16_t(preview.width))
                                          .u16(std::uint16_t(preview.height))
                                          .u16(1)
                                          .u32(preview_jpeg.size())
                                          .append(preview_jpeg)
                                          .bytes);
    const Bytes preview_box =
        uuid_box("\xea\xf4\x2b\x5e\x1c\x98\x4b\x88\xb9\xfb\xb7\xdc\x40\x6e\x4d\x16"sv,
                 Out().u32(1).u32(0).append(prvw).bytes);
    // The picture data: a large JPEG in the first track, raw data after it.
    Bytes picture_data = encode_jpeg(noisy_picture(1024, 768, 7));
    // resize keeps the JPEG and fills the 200,000 new bytes after it, so the JPEG ends well before
    // the mdat box does.
    picture_data.resize(picture_data.size() + 200'000, 0x5a);
    Bytes file = Out()
                     .append(ftyp_of("crx ", {"crx ", "isom"}))
                     .append(moov)
                     .append(preview_box)
                     .append(box_of("mdat", picture_data))
                     .bytes;
    // Cuts from the end and leaves the box sizes alone, so a shortened file still claims its full
    // length. A keep at or above the file's size changes nothing.
    if (keep < file.size()) file.resize(keep);
    return file;
}

// Finds the first mdat by name and steps over its four letters: a type at byte 50,004 gives
// 50,008. The result can serve as a base for the keep argument of cr3_like.
std::size_t cr3_picture_data_offset(const Bytes& cr3) {
    const std::string_view mdat = "mdat";
    const auto at = std::search(cr3.begin(), cr3.end(), mdat.begin(), mdat.end());
    if (at == cr3.end()) throw std::runtime_error("no mdat box");
    return std::size_t(at - cr3.begin()) + 4;
}

}  // namespace test_support
