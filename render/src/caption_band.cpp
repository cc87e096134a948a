/*
 * Joins the caption stages: a font sized from the picture's width, a layout measured with that
 * font, and that layout drawn with the same font into masks.
 */
#include "render/caption_band.h"

#include "render/caption_layout.h"
#include "render/caption_rasterising.h"
#include "render/font_choice.h"

namespace render {

CaptionBand render_caption_band(std::string_view text, int picture_width, int picture_height) {
    const ChosenFont chosen = choose_caption_font(caption_font_size(picture_width));
    const CaptionLayout layout = lay_out_caption(chosen.font, text, picture_width, picture_height);
    return rasterise_caption(chosen.font, layout, picture_width, picture_height);
}

}  // namespace render
