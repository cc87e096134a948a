#pragma once
// The render library: burning a caption into a copy of a JPEG photo. The
// caption is wrapped, centred at the bottom and drawn white over a black
// shadow; the copy is turned upright by the photo's EXIF orientation, keeps
// its ICC profile and carries no EXIF data. The source is never changed, and
// the copy appears under its name only when complete and on the disk. A
// process that dies meanwhile leaves no part of it behind, even by SIGKILL,
// where the file system has unnamed files (O_TMPFILE). Elsewhere (vfat,
// exFAT, NFS) the copy is written as ".caption-XXXXXXXX.tmp" beside it, which
// SIGINT, SIGTERM and SIGHUP remove before they end the process (unless the
// program ignores or handles them itself); only SIGKILL, another signal that
// ends the process, or a crash can leave it behind.
// The copy takes the photo's permission bits (less the umask). An earlier
// copy is replaced unless it is read-only or no regular file; a photo that is
// no regular file (a FIFO, a folder, a device) is refused without waiting.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/decode_budget.h"
#include "base/outcome.h"

namespace render {

// Starts the console line of a failed burn-in; the failure's description follows.
inline constexpr std::string_view kBurnFailure = "Fehler beim Schreiben ins Bild:  ";

struct BurnSettings {
    // Threads that share the work on the photo: each decodes, captions and
    // encodes stripes of it in turn. 0 takes one per core; a caller that
    // works on several photos side by side gives each fewer. The copy is the
    // same whatever the number.
    unsigned threads = 0;
    // Photos with more pixels than this are refused ("Das Bild ist zu groß")
    // once their header is read, before anything large is allocated; so are
    // those whose decode would take more than the shared memory budget (the
    // work takes up to about 10 bytes a pixel: a turned, progressive photo).
    std::uint64_t pixel_limit = base::kPixelLimit;
};

// Writes a copy of the JPEG (or MPO) photo at `image_path` with `text` burned
// in to `output_path`. Returns the output path, or why nothing was written:
// the reason is only_jpeg (no detail) for a picture of another format,
// too_large above the pixel limit, and write_failure for every other failure, with libjpeg's or the
// system's words as the detail (a full disk: "cannot write OUTPUT: No space left on device"). A
// photo that libjpeg only warns about is burned when no picture data is lost.
// Never throws; safe to call from several threads at once.
base::Outcome<std::filesystem::path> burn_caption(const std::filesystem::path& image_path,
                                                  std::string_view text,
                                                  const std::filesystem::path& output_path,
                                                  const BurnSettings& settings = {});

// The same for the window: returns false for a picture of another format
// (silently) and for any failure (after printing "Fehler beim Schreiben ins
// Bild:  <description>" to standard output).
bool draw_text_on_image(const std::filesystem::path& image_path, std::string_view text,
                        const std::filesystem::path& output_path);

// A picture in memory: `height` rows of `width` packed RGB pixels, each row
// `stride` bytes after the one above.
struct RgbPicture {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

// Draws `text` onto `preview`, a scaled-down copy of an upright picture of
// `full_width` x `full_height` pixels, as burn_caption would draw it onto
// the full picture: the same font and size, the same lines wrapped for the
// full width, the same places; each preview pixel takes the caption's
// average cover of the full pixels it stands for. The work grows with the
// caption's glyphs, not with the full picture, so it can follow typing.
// Never throws; draws nothing where either size is empty.
void draw_caption_preview(std::string_view text, int full_width, int full_height,
                          const RgbPicture& preview);

}  // namespace render
