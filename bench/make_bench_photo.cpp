// Writes the benchmarks' photo for the process timings of the run.sh scripts.
// Usage: make_bench_photo OUT.jpg [WIDTH HEIGHT [ORIENTATION]]

#include <exception>
#include <iostream>
#include <string>

#include "test_support.h"

int main(int argc, char** argv) {
    // Three arguments in argc would mean a width without its height, so that count is refused too.
    if (argc != 2 && argc != 4 && argc != 5) {
        std::cerr << "usage: make_bench_photo OUT.jpg [WIDTH HEIGHT [ORIENTATION]]\n";
        return 2;
    }
    try {
        test_support::BenchPhotoSize size;
        // With only a path given, size keeps the defaults of its type.
        if (argc >= 4) size = {std::stoi(argv[2]), std::stoi(argv[3])};
        const int orientation = argc == 5 ? std::stoi(argv[4]) : 1;
        // EXIF defines orientations 1 to 8. Bad values exit with 2, while text that is no number
        // throws in std::stoi and exits with 1.
        if (size.width <= 0 || size.height <= 0 || orientation < 1 || orientation > 8) {
            std::cerr << "make_bench_photo: bad size or orientation\n";
            return 2;
        }
        test_support::write_bench_photo(argv[1], size, orientation);
    } catch (const std::exception& error) {
        std::cerr << "make_bench_photo: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
