// Time from a file drop on the window to the summary line on the clipboard,
// against a baseline on the same photo, run alternately:
//   a JPEG   against `djpeg -scale 1/8`;
//   a HEIC   against `heif-convert` to a JPEG plus `djpeg -scale 1/4` of it,
//            libheif's own way to a picture of about the preview's size;
//   an AVIF  against `heif-convert` to a JPEG alone;
//   a WebP   against Qt's own WebP reader scaled to the preview's size, in
//            this process (how the window read WebP before libwebp);
//   any photo, when BASELINE is "vipsthumbnail", against
//            `vipsthumbnail --size 550x550` of it (the thumbnailer users know).
// Medians with the 25th and 75th percentiles, and the minor page faults of
// a run (fresh memory costs about 12-16 us a fault on a slow machine).
// Usage: drop_bench PHOTO [RUNS [TARGET [BASELINE]]]   (QT_QPA_PLATFORM=offscreen)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "exif_gui.h"
#include "preview/preview.h"
#include "window_probe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The value at fraction `at` (0 to 1) of the sorted values, by nearest rank.
double percentile(std::vector<double> values, double at) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(std::lround(at * double(values.size() - 1)))];
}

// Minor page faults so far of this process, or of its ended children.
long minor_faults(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_minflt;
}

// A drop that showed an error box ends the benchmark: it timed no picture.
double time_drop(ExifApp& window, const QString& path) {
    const ModalBoxCatcher catcher;
    const auto start = Clock::now();
    drop_file(window, path);
    const double elapsed = milliseconds_since(start);
    if (!catcher.boxes.isEmpty()) {
        std::cerr << "the drop failed: " << catcher.boxes.front().text.toStdString() << '\n';
        std::exit(1);
    }
    return elapsed;
}

// Runs a program to its end, its standard output (and error) thrown away.
void run(std::vector<std::string> command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << command.front() << " failed\n";
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
}

bool is_heif(const std::string& path) {
    const std::string lower = QString::fromStdString(path).toLower().toStdString();
    return lower.ends_with(".heic") || lower.ends_with(".heif") || lower.ends_with(".avif");
}

struct Baseline {
    const char* name;
    std::function<void()> run;
};

Baseline baseline_for(const std::string& path, const std::string& scratch_jpeg,
                      const std::string& chosen) {
    if (chosen == "vipsthumbnail") {
        const std::string size = std::to_string(kPreviewBox) + "x" + std::to_string(kPreviewBox);
        return {"vipsthumbnail --size 550x550", [=] {
                    run({"vipsthumbnail", "--size", size, "-o", scratch_jpeg, path});
                }};
    }
    if (QString::fromStdString(path).endsWith(QStringLiteral(".avif"), Qt::CaseInsensitive)) {
        return {"heif-convert", [=] { run({"heif-convert", path, scratch_jpeg}); }};
    }
    if (is_heif(path)) {
        return {"heif-convert + djpeg -scale 1/4", [=] {
                    run({"heif-convert", path, scratch_jpeg});
                    run({"djpeg", "-scale", "1/4", scratch_jpeg});
                }};
    }
    if (QString::fromStdString(path).endsWith(QStringLiteral(".webp"), Qt::CaseInsensitive)) {
        return {"Qt's WebP reader, scaled", [=] {
                    QImageReader reader(QString::fromStdString(path));
                    reader.setAllocationLimit(0);
                    reader.setScaledSize(preview_decode_size(reader.size(), false, kPreviewBox));
                    if (reader.read().isNull()) {
                        std::cerr << "Qt's reader failed\n";
                        std::exit(1);
                    }
                }};
    }
    return {"djpeg -scale 1/8", [=] { run({"djpeg", "-scale", "1/8", path}); }};
}

double time_baseline(const Baseline& baseline) {
    const auto start = Clock::now();
    baseline.run();
    return milliseconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: drop_bench PHOTO [RUNS [TARGET [BASELINE]]]\n";
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const double target = argc > 3 ? std::atof(argv[3]) : 1.2;
    const QTemporaryDir scratch;
    const Baseline baseline =
        baseline_for(argv[1], scratch.filePath(QStringLiteral("converted.jpg")).toStdString(),
                     argc > 4 ? argv[4] : "");

    ExifApp window;
    window.show();
    time_drop(window, photo);  // warm the page cache and the decoders
    time_baseline(baseline);

    // Faults of this process and of its ended children: a baseline may run
    // in either.
    const auto faults_so_far = [] {
        return minor_faults(RUSAGE_SELF) + minor_faults(RUSAGE_CHILDREN);
    };
    std::vector<double> drops, baselines;
    long drop_fault_sum = 0, baseline_fault_sum = 0;
    for (int i = 0; i < runs; ++i) {
        const long before = faults_so_far();
        drops.push_back(time_drop(window, photo));
        const long between = faults_so_far();
        baselines.push_back(time_baseline(baseline));
        drop_fault_sum += between - before;
        baseline_fault_sum += faults_so_far() - between;
    }
    const double drop_faults = double(drop_fault_sum) / runs;
    const double baseline_faults = double(baseline_fault_sum) / runs;
    const double drop_ms = median(drops), baseline_ms = median(baselines);
    std::cout << "summary line: " << QGuiApplication::clipboard()->text().toStdString() << '\n';
    const auto report = [runs](const char* name, const std::vector<double>& times, double faults) {
        const double middle = median(times);
        std::printf(
            "%-30s %8.2f ms (median of %d; p25-p75 %.2f-%.2f ms), %.0f page faults "
            "(~%.0f%% at 14 us)\n",
            name, middle, runs, percentile(times, 0.25), percentile(times, 0.75), faults,
            100 * faults * 0.014 / middle);
    };
    report("drop to clipboard", drops, drop_faults);
    report(baseline.name, baselines, baseline_faults);
    std::printf("ratio %.3f (target <= %.2g: %s)\n", drop_ms / baseline_ms, target,
                drop_ms / baseline_ms <= target ? "met" : "MISSED");
    return 0;
}
