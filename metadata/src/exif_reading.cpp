// Reading a photo's EXIF tags and embedded previews with Exiv2.

#include <exiv2/exiv2.hpp>
#include <array>
#include <iostream>
#include <mutex>
#include <numeric>
#include <system_error>

#include "base/text.h"
#include "metadata/metadata.h"

namespace metadata {
namespace {

// --- Opening a file ----------------------------------------------------------

std::mutex xmp_toolkit_mutex;

void lock_xmp_toolkit(void*, bool lock) {
    if (lock) {
        xmp_toolkit_mutex.lock();
    } else {
        xmp_toolkit_mutex.unlock();
    }
}

// ISO BMFF (CR3, HEIF, AVIF) on, Exiv2's own log muted, the XMP toolkit
// initialised with a lock.
void set_up_exiv2_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize(lock_xmp_toolkit, nullptr);
    });
}

// Exiv2 reads names such as "http://...", "data:..." or "-" as remote or
// standard-input sources; a path that starts with a directory never is one.
std::string local_file_name(const std::filesystem::path& path) {
    const std::string name = path.string();
    if (path.is_absolute() || (name != "-" && name.find(':') == std::string::npos)) return name;
    return (std::filesystem::path(".") / path).string();
}

// Opens `path` as a local file; the metadata is not read yet. Throws
// Exiv2::Error when the file cannot be opened or its format is unknown,
// std::runtime_error for a path that exists but is no regular file.
std::unique_ptr<Exiv2::Image> open_image(const std::filesystem::path& path) {
    set_up_exiv2_once();
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A directory or a pipe would open but then read nothing or block.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw std::runtime_error(path.string() + ": not a regular file");
    }
    return std::unique_ptr<Exiv2::Image>(
        Exiv2::ImageFactory::open(local_file_name(path), false).release());
}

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
        return {base::utf8_or_latin1(std::string_view(bytes).substr(0, bytes.find('\0'))), false,
                {}};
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

TagSet read_tag_set(const std::filesystem::path& image_path) {
    std::unique_ptr<Exiv2::Image> image;
    try {
        image = open_image(image_path);
    } catch (const Exiv2::Error& error) {
        // A format Exiv2 does not know is a picture without EXIF data. Exiv2's
        // format probes also throw for a file shorter than they read (an
        // input read failure or "corrupted metadata"); that, too, only says
        // that no known format matched. Corrupt metadata of a known format
        // shows when it is read, below.
        if (error.code() != Exiv2::kerDataSourceOpenFailed) return {};
        throw;
    }
    image->readMetadata();
    return tag_set_of(image->exifData());
}

std::string description_of(const char* what) {
    std::string text = base::utf8_or_latin1(what ? what : "");
    return text.empty() ? "unknown error" : text;
}

// --- Embedded previews -------------------------------------------------------

std::uint64_t pixel_count(const Exiv2::PreviewProperties& properties) {
    return std::uint64_t{properties.width_} * properties.height_;
}

// Larger by pixels; where sizes are unknown (0), by bytes.
bool is_larger(const Exiv2::PreviewProperties& a, const Exiv2::PreviewProperties& b) {
    if (pixel_count(a) != pixel_count(b)) return pixel_count(a) > pixel_count(b);
    return a.size_ > b.size_;
}

// Values outside 1 to 8 (or a tag without value) count as upright.
int orientation_of(const Exiv2::ExifData& exif) {
    const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == exif.end() || tag->count() == 0) return 1;
    const long value = tag->toLong();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::optional<EmbeddedPreview> largest_jpeg_preview(const std::filesystem::path& image_path) {
    const std::unique_ptr<Exiv2::Image> image = open_image(image_path);
    image->readMetadata();
    const Exiv2::PreviewManager previews(*image);
    const Exiv2::PreviewProperties* best = nullptr;
    const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    for (const Exiv2::PreviewProperties& properties : list) {
        if (properties.mimeType_ != "image/jpeg") continue;
        if (!best || is_larger(properties, *best)) best = &properties;
    }
    if (!best) return std::nullopt;
    const Exiv2::PreviewImage preview = previews.getPreviewImage(*best);
    if (preview.size() == 0) return std::nullopt;
    return EmbeddedPreview{
        std::string(reinterpret_cast<const char*>(preview.pData()), preview.size()),
        orientation_of(image->exifData())};
}

}  // namespace

base::Outcome<TagSet> read_exif_data(const std::filesystem::path& image_path) {
    const auto failure = [](std::string detail) {
        return base::Failure{"Fehler beim Lesen der EXIF-Daten", std::move(detail)};
    };
    try {
        return read_tag_set(image_path);
    } catch (const std::exception& error) {
        return failure(description_of(error.what()));
    } catch (...) {
        return failure("unknown error");
    }
}

std::optional<TagSet> get_exif_data(const std::filesystem::path& image_path) {
    base::Outcome<TagSet> reading = read_exif_data(image_path);
    if (reading) return std::move(*reading);
    static std::mutex console;
    const std::string line = std::string(kExifReadFailure) + reading.failure().detail + "\n";
    const std::lock_guard lock(console);
    std::cout << line << std::flush;
    return std::nullopt;
}

std::optional<EmbeddedPreview> read_embedded_preview(const std::filesystem::path& image_path) {
    try {
        return largest_jpeg_preview(image_path);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace metadata
