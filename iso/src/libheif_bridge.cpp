// libheif loaded on first use, and HEIF files opened in it through their
// descriptor.

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

#include "base/regular_file.h"
#include "box_reading.h"
#include "heif_meta.h"
#include "image_sequence.h"

namespace iso {
namespace {

// Function is deduced from the table's member, so the cast gives the pointer the type declared
// there. False when the library lacks the symbol.
template <class Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Expects variables called `library` and `functions` where it is used.
#define EXIF_BIND(member, symbol) bind(library, #symbol, functions.member)

// Stops at the first missing symbol and leaves the later members unset; load_libheif then gives up
// the whole table, so callers don't have to test single functions.
bool bind_reading(void* library, Libheif& functions) {
    return EXIF_BIND(check_filetype, heif_check_filetype) &&
           EXIF_BIND(context_alloc, heif_context_alloc) &&
           EXIF_BIND(context_free, heif_context_free) &&
           EXIF_BIND(set_maximum_image_size_limit, heif_context_set_maximum_image_size_limit) &&
           EXIF_BIND(read_from_reader, heif_context_read_from_reader) &&
           EXIF_BIND(get_primary_image_handle, heif_context_get_primary_image_handle) &&
           EXIF_BIND(image_handle_release, heif_image_handle_release) &&
           EXIF_BIND(get_metadata_block_ids, heif_image_handle_get_list_of_metadata_block_IDs) &&
           EXIF_BIND(get_metadata_size, heif_image_handle_get_metadata_size) &&
           EXIF_BIND(get_metadata, heif_image_handle_get_metadata);
}

bool bind_handles(void* library, Libheif& functions) {
    return EXIF_BIND(image_handle_get_width, heif_image_handle_get_width) &&
           EXIF_BIND(image_handle_get_height, heif_image_handle_get_height) &&
           EXIF_BIND(image_handle_has_alpha_channel, heif_image_handle_has_alpha_channel) &&
           EXIF_BIND(get_number_of_thumbnails, heif_image_handle_get_number_of_thumbnails) &&
           EXIF_BIND(get_list_of_thumbnail_ids, heif_image_handle_get_list_of_thumbnail_IDs) &&
           EXIF_BIND(get_thumbnail, heif_image_handle_get_thumbnail) &&
           EXIF_BIND(get_color_profile_type, heif_image_handle_get_color_profile_type) &&
           EXIF_BIND(get_raw_color_profile_size, heif_image_handle_get_raw_color_profile_size) &&
           EXIF_BIND(get_raw_color_profile, heif_image_handle_get_raw_color_profile) &&
           EXIF_BIND(get_nclx_color_profile, heif_image_handle_get_nclx_color_profile) &&
           EXIF_BIND(nclx_color_profile_free, heif_nclx_color_profile_free);
}

bool bind_decoding(void* library, Libheif& functions) {
    return EXIF_BIND(decoding_options_alloc, heif_decoding_options_alloc) &&
           EXIF_BIND(decoding_options_free, heif_decoding_options_free) &&
           EXIF_BIND(decode_image, heif_decode_image) &&
           EXIF_BIND(image_release, heif_image_release) &&
           EXIF_BIND(image_get_plane_readonly, heif_image_get_plane_readonly) &&
           EXIF_BIND(image_get_width, heif_image_get_width) &&
           EXIF_BIND(image_get_height, heif_image_get_height);
}

#undef EXIF_BIND

// Called once, from the static in libheif(). Null when the library or one of the needed symbols is
// missing.
const Libheif* load_libheif() {
    // The library of the header compiled against, by its major version.
    const std::string name = "libheif.so." + std::to_string(LIBHEIF_NUMERIC_VERSION >> 24);
    // RTLD_NOW makes unresolved symbols fail here, where it can be reported, instead of at a later
    // call; RTLD_LOCAL keeps the library's symbols from serving other libraries.
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Libheif functions;  // the library stays loaded
    if (!bind_reading(library, functions) || !bind_handles(library, functions) ||
        !bind_decoding(library, functions)) {
        return nullptr;
    }
    // Kept out of the table because it is called just here, after the other symbols are known to
    // be there.
    const auto init = reinterpret_cast<decltype(&heif_init)>(::dlsym(library, "heif_init"));
    if (init == nullptr) return nullptr;
    init(nullptr);  // loads decoder plugins where there are any; never undone
    return &functions;
}

// libheif reads the file through the descriptor that was opened and checked
// (never by its name again), within the size the file had when opened, with
// the patches laid over it; or a still picture made in memory.
struct DescriptorReader {
    int descriptor = -1;
    std::int64_t size = 0;
    // Where the next read starts; a failed read leaves it as it was.
    std::int64_t position = 0;
    std::vector<Patch> patches;
    Bytes memory;  // when not empty, read instead of the file

