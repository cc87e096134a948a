#include "exiv2_image.h"

#include <mutex>
#include <stdexcept>
#include <system_error>

namespace metadata {
namespace {

std::mutex xmp_toolkit_mutex;

void lock_xmp_toolkit(void*, bool lock) {
    if (lock) {
        xmp_toolkit_mutex.lock();
    } else {
        xmp_toolkit_mutex.unlock();
    }
}

void set_up_exiv2_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize(lock_xmp_toolkit, nullptr);
    });
}

// Exiv2 reads names such as "http://...", "data:..." or "-" as remote or
// standard-input sources; a path that starts with a directory never is one.
std::string local_file_name(const std::filesystem::path& path) {
    const std::string name = path.string();
    if (path.is_absolute() || (name != "-" && name.find(':') == std::string::npos)) return name;
    return (std::filesystem::path(".") / path).string();
}

}  // namespace

std::unique_ptr<Exiv2::Image> open_exiv2_image(const std::filesystem::path& path) {
    set_up_exiv2_once();
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A directory or a pipe would open but then read nothing or block.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw std::runtime_error(path.string() + ": not a regular file");
    }
    return std::unique_ptr<Exiv2::Image>(
        Exiv2::ImageFactory::open(local_file_name(path), false).release());
}

}  // namespace metadata
