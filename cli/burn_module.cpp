// Loads the burn command's module from the program's own folder and runs it.

#include "burn_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int run_burn_command(std::span<const std::string_view> args) {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto module = program.parent_path() / "exif-caption-burn.so";
    void* handle = error ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::cerr << "exif-caption burn: cannot load " << module.string() << ": "
                  << (error ? error.message() : std::string(dlerror())) << '\n';
        return 1;
    }
    auto entry = reinterpret_cast<BurnEntry>(dlsym(handle, EXIF_CAPTION_BURN_ENTRY));
    if (!entry) {
        std::cerr << "exif-caption burn: " << module.string() << " has no entry point\n";
        return 1;
    }
    std::vector<std::string> owned(args.begin(), args.end());
    std::vector<const char*> argv;
    for (const auto& arg : owned) argv.push_back(arg.c_str());
    return entry(static_cast<int>(argv.size()), argv.data());
    // The module stays loaded until the process ends: its worker threads and
    // static objects must not outlive their code.
}
