#include "metadata/exif_reader.h"

#include <array>
#include <exiv2/exiv2.hpp>
#include <iostream>
#include <mutex>

#include "exif_tag_value.h"
#include "exif_text.h"
#include "exiv2_image.h"

namespace metadata {
namespace {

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
        image = open_exiv2_image(image_path);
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
    std::string text = utf8_or_latin1(what ? what : "");
    return text.empty() ? "unknown error" : text;
}

}  // namespace

ExifReading read_exif_data(const std::filesystem::path& image_path) {
    try {
        return {read_tag_set(image_path), {}};
    } catch (const std::exception& error) {
        return {std::nullopt, description_of(error.what())};
    } catch (...) {
        return {std::nullopt, "unknown error"};
    }
}

std::optional<TagSet> get_exif_data(const std::filesystem::path& image_path) {
    ExifReading reading = read_exif_data(image_path);
    if (!reading.tags) {
        static std::mutex console;
        const std::string line = std::string(kExifReadFailure) + reading.failure + "\n";
        const std::lock_guard lock(console);
        std::cout << line << std::flush;
    }
    return std::move(reading.tags);
}

}  // namespace metadata
