#pragma once
// The subcommands of exif-caption. Each takes the arguments after its own
// name and returns the process exit status.

#include <span>
#include <string_view>

int run_summary_command(std::span<const std::string_view> args);
int run_burn_command(std::span<const std::string_view> args);
