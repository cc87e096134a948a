// exif-caption summary FILE...: one summary line per file on standard output;
// failures go to standard error only, so scripts can parse standard output.

#include <filesystem>
#include <iostream>

#include "commands.h"
#include "photo_summary.h"

int run_summary_command(std::span<const std::string_view> args) {
    if (args.empty()) {
        std::cerr << "exif-caption summary: no file given (see exif-caption --help)\n";
        return 2;
    }
    const bool with_names = args.size() > 1;
    int status = 0;
    for (const std::string_view arg : args) {
        const PhotoSummary result = summarise_photo(std::filesystem::path(arg));
        if (!result.ok) {
            std::cout.flush();
            std::cerr << "exif-caption: " << arg << ": " << result.text << '\n';
            status = 1;
            continue;
        }
        if (with_names) std::cout << arg << '\t';
        std::cout << result.text << '\n';
    }
    return status;
}
