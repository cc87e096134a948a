#include "photo_summary.h"

#include <exception>

#include "metadata/exif_reader.h"
#include "metadata/summary_line.h"

PhotoSummary summarise_photo(const std::filesystem::path& file) {
    const metadata::ExifReading reading = metadata::read_exif_data(file);
    if (!reading.tags) return {false, std::string(metadata::kExifReadFailure) + reading.failure};
    try {
        return {true, metadata::extract_exif_info(reading.tags)};
    } catch (const std::exception& error) {
        return {false, error.what()};
    }
}
