// Feeds arbitrary bytes to the reader (as a file), the summary line and the
// lens-name rules. Every input must end in a result or a reported failure.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "lens_name.h"
#include "metadata/metadata.h"
#include "processor_time_limit.h"

namespace {

// The file each input is written to, removed when the process ends.
class InputFile {
  public:
    InputFile() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/metadata_fuzz_" +
               std::to_string(getpid()) + ".bin";
    }
    ~InputFile() { std::remove(path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ProcessorTimeLimit limit;
    static const InputFile input;
    const std::string& path = input.path;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto reading = metadata::read_exif_data(path);
    if (reading) (void)metadata::compose_summary_line(*reading);
    (void)metadata::for_each_embedded_preview(
        path, [](const metadata::EmbeddedPreview&) { return false; });
    (void)metadata::main_picture_complete(path);
    (void)metadata::read_orientation(path);
    (void)metadata::_clean_lens_name(bytes);
    return 0;
}
