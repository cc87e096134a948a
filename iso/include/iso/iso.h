#pragma once
// The iso library: files built of ISO base media boxes (HEIF, AVIF, CR3),
// read within fixed bounds, and libheif, loaded on first use and set up once
// for every reader of HEIF and AVIF files. No Qt.
//
// Every reader here works on a file that was opened and checked
// (base::open_regular_file) and reads it only through that descriptor,
// within the size the file had when opened. A box that claims more than its
// parent holds, nesting deeper than kBoxNestingLimit and more than
// kBoxCountLimit boxes are never followed, and nothing is read into memory
// beyond what the file itself holds.

#include <libheif/heif.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/outcome.h"

namespace iso {

using Bytes = std::vector<std::uint8_t>;

// --- Box structure -------------------------------------------------------------

// The most deeply nested boxes and the most boxes a file may have.
inline constexpr int kBoxNestingLimit = 16;
inline constexpr std::uint64_t kBoxCountLimit = 100'000;

// Whether the file open as `descriptor` is an ISO base media file ("ftyp"
// box first, or a JPEG XL container).
bool is_iso_media(int descriptor);

struct BoxProblem {
    bool cut = false;    // a top-level box runs past the end of the file
    std::string detail;  // what is wrong, in English
};

// What is wrong with the box structure of the file open as `descriptor`
// (`size` bytes): a top-level box that runs past the end of the file (a cut
// file), boxes nested deeper than kBoxNestingLimit, more than kBoxCountLimit
// boxes, or a read error. Nothing when it is sound.
std::optional<BoxProblem> box_structure_problem(int descriptor, std::uint64_t size);

// --- HEIF items ----------------------------------------------------------------

// The largest EXIF block read; real ones hold a few kilobytes plus a
// thumbnail.
inline constexpr std::uint64_t kExifBlockLimit = 16 << 20;

// The EXIF block of the primary picture of a HEIF file, read from its items
// (iinf, iloc, iref, idat) without libheif: the TIFF structure that follows
// the block's 4-byte offset prefix. Nothing when the file carries none; a
// failure (reason base::Reason::damaged_picture) when its boxes cannot be read.
base::Outcome<std::optional<Bytes>> read_primary_exif(int descriptor, std::uint64_t size);

// What the grid of a HEIF file's primary picture claims, read from the
// file's boxes before libheif decodes anything: libheif 1.15 takes a grid's
// output size and its number of tiles on trust.
struct GridClaim {
    int rows = 0;
    int columns = 0;
    std::uint32_t width = 0;  // the grid's output size
    std::uint32_t height = 0;
};

// The grid of the primary picture; nothing when it is no grid. A grid whose
// description cannot be read is a failure (reason base::Reason::damaged_picture).
base::Outcome<std::optional<GridClaim>> primary_grid_claim(int descriptor, std::uint64_t size);

// --- CR3 -------------------------------------------------------------------------

// The TIFF structures of a CR3 file's CMT1 to CMT4 boxes (IFD0, the Exif
// directory, the maker note, GPS), in that order, each as stored: a TIFF
// header and its directory. Only the moov box has to be complete, so a file
// cut in its picture data still gives them. Empty when the file has no
// readable CMT1 box.
std::vector<Bytes> read_cr3_tiff_blocks(int descriptor, std::uint64_t size);

// The JPEG previews a CR3 file holds whole inside the file, largest first:
// the PRVW preview (1620 x 1080 on recent cameras), the THMB thumbnail.
// Each is offered by its place in the file; nothing is read yet.
struct EmbeddedJpeg {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t width = 0;  // as the box claims
    std::uint32_t height = 0;
};
std::vector<EmbeddedJpeg> cr3_previews(int descriptor, std::uint64_t size);

// --- libheif ---------------------------------------------------------------------

// The functions of libheif this program calls. libheif is loaded on first
// use: linked to the program, every start would pay for loading its codec
// libraries (x265, aom, dav1d, libde265), also runs that never meet a HEIF.
struct Libheif {
    decltype(&heif_check_filetype) check_filetype = nullptr;
    decltype(&heif_context_alloc) context_alloc = nullptr;
    decltype(&heif_context_free) context_free = nullptr;
    decltype(&heif_context_set_maximum_image_size_limit) set_maximum_image_size_limit = nullptr;
    decltype(&heif_context_read_from_reader) read_from_reader = nullptr;
    decltype(&heif_context_get_primary_image_handle) get_primary_image_handle = nullptr;
    decltype(&heif_image_handle_release) image_handle_release = nullptr;
    decltype(&heif_image_handle_get_list_of_metadata_block_IDs) get_metadata_block_ids = nullptr;
    decltype(&heif_image_handle_get_metadata_size) get_metadata_size = nullptr;
    decltype(&heif_image_handle_get_metadata) get_metadata = nullptr;
    decltype(&heif_image_handle_get_width) image_handle_get_width = nullptr;
    decltype(&heif_image_handle_get_height) image_handle_get_height = nullptr;
    decltype(&heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel = nullptr;
    decltype(&heif_image_handle_get_number_of_thumbnails) get_number_of_thumbnails = nullptr;
    decltype(&heif_image_handle_get_list_of_thumbnail_IDs) get_list_of_thumbnail_ids = nullptr;
    decltype(&heif_image_handle_get_thumbnail) get_thumbnail = nullptr;
    decltype(&heif_image_handle_get_color_profile_type) get_color_profile_type = nullptr;
    decltype(&heif_image_handle_get_raw_color_profile_size) get_raw_color_profile_size = nullptr;
    decltype(&heif_image_handle_get_raw_color_profile) get_raw_color_profile = nullptr;
    decltype(&heif_image_handle_get_nclx_color_profile) get_nclx_color_profile = nullptr;
    decltype(&heif_nclx_color_profile_free) nclx_color_profile_free = nullptr;
    decltype(&heif_decoding_options_alloc) decoding_options_alloc = nullptr;
    decltype(&heif_decoding_options_free) decoding_options_free = nullptr;
    decltype(&heif_decode_image) decode_image = nullptr;
    decltype(&heif_image_release) image_release = nullptr;
    decltype(&heif_image_get_plane_readonly) image_get_plane_readonly = nullptr;
    decltype(&heif_image_get_width) image_get_width = nullptr;
    decltype(&heif_image_get_height) image_get_height = nullptr;
};

// libheif, loaded and initialised on first use; null when it cannot be
// loaded (then no file is read as HEIF).
const Libheif* libheif();

// Whether a file whose first bytes are `head` (up to 64 are looked at) is
// for libheif to read: an ISO base media file that libheif's own check says
// yes or maybe to. Loads libheif only for files that start with an ftyp box.
bool is_for_libheif(std::span<const std::uint8_t> head);

// libheif's widest picture side while a file is read.
inline constexpr int kHeifSideLimit = 1 << 16;

// libheif's words for `error`, on one line: "libheif: <message>".
std::string words_of(const heif_error& error);

// The failure for a libheif error: reason base::Reason::too_large for a security
// limit, base::Reason::unsupported_format for an unsupported file type or feature,
// base::Reason::damaged_picture for anything else; libheif's words as detail.
base::Failure failure_of(const heif_error& error);

// A HEIF file open in libheif. libheif sees the file through a view that
// differs from it only where libheif 1.15 refuses what newer writers put in
// (iOS 18 links the EXIF item to the picture and to its gain map: one `cdsc`
// reference with two targets); such a reference is hidden from it, and
// EXIF data must then be read with read_primary_exif.
class HeifFile {
  public:
    HeifFile(HeifFile&&) noexcept;
    HeifFile& operator=(HeifFile&&) noexcept;
    ~HeifFile();

    heif_context* context() const;
    // Whether references were hidden from libheif.
    bool references_hidden() const;

    struct State;

  private:
    explicit HeifFile(std::unique_ptr<State> state);
    friend base::Outcome<HeifFile> open_heif(int descriptor, std::uint64_t size);
    std::unique_ptr<State> state_;
};

// Opens the HEIF file open as `descriptor` (`size` bytes, read through that
// descriptor only) in libheif, within kHeifSideLimit. A file of image
// sequences only, which libheif 1.15 cannot read, is opened as a still
// picture of its first frame; where that cannot be made, the reason is
// base::Reason::unsupported_format with a detail saying so.
base::Outcome<HeifFile> open_heif(int descriptor, std::uint64_t size);

// The primary picture's handle of an open file.
using HeifHandle = std::unique_ptr<const heif_image_handle, void (*)(const heif_image_handle*)>;
base::Outcome<HeifHandle> primary_handle(const HeifFile& file);

}  // namespace iso
