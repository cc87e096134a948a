// EXIF data of HEIF and AVIF files through libheif.

#include "heif_exif.h"

#include <dlfcn.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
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

// libheif, loaded when the first ISO base media file is read. Linked to the
// program, it would make every start pay for loading its codec libraries
// (x265, aom, dav1d, libde265: about 180 page faults and tens of
// milliseconds), also in `exif-caption summary` runs that never meet a HEIF.
struct Libheif {
    decltype(&heif_init) init = nullptr;
    decltype(&heif_check_filetype) check_filetype = nullptr;
    decltype(&heif_context_alloc) context_alloc = nullptr;
    decltype(&heif_context_free) context_free = nullptr;
    decltype(&heif_context_set_maximum_image_size_limit) set_maximum_image_size_limit = nullptr;
    decltype(&heif_context_read_from_reader) read_from_reader = nullptr;
    decltype(&heif_context_get_primary_image_handle) get_primary_image_handle = nullptr;
    decltype(&heif_image_handle_release) image_handle_release = nullptr;
    decltype(&heif_image_handle_get_list_of_metadata_block_IDs) get_metadata_block_ids = nullptr;
    decltype(&heif_image_handle_get_metadata_size) get_metadata_size = nullptr;
    decltype(&heif_image_handle_get_metadata) get_metadata = nullptr;
};

template <class Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Null when libheif cannot be loaded; then no file is read as HEIF.
const Libheif* libheif() {
    static const Libheif* const loaded = []() -> const Libheif* {
        // The library of the header compiled against, by its major version.
        const std::string name = "libheif.so." + std::to_string(LIBHEIF_NUMERIC_VERSION >> 24);
        void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static Libheif functions;  // the library stays loaded
        const bool bound =
            bind(library, "heif_init", functions.init) &&
            bind(library, "heif_check_filetype", functions.check_filetype) &&
            bind(library, "heif_context_alloc", functions.context_alloc) &&
            bind(library, "heif_context_free", functions.context_free) &&
            bind(library, "heif_context_set_maximum_image_size_limit",
                 functions.set_maximum_image_size_limit) &&
            bind(library, "heif_context_read_from_reader", functions.read_from_reader) &&
            bind(library, "heif_context_get_primary_image_handle",
                 functions.get_primary_image_handle) &&
            bind(library, "heif_image_handle_release", functions.image_handle_release) &&
            bind(library, "heif_image_handle_get_list_of_metadata_block_IDs",
                 functions.get_metadata_block_ids) &&
            bind(library, "heif_image_handle_get_metadata_size", functions.get_metadata_size) &&
            bind(library, "heif_image_handle_get_metadata", functions.get_metadata);
        if (!bound) return nullptr;
        functions.init(nullptr);  // loads decoder plugins where there are any; never undone
        return &functions;
    }();
    return loaded;
}

struct ContextFree {
    void operator()(heif_context* context) const { libheif()->context_free(context); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* handle) const {
        libheif()->image_handle_release(handle);
    }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<const heif_image_handle, HandleRelease>;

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
    if (block.size() < 4) {
        throw HeifReadError("EXIF block of " + std::to_string(block.size()) + " bytes");
    }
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
    // Only ISO base media files ("....ftyp") are worth loading libheif for.
    if (got < 12 || head[4] != 'f' || head[5] != 't' || head[6] != 'y' || head[7] != 'p') {
        return false;
    }
    const Libheif* heif = libheif();
    return heif != nullptr &&
           heif->check_filetype(head.data(), static_cast<int>(got)) != heif_filetype_no;
}

Exiv2::ExifData read_heif_exif(const base::RegularFile& file) {
    const Libheif* heif = libheif();
    if (heif == nullptr) throw HeifReadError("libheif cannot be loaded");
    const Context context(heif->context_alloc());
    if (!context) throw HeifReadError("libheif: no context");
    heif->set_maximum_image_size_limit(context.get(), kSideLimit);
    DescriptorReader reader{file.descriptor.get(), file.status.st_size};
    heif_error error =
        heif->read_from_reader(context.get(), &DescriptorReader::kCallbacks, &reader, nullptr);
    if (error.code != heif_error_Ok) throw HeifReadError(words_of(error));
    heif_image_handle* raw = nullptr;
    error = heif->get_primary_image_handle(context.get(), &raw);
    if (error.code != heif_error_Ok) throw HeifReadError(words_of(error));
    const Handle handle(raw);

    heif_item_id id = 0;
    if (heif->get_metadata_block_ids(handle.get(), "Exif", &id, 1) < 1) return {};
    const std::size_t size = heif->get_metadata_size(handle.get(), id);
    if (size > kExifBlockLimit) {
        throw HeifReadError("EXIF block of " + std::to_string(size) + " bytes, more than " +
                            std::to_string(kExifBlockLimit));
    }
    std::vector<std::uint8_t> block(size);
    error = heif->get_metadata(handle.get(), id, block.data());
    if (error.code != heif_error_Ok) throw HeifReadError(words_of(error));
    return decode_exif_block(block);
}

}  // namespace metadata
