// Reading a photo's EXIF tags with Exiv2 into the tag set.

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>

#include "base/picture.h"
#include "base/regular_file.h"
#include "base/text.h"
#include "canon_raw_exif.h"
#include "heif_exif.h"
#include "iso/iso.h"
#include "metadata/metadata.h"
#include "photo_file.h"
#include "png_text_exif.h"

namespace metadata {
namespace {

// --- Tag values --------------------------------------------------------------

bool is_byte_sized(Exiv2::TypeId type) {
    return type == Exiv2::asciiString || type == Exiv2::unsignedByte || type == Exiv2::signedByte ||
           type == Exiv2::undefined;
}

bool is_integer(Exiv2::TypeId type) {
    return type == Exiv2::unsignedByte || type == Exiv2::signedByte ||
           type == Exiv2::unsignedShort || type == Exiv2::signedShort ||
           type == Exiv2::unsignedLong || type == Exiv2::signedLong;
}

std::string raw_bytes(const Exiv2::Value& value) {
    const long size = value.size();
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    value.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
    return bytes;
}

// Exiv2 keeps unsigned rationals as 32-bit pairs; reading them through its
// signed accessor would turn numerators above 2^31 negative.
std::vector<Rational> rationals_of(const Exiv2::Value& value) {
    std::vector<Rational> out;
    if (const auto* unsigned_values = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
        for (const auto& [num, den] : unsigned_values->value_) out.push_back({num, den});
    } else if (const auto* signed_values = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
        for (const auto& [num, den] : signed_values->value_) out.push_back({num, den});
    }
    return out;
}

// "n/d" reduced to lowest terms, or "n" when the denominator becomes 1.
std::string reduced_fraction_text(const Rational& rational) {
    const std::int64_t divisor = std::gcd(rational.numerator, rational.denominator);
    if (divisor == 0) return std::to_string(rational.numerator) + "/0";
    const std::int64_t num = rational.numerator / divisor;
    const std::int64_t den = rational.denominator / divisor;
    if (den == 1) return std::to_string(num);
    return std::to_string(num) + "/" + std::to_string(den);
}

// A text tag (Make, Model, LensModel): an ASCII value up to its first NUL,
// valid UTF-8 kept, anything else read as Latin-1.
TagValue text_tag_value(const Exiv2::Value& value) {
    if (value.typeId() == Exiv2::asciiString) {
        const std::string bytes = raw_bytes(value);
        return {
            base::utf8_or_latin1(std::string_view(bytes).substr(0, bytes.find('\0'))), false, {}};
    }
    if (is_byte_sized(value.typeId())) return {base::utf8_or_latin1(raw_bytes(value)), false, {}};
    return {base::utf8_or_latin1(value.toString()), false, {}};
}

// A byte packet (the XMP packet of tag 0x02BC): all its bytes as text.
TagValue packet_tag_value(const Exiv2::Value& value) {
    if (is_byte_sized(value.typeId())) return {base::utf8_or_latin1(raw_bytes(value)), false, {}};
    return {base::utf8_or_latin1(value.toString()), false, {}};
}

// A numeric tag. Rationals keep every value, unreduced; the display text
// shows the first value: a rational as a reduced fraction ("1/250", "2"),
// an integer in decimal. No value gives an empty text.
TagValue numeric_tag_value(const Exiv2::Value& value) {
    TagValue tag;
    const Exiv2::TypeId type = value.typeId();
    tag.is_rational = type == Exiv2::unsignedRational || type == Exiv2::signedRational;
    if (tag.is_rational) {
        tag.rationals = rationals_of(value);
        if (!tag.rationals.empty()) tag.text = reduced_fraction_text(tag.rationals.front());
    } else if (value.count() > 0) {
        tag.text = is_integer(type) ? std::to_string(value.toLong(0))
                                    : base::utf8_or_latin1(value.toString(0));
    }
    return tag;
}

// --- The tag set -------------------------------------------------------------

struct KeyMapping {
    const char* exiv2_key;
    const char* tag_key;
    TagValue (*convert)(const Exiv2::Value&);
};

constexpr std::array<KeyMapping, 8> kKeys{{
    {"Exif.Image.Make", "Image Make", text_tag_value},
    {"Exif.Image.Model", "Image Model", text_tag_value},
    {"Exif.Photo.LensModel", "EXIF LensModel", text_tag_value},
    {"Exif.Image.XMLPacket", "Image ApplicationNotes", packet_tag_value},
    {"Exif.Photo.FocalLength", "EXIF FocalLength", numeric_tag_value},
    {"Exif.Photo.FNumber", "EXIF FNumber", numeric_tag_value},
    {"Exif.Photo.ExposureTime", "EXIF ExposureTime", numeric_tag_value},
    {"Exif.Photo.ISOSpeedRatings", "EXIF ISOSpeedRatings", numeric_tag_value},
}};

TagSet tag_set_of(const Exiv2::ExifData& exif) {
    TagSet tags;
    for (const KeyMapping& mapping : kKeys) {
        const auto it = exif.findKey(Exiv2::ExifKey(mapping.exiv2_key));
        if (it != exif.end()) tags.emplace(mapping.tag_key, mapping.convert(it->value()));
    }
    return tags;
}

struct NotAPicture {};

std::string description_of(const char* what) {
    std::string text = base::utf8_or_latin1(what ? what : "");
    return text.empty() ? "unknown error" : text;
}

TagSet read_with_exiv2(base::RegularFile file, const std::filesystem::path& image_path) {
    const auto unknown_format = [&] {
        if (base::recognise_picture_format(image_path) == base::PictureFormat::unknown) {
            throw NotAPicture();
        }
        return TagSet{};
    };
    std::unique_ptr<Exiv2::Image> image;
    try {
        image = open_image(std::move(file), image_path);
    } catch (const Exiv2::Error&) {
        // A format Exiv2 does not know is a picture without EXIF data. Exiv2's
        // format probes also throw for a file shorter than they read (an
        // input read failure or "corrupted metadata"); that, too, only says
        // that no known format matched. Corrupt metadata of a known format
        // shows when it is read, below. A file that cannot be opened at all
        // fails before Exiv2 sees it.
        return unknown_format();
    }
    if (!image) return unknown_format();
    image->readMetadata();
    add_png_text_exif(*image);
    TagSet tags = tag_set_of(image->exifData());
    check_complete_read(*image);
    return tags;
}

// A second descriptor of an ISO base media file (a CR3), for reading its
// metadata boxes when Exiv2 cannot read the file.
std::optional<base::FileDescriptor> spare_for_boxes(const base::RegularFile& file) {
    if (!iso::is_iso_media(file.descriptor.get())) return std::nullopt;
    base::FileDescriptor spare(::fcntl(file.descriptor.get(), F_DUPFD_CLOEXEC, 0));
    if (spare.get() < 0) return std::nullopt;
    return spare;
}

TagSet read_tag_set(base::RegularFile file, const std::filesystem::path& image_path) {
    if (is_for_libheif(file)) return tag_set_of(read_heif_exif(file));
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    const std::optional<base::FileDescriptor> spare = spare_for_boxes(file);
    try {
        return read_with_exiv2(std::move(file), image_path);
    } catch (const NotAPicture&) {
        throw;
    } catch (...) {
        // A CR3 cut in its picture data, or one Exiv2's reader throws on,
        // still has its tags in its metadata boxes.
        if (!spare) throw;
        std::optional<Exiv2::ExifData> exif = read_cr3_exif(spare->get(), size);
        if (!exif) throw;
        return tag_set_of(*exif);
    }
}

// A file of a format that neither Exiv2 nor the list of picture signatures
// knows is a failure (no_picture), not a picture without EXIF data.
base::Outcome<TagSet> read_photo_tags(const std::filesystem::path& image_path) {
    const auto failure = [](std::string detail) {
        return base::Failure{base::Reason::no_tag_set, std::move(detail)};
    };
    base::Outcome<base::RegularFile> file = base::open_regular_file(image_path);
    if (!file) return file.failure();
    try {
        return read_tag_set(std::move(*file), image_path);
    } catch (const NotAPicture&) {
        return base::Failure{base::Reason::no_picture, "no picture format recognised"};
    } catch (const DamagedFile& error) {
        return base::Failure{base::Reason::damaged_picture, description_of(error.what())};
    } catch (const std::exception& error) {
        return failure(description_of(error.what()));
    } catch (...) {
        return failure("unknown error");
    }
}

}  // namespace

base::Outcome<TagSet> read_exif_data(const std::filesystem::path& image_path) {
    return read_photo_tags(image_path);
}

}  // namespace metadata
