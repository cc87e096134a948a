#include <iostream>

#include "commands.h"

// Placeholder until the burn command lands.
int run_burn_command(std::span<const std::string_view>) {
    std::cerr << "exif-caption: the burn command is not built yet\n";
    return 1;
}
