#pragma once
// The FreeType and HarfBuzz objects behind a CaptionFont.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "render/caption_font.h"

namespace render {

struct CaptionFont::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;
    int pixel_size = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();
};

}  // namespace render
