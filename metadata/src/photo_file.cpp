// Opening a photo file for Exiv2: set up once for every thread, read
// through ordinary reads of the file that was opened and checked.

#include "photo_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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
// comes opened (base::open_regular_file), so the path is never taken for a
// URL or standard input. Read-only: every write fails.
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

}  // namespace

std::unique_ptr<Exiv2::Image> open_image(base::RegularFile file, const std::filesystem::path& path) {
    set_up_exiv2_once();
// Exiv2 0.27 takes and gives std::auto_ptr, which newer compilers call deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::BasicIo::AutoPtr io(new PhotoFileIo(std::move(file), path));
    return std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(std::move(io)).release());
#pragma GCC diagnostic pop
}

}  // namespace metadata
