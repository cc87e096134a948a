#pragma once
// Finding a font file by its bare file name among the fonts installed on the
// system: fontconfig's font list on Linux, the usual font folders on Windows
// and macOS.

#include <filesystem>
#include <optional>
#include <string_view>

namespace render {

// The installed font file whose name is exactly `file_name`, or nullopt.
// The list of installed fonts is read once per process.
std::optional<std::filesystem::path> find_installed_font(std::string_view file_name);

}  // namespace render
