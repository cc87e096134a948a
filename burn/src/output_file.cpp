#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "temporary_files.h"

namespace burn {
namespace {

constexpr int kNamingAttempts = 100;

std::system_error file_error(int error, const std::string& what,
                             const std::filesystem::path& path) {
    return std::system_error(error, std::generic_category(), what + " " + path.string());
}

// An earlier file of the target's name is replaced only when it is a regular
// file its owner may write: a read-only copy was made so on purpose.
void check_earlier_target(const std::filesystem::path& target) {
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) return;  // creating the file tells the rest
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error(target.string() + " is not a regular file");
    if ((status.st_mode & 0222) == 0 ||
        ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        throw std::runtime_error(target.string() + " is read-only");
}

std::string descriptor_link(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target, mode_t mode)
    : target_(std::move(target)), folder_(target_.parent_path()) {
    if (folder_.empty()) folder_ = ".";
    check_earlier_target(target_);
    remove_leftovers(target_);
    descriptor_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor_ >= 0) {
        // Naming the file later goes through /proc.
        if (::access(descriptor_link(descriptor_).c_str(), F_OK) == 0) {
            hold_while_written(descriptor_);
            return;
        }
        ::close(descriptor_);
        descriptor_ = -1;
    } else if (!no_unnamed_files(errno)) {
        throw file_error(errno, "cannot create a file beside", target_);
    }
    TemporaryNames names(target_);
    for (int attempt = 0; descriptor_ < 0; ++attempt) {
        temporary_ = names.next();
        // The name is to be removed before it exists, so that no signal
        // finds the file there and not yet to be removed.
        const HeldSignals held;
        removal_.emplace(temporary_.string());
        descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor_ >= 0) {
            hold_while_written(descriptor_);
            break;
        }
        const int error = errno;
        removal_.reset();  // the name is someone else's, or nobody's
        if (error != EEXIST || attempt == kNamingAttempts) {
            temporary_.clear();
            throw file_error(error, "cannot create a file beside", target_);
        }
    }
}

OutputFile::~OutputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (removal_) {
        const HeldSignals held;
        ::unlink(temporary_.c_str());
        removal_.reset();
    }
}

void OutputFile::commit() {
    if (::fsync(descriptor_) != 0) throw file_error(errno, "cannot write", target_);
    if (unnamed()) {
        link_over_target();
    } else {
        const HeldSignals held;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            throw file_error(errno, "cannot replace", target_);
        removal_.reset();  // the name is the copy's now
    }
}

void OutputFile::link_over_target() {
    const std::string file = descriptor_link(descriptor_);
    const auto link_as = [&](const std::filesystem::path& name) {
        return ::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (link_as(target_)) return;
    if (errno != EEXIST) throw file_error(errno, "cannot create", target_);

    // A link cannot replace a name: the file gets a temporary name and is
    // renamed over the earlier one.
    const HeldSignals held;
    TemporaryNames names(target_);
    std::filesystem::path temporary = names.next();
    for (int attempt = 0; !link_as(temporary); ++attempt) {
        if (errno != EEXIST || attempt == kNamingAttempts)
            throw file_error(errno, "cannot create a file beside", target_);
        temporary = names.next();
    }
    if (::rename(temporary.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw file_error(error, "cannot replace", target_);
    }
}

}  // namespace burn
