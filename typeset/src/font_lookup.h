#pragma once
// The installed fonts, as fontconfig knows them: a font file by its name,
// and the font that draws the characters the caption's font lacks
// (fontconfig's fallback order for that font's family and the user's
// language, and in it the first font that has every character asked for).
// fontconfig is set up once per process; what was looked up is kept.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace typeset {

// The installed font file (as fontconfig lists them) whose name is exactly
// `file_name`, or nullopt. The list is read once per process.
std::optional<std::filesystem::path> find_installed_font(std::string_view file_name);

struct FallbackFontFile {
    std::filesystem::path path;
    int index = 0;  // face in the file
    bool colour = false;

    bool operator==(const FallbackFontFile&) const = default;
};

// The first font in the fallback order of `family` that has all of
// `characters`; with `emoji`, fonts with colour glyphs come first. Nullopt
// when no installed font has them all. Safe to call from several threads.
std::optional<FallbackFontFile> find_fallback_font(std::string_view family,
                                                   std::u32string_view characters, bool emoji);

}  // namespace typeset