    // `userdata` is the address given to read_from_reader, that of the reader inside
    // HeifFile::State.
    static DescriptorReader& of(void* userdata) {
        return *static_cast<DescriptorReader*>(userdata);
    }

    static std::int64_t get_position(void* userdata) { return of(userdata).position; }

    // Must run before `position` moves on, as it takes that as the place of bytes[0]. A patch may
    // lie partly in the read: with one at 100 and a read of 10 bytes from 102, its last two bytes
    // go to bytes[0] and bytes[1] and the first two are skipped.
    void lay_patches(std::uint8_t* bytes, std::size_t count) const {
        const auto begin = std::uint64_t(position);
        for (const Patch& patch : patches) {
            for (std::size_t i = 0; i < patch.bytes.size(); ++i) {
                const std::uint64_t at = patch.offset + i;
                if (at >= begin && at - begin < count) bytes[at - begin] = patch.bytes[i];
            }
        }
    }

    // Gives all `size` bytes or fails: 0 is success, 1 an error, and a short read counts as an
    // error.
    static int read(void* data, std::size_t size, void* userdata) {
        DescriptorReader& reader = of(userdata);
        auto* bytes = static_cast<std::uint8_t*>(data);
        if (!reader.memory.empty()) {
            if (std::uint64_t(reader.position) + size > reader.memory.size()) return 1;
            std::copy_n(reader.memory.begin() + reader.position, size, bytes);
        } else if (base::read_at(reader.descriptor, std::uint64_t(reader.position),
                                 {bytes, size}) != size) {
            return 1;
        }
        reader.lay_patches(bytes, size);
        reader.position += std::int64_t(size);
        return 0;
    }

    static int seek(std::int64_t position, void* userdata) {
        DescriptorReader& reader = of(userdata);
        // The end itself is a valid position; a read of one or more bytes from there then fails.
        if (position < 0 || position > reader.size) return 1;
        reader.position = position;
        return 0;
    }

    static heif_reader_grow_status wait_for_file_size(std::int64_t target, void* userdata) {
        // The size is fixed at opening, so there is nothing to wait for: a target up to and
        // including the size is reached, one past it is beyond the end.
        return target <= of(userdata).size ? heif_reader_grow_status_size_reached
                                           : heif_reader_grow_status_size_beyond_eof;
    }

