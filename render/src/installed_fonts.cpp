/*
 * Looks up a font file by name among the fonts installed on the machine. The list comes from
 * fontconfig or, on Windows and macOS, from a walk through the usual font folders. installed_fonts
 * builds and sorts it on first use and keeps it for the life of the process, so fonts installed
 * later are not found until a restart.
 */
#include "render/installed_fonts.h"

#include <algorithm>
#include <string>
#include <vector>

#if !defined(_WIN32) && !defined(__APPLE__)
#include <fontconfig/fontconfig.h>
#else
#include <cstdlib>
#include <system_error>
#endif

namespace render {
namespace {

using FontFiles = std::vector<std::filesystem::path>;

#if !defined(_WIN32) && !defined(__APPLE__)

FontFiles list_installed_fonts() {
    FontFiles files;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return files;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                // The string belongs to the pattern, so it is copied into a path before the font
                // set is destroyed.
                files.emplace_back(reinterpret_cast<const char*>(file));
            }
        }
        FcFontSetDestroy(fonts);
    }
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return files;
}

#else

std::vector<std::filesystem::path> font_folders() {
    std::vector<std::filesystem::path> folders;
#if defined(_WIN32)
    if (const char* windows = std::getenv("WINDIR")) {
        folders.push_back(std::filesystem::path(windows) / "Fonts");
    }
    if (const char* local = std::getenv("LOCALAPPDATA")) {
        folders.push_back(std::filesystem::path(local) / "Microsoft" / "Windows" / "Fonts");
    }
#else
    folders.emplace_back("/System/Library/Fonts");
    folders.emplace_back("/Library/Fonts");
    if (const char* home = std::getenv("HOME")) {
        folders.push_back(std::filesystem::path(home) / "Library" / "Fonts");
    }
#endif
    return folders;
}

FontFiles list_installed_fonts() {
    FontFiles files;
    for (const auto& folder : font_folders()) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, error);
        // A folder that is missing or fails midway ends just its own walk; files found so far stay
        // and the next folder is still tried.
        for (; !error && it != std::filesystem::recursive_directory_iterator();
             it.increment(error)) {
            // Kept apart from `error`, so that one entry whose type cannot be read does not end
            // the walk.
            std::error_code type_error;
            if (it->is_regular_file(type_error)) files.push_back(it->path());
        }
    }
    return files;
}

#endif

const FontFiles& installed_fonts() {
    static const FontFiles files = [] {
        FontFiles list = list_installed_fonts();
        // Makes the choice repeatable when two folders hold the same file name: the path that
        // sorts first wins.
        std::sort(list.begin(), list.end());
        return list;
    }();
    return files;
}

}  // namespace

// The whole file name must match, extension and letter case included.
std::optional<std::filesystem::path> find_installed_font(std::string_view file_name) {
    for (const auto& file : installed_fonts()) {
        if (file.filename().string() == file_name) return file;
    }
    return std::nullopt;
}

}  // namespace render
