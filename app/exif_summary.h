#pragma once
// The summary line as the window's drop reads it: reading the tags prints a
// console line on failure and gives no tag set; composing the line throws.
// Both stand on the metadata library's doors, which only report.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/outcome.h"
#include "metadata/metadata.h"

// Starts the console line of a failed read; the failure's description follows.
inline constexpr std::string_view kExifReadFailure = "Fehler beim Lesen der EXIF-Daten:  ";

// Reads the photo's tags (metadata::read_exif_data): on failure prints
// "Fehler beim Lesen der EXIF-Daten:  <description>" to standard output and
// returns no tag set. A file of no format known here gives an empty tag set,
// as a picture without EXIF data does. Never throws.
std::optional<metadata::TagSet> get_exif_data(const std::filesystem::path& image_path);

// Why extract_exif_info could not compose a line: what() is the technical
// description, failure() the reason with it.
class SummaryError : public std::runtime_error {
  public:
    explicit SummaryError(base::Failure failure)
        : std::runtime_error(failure.detail), failure_(std::move(failure)) {}
    const base::Failure& failure() const { return failure_; }

  private:
    base::Failure failure_;
};

// Composes the summary line (metadata::compose_summary_line): throws
// SummaryError where that fails, and for no tag set (reason no_tag_set).
std::string extract_exif_info(const std::optional<metadata::TagSet>& tags);
