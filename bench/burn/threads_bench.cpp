// What the stripes on every core buy one burn-in: the same photo burned on
// one thread and on one thread per core, alternately, in one process.
// Usage: threads_bench PHOTO [RUNS]      (prints medians and their ratio)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "burn/burn.h"

namespace {

// Takes the list by value, so sorting it leaves the caller's order alone. It needs at least one
// value. Seven runs give the fourth smallest; an even count averages the middle two, so 1, 2, 3, 4
// gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The clock covers the whole call, from opening the photo to the finished copy under its name.
// burn_caption reports failure through its result, which is turned into an exception here so that
// a failed burn never counts as a fast one.
double burn_seconds(const std::filesystem::path& photo, const std::filesystem::path& copy,
                    unsigned threads) {
    burn::BurnSettings settings;
    settings.threads = threads;
    const auto start = std::chrono::steady_clock::now();
    const auto written = burn::burn_caption(
        photo, "Abendlicht - EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400", copy,
        settings);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!written) throw std::runtime_error(written.failure().text());
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: threads_bench PHOTO [RUNS]\n";
        return 2;
    }
    const std::filesystem::path photo = argv[1];
    const std::filesystem::path copy = photo.parent_path() / "threads_bench_copy.jpg";
    const int runs = argc > 2 ? std::stoi(argv[2]) : 7;
    try {
        std::vector<double> every_core;
        std::vector<double> one_thread;
        for (int i = 0; i < runs; ++i) {
            // 0 asks for one thread per core. Taking turns lets a slow drift of the machine fall
            // on both lists alike.
            every_core.push_back(burn_seconds(photo, copy, 0));
            one_thread.push_back(burn_seconds(photo, copy, 1));
        }
        std::filesystem::remove(copy);
        // A ratio below 1 means the cores help: 0.5 s against 2.0 s prints 0.25.
        std::printf("one burn-in, median of %d: every core %.3f s, one thread %.3f s, ratio %.2f\n",
                    runs, median(every_core), median(one_thread),
                    median(every_core) / median(one_thread));
    } catch (const std::exception& error) {
        std::cerr << "threads_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
