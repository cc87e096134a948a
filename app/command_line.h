#pragma once
// What exif-gui is asked to do by its arguments: open the window, perhaps
// with a photo to load as if it were dropped, or only print its version or
// its help.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
    enum class Request { open_window, show_version, show_help };
    Request request = Request::open_window;
    // The first file argument; further ones are ignored, as further dropped
    // items are.
    std::optional<std::filesystem::path> file;
    // Options it does not know, to be named on standard error.
    std::vector<std::string> unknown_options;
};

// Reads the arguments after the program name. The first "--version" or
// "--help" (or "-h") is the request, whatever else is given; "--" ends the
// options, so a file may begin with a dash. File names are taken byte for
// byte.
CommandLine read_command_line(std::span<const std::string_view> arguments);

// The German help that "--help" prints.
extern const std::string_view kGuiHelp;
