// One burn-in from source photo to captioned copy: the pipeline behind
// render/render.h. The library reads best in this order:
//   include/render/render.h       what callers get
//   src/jpeg/burn.cpp             this file: the steps of one burn-in
//   src/text/caption_font.h       one font at one size: shaping, glyphs
//   src/text/font_lookup.h        the installed fonts, through fontconfig
//   src/text/font_choice.h        which font file, what size
//   src/text/unicode_rules.h      clusters, emoji, scripts, bidirectional levels
//   src/text/font_stack.h         runs of one font, script and direction, in visual order
//   src/text/word_wrap.h          wrapping the words to the width
//   src/text/caption_layout.h     placing the lines
//   src/text/caption_band.h       the caption as coverage masks, blended into rows
//   base/picture_format.h         JPEG or not, by the first bytes (shared)
//   src/jpeg/jpeg_codec.h         libjpeg reading, the copy's settings and header
//   src/jpeg/upright.h            the EXIF orientation and the turn
//   src/jpeg/stripe_encoding.h    stripes encoded side by side, written as restart intervals
//   src/jpeg/stripe_coder.h       one stripe: drafted, counted, coded with the final tables
//   src/jpeg/huffman_tables.h     symbol counts and optimal Huffman tables
//   src/jpeg/output_file.h        the copy appears under its name only when complete
//   src/jpeg/held_signals.h       no termination between its last two system calls

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/decode_budget.h"
#include "base/picture_format.h"
#include "base/regular_file.h"
#include "jpeg/jpeg_codec.h"
#include "jpeg/output_file.h"
#include "jpeg/stripe_encoding.h"
#include "jpeg/upright.h"
#include "render/render.h"
#include "text/caption_band.h"

