// Reading a photo's EXIF tags and embedded previews with Exiv2.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <iostream>
#include <mutex>
#include <numeric>
#include <system_error>

#include "base/picture_format.h"
#include "base/text.h"
#include "metadata/metadata.h"

namespace metadata {
namespace {

// --- Opening a file ----------------------------------------------------------

std::mutex xmp_toolkit_mutex;

void lock_xmp_toolkit(void*, bool lock) {
    if (lock) {
        xmp_toolkit_mutex.lock();
    } else {
        xmp_toolkit_mutex.unlock();
    }
}

// ISO BMFF (CR3, HEIF, AVIF) on, Exiv2's own log muted, the XMP toolkit
// initialised with a lock.
void set_up_exiv2_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize(lock_xmp_toolkit, nullptr);
    });
}

// A photo file as Exiv2 reads it, through ordinary buffered reads. Exiv2's
// own file access maps TIFF-based files (TIFF, DNG, most RAW formats) into
// memory, and a file that shrinks while it is mapped (a card pulled, a sync
// client rewriting it) kills the process; here it is a read error. The file
// is opened once, without blocking, and only when it is a regular file, so a
// pipe or device put in its place can never hang the reader; the path is
// never taken for a URL or standard input. Read-only: every write fails.
class PhotoFileIo : public Exiv2::BasicIo {
  public:
    explicit PhotoFileIo(const std::filesystem::path& path) : path_(path.string()) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot open " + path_);
        }
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            throw std::runtime_error(path_ + ": not a regular file");
        }
        file_ = ::fdopen(descriptor, "rb");
        if (file_ == nullptr) {
            ::close(descriptor);
            throw std::system_error(errno, std::generic_category(), "cannot read " + path_);
        }
        size_ = static_cast<std::size_t>(status.st_size);
    }
    ~PhotoFileIo() override { std::fclose(file_); }
    PhotoFileIo(const PhotoFileIo&) = delete;
    PhotoFileIo& operator=(const PhotoFileIo&) = delete;

    // Exiv2 closes and opens again between steps; the file stays open so
    // that every step reads the same file.
    int open() override {
        is_open_ = true;
        return std::fseek(file_, 0, SEEK_SET);
    }
    int close() override {
        is_open_ = false;
        return 0;
    }

    long write(const Exiv2::byte*, long) override { return 0; }
    long write(Exiv2::BasicIo&) override { return 0; }
    int putb(Exiv2::byte) override { return EOF; }
    void transfer(Exiv2::BasicIo&) override {
        throw Exiv2::Error(Exiv2::kerFileOpenFailed, path_, "w", "read-only");
    }

    Exiv2::DataBuf read(long count) override {
        Exiv2::DataBuf buffer(count);
        buffer.size_ = read(buffer.pData_, count);
        return buffer;
    }
    long read(Exiv2::byte* buffer, long count) override {
        if (count <= 0) return 0;
        return static_cast<long>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
    }
    int getb() override { return std::fgetc(file_); }
    int seek(long offset, Position from) override {
        const int whence = from == beg ? SEEK_SET : from == cur ? SEEK_CUR : SEEK_END;
        return ::fseeko(file_, offset, whence);
    }
    long tell() const override { return static_cast<long>(::ftello(file_)); }

    // The whole file, read into memory; a file shorter than it was when
    // opened is a read error.
    Exiv2::byte* mmap(bool writeable) override {
        if (writeable) throw Exiv2::Error(Exiv2::kerFileOpenFailed, path_, "w", "read-only");
        copy_.resize(size_);
        std::size_t done = 0;
        while (done < size_) {
            const ssize_t got = ::pread(::fileno(file_), copy_.data() + done, size_ - done,
                                        static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
            done += static_cast<std::size_t>(got);
        }
        return copy_.data();
    }
    int munmap() override {
        copy_ = {};
        return 0;
    }

    std::size_t size() const override { return size_; }
    bool isopen() const override { return is_open_; }
    int error() const override { return std::ferror(file_); }
    bool eof() const override { return std::feof(file_) != 0; }
    std::string path() const override { return path_; }

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::size_t size_ = 0;  // as opened
    bool is_open_ = false;
    std::vector<Exiv2::byte> copy_;
};

// Opens `path`; the metadata is not read yet. Null when no format Exiv2
// knows matches (its format probes may also throw Exiv2::Error for a file
// shorter than they read); std::runtime_error or std::system_error when the
// file cannot be opened or is no regular file.
std::unique_ptr<Exiv2::Image> open_image(const std::filesystem::path& path) {
    set_up_exiv2_once();
// Exiv2 0.27 takes and gives std::auto_ptr, which newer compilers call deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::BasicIo::AutoPtr file(new PhotoFileIo(path));
    return std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(std::move(file)).release());
