// One burn-in from source photo to captioned copy: the pipeline behind
// burn/burn.h. The library reads best in this order:
//   include/burn/burn.h        what callers get
//   src/burn.cpp               this file: the steps of one burn-in
//   base/picture.h             JPEG or not by the first bytes, and its markers checked
//                              against the budget before anything is decoded (shared)
//   src/jpeg_codec.h           libjpeg reading, the copy's settings and header
//   src/upright.h              the EXIF orientation and the turn
//   typeset/typeset.h          the caption band, blended into each row (its own library)
//   src/stripe_encoding.h      stripes encoded side by side, written as restart intervals
//   src/stripe_coder.h         one stripe: drafted, counted, coded with the final tables
//   src/entropy_recoding.h     a drafted stripe's coefficients, coded again with other tables
//   src/huffman_tables.h       symbol counts and optimal Huffman tables
//   src/output_file.h          the copy appears under its name only when complete
//   src/temporary_files.h      its temporary names, and those a killed burn-in left
//   src/held_signals.h         no termination between its last two system calls

#include "burn/burn.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/picture.h"
#include "base/regular_file.h"
#include "jpeg_codec.h"
#include "output_file.h"
#include "stripe_encoding.h"
#include "typeset/typeset.h"
#include "upright.h"

namespace burn {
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

// The source's bytes, mapped for the frame check and let go after it.
class MappedSource {
  public:
    MappedSource(int descriptor, std::size_t size) : size_(size) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED)
            throw std::system_error(errno, std::generic_category(), "cannot read the file");
        bytes_ = static_cast<const std::uint8_t*>(mapped);
    }
    ~MappedSource() { ::munmap(const_cast<std::uint8_t*>(bytes_), size_); }
    MappedSource(const MappedSource&) = delete;
    MappedSource& operator=(const MappedSource&) = delete;
    std::span<const std::uint8_t> bytes() const { return {bytes_, size_}; }

  private:
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// The markers are checked before libjpeg decodes anything, as every JPEG
// decode of this program checks them: a file of a few hundred bytes cannot
// claim a picture whose coefficients take gigabytes.
std::optional<base::Failure> check_source_frame(const Source& source,
                                                const BurnSettings& settings) {
    const auto file_bytes = std::uint64_t(source.status.st_size);
    const MappedSource mapped(::fileno(source.file.get()), std::size_t(file_bytes));
    const std::optional<base::JpegFrame> frame = base::read_jpeg_frame(mapped.bytes());
    if (!frame)
        return base::Failure{base::Reason::damaged_picture, "no frame header before the scans"};
    return base::check_jpeg_frame(*frame, file_bytes, {settings.pixel_limit, base::kMemoryLimit});
}

// Beyond the shared budget, the burn-in's memory and work are bounded by the
// file's size, as every decode is: the upright buffer of a turned copy takes
// 3 bytes a pixel; decoding and encoding row by row take time in proportion
// to the pixels, bounded at 2 bytes a pixel, so that a file under 1 MB (a
// flat 225-megapixel grey picture takes 880 kB) is done within about a
// second. Any photo holds far more than a byte for 64 pixels.
std::optional<base::Failure> check_burn_work(PictureSize upright, bool turned,
                                             std::uint64_t file_bytes,
                                             const BurnSettings& settings) {
    const std::uint64_t bytes_per_pixel = turned ? 3 : 2;
    return base::check_decode_budget(
        {std::uint64_t(upright.width), std::uint64_t(upright.height), bytes_per_pixel},
        {settings.pixel_limit, base::working_allowance(file_bytes)});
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
base::Outcome<std::filesystem::path> burn_copy(const std::filesystem::path& image_path,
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
    if (auto refusal = check_source_frame(source, settings)) return *refusal;
    if (auto refusal = check_burn_work(upright, orientation != 1,
                                       std::uint64_t(source.status.st_size), settings))
        return *refusal;

    const typeset::CaptionBand band =
        typeset::render_caption_band(text, upright.width, upright.height);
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
        return burn_copy(image_path, text, output_path, settings);
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    } catch (const std::exception& failure) {
        return failed(failure.what());
    } catch (...) {
        return failed("unknown failure");
    }
}

}  // namespace burn
