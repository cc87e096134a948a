// exif-caption: the summary line and the caption burn-in, for many files and
// for scripts, on the same core as the window.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/version.h"
#include "caption/caption_text.h"
#include "metadata/metadata.h"
#include "render/render.h"

namespace {

constexpr std::string_view kUsage = R"(Aufruf:
  exif-caption summary [--] DATEI...
      Gibt die Bildzeile jedes Fotos aus (Kamera, Objektiv, Brennweite und
      Blende, Belichtungszeit, ISO). Bei einer Datei nur die Zeile, bei
      mehreren den Dateinamen, einen Tabulator und die Zeile.

  exif-caption burn [--title T] [--copyright C] [--max-megapixels N] [--] DATEI...
      Schreibt neben jedes JPEG-Foto die Kopie <Name>_captioned.jpg, unten
      beschriftet mit dem Titel T, der Bildzeile und dem Copyright-Text C.
      Fotos mit mehr als N Megapixeln (Vorgabe 250) werden abgelehnt.

  exif-caption --version
      Gibt die Versionsnummer aus.

Scheitert eine Datei, steht sie mit dem Grund auf der Standardfehlerausgabe,
und der Rückgabewert ist nicht null; die übrigen Dateien werden trotzdem
bearbeitet.
)";

using Args = std::span<const std::string_view>;

void report_failure(std::string_view file, const base::Failure& failure) {
    std::cerr << "exif-caption: " << file << ": " << failure.text() << '\n';
}

// --- summary -----------------------------------------------------------------

// The summary line of a photo file, or why there is none.
base::Outcome<std::string> summary_line_of(std::string_view file) {
    const base::Outcome<metadata::TagSet> tags =
        metadata::read_exif_data(std::filesystem::path(file));
    if (!tags) return tags.failure();
    return metadata::compose_summary_line(*tags);
}

// One summary line per file on standard output; failures go to standard
// error only, so scripts can parse standard output.
int run_summary(Args args) {
    if (!args.empty() && args.front() == "--") args = args.subspan(1);
    if (args.empty()) {
        std::cerr << "exif-caption summary: keine Datei angegeben (siehe exif-caption --help)\n";
        return 2;
    }
    const bool with_names = args.size() > 1;
    int status = 0;
    for (const std::string_view file : args) {
        const base::Outcome<std::string> line = summary_line_of(file);
        if (!line) {
            std::cout.flush();
            report_failure(file, line.failure());
            status = 1;
            continue;
        }
        if (with_names) std::cout << file << '\t';
        std::cout << *line << '\n';
    }
    return status;
}

// --- burn --------------------------------------------------------------------

struct BurnRequest {
    std::string title;
    std::string copyright;
    render::BurnSettings settings;
    std::vector<std::string_view> files;
};

// The request, or nothing after printing what is wrong with the arguments.
std::optional<BurnRequest> parse_burn_arguments(Args args) {
    BurnRequest request;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool takes_value =
            arg == "--title" || arg == "--copyright" || arg == "--max-megapixels";
        if (!options_ended && takes_value) {
            if (i + 1 == args.size()) {
                std::cerr << "exif-caption burn: " << arg << " braucht einen Wert\n";
                return std::nullopt;
            }
            const std::string_view value = args[++i];
            if (arg == "--title") {
                request.title = value;
            } else if (arg == "--copyright") {
                request.copyright = value;
            } else {
                std::uint64_t megapixels = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), megapixels);
                if (error != std::errc() || end != value.data() + value.size() || megapixels == 0 ||
                    megapixels > 1'000'000) {
                    std::cerr << "exif-caption burn: --max-megapixels braucht eine ganze Zahl "
                                 "von 1 bis 1000000\n";
                    return std::nullopt;
                }
                request.settings.pixel_limit = megapixels * 1'000'000;
            }
        } else if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && arg.starts_with("--")) {
            std::cerr << "exif-caption burn: unbekannte Option '" << arg << "'\n";
            return std::nullopt;
        } else {
            request.files.push_back(arg);
        }
    }
    if (request.files.empty()) {
        std::cerr << "exif-caption burn: keine Datei angegeben (siehe exif-caption --help)\n";
        return std::nullopt;
    }
    return request;
}

