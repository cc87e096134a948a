#include <iostream>

#include "commands.h"

// Placeholder until the summary command lands.
int run_summary_command(std::span<const std::string_view>) {
    std::cerr << "exif-caption: the summary command is not built yet\n";
    return 1;
}
