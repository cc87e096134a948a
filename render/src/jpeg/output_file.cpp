/*
 * Writes a file under a temporary name and renames it into place. The constructor creates and
 * opens the temporary file, the caller writes through stream(), and commit closes and renames it.
 * If commit is not reached or throws, the destructor removes the temporary file and the target
 * stays as it was.
 */
#include "jpeg/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace render {
namespace {

constexpr std::size_t kStreamBuffer = 1 << 16;

std::system_error file_error(int error, const std::string& what,
                             const std::filesystem::path& path) {
    return std::system_error(error, std::generic_category(), what + " " + path.string());
}

std::filesystem::path temporary_name(const std::filesystem::path& target, std::uint32_t tag) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string suffix(8, '0');
    // Lowest four bits first: tag 0x1a2b gives b2a10000, so a.jpg becomes .a.jpg.b2a10000.tmp.
    for (char& digit : suffix) {
        digit = kDigits[tag & 15u];
        tag >>= 4;
    }
    return target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    std::random_device seed;
    std::minstd_rand tags(seed());
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporary_ = temporary_name(target_, std::uint32_t(tags()));
        // 0666 so that the copy gets the permissions the user's umask gives new files.
        descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes a name already taken fail with EEXIST, which leads to a new tag; other
        // errors end the search at once.
        if (descriptor < 0 && (errno != EEXIST || attempt > 100))
            throw file_error(errno, "cannot create a file beside", target_);
    }
    stream_ = ::fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        // Saved because close and unlink may change errno. Both must be called here, as the
        // destructor does not run when the constructor throws.
        const int error = errno;
        ::close(descriptor);
        ::unlink(temporary_.c_str());
        throw file_error(error, "cannot write", temporary_);
    }
    std::setvbuf(stream_, nullptr, _IOFBF, kStreamBuffer);
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_) ::unlink(temporary_.c_str());
}

void OutputFile::commit() {
    // Taken out of the member first, so that the destructor cannot close the stream a second time
    // if this throws.
    std::FILE* stream = std::exchange(stream_, nullptr);
    const bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    const int write_error = errno != 0 ? errno : EIO;
    // Closed even after a failed flush, and before the rename, so that a write error reported late
    // still leaves the target untouched.
    if (std::fclose(stream) != 0 || !written)
        throw file_error(written ? errno : write_error, "cannot write", target_);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw file_error(errno, "cannot replace", target_);
    committed_ = true;
}

}  // namespace render
