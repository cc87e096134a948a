#pragma once
// Turning a laid-out caption into the coverage masks of its band.

#include "render/caption_band.h"
#include "render/caption_font.h"
#include "render/caption_layout.h"

namespace render {

// The shadow (offset 2 right, 2 down) and text coverage of every line,
// clipped to the picture; the band spans exactly the rows with ink.
CaptionBand rasterise_caption(const CaptionFont& font, const CaptionLayout& layout,
                              int picture_width, int picture_height);

}  // namespace render
