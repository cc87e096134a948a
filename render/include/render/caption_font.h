#pragma once
// A scalable font loaded at one pixel size, with HarfBuzz shaping on top of
// FreeType. Each instance owns its own FreeType library and face, so
// instances on different threads never share state.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace render {

class CaptionFont {
  public:
    struct Impl;

    // The first face of the file at `pixel_size` pixels, or nullopt when the
    // file is missing, unreadable, not a font, or not scalable.
    static std::optional<CaptionFont> load_file(const std::filesystem::path& path, int pixel_size);
    // The same from font data in memory; the bytes must outlive the font.
    static std::optional<CaptionFont> load_memory(std::span<const unsigned char> data,
                                                  int pixel_size);

    CaptionFont(CaptionFont&&) noexcept;
    CaptionFont& operator=(CaptionFont&&) noexcept;
    ~CaptionFont();

    int pixel_size() const;
    // Distance from the ascender line down to the baseline, whole pixels.
    int ascender() const;
    // Distance from the baseline down to the descender line (negative).
    int descender() const;
    // Sum of the shaped glyph advances of `text`, in pixels.
    double advance(std::string_view text) const;
    // Lower edge of the ink of `text` below the baseline, in whole pixel rows
    // as rasterised (negative when all ink lies above the baseline).
    int ink_bottom(std::string_view text) const;

    const Impl& impl() const { return *impl_; }

  private:
    explicit CaptionFont(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace render
