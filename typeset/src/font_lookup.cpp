/*
 * Answers font queries from one process-wide fontconfig index guarded by a single mutex. The first
 * query builds the index; the list of installed files and the sorted order for each family are
 * added when first needed and then reused. Results, misses included, are kept until the process
 * ends, so a font installed meanwhile is not noticed.
 */
#include "font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace typeset {
namespace {

struct SortedFont {
    FallbackFontFile file;
    FcCharSet* charset = nullptr;  // a reference of its own
};

using FallbackOrder = std::vector<SortedFont>;

const FcChar8* fc_text(const std::string& text) {
    return reinterpret_cast<const FcChar8*>(text.c_str());
}

using FontFiles = std::vector<std::filesystem::path>;

FontFiles list_installed_fonts(FcConfig* config) {
    FontFiles files;
    // A null config, left when fontconfig could not be set up, gives an empty list rather than an
    // error.
    if (config == nullptr) return files;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                // The string belongs to the font set, so it is copied into a path before the set
                // is destroyed below.
                files.emplace_back(reinterpret_cast<const char*>(file));
            }
        }
        FcFontSetDestroy(fonts);
    }
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    // Sorted, so that of two files with the same name the same one is found every time.
    std::sort(files.begin(), files.end());
    return files;
}

// Every installed font as fontconfig sorts them for the family (its
// aliases, then the generic fonts), scalable ones only.
FallbackOrder sort_fonts(FcConfig* config, const std::string& family, bool emoji) {
    FallbackOrder order;
    if (config == nullptr) return order;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return order;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, fc_text(family));
    if (emoji) FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    // Both substitutions have to come before the sort: they add the configured aliases and the
    // default values that FcFontSort matches against.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off. Trimming drops a font whose characters earlier fonts already
    // cover between them, yet that font may be the only one that has all the characters of a
    // request by itself.
    FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (fonts == nullptr) return order;
    for (int i = 0; i < fonts->nfont; ++i) {
        const FcPattern* font = fonts->fonts[i];
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) {
            // Without a file the font can't be loaded, and without a character set its coverage
            // can't be tested.
            continue;
        }
        FcBool scalable = FcFalse;
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) {
            continue;
        }
        int index = 0;
        // The result is ignored on purpose: if the property is missing, index stays 0, the first
        // face. The colour flag below likewise stays false.
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcBool colour = FcFalse;
        FcPatternGetBool(font, FC_COLOR, 0, &colour);
        // The character set belongs to the pattern and would go with the font set, so
        // FcCharSetCopy takes a further reference, which ~FontIndex gives back.
        order.push_back({{reinterpret_cast<const char*>(file), index, colour != FcFalse},
                         FcCharSetCopy(charset)});
    }
    FcFontSetDestroy(fonts);
    return order;
}

bool covers(const FcCharSet* charset, std::u32string_view characters) {
    // True for an empty `characters`, so such a request is met by the first font in the order.
    return std::all_of(characters.begin(), characters.end(),
                       [charset](char32_t c) { return FcCharSetHasChar(charset, c) != FcFalse; });
}

// The fonts fontconfig knows and what was looked up in them, kept for the
// process. fontconfig reads its configuration and scans the fonts once, here.
struct FontIndex {
    // Held for the whole of each lookup, including the slow first sort of a family, since the
    // containers below are filled during lookups.
    std::mutex mutex;
    FcConfig* config = FcInitLoadConfigAndFonts();
    std::optional<FontFiles> installed;  // listed when first asked for
    std::map<std::tuple<std::string, bool>, FallbackOrder> orders;
    // Keyed by family, emoji wish and the exact characters. A stored nullopt means the search was
    // made and found nothing, which differs from having no entry.
    std::map<std::tuple<std::string, bool, std::u32string>, std::optional<FallbackFontFile>> found;

    FontIndex() = default;
    FontIndex(const FontIndex&) = delete;
    FontIndex& operator=(const FontIndex&) = delete;
    ~FontIndex() {
        // SortedFont has no destructor of its own, so the references are released here, once for
        // each entry in the orders.
        for (auto& [key, order] : orders) {
            for (SortedFont& font : order) FcCharSetDestroy(font.charset);
        }
        if (config != nullptr) FcConfigDestroy(config);
    }
};

FontIndex& font_index() {
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together.
    static FontIndex index;
    return index;
}

}  // namespace

std::optional<std::filesystem::path> find_installed_font(std::string_view file_name) {
    FontIndex& index = font_index();
    const std::lock_guard lock(index.mutex);
    if (!index.installed) index.installed = list_installed_fonts(index.config);
    for (const auto& file : *index.installed) {
        if (file.filename().string() == file_name) return file;
    }
    return std::nullopt;
}

std::optional<FallbackFontFile> find_fallback_font(std::string_view family,
                                                   std::u32string_view characters, bool emoji) {
    FontIndex& index = font_index();
    const std::lock_guard lock(index.mutex);
    auto key = std::make_tuple(std::string(family), emoji, std::u32string(characters));
    if (const auto known = index.found.find(key); known != index.found.end()) {
        return known->second;
    }
    // Orders depend only on family and emoji, so requests for different characters share one sort.
    auto order = index.orders.find({std::get<0>(key), emoji});
    if (order == index.orders.end()) {
        order = index.orders
                    .emplace(std::make_tuple(std::get<0>(key), emoji),
                             sort_fonts(index.config, std::get<0>(key), emoji))
                    .first;
    }
    std::optional<FallbackFontFile> font;
    for (const SortedFont& candidate : order->second) {
        if (covers(candidate.charset, characters)) {
            font = candidate.file;
            break;
        }
    }
    // The key is moved only now, because the order lookup above still reads the family from it.
    index.found.emplace(std::move(key), font);
    return font;
}

}  // namespace typeset
