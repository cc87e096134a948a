// exif-caption burn [--title T] [--copyright C] FILE...: writes
// <stem>_captioned.jpg beside each photo with the caption burned in, built as
// the window's Save builds it. Several photos are worked on at once, one per
// core; the path of each copy goes to standard output, each failure to
// standard error.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "burn_module.h"
#include "caption/caption_text.h"
#include "commands.h"
#include "photo_summary.h"
#include "render/caption_burner.h"
#include "render/draw_text_on_image.h"

namespace {

struct BurnRequest {
    std::string title;
    std::string copyright;
    std::vector<std::string_view> files;
};

// The request, or nothing after printing what is wrong with the arguments.
std::optional<BurnRequest> parse_burn_arguments(std::span<const std::string_view> args) {
    BurnRequest request;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!options_ended && (arg == "--title" || arg == "--copyright")) {
            if (i + 1 == args.size()) {
                std::cerr << "exif-caption burn: " << arg << " needs a value\n";
                return std::nullopt;
            }
            (arg == "--title" ? request.title : request.copyright) = args[++i];
        } else if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && arg.starts_with("--")) {
            std::cerr << "exif-caption burn: unknown option '" << arg << "'\n";
            return std::nullopt;
        } else {
            request.files.push_back(arg);
        }
    }
    if (request.files.empty()) {
        std::cerr << "exif-caption burn: no file given (see exif-caption --help)\n";
        return std::nullopt;
    }
    return request;
}

struct FileOutcome {
    bool written = false;
    std::string text;  // the copy's path, or the failure's description
};

FileOutcome burn_file(render::CaptionBurner& burner, const BurnRequest& request,
                      std::string_view file) {
    if (!caption::has_jpeg_name(file))
        return {false, "only JPEG files (.jpg, .jpeg) can be captioned"};
    const PhotoSummary summary = summarise_photo(std::filesystem::path(file));
    if (!summary.ok) return {false, summary.text};
    const std::string caption_text = caption::compose_caption(
        caption::get_full_text(request.title, summary.text), request.copyright);
    const std::string output = caption::captioned_output_path(file);
    const render::BurnResult result =
        burner.burn(std::filesystem::path(file), caption_text, std::filesystem::path(output));
    switch (result.outcome) {
        case render::BurnResult::Outcome::written:
            return {true, output};
        case render::BurnResult::Outcome::not_a_jpeg:
            return {false, "not a JPEG picture"};
        case render::BurnResult::Outcome::failed:
            break;
    }
    return {false, std::string(render::kBurnFailure) + result.description};
}

}  // namespace

int run_burn_command(std::span<const std::string_view> args) {
    const std::optional<BurnRequest> request = parse_burn_arguments(args);
    if (!request) return 2;

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = unsigned(std::min<std::size_t>(cores, request->files.size()));
    // With fewer photos than cores, each photo gets a second thread for decoding.
    const bool overlap_decoding = workers < cores;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> any_failed{false};
    std::mutex output_mutex;
    const auto work = [&] {
        render::CaptionBurner burner(overlap_decoding);
        for (std::size_t i = next++; i < request->files.size(); i = next++) {
            const std::string_view file = request->files[i];
            const FileOutcome outcome = burn_file(burner, *request, file);
            const std::lock_guard lock(output_mutex);
            if (outcome.written) {
                std::cout << outcome.text << '\n' << std::flush;
            } else {
                any_failed = true;
                std::cerr << "exif-caption: " << file << ": " << outcome.text << '\n';
            }
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < workers; ++i) pool.emplace_back(work);
    work();
    pool.clear();
    return any_failed ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int exif_caption_run_burn(
    int argc, const char* const* argv) {
    const std::vector<std::string_view> args(argv, argv + argc);
    return run_burn_command(args);
}
