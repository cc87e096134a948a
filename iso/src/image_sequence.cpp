// The first frame of an image sequence as a still HEIF file of its own, for
// libheif 1.15, which reads only still pictures.

#include "image_sequence.h"

#include "base/regular_file.h"
#include "heif_meta.h"

namespace iso {
namespace {

// The first sample of a track and how to decode it.
struct FirstSample {
    std::string coding;   // hvc1 or av01
    Bytes configuration;  // the hvcC or av1C box, whole
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The bytes before a visual sample entry's child boxes.
constexpr std::size_t kVisualEntryFields = 78;

// Turns a missing box into Unreadable, so the readers below can chain lookups without checking
// each step; first_frame_as_still catches it and returns nothing.
Fields child(const std::vector<BoxInMemory>& boxes, std::string_view type) {
    if (auto found = first_of(boxes, type)) return *found;
    throw Unreadable{"no '" + std::string(type) + "' box in the track"};
}

// The coding, size and decoder configuration of the first sample entry.
void read_sample_entry(Fields stsd, FirstSample& sample) {
    // Read just to move past these 8 bytes, so that the sample entries are next.
    stsd.number(8);  // version, flags, entry count
    const std::vector<BoxInMemory> entries = boxes_of(stsd);
    if (entries.empty()) throw Unreadable{"no sample entry"};
    const BoxInMemory& entry = entries.front();
    if (entry.type != "hvc1" && entry.type != "hev1" && entry.type != "av01") {
        throw Unreadable{"sample entry '" + entry.type + "'"};
    }
    // An hev1 entry is written to the still file as item type hvc1; both codings keep their
    // decoder configuration in an hvcC box, so the lookup below is the same for them.
    sample.coding = entry.type == "av01" ? "av01" : "hvc1";
    // A copy, so that reading the size moves its position and leaves entry.content at its start,
    // from where the child boxes are counted.
    Fields fields = entry.content;
    fields.number(24);
    sample.width = fields.u16();
    sample.height = fields.u16();
    const Fields children =
        entry.content.part(kVisualEntryFields, entry.content.left() - kVisualEntryFields);
    const std::string config = sample.coding == "av01" ? "av1C" : "hvcC";
    const Fields found = child(boxes_of(children), config);
    // Fields holds a box's content without its header, but ipco needs the whole box, so the 8
    // bytes of size and type are put back. Content of 23 bytes gives size 31, written big-endian
    // as 0, 0, 0, 31.
    const auto size = std::uint32_t(found.left() + 8);
    sample.configuration = {std::uint8_t(size >> 24), std::uint8_t(size >> 16),
                            std::uint8_t(size >> 8), std::uint8_t(size)};
    sample.configuration.insert(sample.configuration.end(), config.begin(), config.end());
    sample.configuration.insert(sample.configuration.end(), found.at(), found.at() + found.left());
}

// Where the first sample lies: the first chunk's offset, the first size.
void read_sample_place(const std::vector<BoxInMemory>& stbl, FirstSample& sample) {
    // stco holds 32-bit chunk offsets and co64 64-bit ones; a track with neither ends in
    // Unreadable. The first sample starts where the first chunk does, so no other table is needed
    // to place it.
    if (auto stco = first_of(stbl, "stco")) {
        stco->number(8);
        sample.offset = stco->u32();
    } else {
        Fields co64 = child(stbl, "co64");
        co64.number(8);
        sample.offset = co64.number(8);
    }
    Fields stsz = child(stbl, "stsz");
    stsz.number(4);
    sample.length = stsz.u32();
    // A size of zero here means that samples differ in size and a table follows. With 0, count 3
    // and sizes 900, 40, 35 the length becomes 900; with a nonzero common size that value is the
    // length and no table is read.
    if (sample.length == 0) {
        stsz.u32();  // sample count
        sample.length = stsz.u32();
    }
}

// Takes the first trak box and tries no later one: if its boxes or coding cannot be used,
// Unreadable leaves the loop. The result holds copies, not views into `moov`, so it may outlive
// those bytes.
FirstSample first_sample(const Bytes& moov) {
    for (const BoxInMemory& trak : boxes_of(Fields(moov.data(), moov.size()))) {
        if (trak.type != "trak") continue;
        const std::vector<BoxInMemory> mdia = boxes_of(child(boxes_of(trak.content), "mdia"));
        const std::vector<BoxInMemory> stbl =
            boxes_of(child(boxes_of(child(mdia, "minf")), "stbl"));
        FirstSample sample;
        read_sample_entry(child(stbl, "stsd"), sample);
        read_sample_place(stbl, sample);
        return sample;
    }
    throw Unreadable{"no track"};
}

struct Writer {
    Bytes bytes;
    // Appends the low `size` bytes of `value`, big-endian: number(0x1234, 4) gives 00 00 12 34.
    // Higher bytes that do not fit are dropped, so callers must keep values in range.
    Writer& number(std::uint64_t value, int size) {
        // Wider than the value: the leading bytes are zero.
        for (int i = size - 1; i >= 0; --i) {
            // Shifting a 64-bit value by 64 or more is undefined, so from the ninth byte up a zero
            // is written without a shift; number(0, 13) depends on this to write a run of zeros.
            bytes.push_back(i < 8 ? std::uint8_t(value >> (8 * i)) : std::uint8_t{0});
        }
        return *this;
    }
    Writer& text(std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Writer& append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // The size counts its own 4 bytes and the 4 of the type. It is a 32-bit field, so content must
    // stay below 4 GiB less 8 bytes.
    Writer& box(std::string_view type, const Bytes& content) {
        return number(content.size() + 8, 4).text(type).append(content);
    }
};

// The meta box of a still picture of one item, whose data is `length`
// bytes at `offset`.
Bytes still_meta(const FirstSample& sample, std::uint64_t offset) {
    const Bytes hdlr = Writer().number(0, 8).text("pict").number(0, 13).bytes;
    // Version 2 of this box is the one with a 2-byte item ID and a four-character item type. The
    // item gets ID 1, which iloc, ipma and pitm below must repeat; the last zero ends an empty
    // name.
    const Bytes infe = Writer()
                           .number(2, 1)
                           .number(0, 3)
                           .number(1, 2)
                           .number(0, 2)
                           .text(sample.coding)
                           .number(0, 1)
                           .bytes;
    const Bytes iinf = Writer().number(0, 4).number(1, 2).box("infe", infe).bytes;
    // 0x44 declares 4-byte offsets and lengths, and the zero after it a base offset of no bytes.
    // These fixed widths make the box equally long for any offset, which first_frame_as_still
    // needs when it measures the meta box before knowing the real one. Version 0 counts offsets
    // from the start of the file.
    const Bytes iloc = Writer()
                           .number(0, 4)
                           .number(0x44, 1)
                           .number(0, 1)
                           .number(1, 2)
                           .number(1, 2)
                           .number(0, 2)
                           .number(1, 2)
                           .number(offset, 4)
                           .number(sample.length, 4)
                           .bytes;
    const Bytes ispe = Writer().number(0, 4).number(sample.width, 4).number(sample.height, 4).bytes;
    // Order matters: ipma names properties by their place here, counted from 1, so the decoder
    // configuration is 1 and ispe is 2.
    const Bytes ipco = Writer().append(sample.configuration).box("ispe", ispe).bytes;
    // One entry: item 1 with two properties. 0x81 is property 1 with the top bit set, marking it
    // essential for decoding; 2 is the size, not marked.
    const Bytes ipma = Writer()
                           .number(0, 4)
                           .number(1, 4)
                           .number(1, 2)
                           .number(2, 1)
                           .number(0x81, 1)
                           .number(2, 1)
                           .bytes;
    const Bytes iprp = Writer().box("ipco", ipco).box("ipma", ipma).bytes;
    return Writer()
        .box("meta", Writer()
                         .number(0, 4)
                         .box("hdlr", hdlr)
                         .box("pitm", Writer().number(0, 4).number(1, 2).bytes)
                         .box("iinf", iinf)
                         .box("iloc", iloc)
                         .box("iprp", iprp)
                         .bytes)
        .bytes;
}

}  // namespace

std::optional<Bytes> first_frame_as_still(int descriptor, std::uint64_t size) {
    try {
        const std::optional<Box> moov = top_level_box(descriptor, size, "moov");
        if (!moov) return std::nullopt;
        const FirstSample sample = first_sample(read_content(descriptor, *moov, kMetaLimit));
        // The offset is tested first so that size - sample.offset cannot wrap. In a file of 1000
        // bytes, offset 900 with length 200 is refused because 200 > 100. The upper limit keeps
        // the mdat size, length + 8, within 32 bits.
        if (sample.offset > size || sample.length > size - sample.offset || sample.length == 0 ||
            sample.length > UINT32_MAX - 64) {
            return std::nullopt;
        }
        const std::string brand = sample.coding == "av01" ? "avif" : "heic";
        const Bytes ftyp = Writer().text(brand).number(0, 4).text("mif1").text(brand).bytes;
        // The meta box holds the offset of the data that follows it, so it is built twice: here
        // with offset 0 for its size, then with the real offset.
        const std::uint64_t meta_size = still_meta(sample, 0).size();
        // The headers of ftyp and mdat take 8 bytes each. With 16 bytes of ftyp content and a meta
        // box of 300, the data starts at 8 + 16 + 300 + 8 = 332.
        const std::uint64_t data_at = 8 + ftyp.size() + meta_size + 8;
        Writer still;
        still.box("ftyp", ftyp).append(still_meta(sample, data_at));
        // The mdat header is written by hand so that the sample can be read straight into the
        // result rather than copied through Writer::box.
        still.number(sample.length + 8, 4).text("mdat");
        const std::size_t at = still.bytes.size();
        still.bytes.resize(at + std::size_t(sample.length));
        if (base::read_at(descriptor, sample.offset, std::span(still.bytes).subspan(at)) !=
            sample.length) {
            return std::nullopt;
        }
        // A member of a local is not moved implicitly on return; without std::move the whole
        // picture would be copied.
        return std::move(still.bytes);
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

}  // namespace iso
