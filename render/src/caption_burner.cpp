/*
 * Burns a caption into a JPEG and writes the result to a separate path. Control runs from a
 * signature check through the reader, a memory reservation and the caption band to the writer,
 * which receives rows once the caption is composited into them. Photos stored upright flow through
 * in batches, while the others are first assembled whole in memory. The large buffers belong to
 * the burner object and serve later calls too, so calls on one object must not overlap. Exceptions
 * thrown during the work come back as a failed result.
 */
#include "render/caption_burner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "coefficient_memory.h"
#include "huge_page_buffer.h"
#include "jpeg_reader.h"
#include "jpeg_writer.h"
#include "memory_budget.h"
#include "caption/caption_band.h"
#include "picture_format.h"
#include "row_stream.h"
#include "upright_turn.h"

namespace render {
namespace {

constexpr std::size_t kSourceBuffer = 1 << 16;

class BurnFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_source(const std::filesystem::path& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    }
    // The buffer has to be set before any other operation on the stream, and read_format reads
    // from it next.
    std::setvbuf(file.get(), nullptr, _IOFBF, kSourceBuffer);
    return file;
}

PictureFormat read_format(std::FILE* file) {
    std::array<std::uint8_t, kPictureSignatureBytes> head{};
    // A file shorter than the signature is no error here, since got carries the real count on to
    // the check. The rewind lets the JPEG reader start again from byte 0.
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    if (std::ferror(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0)
        throw BurnFailure("cannot read the file");
    return recognise_picture_format({head.data(), got});
}

void refuse_output_onto_source(const std::filesystem::path& source,
                               const std::filesystem::path& output) {
    std::error_code error;
    // When the output does not exist yet, equivalent sets the error code and returns false, so a
    // new path passes.
    if (std::filesystem::equivalent(source, output, error))
        throw BurnFailure("the output path " + output.string() + " is the source file itself");
}

std::uint64_t work_bytes(const JpegReader& reader, PictureSize upright, bool turned) {
    // Widened before multiplying so that the product cannot overflow int. A turned photo of 4000
    // by 3000 pixels adds 36,000,000 bytes for its whole RGB picture.
    const std::uint64_t pixels = std::uint64_t(upright.width) * std::uint64_t(upright.height);
    return encoder_buffer_bytes(upright.width, upright.height) + reader.decoder_buffer_bytes() +
           (turned ? pixels * 3 : 0);
}

}  // namespace

// The large buffers, kept from one photo to the next.
struct CaptionBurner::Buffers {
    CoefficientMemory encoder_coefficients;
    CoefficientMemory decoder_coefficients;  // progressive and multi-scan sources
    HugePageBuffer upright_picture;          // turned photos
    std::vector<std::uint8_t> row_batches;
};

CaptionBurner::CaptionBurner(bool overlap_decoding)
    : overlap_decoding_(overlap_decoding), buffers_(std::make_unique<Buffers>()) {}

// Defined here because unique_ptr can only delete Buffers where the type is complete.
CaptionBurner::~CaptionBurner() = default;

BurnResult CaptionBurner::burn(const std::filesystem::path& image_path, std::string_view text,
                               const std::filesystem::path& output_path) {
    try {
        File source = open_source(image_path);
        const PictureFormat format = read_format(source.get());
        if (format == PictureFormat::other_picture) return {BurnResult::Outcome::not_a_jpeg, {}};
        if (format == PictureFormat::unknown)
            throw BurnFailure("cannot identify the picture format");
        refuse_output_onto_source(image_path, output_path);

        JpegReader reader(source.get());
        const PictureSize stored{reader.width(), reader.height()};
        const int orientation = reader.orientation();
        const bool turned = orientation != 1;
        const PictureSize upright = upright_size(stored, orientation);
        // Taken before the band, the row batches and the turned picture are allocated, and named
        // so that it lasts until the work ends.
        const MemoryReservation memory =
            MemoryReservation::reserve(work_bytes(reader, upright, turned));

        const CaptionBand band = render_caption_band(text, upright.width, upright.height);
        AtomicFile output(output_path);
        JpegWriter writer;
        writer.start(output.stream(), upright.width, upright.height, reader.rgb_icc_profile(),
                     buffers_->encoder_coefficients);
        reader.start(buffers_->decoder_coefficients);
        const std::size_t row_bytes = std::size_t(upright.width) * 3;
        // Here first_row counts from the top of the upright picture, the same coordinates the band
        // uses. Rows are changed in place and then encoded, so calls must come in order from row
        // 0.
        const auto write_captioned = [&](std::uint8_t* rows, int first_row, int count) {
            for (int i = 0; i < count; ++i)
                composite_caption_row(band, first_row + i, rows + row_bytes * std::size_t(i));
            writer.write_rows(rows, count);
        };
        // Without a turn, decoded rows are already output rows. With one, the first output row may
        // need the last stored row, so everything is decoded and placed before any row is written.
        if (!turned) {
            stream_rows({upright.height, row_bytes,
                         [&](std::uint8_t* rows, int, int count) { reader.read_rows(rows, count); },
                         write_captioned, overlap_decoding_},
                        buffers_->row_batches);
        } else {
            std::uint8_t* const picture =
                buffers_->upright_picture.reserve(row_bytes * std::size_t(upright.height));
            if (picture == nullptr) throw std::bad_alloc();
            const UprightPlacement placement = upright_placement(stored, orientation);
            stream_rows({stored.height, std::size_t(stored.width) * 3,
                         [&](std::uint8_t* rows, int, int count) { reader.read_rows(rows, count); },
                         [&](std::uint8_t* rows, int first_row, int count) {
                             place_rows_upright(rows, first_row, count, stored.width, placement,
                                                picture);
                         },
                         false},
                        buffers_->row_batches);
            // Hands over at most 32 rows at a time: a height of 100 gives 32, 32, 32 and 4.
            for (int y = 0; y < upright.height; y += 32) {
                write_captioned(picture + row_bytes * std::size_t(y), y,
                                std::min(32, upright.height - y));
            }
        }
        writer.finish();
        // Comes last, so an exception from decoding, captioning or finish() leaves the output
        // uncommitted.
        output.commit();
        return {BurnResult::Outcome::written, {}};
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, which is a base of bad_alloc
        // and would catch it first.
        return {BurnResult::Outcome::failed, "out of memory"};
    } catch (const std::exception& failure) {
        return {BurnResult::Outcome::failed, failure.what()};
    } catch (...) {
        return {BurnResult::Outcome::failed, "unknown failure"};
    }
}

}  // namespace render
