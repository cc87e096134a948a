// EXIF data of HEIF and AVIF files through libheif.

#include "heif_exif.h"

#include <libheif/heif.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace metadata {
namespace {

// The largest EXIF block read; real ones hold a few kilobytes plus a
// thumbnail.
constexpr std::size_t kExifBlockLimit = 16 << 20;

// libheif's widest picture side before it refuses a file; the pixel budget
// itself is checked where pictures are decoded.
constexpr int kSideLimit = 1 << 17;

template <auto release>
struct Releaser {
    template <class T>
    void operator()(T* object) const {
        release(object);
    }
};
using Context = std::unique_ptr<heif_context, Releaser<heif_context_free>>;
using Handle = std::unique_ptr<const heif_image_handle, Releaser<heif_image_handle_release>>;

void set_up_libheif_once() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// libheif reads the file through the descriptor that was opened and checked
// (never by its name again), within the size the file had when opened.
struct DescriptorReader {
    int descriptor = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;

    static DescriptorReader& of(void* userdata) {
        return *static_cast<DescriptorReader*>(userdata);
    }

    static std::int64_t get_position(void* userdata) { return of(userdata).position; }

    static int read(void* data, std::size_t size, void* userdata) {
        DescriptorReader& reader = of(userdata);
        auto* bytes = static_cast<std::uint8_t*>(data);
        while (size > 0) {
            const ssize_t got = ::pread(reader.descriptor, bytes, size, reader.position);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return 1;
            bytes += got;
            size -= static_cast<std::size_t>(got);
            reader.position += got;
        }
        return 0;
    }

    static int seek(std::int64_t position, void* userdata) {
        DescriptorReader& reader = of(userdata);
        if (position < 0 || position > reader.size) return 1;
        reader.position = position;
        return 0;
    }

    static heif_reader_grow_status wait_for_file_size(std::int64_t target, void* userdata) {
        return target <= of(userdata).size ? heif_reader_grow_status_size_reached
                                           : heif_reader_grow_status_size_beyond_eof;
    }

    static constexpr heif_reader kCallbacks{1, get_position, read, seek, wait_for_file_size};
};

std::string words_of(const heif_error& error) {
    return std::string("libheif: ") + (error.message ? error.message : "unknown error");
}

// The block as stored: a 4-byte offset to the TIFF header, then the EXIF data.
Exiv2::ExifData decode_exif_block(const std::vector<std::uint8_t>& block) {
    if (block.size() < 4)
        throw HeifReadError("EXIF block of " + std::to_string(block.size()) + " bytes");
    const std::uint64_t offset = std::uint64_t{block[0]} << 24 | std::uint64_t{block[1]} << 16 |
                                 std::uint64_t{block[2]} << 8 | block[3];
    if (offset >= block.size() - 4) throw HeifReadError("EXIF block's TIFF header beyond its end");
    const std::uint8_t* tiff = block.data() + 4 + offset;
    // At most kExifBlockLimit bytes.
    const auto size = static_cast<std::uint32_t>(block.size() - 4 - offset);
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, tiff, size);
    return exif;
}

}  // namespace

bool is_for_libheif(const base::RegularFile& file) {
    std::array<std::uint8_t, 64> head{};
    ssize_t got = 0;
    do {
        got = ::pread(file.descriptor.get(), head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 12) return false;
    return heif_check_filetype(head.data(), static_cast<int>(got)) != heif_filetype_no;
}

Exiv2::ExifData read_heif_exif(const base::RegularFile& file) {
    set_up_libheif_once();
    const Context context(heif_context_alloc());
    if (!context) throw HeifReadError("libheif: no context");
    heif_context_set_maximum_image_size_limit(context.get(), kSideLimit);
    DescriptorReader reader{file.descriptor.get(), file.status.st_size};
    heif_error error = heif_context_read_from_reader(context.get(), &DescriptorReader::kCallbacks,
                                                     &reader, nullptr);
    if (error.code != heif_error_Ok) throw HeifReadError(words_of(error));
    heif_image_handle* raw = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw);
    if (error.code != heif_error_Ok) throw HeifReadError(words_of(error));
    const Handle handle(raw);

    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return {};
    const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    if (size > kExifBlockLimit) {
        throw HeifReadError("EXIF block of " + std::to_string(size) + " bytes, more than " +
                            std::to_string(kExifBlockLimit));
    }
    std::vector<std::uint8_t> block(size);
    error = heif_image_handle_get_metadata(handle.get(), id, block.data());
    if (error.code != heif_error_Ok) throw HeifReadError(words_of(error));
    return decode_exif_block(block);
}

}  // namespace metadata