    // One table serves all readers, since each call finds its own through `userdata`. The 1 is the
    // version of the reader interface.
    static constexpr heif_reader kCallbacks{1, get_position, read, seek, wait_for_file_size};
};

struct ContextFree {
    // libheif() is not null here: a context exists only after read_context has found the library
    // loaded.
    void operator()(heif_context* context) const { libheif()->context_free(context); }
};

void release_handle(const heif_image_handle* handle) {
    libheif()->image_handle_release(handle);
}

// Whether the ftyp box names a brand of image sequences.
bool has_sequence_brand(int descriptor, std::uint64_t size) {
    const std::optional<Box> ftyp = top_level_box(descriptor, size, "ftyp");
    if (!ftyp) return false;
    const Bytes brands = read_content(descriptor, *ftyp, 1024);
    // Steps through the content four bytes at a time from the major brand; a tail shorter than
    // four bytes is left out, so with 22 bytes the last two are ignored.
    for (std::size_t at = 0; at + 4 <= brands.size(); at += 4) {
        const std::string_view brand(reinterpret_cast<const char*>(brands.data() + at), 4);
        if (brand == "msf1" || brand == "avis" || brand == "hevs") return true;
    }
    return false;
}

// Whether the file holds image sequences (a moov box) but no still picture
// (no meta box), which libheif 1.15 cannot read.
bool is_sequence_only(int descriptor, std::uint64_t size) {
    // The brand is tested first, so most still pictures need no search for further boxes.
    // Unreadable counts as no, which leaves open_heif with libheif's own failure.
    try {
        return has_sequence_brand(descriptor, size) && top_level_box(descriptor, size, "moov") &&
               !top_level_box(descriptor, size, "meta");
    } catch (const Unreadable&) {
        return false;
    }
}

}  // namespace

// The context refers to the reader, so the order of the members matters: `context`, declared last,
// is destroyed first. State sits behind a pointer, so moving a HeifFile does not change the
// reader's address.
struct HeifFile::State {
    DescriptorReader reader;
    std::unique_ptr<heif_context, ContextFree> context;
};

// This and the defaulted members below are defined here because destroying the unique_ptr needs
// State to be complete.
HeifFile::HeifFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
HeifFile::HeifFile(HeifFile&&) noexcept = default;
HeifFile& HeifFile::operator=(HeifFile&&) noexcept = default;
HeifFile::~HeifFile() = default;

heif_context* HeifFile::context() const {
    return state_->context.get();
}

bool HeifFile::references_hidden() const {
    // The patches stay in the reader after opening, so this can be asked at any time. A still
    // picture made in memory has none and gives false.
    return !state_->reader.patches.empty();
}

const Libheif* libheif() {
    // Initialised once, even with several threads calling; a failed load is remembered as null and
    // not tried again.
    static const Libheif* const loaded = load_libheif();
    return loaded;
}

bool is_for_libheif(std::span<const std::uint8_t> head) {
    // Only ISO base media files ("....ftyp") are worth loading libheif for.
    if (head.size() < 12 || head[4] != 'f' || head[5] != 't' || head[6] != 'y' || head[7] != 'p') {
        return false;
    }
    const Libheif* heif = libheif();
    // The cap also keeps the length within an int, which check_filetype takes.
    const int length = int(std::min<std::size_t>(head.size(), 64));
    // Anything but a clear no passes, so a file libheif is unsure of or does not support gets its
    // failure from open_heif.
    return heif != nullptr && heif->check_filetype(head.data(), length) != heif_filetype_no;
}

std::string words_of(const heif_error& error) {
    std::string words = error.message != nullptr ? error.message : "";
    // libheif ends some messages with a line feed and puts others inside.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    // Trailing breaks are gone by now, so just the inner ones become spaces: "a\nb\n" ends as
    // "libheif: a b".
    std::replace_if(
        words.begin(), words.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return "libheif: " + (words.empty() ? std::string("unknown error") : words);
}

base::Failure failure_of(const heif_error& error) {
    // Tested before the main code, so that a limit is reported as too_large whatever code comes
    // with it.
    if (error.subcode == heif_suberror_Security_limit_exceeded) {
        return {base::Reason::too_large, words_of(error)};
    }
    const bool unsupported = error.code == heif_error_Unsupported_filetype ||
                             error.code == heif_error_Unsupported_feature;
    return {unsupported ? base::Reason::unsupported_format : base::Reason::damaged_picture,
            words_of(error)};
}

namespace {

// A context reading through `reader`, or libheif's failure.
base::Outcome<std::unique_ptr<HeifFile::State>> read_context(DescriptorReader reader) {
    const Libheif* heif = libheif();
    if (heif == nullptr) {
        return base::Failure{base::Reason::unsupported_format, "libheif cannot be loaded"};
    }
    auto state = std::make_unique<HeifFile::State>();
    state->context.reset(heif->context_alloc());
    if (!state->context) return base::Failure{base::Reason::unexpected, "libheif: no context"};
    // Set before reading, so that the limit already holds while libheif parses the file.
    heif->set_maximum_image_size_limit(state->context.get(), kHeifSideLimit);
    // Moved to its final place before its address is handed over, because libheif goes on using
    // that address for later reads.
    state->reader = std::move(reader);
    const heif_error error = heif->read_from_reader(
        state->context.get(), &DescriptorReader::kCallbacks, &state->reader, nullptr);
    // Returning here destroys `state` and with it frees the context.
    if (error.code != heif_error_Ok) return failure_of(error);
    return state;
}

// A file of image sequences only, through a still picture of its first frame.
base::Outcome<std::unique_ptr<HeifFile::State>> read_first_frame(int descriptor, std::uint64_t size,
                                                                 const base::Failure& refused) {
    // `refused` is libheif's failure on the file itself; its detail is kept in the message when no
    // frame can be taken out.
    std::optional<Bytes> still = first_frame_as_still(descriptor, size);
    if (!still) {
        return base::Failure{base::Reason::unsupported_format,
                             "image sequence without a still picture, " + refused.detail};
    }
    const auto length = std::int64_t(still->size());
    // The descriptor is -1 because a reader with memory does not use it. The length is taken
    // beforehand, as the bytes are moved away in this call.
    return read_context({-1, length, 0, {}, std::move(*still)});
}

}  // namespace

base::Outcome<HeifFile> open_heif(int descriptor, std::uint64_t size) {
    base::Outcome<std::unique_ptr<HeifFile::State>> state =
        read_context({descriptor, std::int64_t(size), 0, hiding_patches(descriptor, size), {}});
    // Tried just after libheif has refused the file, so files it can read don't pay for the extra
    // search.
    if (!state && is_sequence_only(descriptor, size)) {
        state = read_first_frame(descriptor, size, state.failure());
    }
    if (!state) return state.failure();
    return HeifFile(std::move(*state));
}

// Needs a file from open_heif, which guarantees that libheif is loaded. Keep `file` alive while
// the handle is used: decoding may still read through the reader it owns.
base::Outcome<HeifHandle> primary_handle(const HeifFile& file) {
    heif_image_handle* raw = nullptr;
    const heif_error error = libheif()->get_primary_image_handle(file.context(), &raw);
    if (error.code != heif_error_Ok) return failure_of(error);
    return HeifHandle(raw, release_handle);
}

}  // namespace iso
