/*
 * Opens a scalable font from a file or from memory at a fixed pixel size and answers measuring
 * questions about text set in it. Both loaders start a FreeType library, open a face in it and
 * then pass through finish, which adds the HarfBuzz shaper. A failure at any step gives nullopt,
 * and the Impl destructor releases whatever had been created by then.
 */
#include "render/caption_font.h"

#include <hb-ft.h>

#include <algorithm>
#include <limits>
#include <string>

#include "caption_font_impl.h"
#include "glyph_rasterising.h"
#include "text_shaping.h"

namespace render {
namespace {

// Finishes a font whose face is open: scalable, sized, ready to shape.
std::unique_ptr<CaptionFont::Impl> finish(std::unique_ptr<CaptionFont::Impl> impl, int pixel_size) {
    if (!FT_IS_SCALABLE(impl->face)) return nullptr;
    // A width of 0 tells FreeType to use the height for both. On each early return the impl
    // parameter is destroyed, which frees the face and library.
    if (FT_Set_Pixel_Sizes(impl->face, 0, static_cast<FT_UInt>(pixel_size)) != 0) return nullptr;
    impl->shaper = hb_ft_font_create_referenced(impl->face);
    if (impl->shaper == nullptr) return nullptr;
    impl->pixel_size = pixel_size;
    return impl;
}

std::unique_ptr<CaptionFont::Impl> new_library(int pixel_size) {
    if (pixel_size <= 0) return nullptr;
    auto impl = std::make_unique<CaptionFont::Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) {
        // Kept null so that the destructor does not shut down a library that never started.
        impl->library = nullptr;
        return nullptr;
    }
    return impl;
}

}  // namespace

CaptionFont::Impl::~Impl() {
    // Released in reverse order of creation: the shaper holds a reference to the face, and the
    // face belongs to the library.
    if (shaper != nullptr) hb_font_destroy(shaper);
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
}

std::optional<CaptionFont> CaptionFont::load_file(const std::filesystem::path& path,
                                                  int pixel_size) {
    auto impl = new_library(pixel_size);
    if (!impl) return std::nullopt;
    const std::string name = path.string();
    if (FT_New_Face(impl->library, name.c_str(), 0, &impl->face) != 0) {
        impl->face = nullptr;
        return std::nullopt;
    }
    impl = finish(std::move(impl), pixel_size);
    if (!impl) return std::nullopt;
    return CaptionFont(std::move(impl));
}

std::optional<CaptionFont> CaptionFont::load_memory(std::span<const unsigned char> data,
                                                    int pixel_size) {
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) {
        return std::nullopt;
    }
    auto impl = new_library(pixel_size);
    if (!impl) return std::nullopt;
    // FreeType does not copy the bytes, so the caller must keep data alive and unchanged for as
    // long as the font exists.
    if (FT_New_Memory_Face(impl->library, data.data(), static_cast<FT_Long>(data.size()), 0,
                           &impl->face) != 0) {
        impl->face = nullptr;
        return std::nullopt;
    }
    impl = finish(std::move(impl), pixel_size);
    if (!impl) return std::nullopt;
    return CaptionFont(std::move(impl));
}

CaptionFont::CaptionFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CaptionFont::CaptionFont(CaptionFont&&) noexcept = default;
CaptionFont& CaptionFont::operator=(CaptionFont&&) noexcept = default;
CaptionFont::~CaptionFont() = default;

int CaptionFont::pixel_size() const {
    return impl_->pixel_size;
}

// FreeType rounds the scaled ascender up and the descender down to whole
// pixels for scalable fonts.
int CaptionFont::ascender() const {
    // FreeType metrics count 64ths of a pixel, so 1216 gives 19. The descender is normally
    // negative: -320 gives -5.
    return static_cast<int>(impl_->face->size->metrics.ascender / 64);
}

int CaptionFont::descender() const {
    return static_cast<int>(impl_->face->size->metrics.descender / 64);
}

double CaptionFont::advance(std::string_view text) const {
    if (text.empty()) return 0.0;
    return static_cast<double>(shape_text(impl_->shaper, text).advance) / 64.0;
}

int CaptionFont::ink_bottom(std::string_view text) const {
    // With the baseline at row 0, the result is the first row below all ink, counted from the
    // baseline. Ink with top -12 and height 15 gives 3. Text without ink gives 0, not the starting
    // minimum.
    const std::vector<GlyphInk> inks = rasterise_text(*impl_, text, 0, 0);
    int bottom = std::numeric_limits<int>::min();
    for (const GlyphInk& ink : inks) bottom = std::max(bottom, ink.top + ink.height);
    return inks.empty() ? 0 : bottom;
}

}  // namespace render
