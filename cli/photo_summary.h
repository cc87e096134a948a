#pragma once

#include <filesystem>
#include <string>

// The summary line of one photo, or why there is none: a read failure worded
// like the window's console line, or the reason the line could not be composed.
struct PhotoSummary {
    bool ok = false;
    std::string text;  // the summary line, or the failure's description
};

// Prints nothing, so that each command decides where a failure goes.
PhotoSummary summarise_photo(const std::filesystem::path& file);