// The caption is built as the window's Save builds it.
base::Outcome<std::filesystem::path> burn_file(const BurnRequest& request, std::string_view file,
                                               const render::BurnSettings& settings) {
    if (!caption::has_jpeg_name(file)) return base::Failure{base::Reason::only_jpeg, {}};
    const base::Outcome<std::string> line = summary_line_of(file);
    if (!line) return line.failure();
    const std::string caption_text =
        caption::compose_caption(caption::get_full_text(request.title, *line), request.copyright);
    return render::burn_caption(std::filesystem::path(file), caption_text,
                                std::filesystem::path(caption::captioned_output_path(file)),
                                settings);
}

// Within one call no copy may be written twice, nor over another photo of
// the call: for each file, the reason it must be left out, if any. The first
// file to claim an output keeps it.
std::vector<std::optional<base::Failure>> output_clashes(
    const std::vector<std::string_view>& files) {
    const auto identity =
        [](const std::filesystem::path& path) -> std::optional<std::pair<dev_t, ino_t>> {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) return std::nullopt;
        return std::pair(status.st_dev, status.st_ino);
    };
    const auto normal = [](std::string_view file) {
        std::error_code error;
        const std::filesystem::path path =
            std::filesystem::weakly_canonical(std::filesystem::path(file), error);
        return error ? std::filesystem::path(file).lexically_normal() : path;
    };
    std::set<std::pair<dev_t, ino_t>> input_files;
    std::set<std::filesystem::path> input_paths;
    for (const std::string_view file : files) {
        if (const auto id = identity(std::filesystem::path(file))) input_files.insert(*id);
        input_paths.insert(normal(file));
    }
    std::vector<std::optional<base::Failure>> clashes(files.size());
    std::set<std::filesystem::path> claimed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!caption::has_jpeg_name(files[i])) continue;
        const std::string output = caption::captioned_output_path(files[i]);
        const std::filesystem::path key = normal(output);
        const auto id = identity(std::filesystem::path(output));
        if (input_paths.contains(key) || (id && input_files.contains(*id))) {
            clashes[i] =
                base::Failure{base::Reason::copy_overwrites_an_input, output + " is also an input"};
        } else if (!claimed.insert(key).second) {
            clashes[i] = base::Failure{base::Reason::copy_written_twice,
                                       output + " is written for an earlier file"};
        }
    }
    return clashes;
}

// Several photos are worked on at once, one per core, and fewer photos than
// cores share all of them; the path of each copy goes to standard output,
// each failure to standard error.
int run_burn(Args args) {
    const std::optional<BurnRequest> request = parse_burn_arguments(args);
    if (!request) return 2;
    // A reader of standard output that goes away (`| head -n 1`) must not
    // stop the photos still to do.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::optional<base::Failure>> clashes = output_clashes(request->files);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = unsigned(std::min<std::size_t>(cores, request->files.size()));
    render::BurnSettings settings = request->settings;
    // One photo per core side by side, and the cores left over shared out:
    // one photo alone takes every core.
    settings.threads = cores / workers;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> any_failed{false};
    std::mutex output_mutex;
    const auto work = [&] {
        for (std::size_t i = next++; i < request->files.size(); i = next++) {
            const std::string_view file = request->files[i];
            const auto written = clashes[i] ? base::Outcome<std::filesystem::path>(*clashes[i])
                                            : burn_file(*request, file, settings);
            const std::lock_guard lock(output_mutex);
            if (written) {
                std::cout << written->string() << '\n' << std::flush;
            } else {
                any_failed = true;
                report_failure(file, written.failure());
            }
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < workers; ++i) pool.emplace_back(work);
    work();
    pool.clear();
    return any_failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) is an ordinary write error with its
    // message, not a silent end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? std::cerr : std::cout) << kUsage;
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        std::cout << "exif-caption " << base::kVersion << '\n';
        return 0;
    }
    const std::string_view command = args[0];
    const Args rest(args.data() + 1, args.size() - 1);
    if (command == "summary") return run_summary(rest);
    if (command == "burn") return run_burn(rest);
    std::cerr << "exif-caption: unbekannter Befehl '" << command << "'\n\n" << kUsage;
    return 2;
}
