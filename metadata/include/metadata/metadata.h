#pragma once
// The metadata library: a photo's EXIF tags and the summary line built from
// them, in house style ("EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s,
// ISO 400"). Reads any format Exiv2 knows (JPEG, TIFF, RAW, HEIF, ...).
//
// Every function is safe to call from several threads at once: Exiv2 is set
// up once under std::call_once, each call opens and closes its own file, and
// console lines are written whole.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"

namespace metadata {

// --- The tag set -------------------------------------------------------------
// What reading one file's EXIF data gives, keyed like "Image Make" or
// "EXIF FocalLength" (directory name, blank, tag name).

struct Rational {
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;

    friend bool operator==(const Rational&, const Rational&) = default;
};

struct TagValue {
    std::string text;                 // display text, always valid UTF-8
    bool is_rational = false;         // the tag's type is RATIONAL or SRATIONAL
    std::vector<Rational> rationals;  // its values, in order, when is_rational

    friend bool operator==(const TagValue&, const TagValue&) = default;
};

using TagSet = std::map<std::string, TagValue>;

// --- Reading -----------------------------------------------------------------

// Starts the console line of a failed read; the failure's description follows.
inline constexpr std::string_view kExifReadFailure = "Fehler beim Lesen der EXIF-Daten:  ";

// The tag set of a photo. A picture format Exiv2 does not know gives an empty
// tag set. On failure (missing or unreadable file, corrupt metadata) prints
// "Fehler beim Lesen der EXIF-Daten:  <description>" to standard output and
// returns no tag set. Never throws.
std::optional<TagSet> get_exif_data(const std::filesystem::path& image_path);

// The same reading, but a failure is reported in the result only; nothing is
// printed. Never throws.
base::Outcome<TagSet> read_exif_data(const std::filesystem::path& image_path);

struct EmbeddedPreview {
    std::string bytes;      // the preview as a file of its own (JPEG, TIFF, ...)
    std::string mime_type;  // "image/jpeg", "image/tiff", ...
    int orientation = 1;    // the photo's EXIF orientation (1 to 8); previews are stored unturned
};

// Every preview embedded in a photo file (a RAW file's previews, an EXIF
// thumbnail), largest first (by pixels; where sizes are unknown, by bytes);
// empty when there is none or the file cannot be read. Never throws, prints
// nothing.
std::vector<EmbeddedPreview> read_embedded_previews(const std::filesystem::path& image_path);

// --- The summary line --------------------------------------------------------

// Why a summary line could not be composed; what() is a readable description.
class SummaryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The summary line in house style; empty when the tags hold none of its pieces.
// Throws SummaryError for no tag set, a zero denominator, a rational tag
// without value, or a first value that is not a rational.
std::string extract_exif_info(const std::optional<TagSet>& tags);

// Reading and composing in one step, for callers that report by result: the
// summary line, or why there is none. Prints nothing.
base::Outcome<std::string> read_summary_line(const std::filesystem::path& image_path);

}  // namespace metadata