namespace render {
namespace {

using base::kPictureSignatureBytes;
using base::PictureFormat;
using base::recognise_picture_format;

constexpr std::size_t kSourceBuffer = 1 << 16;
constexpr int kTurnedBatchRows = 32;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Source {
    File file;
    struct stat status {};
};

Source open_source(const std::filesystem::path& path) {
    base::Outcome<base::RegularFile> opened = base::open_regular_file(path);
    if (!opened) throw std::runtime_error(opened.failure().detail);
    Source source{File(::fdopen(opened->descriptor.get(), "rb")), opened->status};
    if (!source.file)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    opened->descriptor.release();
    std::setvbuf(source.file.get(), nullptr, _IOFBF, kSourceBuffer);
    return source;
}

PictureFormat read_format(std::FILE* file) {
    std::array<std::uint8_t, kPictureSignatureBytes> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    if (std::ferror(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot read the file");
    return recognise_picture_format({head.data(), got});
}

void refuse_output_onto_source(const struct stat& source, const std::filesystem::path& output) {
    struct stat status {};
    if (::stat(output.c_str(), &status) == 0 && status.st_dev == source.st_dev &&
        status.st_ino == source.st_ino)
        throw std::runtime_error("the output path " + output.string() +
                                 " is the source file itself");
}

// The decode, the turn and the stripes take up to this much memory a pixel:
// a progressive photo's coefficients (6), the upright buffer (3), the drafts
// of the stripes (under 1).
constexpr std::uint64_t kBurnBytesPerPixel = 10;

unsigned encoding_threads(const BurnSettings& settings) {
    if (settings.threads != 0) return settings.threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

// Each stripe's rows are decoded by the thread that encodes it, one stripe
// at a time, while the other threads encode theirs.
void copy_as_stored(JpegReader& reader, StripedPicture picture, JpegWriter& writer,
                    unsigned threads) {
    picture.rows = [&](int, int count, std::uint8_t* buffer) {
        reader.read_rows(buffer, count);
        return buffer;
    };
    encode_in_stripes(picture, writer, threads);
}

// The whole picture is decoded into an upright buffer first: a turned row
// gathers pixels from every stored row.
void copy_turned(JpegReader& reader, StripedPicture picture, JpegWriter& writer, unsigned threads,
                 PictureSize stored, int orientation) {
    const std::size_t row_bytes = std::size_t(picture.width) * 3;
    std::vector<std::uint8_t> upright(row_bytes * std::size_t(picture.height));
    const UprightPlacement placement = upright_placement(stored, orientation);
    std::vector<std::uint8_t> batch(std::size_t(stored.width) * 3 * kTurnedBatchRows);
    for (int first = 0; first < stored.height; first += kTurnedBatchRows) {
        const int count = std::min(kTurnedBatchRows, stored.height - first);
        reader.read_rows(batch.data(), count);
        place_rows_upright(batch.data(), first, count, stored.width, placement, upright.data());
    }
    picture.rows = [&](int first_row, int, std::uint8_t*) {
        return upright.data() + row_bytes * std::size_t(first_row);
    };
    picture.rows_need_buffer = false;
    encode_in_stripes(picture, writer, threads);
}

// The two refusals come back as failures; anything else that goes wrong is
// thrown.
base::Outcome<std::filesystem::path> burn(const std::filesystem::path& image_path,
                                          std::string_view text,
                                          const std::filesystem::path& output_path,
                                          const BurnSettings& settings) {
    const Source source = open_source(image_path);
    const PictureFormat format = read_format(source.file.get());
    if (format == PictureFormat::other_picture) return base::Failure{base::Reason::only_jpeg, {}};
    if (format == PictureFormat::unknown)
        throw std::runtime_error("cannot identify the picture format");
    refuse_output_onto_source(source.status, output_path);

    JpegReader reader(source.file.get());
    const PictureSize stored{reader.width(), reader.height()};
    const int orientation = reader.orientation();
    const PictureSize upright = upright_size(stored, orientation);
    if (auto refusal = base::check_decode_budget(
            {std::uint64_t(upright.width), std::uint64_t(upright.height), kBurnBytesPerPixel},
            {settings.pixel_limit, base::kMemoryLimit}))
        return *refusal;

    const CaptionBand band = render_caption_band(text, upright.width, upright.height);
    // The copy is as private as the photo. Its owner may always read and
    // write it (a read-only photo must not give a copy that the next Save
    // cannot replace), and nobody runs it (photos from a card often carry
    // execute bits).
    OutputFile output(output_path, (source.status.st_mode & 0666) | 0600);
    JpegWriter writer(output.descriptor(), output_path.string());
    StripedPicture picture;
    picture.width = upright.width;
    picture.height = upright.height;
    picture.caption = &band;
    picture.icc_profile = reader.rgb_icc_profile();
    reader.start();
    const unsigned threads = encoding_threads(settings);
    if (orientation == 1) {
        copy_as_stored(reader, picture, writer, threads);
    } else {
        copy_turned(reader, picture, writer, threads, stored, orientation);
    }
    output.commit();
    return output_path;
}

}  // namespace

base::Outcome<std::filesystem::path> burn_caption(const std::filesystem::path& image_path,
                                                  std::string_view text,
                                                  const std::filesystem::path& output_path,
                                                  const BurnSettings& settings) {
    const auto failed = [](std::string detail) {
        return base::Failure{base::Reason::write_failure, std::move(detail)};
    };
    try {
        return burn(image_path, text, output_path, settings);
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    } catch (const std::exception& failure) {
        return failed(failure.what());
    } catch (...) {
        return failed("unknown failure");
    }
}

bool draw_text_on_image(const std::filesystem::path& image_path, std::string_view text,
                        const std::filesystem::path& output_path) {
    const auto burned = burn_caption(image_path, text, output_path);
    if (burned) return true;
    if (burned.failure().reason != base::Reason::only_jpeg) {
        // One write, so that lines of pictures worked on side by side stay whole.
        std::cout << std::string(kBurnFailure) + burned.failure().detail + "\n" << std::flush;
    }
    return false;
}

}  // namespace render