#pragma GCC diagnostic pop
}

// --- Tag values --------------------------------------------------------------

bool is_byte_sized(Exiv2::TypeId type) {
    return type == Exiv2::asciiString || type == Exiv2::unsignedByte || type == Exiv2::signedByte ||
           type == Exiv2::undefined;
}

bool is_integer(Exiv2::TypeId type) {
    return type == Exiv2::unsignedByte || type == Exiv2::signedByte ||
           type == Exiv2::unsignedShort || type == Exiv2::signedShort ||
           type == Exiv2::unsignedLong || type == Exiv2::signedLong;
}

std::string raw_bytes(const Exiv2::Value& value) {
    const long size = value.size();
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    value.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
    return bytes;
}

// Exiv2 keeps unsigned rationals as 32-bit pairs; reading them through its
// signed accessor would turn numerators above 2^31 negative.
std::vector<Rational> rationals_of(const Exiv2::Value& value) {
    std::vector<Rational> out;
    if (const auto* unsigned_values = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
        for (const auto& [num, den] : unsigned_values->value_) out.push_back({num, den});
    } else if (const auto* signed_values = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
        for (const auto& [num, den] : signed_values->value_) out.push_back({num, den});
    }
    return out;
}

// "n/d" reduced to lowest terms, or "n" when the denominator becomes 1.
std::string reduced_fraction_text(const Rational& rational) {
    const std::int64_t divisor = std::gcd(rational.numerator, rational.denominator);
    if (divisor == 0) return std::to_string(rational.numerator) + "/0";
    const std::int64_t num = rational.numerator / divisor;
    const std::int64_t den = rational.denominator / divisor;
    if (den == 1) return std::to_string(num);
    return std::to_string(num) + "/" + std::to_string(den);
}

// A text tag (Make, Model, LensModel): an ASCII value up to its first NUL,
// valid UTF-8 kept, anything else read as Latin-1.
TagValue text_tag_value(const Exiv2::Value& value) {
    if (value.typeId() == Exiv2::asciiString) {
        const std::string bytes = raw_bytes(value);
        return {
            base::utf8_or_latin1(std::string_view(bytes).substr(0, bytes.find('\0'))), false, {}};
    }
    if (is_byte_sized(value.typeId())) return {base::utf8_or_latin1(raw_bytes(value)), false, {}};
    return {base::utf8_or_latin1(value.toString()), false, {}};
}

// A byte packet (the XMP packet of tag 0x02BC): all its bytes as text.
TagValue packet_tag_value(const Exiv2::Value& value) {
    if (is_byte_sized(value.typeId())) return {base::utf8_or_latin1(raw_bytes(value)), false, {}};
    return {base::utf8_or_latin1(value.toString()), false, {}};
}

// A numeric tag. Rationals keep every value, unreduced; the display text
// shows the first value: a rational as a reduced fraction ("1/250", "2"),
// an integer in decimal. No value gives an empty text.
TagValue numeric_tag_value(const Exiv2::Value& value) {
    TagValue tag;
    const Exiv2::TypeId type = value.typeId();
    tag.is_rational = type == Exiv2::unsignedRational || type == Exiv2::signedRational;
    if (tag.is_rational) {
        tag.rationals = rationals_of(value);
        if (!tag.rationals.empty()) tag.text = reduced_fraction_text(tag.rationals.front());
    } else if (value.count() > 0) {
        tag.text = is_integer(type) ? std::to_string(value.toLong(0))
                                    : base::utf8_or_latin1(value.toString(0));
    }
    return tag;
}

// --- The tag set -------------------------------------------------------------

struct KeyMapping {
    const char* exiv2_key;
    const char* tag_key;
    TagValue (*convert)(const Exiv2::Value&);
};

constexpr std::array<KeyMapping, 8> kKeys{{
    {"Exif.Image.Make", "Image Make", text_tag_value},
    {"Exif.Image.Model", "Image Model", text_tag_value},
    {"Exif.Photo.LensModel", "EXIF LensModel", text_tag_value},
    {"Exif.Image.XMLPacket", "Image ApplicationNotes", packet_tag_value},
    {"Exif.Photo.FocalLength", "EXIF FocalLength", numeric_tag_value},
    {"Exif.Photo.FNumber", "EXIF FNumber", numeric_tag_value},
    {"Exif.Photo.ExposureTime", "EXIF ExposureTime", numeric_tag_value},
    {"Exif.Photo.ISOSpeedRatings", "EXIF ISOSpeedRatings", numeric_tag_value},
}};

