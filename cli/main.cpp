// exif-caption: the summary line and the caption burn-in, for many files and
// for scripts, on the same core as the window.

#include <iostream>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

constexpr std::string_view kUsage = R"(Usage:
  exif-caption summary FILE...
      Prints the summary line of each photo (camera, lens, focal length and
      aperture, exposure, ISO). For one file the line alone; for several,
      the file name, a tab and the line.

  exif-caption burn [--title T] [--copyright C] FILE...
      Writes <stem>_captioned.jpg beside each JPEG photo, with the title,
      the summary line and the copyright text burned in at the bottom.

A file that fails gives its reason on standard error and makes the exit
status non-zero; the other files are still done.
)";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? std::cerr : std::cout) << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string_view command = args[0];
    const std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
    if (command == "summary") return run_summary_command(rest);
    if (command == "burn") return run_burn_command(rest);
    std::cerr << "exif-caption: unknown command '" << command << "'\n\n" << kUsage;
    return 2;
}
