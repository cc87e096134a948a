#pragma once
// The caption burn-in behind draw_text_on_image, reusable from one photo to
// the next: a batch keeps one burner per worker, so the row buffers and the
// picture buffer for turned photos are allocated once.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace render {

struct BurnResult {
    enum class Outcome {
        written,     // the captioned copy is complete under its name
        not_a_jpeg,  // another picture format; nothing was written
        failed,      // see `description`; nothing was written
    };
    Outcome outcome = Outcome::failed;
    std::string description;
};

class CaptionBurner {
  public:
    // With `overlap_decoding`, decoding runs on a second thread beside the
    // encoding; worth it when a core would otherwise stay idle.
    explicit CaptionBurner(bool overlap_decoding);

    // Writes a copy of the JPEG (or MPO) photo at `image_path`, turned upright
    // by its EXIF orientation, with `text` burned in at the bottom, to
    // `output_path`. Never throws.
    BurnResult burn(const std::filesystem::path& image_path, std::string_view text,
                    const std::filesystem::path& output_path);

    ~CaptionBurner();
    CaptionBurner(const CaptionBurner&) = delete;
    CaptionBurner& operator=(const CaptionBurner&) = delete;

  private:
    struct Buffers;
    bool overlap_decoding_;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace render
