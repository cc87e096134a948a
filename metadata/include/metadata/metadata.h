#pragma once
// The metadata library: a photo's EXIF tags and the summary line built from
// them, in house style ("EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s,
// ISO 400"). Reads any format Exiv2 knows (JPEG, TIFF, RAW, ...) and HEIF
// and AVIF through libheif.
//
// One door per job, each reporting by result with a German reason:
// read_exif_data reads a file's tags, compose_summary_line makes the line of
// them, for_each_embedded_preview offers a file's previews one at a time,
// main_picture_complete tells whether its first picture is all there,
// read_orientation tells how its pixels stand. None prints; none throws
// but what a caller's own callback throws.
//
// Every function is safe to call from several threads at once: Exiv2 is set
// up once under std::call_once and each call opens and closes its own file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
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

// --- Reading ---------------------------------------------------------------

// The tag set of a photo, or why there is none: the reasons of
// base::open_regular_file for a file that cannot be opened,
// no_picture for a file of no picture format known here, no_tag_set
// for corrupt metadata, damaged_picture for a damaged container (cut, or
// nested too deep to be read safely); the detail is
// the system's, Exiv2's or libheif's words. A
// picture without EXIF data gives an empty tag set. Prints nothing, never
// throws.
base::Outcome<TagSet> read_exif_data(const std::filesystem::path& image_path);

// --- Embedded previews -------------------------------------------------------

struct EmbeddedPreview {
    std::string bytes;      // the preview as a file of its own (JPEG, TIFF, ...)
    std::string mime_type;  // "image/jpeg", "image/tiff", ...
    int orientation = 1;    // the photo's EXIF orientation (1 to 8); previews are stored unturned
};

// Offers the previews embedded in a photo file (a RAW file's previews, an
// EXIF thumbnail) to `take` one at a time, largest first (by pixels; where
// sizes are unknown, by bytes), until `take` returns true: only one preview's
// bytes are held at a time. Entries that share their data are offered once;
// an entry whose data cannot be read (lying outside the file) is skipped, and
// so is one whose listed size is above base's decode budget. Returns whether
// `take` accepted one; false when the file has none or cannot be read.
// Prints nothing; throws only what `take` throws.
bool for_each_embedded_preview(const std::filesystem::path& image_path,
                               const std::function<bool(const EmbeddedPreview&)>& take);

// Whether the picture data of a TIFF-based file's first directory (the
// picture a TIFF reader decodes: a TIFF's own, a CR2's large JPEG) lies
// wholly inside the file. A reader fills what is cut off with grey and
// calls it decoded; a cut file's complete embedded preview is the better
// picture. True for other formats and where the file cannot be read.
// Never throws, prints nothing.
bool main_picture_complete(const std::filesystem::path& image_path);

// The photo's EXIF orientation (1 to 8): how its stored pixels are turned
// to stand upright. 1 where the file has none, where the value is out of
// range and where the file cannot be read. Never throws, prints nothing.
int read_orientation(const std::filesystem::path& image_path);

// --- The summary line --------------------------------------------------------

// The summary line in house style; empty when the tags hold none of its
// pieces. Fails where a rational it divides (focal length, f-number) has a
// zero denominator, no value or a first value that is no rational: the
// reason names the tag in German ("Die EXIF-Angabe der Blende ist ungültig
// (Bruch mit dem Nenner 0)."). Never throws.
base::Outcome<std::string> compose_summary_line(const TagSet& tags);

}  // namespace metadata
