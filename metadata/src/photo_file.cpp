// Opening a photo file for Exiv2: set up once for every thread, read
// through the file that was opened and checked.

#include "photo_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exiv2/matroskavideo.hpp>
#include <exiv2/quicktimevideo.hpp>
#include <exiv2/riffvideo.hpp>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "guarded_mapping.h"
#include "heif_exif.h"
#include "iso/iso.h"

namespace metadata {
namespace {

std::mutex xmp_toolkit_mutex;

void lock_xmp_toolkit(void*, bool lock) {
    if (lock) {
        xmp_toolkit_mutex.lock();
    } else {
        xmp_toolkit_mutex.unlock();
    }
}

// ISO BMFF on (for CR3; HEIF and AVIF never reach it), Exiv2's own log muted, the XMP toolkit
// initialised with a lock.
void set_up_exiv2_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize(lock_xmp_toolkit, nullptr);
    });
}

// A photo file as Exiv2 reads it, through ordinary buffered reads, and for
// TIFF-based files (TIFF, DNG, most RAW formats) through a mapping of the
// whole file, of which Exiv2 touches only the directories and values. A file
// that shrinks while it is mapped (a card pulled, a sync client rewriting
// it) would kill the process with Exiv2's own mapping; here it is a read
// error (check_complete_read). The file comes opened
// (base::open_regular_file), so the path is never taken for a URL or
// standard input. Read-only: every write fails.
class PhotoFileIo : public Exiv2::BasicIo {
  public:
    PhotoFileIo(base::RegularFile file, const std::filesystem::path& path)
        : path_(path.string()), size_(static_cast<std::size_t>(file.status.st_size)) {
        file_ = ::fdopen(file.descriptor.get(), "rb");
        if (file_ == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot read " + path_);
        }
        file.descriptor.release();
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

    // The whole file, mapped; see GuardedMapping for a file that shrinks.
    Exiv2::byte* mmap(bool writeable) override {
        if (writeable) throw Exiv2::Error(Exiv2::kerFileOpenFailed, path_, "w", "read-only");
        if (!mapping_) {
            if (size_ == 0) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
            try {
                mapping_.emplace(::fileno(file_), size_);
            } catch (const std::system_error&) {
                throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
            }
        }
        // Exiv2 asks for writable bytes but only reads them.
        return const_cast<Exiv2::byte*>(mapping_->data());
    }
    int munmap() override {
        if (mapping_ && !mapping_->intact()) bytes_lost_ = true;
        mapping_.reset();
        return 0;
    }

    // Whether every byte Exiv2 took from the mapping was the file's own.
    bool read_complete() const { return !bytes_lost_ && (!mapping_ || mapping_->intact()); }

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
    std::optional<GuardedMapping> mapping_;
    bool bytes_lost_ = false;
};

// A video is no photo, and Exiv2's video readers are not built for
// hostile files: its QuickTime reader takes 512 MB for a 7 kB file of
// nested boxes.
bool is_video(int image_type) {
    constexpr int kAsf = 24;  // Exiv2::ImageType::asf; asfvideo.hpp does not compile on its own
    return image_type == Exiv2::ImageType::qtime || image_type == Exiv2::ImageType::riff ||
           image_type == Exiv2::ImageType::mkv || image_type == kAsf;
}

}  // namespace

std::unique_ptr<Exiv2::Image> open_image(base::RegularFile file,
                                         const std::filesystem::path& path) {
    set_up_exiv2_once();
    if (is_for_libheif(file)) return nullptr;
    if (iso::is_iso_media(file.descriptor.get())) {
        if (auto problem = iso::box_structure_problem(
                file.descriptor.get(), static_cast<std::uint64_t>(file.status.st_size))) {
            throw DamagedFile(problem->detail);
        }
    }
// Exiv2 0.27 takes and gives std::auto_ptr, which newer compilers call deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::BasicIo::AutoPtr io(new PhotoFileIo(std::move(file), path));
    if (is_video(Exiv2::ImageFactory::getType(*io))) return nullptr;
    return std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(std::move(io)).release());
#pragma GCC diagnostic pop
}

void check_complete_read(const Exiv2::Image& image) {
    const auto* io = dynamic_cast<const PhotoFileIo*>(&image.io());
    if (io != nullptr && !io->read_complete()) {
        throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
    }
}

}  // namespace metadata
