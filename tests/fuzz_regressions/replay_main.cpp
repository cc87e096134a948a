// Runs a fuzz driver's entry point once on every file under the folders and
// files given, as libFuzzer does when it is handed a corpus, but without
// libFuzzer: the inputs that once failed are replayed by the ordinary test
// run. A crash or a sanitizer report fails the test; so does an empty
// folder, which would test nothing, and an input during which the peak
// memory of the process grows by more than 300 MB (the bound of the window
// and the summary for a file of under a megabyte).

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr long kMaxGrowthKiB = 300 * 1024;

long peak_memory_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<std::filesystem::path> inputs_under(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
    } else {
        inputs.push_back(path);
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const auto found = inputs_under(argv[i]);
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    if (inputs.empty()) {
        std::cerr << "no inputs to replay\n";
        return 1;
    }
    // What a driver sets up once (fonts, Qt) does not count.
    LLVMFuzzerTestOneInput(nullptr, 0);
    int status = 0;
    for (const auto& input : inputs) {
        const std::vector<std::uint8_t> bytes = read_all(input);
        const long before = peak_memory_kib();
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        const long growth = peak_memory_kib() - before;
        std::cout << input.filename().string() << ": peak memory +" << growth / 1024 << " MB"
                  << std::endl;
        if (growth > kMaxGrowthKiB) {
            std::cerr << input.filename().string() << ": more than " << kMaxGrowthKiB / 1024
                      << " MB\n";
            status = 1;
        }
    }
    std::cout << inputs.size() << " inputs replayed\n";
    return status;
}
