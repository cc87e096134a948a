// Runs a fuzz driver's LLVMFuzzerTestOneInput over files, outside libFuzzer:
// how the release build replays the inputs fuzzing found. An input passes
// when the driver returns and the process's peak memory grew by no more than
// kMaxGrowth while it ran (measured after a first, empty input, so that what
// a driver sets up once does not count).
// Usage: DRIVER_replay FILE...

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The bound the window and the summary keep for a file of under a megabyte.
constexpr long kMaxGrowthKiB = 300 * 1024;

long peak_memory_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE...\n";
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    LLVMFuzzerTestOneInput(nullptr, 0);
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << argv[i] << ": cannot read\n";
            return 2;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        const long before = peak_memory_kib();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const long growth = peak_memory_kib() - before;
        std::cout << argv[i] << ": peak memory +" << growth / 1024 << " MB\n";
        if (growth > kMaxGrowthKiB) {
            std::cerr << argv[i] << ": peak memory grew by " << growth / 1024 << " MB, more than "
                      << kMaxGrowthKiB / 1024 << " MB\n";
            failed = 1;
        }
    }
    return failed;
}
