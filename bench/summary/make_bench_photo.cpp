// Writes the benchmark photo to the path given, for the process timings of
// run.sh.

#include <exception>
#include <iostream>

#include "bench_photo.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_bench_photo OUTPUT.jpg\n";
        return 2;
    }
    try {
        write_bench_photo(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "make_bench_photo: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
