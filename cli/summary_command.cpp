// exif-caption summary FILE...: one summary line per file on standard output;
// failures go to standard error only, so scripts can parse standard output.

#include <filesystem>
#include <iostream>
#include <string>

#include "commands.h"
#include "metadata/exif_reader.h"
#include "metadata/summary_line.h"

namespace {

struct SummaryResult {
    bool ok = false;
    std::string text;  // the summary line, or the failure's description
};

SummaryResult summarise(const std::filesystem::path& file) {
    // read_exif_data reports a read failure in its result instead of the
    // window's console line on standard output.
    metadata::ExifReading reading = metadata::read_exif_data(file);
    if (!reading.tags) return {false, "Fehler beim Lesen der EXIF-Daten:  " + reading.failure};
    try {
        return {true, metadata::extract_exif_info(reading.tags)};
    } catch (const metadata::SummaryError& error) {
        return {false, error.what()};
    }
}

}  // namespace

int run_summary_command(std::span<const std::string_view> args) {
    if (args.empty()) {
        std::cerr << "exif-caption summary: no file given (see exif-caption --help)\n";
        return 2;
    }
    const bool with_names = args.size() > 1;
    int status = 0;
    for (const std::string_view arg : args) {
        const SummaryResult result = summarise(std::filesystem::path(arg));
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
