#pragma once
// What the tests look into inside a FontStack: the fallback fonts it has
// loaded so far.

#include <cstddef>

#include "text/font_stack.h"

namespace render {

struct FontStackProbe {
    // Fallback fonts loaded so far, the built-in font included.
    static std::size_t fallback_fonts_loaded(const FontStack& fonts) {
        std::size_t count = fonts.built_in_ ? 1U : 0U;
        for (const FontStack::Loaded& loaded : fonts.loaded_) count += loaded.font ? 1U : 0U;
        return count;
    }
};

}  // namespace render