TagSet tag_set_of(const Exiv2::ExifData& exif) {
    TagSet tags;
    for (const KeyMapping& mapping : kKeys) {
        const auto it = exif.findKey(Exiv2::ExifKey(mapping.exiv2_key));
        if (it != exif.end()) tags.emplace(mapping.tag_key, mapping.convert(it->value()));
    }
    return tags;
}

struct NotAPicture {};

std::string description_of(const char* what) {
    std::string text = base::utf8_or_latin1(what ? what : "");
    return text.empty() ? "unknown error" : text;
}

// With `only_pictures`, a file of a format that neither Exiv2 nor the list of
// picture signatures knows is a failure instead of a picture without EXIF data.
TagSet read_tag_set(const std::filesystem::path& image_path, bool only_pictures) {
    const auto unknown_format = [&] {
        if (only_pictures &&
            base::recognise_picture_format(image_path) == base::PictureFormat::unknown) {
            throw NotAPicture();
        }
        return TagSet{};
    };
    std::unique_ptr<Exiv2::Image> image;
    try {
        image = open_image(image_path);
    } catch (const Exiv2::Error&) {
        // A format Exiv2 does not know is a picture without EXIF data. Exiv2's
        // format probes also throw for a file shorter than they read (an
        // input read failure or "corrupted metadata"); that, too, only says
        // that no known format matched. Corrupt metadata of a known format
        // shows when it is read, below. A file that cannot be opened at all
        // fails before Exiv2 sees it.
        return unknown_format();
    }
    if (!image) return unknown_format();
    image->readMetadata();
    return tag_set_of(image->exifData());
}

base::Outcome<TagSet> read_photo_tags(const std::filesystem::path& image_path, bool only_pictures) {
    const auto failure = [](std::string detail) {
        return base::Failure{"Fehler beim Lesen der EXIF-Daten", std::move(detail)};
    };
    try {
        return read_tag_set(image_path, only_pictures);
    } catch (const NotAPicture&) {
        return base::Failure{"Die Datei ist kein Bild", "no picture format recognised"};
    } catch (const std::exception& error) {
        return failure(description_of(error.what()));
    } catch (...) {
        return failure("unknown error");
    }
}

// --- Embedded previews -------------------------------------------------------

std::uint64_t pixel_count(const Exiv2::PreviewProperties& properties) {
    return std::uint64_t{properties.width_} * properties.height_;
}

// Larger by pixels; where sizes are unknown (0), by bytes.
bool is_larger(const Exiv2::PreviewProperties& a, const Exiv2::PreviewProperties& b) {
    if (pixel_count(a) != pixel_count(b)) return pixel_count(a) > pixel_count(b);
    return a.size_ > b.size_;
}

// Values outside 1 to 8 (or a tag without value) count as upright.
int orientation_of(const Exiv2::ExifData& exif) {
    const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == exif.end() || tag->count() == 0) return 1;
    const long value = tag->toLong();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::vector<EmbeddedPreview> embedded_previews(const std::filesystem::path& image_path) {
    const std::unique_ptr<Exiv2::Image> image = open_image(image_path);
    if (!image) return {};
    image->readMetadata();
    const Exiv2::PreviewManager previews(*image);
    Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    std::stable_sort(list.begin(), list.end(), is_larger);
    const int orientation = orientation_of(image->exifData());
    std::vector<EmbeddedPreview> found;
    for (const Exiv2::PreviewProperties& properties : list) {
        const Exiv2::PreviewImage preview = previews.getPreviewImage(properties);
        if (preview.size() == 0) continue;
        found.push_back(
            {std::string(reinterpret_cast<const char*>(preview.pData()), preview.size()),
             properties.mimeType_, orientation});
    }
    return found;
}

}  // namespace

base::Outcome<TagSet> read_exif_data(const std::filesystem::path& image_path) {
    return read_photo_tags(image_path, false);
}

base::Outcome<std::string> read_summary_line(const std::filesystem::path& image_path) {
    base::Outcome<TagSet> tags = read_photo_tags(image_path, true);
    if (!tags) return tags.failure();
    try {
        return extract_exif_info(std::move(*tags));
    } catch (const std::exception& error) {
        return base::Failure{"Die EXIF-Daten ergeben keine Bildzeile", error.what()};
    }
}

std::optional<TagSet> get_exif_data(const std::filesystem::path& image_path) {
    base::Outcome<TagSet> reading = read_exif_data(image_path);
    if (reading) return std::move(*reading);
    static std::mutex console;
    const std::string line = std::string(kExifReadFailure) + reading.failure().detail + "\n";
    const std::lock_guard lock(console);
    std::cout << line << std::flush;
    return std::nullopt;
}

std::vector<EmbeddedPreview> read_embedded_previews(const std::filesystem::path& image_path) {
    try {
        return embedded_previews(image_path);
    } catch (...) {
        return {};
    }
}

}  // namespace metadata
