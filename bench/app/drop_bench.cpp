// Time from a file drop on the window to the summary line on the clipboard,
// against `djpeg -scale 1/8` decoding the same photo, run alternately.
// Usage: drop_bench PHOTO [RUNS]   (QT_QPA_PLATFORM=offscreen)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "exif_gui.h"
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

double time_drop(ExifApp& window, const QString& path) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString());
    const auto start = Clock::now();
    drop_file(window, path);
    const double elapsed = milliseconds_since(start);
    if (clipboard->text().isEmpty()) {
        std::cerr << "the drop put nothing on the clipboard\n";
        std::exit(1);
    }
    return elapsed;
}

double time_djpeg(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "djpeg", scale = "-scale", eighth = "1/8", file = path;
    char* argv[] = {program.data(), scale.data(), eighth.data(), file.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "djpeg", &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "djpeg failed\n";
        std::exit(1);
    }
    const double elapsed = milliseconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: drop_bench PHOTO [RUNS]\n";
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

    ExifApp window;
    window.show();
    time_drop(window, photo);  // warm the page cache and the decoders
    time_djpeg(argv[1]);

    std::vector<double> drops, decodes;
    for (int i = 0; i < runs; ++i) {
        drops.push_back(time_drop(window, photo));
        decodes.push_back(time_djpeg(argv[1]));
    }
    const double drop_ms = median(drops), djpeg_ms = median(decodes);
    std::cout << "summary line: " << QGuiApplication::clipboard()->text().toStdString() << '\n';
    std::printf("drop to clipboard     %8.2f ms (median of %d)\n", drop_ms, runs);
    std::printf("djpeg -scale 1/8      %8.2f ms (median of %d)\n", djpeg_ms, runs);
    std::printf("ratio %.3f (target <= 1.2: %s)\n", drop_ms / djpeg_ms,
                drop_ms / djpeg_ms <= 1.2 ? "met" : "MISSED");
    return 0;
}
