#pragma once
// The burn library: burning a caption into a copy of a JPEG photo. The
// caption is wrapped, centred at the bottom and drawn white over a black
// shadow; the copy is turned upright by the photo's EXIF orientation, keeps
// its ICC profile and carries no EXIF data. The source is never changed, and
// the copy appears under its name only when complete and on the disk. A
// process that dies meanwhile leaves no part of it behind where the file
// system has unnamed files (O_TMPFILE), except by SIGKILL in the instant an
// earlier copy is replaced. Elsewhere (vfat, exFAT, NFS) the copy is written
// as ".caption-CCCCCCCC-PID-TTTTTTTT.tmp" beside it (C marks the copy's
// name, PID the writing process), which SIGINT, SIGTERM and SIGHUP remove
// before they end the process (unless the program ignores or handles them
// itself). A temporary file that SIGKILL, another signal that ends the
// process, or a crash leave behind stays until the next burn-in to a copy of
// the same name in that folder, which removes it once its writer no longer
// exists on this machine and holds no lock on it. Where the file system has
// no locks it stays, and so does any file another user or a live process owns.
// The copy takes the photo's permission bits (less the umask). An earlier
// copy is replaced unless it is read-only or no regular file; a photo that is
// no regular file (a FIFO, a folder, a device) is refused without waiting.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/outcome.h"
#include "base/picture.h"

namespace burn {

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
// too_large above the pixel limit or for a decode out of proportion to the
// file's size, damaged_picture for a JPEG whose markers show it cut short or
// broken (both before anything is decoded, as base::check_jpeg_frame finds
// them), and write_failure for every other
// failure, with libjpeg's or the system's words as the detail (a full disk:
// "cannot write OUTPUT: No space left on device"). A photo that libjpeg only
// warns about is burned when no picture data is lost.
// Never throws; safe to call from several threads at once.
base::Outcome<std::filesystem::path> burn_caption(const std::filesystem::path& image_path,
                                                  std::string_view text,
                                                  const std::filesystem::path& output_path,
                                                  const BurnSettings& settings = {});

}  // namespace burn
