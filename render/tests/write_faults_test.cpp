// Writing the copy when things go wrong: long names, permissions, files that
// are no regular files, a full disk, a file-size limit, a file system without
// unnamed files, and a process killed while it writes. Nothing may be left
// behind but the photo and a complete copy, and an earlier copy stays as it
// was until the new one is complete.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "jpeg/held_signals.h"
#include "jpeg/output_file.h"
#include "render/render.h"
#include "test_support.h"

namespace {

using namespace test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Naming = render::OutputFile::Naming;

constexpr base::Reason kWriteFailure = base::Reason::write_failure;

// Follows links and drops the file type bits, leaving the permissions with the set-user, set-group
// and sticky bits. Throws when the file is missing, so a lost copy cannot pass for mode 0.
unsigned mode_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path.string());
    return status.st_mode & 07777;
}

// Sets the umask for the life of the object. The umask belongs to the whole process, so it also
// governs files that other threads create meanwhile, and the old value has to come back before the
// next test. Copying is ruled out because a second destructor would restore the mask again, at the
// wrong time.
class Umask {
  public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t previous_;
};

// Returns void because ASSERT_EQ leaves the function with a bare return. A failure is recorded but
// ends only this helper; the calling test goes on. A short write counts as a failure too.
void write_all(int descriptor, std::string_view bytes) {
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

std::string naming_name(Naming naming) {
    return naming == Naming::unnamed_while_written ? "unnamed" : "named";
}

// --- The output file itself --------------------------------------------------

class OutputFiles : public testing::TestWithParam<Naming> {};

TEST_P(OutputFiles, AppearUnderTheTargetsNameOnlyOnCommit) {
    ScratchFolder folder;
    {
        render::OutputFile file(folder / "out.jpg", 0644, GetParam());
        write_all(file.descriptor(), "content");
        const std::vector<std::string> while_written = folder.names();
        // Asks the file instead of the test parameter: the name used while writing depends on the
        // file system as well, and where O_TMPFILE is refused a file made with the default naming
        // turns out named.
        if (file.unnamed()) {
            EXPECT_TRUE(while_written.empty());
        } else {
            ASSERT_EQ(while_written.size(), 1u);
            // Only the length is compared, since the eight characters in the middle are not known
            // beforehand: 9 + 8 + 4 = 21 bytes.
            EXPECT_EQ(while_written[0].size(), std::string(".caption-01234567.tmp").size());
        }
        file.commit();
    }
    // Read after the block, so the destructor has run as well: it must neither take the committed
    // file away nor leave a temporary name.
    EXPECT_EQ(read_file(folder / "out.jpg"), "content");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.jpg"});
}

TEST_P(OutputFiles, LeaveNothingWithoutCommit) {
    ScratchFolder folder;
    // An earlier file under the target's name makes both mistakes visible: content written
    // straight into the target, and a target removed when the uncommitted file is dropped.
    write_file(folder / "out.jpg", std::string_view("earlier"));
    {
        render::OutputFile file(folder / "out.jpg", 0644, GetParam());
        write_all(file.descriptor(), "content");
    }
    EXPECT_EQ(read_file(folder / "out.jpg"), "earlier");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.jpg"});
}

TEST_P(OutputFiles, ReplaceAnEarlierFile) {
    ScratchFolder folder;
    write_file(folder / "out.jpg", std::string_view("earlier"));
    {
        render::OutputFile file(folder / "out.jpg", 0644, GetParam());
        write_all(file.descriptor(), "content");
        file.commit();
    }
    EXPECT_EQ(read_file(folder / "out.jpg"), "content");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.jpg"});
}

TEST_P(OutputFiles, TakeTheirModeLessTheUmask) {
    ScratchFolder folder;
    // With umask 027 the modes 0600, 0644 and 0666 become 0600, 0640 and 0640. For 0666 the mask
    // takes the group's write bit and all the bits of the others.
    const Umask umask(027);
    for (const unsigned mode : {0600u, 0644u, 0666u}) {
        // to_string writes the mode in decimal, so 0600 gives out384.jpg. The names only have to
        // differ, so that each file is new and none takes over an earlier one's mode.
        const fs::path target = folder / ("out" + std::to_string(mode) + ".jpg");
        render::OutputFile file(target, mode, GetParam());
        file.commit();
        EXPECT_EQ(mode_of(target), mode & ~027u) << std::oct << mode;
    }
}

// Guards against a temporary name made from the target's, which passes the
// 255-byte limit for names the target itself keeps to.
TEST_P(OutputFiles, FitWhereverTheTargetsNameFits) {
    ScratchFolder folder;
    // 255 bytes is the longest name common Linux file systems take; one more byte in a temporary
    // name would make its creation fail.
    const std::string longest(255, 'n');
    // The first round creates the target, the second replaces it. Removing the file at the end of
    // a round is what lets the first start without one and keeps the folder listing to a single
    // name.
    for (const bool earlier : {false, true}) {
        if (earlier) write_file(folder / longest, std::string_view("earlier"));
        {
            render::OutputFile file(folder / longest, 0644, GetParam());
            write_all(file.descriptor(), "content");
            file.commit();
        }
        EXPECT_EQ(read_file(folder / longest), "content");
        EXPECT_EQ(folder.names(), std::vector<std::string>{longest});
        fs::remove(folder / longest);
    }
}

INSTANTIATE_TEST_SUITE_P(OutputFile, OutputFiles,
                         testing::Values(Naming::unnamed_while_written,
                                         Naming::named_while_written),
                         [](const testing::TestParamInfo<Naming>& p) {
                             return naming_name(p.param);
                         });

TEST(OutputFile, NameTooLongForTheFolderFailsAndLeavesNothing) {
    ScratchFolder folder;
    const fs::path target = folder / std::string(256, 'n');
    // Covers construction and commit together, because the over-long name may be refused at
    // either: a file without a name need not meet its target's name until it is committed.
    const auto write = [&] {
        render::OutputFile file(target, 0644);
        file.commit();
    };
    // Caught by hand instead of with EXPECT_THROW, because the error code matters: the caller must
    // get ENAMETOOLONG and not some later, vaguer error. FAIL returns from the test, so the folder
    // check below runs only after a caught failure.
    try {
        write();
        FAIL() << "no failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENAMETOOLONG) << error.what();
    }
    EXPECT_TRUE(folder.names().empty());
}

// --- Names, permissions and kinds of file through burn_caption -----------------

Bytes small_photo() {
    return encode_jpeg(noisy_picture(64, 48, 3));
}

// Guards against "<stem>_captioned.jpg" that fits while the temporary file
// beside it does not.
TEST(BurnCaption, CaptionsAPhotoWithA236ByteStem) {
    ScratchFolder folder;
    const std::string stem(236, 's');
    write_file(folder / (stem + ".jpg"), small_photo());
    const fs::path output = folder / (stem + "_captioned.jpg");
    // 236 + 14 for "_captioned.jpg" makes 250, which leaves five bytes below the limit of 255. A
    // temporary name made by adding six or more bytes to the copy's name would no longer fit.
    ASSERT_EQ(output.filename().string().size(), 250u);
    for (int round = 0; round < 2; ++round) {  // the second replaces the first
        const auto burned = render::burn_caption(folder / (stem + ".jpg"), "Text", output);
        ASSERT_TRUE(burned) << burned.failure().text();
        EXPECT_EQ(decode_jpeg(read_bytes(output)).picture.width, 64);
        EXPECT_EQ(folder.names(),
                  (std::vector<std::string>{stem + ".jpg", stem + "_captioned.jpg"}));
    }
}

// The expected mode follows one rule in each row of the table: (source_mode | 0200) & 0666 &
// ~umask. A source of 0444 under 022 gains the owner's write bit and gives 0644; a source of 0755
// loses its execute bits and gives 0644 as well.
struct ModeCase {
    const char* name;
    unsigned source_mode;
    unsigned umask;
    unsigned copy_mode;
};

class CopyModes : public testing::TestWithParam<ModeCase> {};

// Guards against copies of private photos that everyone may read.
TEST_P(CopyModes, FollowTheSourceWithinTheUmask) {
    const ModeCase& c = GetParam();
    ScratchFolder folder;
    write_file(folder / "in.jpg", small_photo());
    ::chmod((folder / "in.jpg").c_str(), c.source_mode);
    write_file(folder / "earlier.jpg", std::string_view("earlier"));  // replaced, mode and all
    ::chmod((folder / "earlier.jpg").c_str(), 0666);
    // Set only once the fixtures exist with their final modes. chmod does not apply the umask, so
    // the modes above are exact, and from here on the mask acts on the copies alone.
    const Umask umask(c.umask);
    // Both outputs must end with the same mode: the new one, and the one that replaces a file of
    // mode 0666. Keeping the replaced file's mode would open a private photo to everyone.
    for (const char* output : {"new.jpg", "earlier.jpg"}) {
        const auto burned = render::burn_caption(folder / "in.jpg", "Text", folder / output);
        ASSERT_TRUE(burned) << burned.failure().text();
        EXPECT_EQ(mode_of(folder / output), c.copy_mode)
            << output << ": " << std::oct << mode_of(folder / output);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BurnCaption, CopyModes,
    testing::Values(ModeCase{"private", 0600, 022, 0600},
                    ModeCase{"shared_with_the_group", 0640, 022, 0640},
                    ModeCase{"readable_by_all", 0644, 022, 0644},
                    ModeCase{"writable_by_all_less_the_umask", 0666, 022, 0644},
                    ModeCase{"umask_takes_the_group_away", 0644, 077, 0600},
                    // A read-only photo must not give a copy the next Save refuses to replace.
                    ModeCase{"read_only_photo", 0444, 022, 0644},
                    ModeCase{"execute_bits_from_a_card", 0755, 022, 0644}),
    [](const testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

// A thing that already stands where the copy should go, and the words that must follow its path at
// the end of the failure's detail. The makers are plain function pointers, so the lambdas in the
// table cannot capture anything.
struct KeptTarget {
    const char* name;
    void (*make)(const fs::path& output);
    const char* detail_end;
};

class KeptTargets : public testing::TestWithParam<KeptTarget> {};

// Guards against replacing what the user protected or what is no copy at all.
TEST_P(KeptTargets, AreNotReplaced) {
    ScratchFolder folder;
    write_file(folder / "in.jpg", small_photo());
    const fs::path output = folder / "in_captioned.jpg";
    GetParam().make(output);
    const std::vector<std::string> before = folder.names();
    // lstat looks at the entry itself and does not open it, so it works on the FIFO as well and
    // would not follow a link.
    struct stat earlier {};
    ::lstat(output.c_str(), &earlier);

    const auto burned = render::burn_caption(folder / "in.jpg", "Text", output);
    // A rename over a file needs write permission on the folder, not on the file, so mode 0444
    // alone would not stop a copy from being replaced; the refusal has to come from a check of the
    // target.
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, kWriteFailure);
    EXPECT_TRUE(burned.failure().detail.ends_with(output.string() + GetParam().detail_end))
        << burned.failure().detail;
    struct stat after {};
    ::lstat(output.c_str(), &after);
    // A replacement would bring a new inode under the same name, and writing into the file in
    // place would change its size. Together with the unchanged listing this covers both ways of
    // losing the target.
    EXPECT_EQ(after.st_ino, earlier.st_ino);
    EXPECT_EQ(after.st_size, earlier.st_size);
    EXPECT_EQ(folder.names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    BurnCaption, KeptTargets,
    testing::Values(KeptTarget{"read_only_copy",
                               [](const fs::path& output) {
                                   write_file(output, std::string_view("earlier"));
                                   ::chmod(output.c_str(), 0444);
                               },
                               " is read-only"},
                    KeptTarget{"fifo",
                               [](const fs::path& output) { ::mkfifo(output.c_str(), 0644); },
                               " is not a regular file"}),
    [](const testing::TestParamInfo<KeptTarget>& p) { return std::string(p.param.name); });

struct OddSource {
    const char* name;
    void (*make)(const fs::path& source);
};

class OddSources : public testing::TestWithParam<OddSource> {};

// Guards against opening the photo in a way that waits for a FIFO's writer.
TEST_P(OddSources, FailAtOnce) {
    ScratchFolder folder;
    const fs::path source = folder / "photo.jpg";
    GetParam().make(source);
    // Runs on a thread of its own so that a blocked open shows as a timeout instead of hanging the
    // test. The future comes from std::async, so its destructor waits for the thread; leaving the
    // test early without releasing the open would hang all the same.
    auto burning = std::async(std::launch::async, [&] {
        return render::burn_caption(source, "Text", folder / "photo_captioned.jpg");
    });
    if (burning.wait_for(10s) != std::future_status::ready) {
        // Let the opening go on, so that the test ends.
        const int writer = ::open(source.c_str(), O_WRONLY | O_NONBLOCK);
        burning.wait();
        if (writer >= 0) ::close(writer);
        FAIL() << "the burn waits on " << source;
    }
    const auto burned = burning.get();
    ASSERT_FALSE(burned);
    // A source that cannot be used is reported under the same reason as a failed write; the
    // detail, which starts with the source's path, tells the two apart.
    EXPECT_EQ(burned.failure().reason, kWriteFailure);
    EXPECT_EQ(burned.failure().detail, source.string() + ": not a regular file");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"photo.jpg"});
}

// The link is the case that needs the check to look at what the path leads to: the entry is a
// symbolic link, its target a device that never runs out of bytes. The detail still names the
// link, as the caller gave it.
INSTANTIATE_TEST_SUITE_P(
    BurnCaption, OddSources,
    testing::Values(
        OddSource{"fifo", [](const fs::path& source) { ::mkfifo(source.c_str(), 0644); }},
        OddSource{"folder", [](const fs::path& source) { fs::create_directory(source); }},
        OddSource{"link_to_a_device",
                  [](const fs::path& source) { fs::create_symlink("/dev/zero", source); }}),
    [](const testing::TestParamInfo<OddSource>& p) { return std::string(p.param.name); });

// --- Write errors ---------------------------------------------------------------

// A copy of more than a megabyte.
Bytes large_photo() {
    // The size matters to both faults below: the copy has to run into the limit of 100,000 bytes
    // and also overfill a tmpfs of one megabyte, so that the write fails midway.
    return encode_jpeg(noisy_picture(2000, 1500, 5), EncodeOptions().at_quality(95));
}

// A fault that makes writes into a folder fail past a size, while it lives.
class WriteFault {
  public:
    // Virtual because the tests hold the fault by a pointer to this base; deleting it has to reach
    // the derived destructor, which lifts the limit or unmounts the disk.
    virtual ~WriteFault() = default;
    // Where the copies go.
    virtual fs::path folder() const = 0;
};

// Files of the process may hold at most 100 kB; SIGXFSZ is ignored, as the
// programs ignore it.
class FileSizeLimit : public WriteFault {
  public:
    explicit FileSizeLimit(fs::path folder) : folder_(std::move(folder)) {
        // The default action of SIGXFSZ ends the process at the first write past the limit. Once
        // it is ignored, the write returns EFBIG instead, so the signal is dealt with before the
        // limit is lowered.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit goes down. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limited.rlim_cur = 100'000;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() override {
        // Undone in reverse order: the limit is lifted while SIGXFSZ is still ignored, so at no
        // moment does the low limit stand with the old handler.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    fs::path folder() const override { return folder_; }

  private:
    fs::path folder_;
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

// A tmpfs of one megabyte mounted on a new folder.
class FullDisk : public WriteFault {
  public:
    explicit FullDisk(fs::path folder) : folder_(std::move(folder)) {}
    // MNT_DETACH takes the mount out of the tree at once even if something still uses it, so the
    // folder underneath is an ordinary empty one again.
    ~FullDisk() override { ::umount2(folder_.c_str(), MNT_DETACH); }
    fs::path folder() const override { return folder_; }

  private:
    fs::path folder_;
};

std::unique_ptr<WriteFault> file_size_limit(const fs::path& scratch) {
    return std::make_unique<FileSizeLimit>(scratch);
}

// Nothing where no tmpfs can be mounted (no privileges).
std::unique_ptr<WriteFault> full_disk(const fs::path& scratch) {
    // The mount point lies inside the scratch folder but apart from the photos, so these do not
    // use up the disk's megabyte.
    const fs::path disk = scratch / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) return nullptr;
    return std::make_unique<FullDisk>(disk);
}

// Counts hidden files, which is where a leftover temporary file would show. The entries "." and
// ".." are in the list too; callers compare a listing from before with one from after, so they
// cancel out.
std::vector<std::string> all_names(const fs::path& folder) {  // as `ls -a` shows them
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) throw std::runtime_error("cannot list " + folder.string());
    while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

struct WriteFaultCase {
    const char* name;
    std::unique_ptr<WriteFault> (*make)(const fs::path& scratch);
    int error;  // whose text ends the failure's detail
};

class WriteFaults : public testing::TestWithParam<WriteFaultCase> {};

// Guards against a failed write that loses the system's words, replaces the
// earlier copy or leaves a file behind.
TEST_P(WriteFaults, AreWriteErrorsThatKeepTheEarlierCopy) {
    ScratchFolder scratch;
    const fs::path small = write_file(scratch / "small.jpg", small_photo());
    const fs::path large = write_file(scratch / "large.jpg", large_photo());
    // Created after both photos are written, since the size limit holds for every file of the
    // process and would cut large.jpg short. Declared after the scratch folder, so it is destroyed
    // first and the disk is unmounted before the folder goes.
    const std::unique_ptr<WriteFault> fault = GetParam().make(scratch.path());
    // Only the full disk can be missing; the maker of the size limit always returns an object.
    if (!fault) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const fs::path copy = fault->folder() / "copy.jpg";
    const std::vector<std::string> names_before = all_names(fault->folder());

    // The small photo's copy must succeed under the fault: it becomes the earlier copy, and it
    // shows that the fault strikes by size and does not refuse all writes.
    ASSERT_TRUE(render::burn_caption(small, "Text", copy));
    const Bytes earlier = read_bytes(copy);
    const auto burned = render::burn_caption(large, "Text", copy);
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, kWriteFailure);
    // The whole detail is compared, so the system's own text for EFBIG or ENOSPC has to survive
    // the clean-up calls that follow a failed write and may set errno anew.
    EXPECT_EQ(burned.failure().detail, "cannot write " + copy.string() + ": " +
                                           std::generic_category().message(GetParam().error));
    EXPECT_EQ(read_bytes(copy), earlier);
    // The only allowed difference is copy.jpg, made by the first burn. The listing is sorted again
    // because all_names returns its names in order.
    std::vector<std::string> names_after = names_before;
    names_after.push_back("copy.jpg");
    std::sort(names_after.begin(), names_after.end());
    EXPECT_EQ(all_names(fault->folder()), names_after);
}

INSTANTIATE_TEST_SUITE_P(WriteErrors, WriteFaults,
                         testing::Values(WriteFaultCase{"file_size_limit", file_size_limit, EFBIG},
                                         WriteFaultCase{"full_disk", full_disk, ENOSPC}),
                         [](const testing::TestParamInfo<WriteFaultCase>& p) {
                             return std::string(p.param.name);
                         });

// --- Killed while writing --------------------------------------------------------

// Whether process `pid` has a file of the folder open, other than `source`,
// with data in it: the copy being written.
bool writes_into(pid_t pid, const fs::path& folder, const fs::path& source) {
    // This folder holds one link per open descriptor of the process. The error overload is used
    // because the child may have ended by now; the loop then has nothing to visit instead of
    // throwing.
    const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(descriptors, error)) {
        // For a file without a name the link still reads as a path in its folder, with a made-up
        // last part and " (deleted)" behind it. Comparing the parent folder therefore finds named
        // and unnamed files alike.
        const fs::path target = fs::read_symlink(entry.path(), error);
        // A descriptor can be closed between the listing and this read; the error then only means
        // that this entry is passed over.
        if (error || target == source || target.parent_path() != folder) continue;
        struct stat status {};
        // stat goes through the descriptor's link to the open file itself, so it reports a size
        // even where no name exists. A size above 0 means the writing has begun.
        if (::stat(entry.path().c_str(), &status) == 0 && status.st_size > 0) return true;
    }
    return false;
}

struct KillCase {
    const char* name;
    int signal;
    bool earlier_copy;
};

class KilledWrites : public testing::TestWithParam<KillCase> {};

// Guards against a temporary file left beside the photo by a process that
// dies while it writes the copy.
TEST_P(KilledWrites, LeaveThePhotoAndTheEarlierCopyOnly) {
    const KillCase& c = GetParam();
    ScratchFolder scratch;
    // The links under /proc carry resolved paths. Without canonical, a scratch folder reached
    // through a symbolic link would match none of them and no kill would be sent.
    const fs::path folder = fs::canonical(scratch.path());
    const fs::path photo = folder / "photo.jpg";
    const fs::path copy = folder / "photo_captioned.jpg";
    write_file(photo, encode_jpeg(noisy_picture(3000, 2000, 8)));
    const Bytes earlier = small_photo();
    // A burn may finish before the kill is sent, which proves nothing, so the attempt is repeated
    // up to five times. The first kill that lands decides the test.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (c.earlier_copy) write_file(copy, earlier);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child has to leave by _exit. Returning from here would carry on with the parent's
        // test in a second process, and a normal exit could flush output buffered before the fork
        // a second time.
        if (child == 0) {
            render::BurnSettings settings;
            settings.threads = 1;
            const bool burned = bool(render::burn_caption(photo, "Text", copy, settings));
            ::_exit(burned ? 0 : 1);
        }
        bool killed = false;
        int status = 0;
        for (const auto until = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < until;) {
            // With WNOHANG the call returns 0 while the child runs and its pid once it has ended.
            // In that case killed stays false and the finished copy is cleared away below.
            if (::waitpid(child, &status, WNOHANG) == child) break;  // done before the kill
            if (writes_into(child, folder, photo)) {
                ::kill(child, c.signal);
                ::waitpid(child, &status, 0);
                killed = true;
                break;
            }
            std::this_thread::sleep_for(100us);
        }
        if (!killed) {
            // The finished burn left a complete copy; the cases without an earlier copy need the
            // folder back with the photo alone.
            fs::remove(copy);
            continue;
        }
        // The process must die of the signal itself. An exit with a status of its own, even after
        // tidying up, would hide from a parent or a shell what ended it.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const std::vector<std::string> names = scratch.names();
        if (c.earlier_copy) {
            EXPECT_EQ(names, (std::vector<std::string>{"photo.jpg", "photo_captioned.jpg"}));
            // The bytes are compared, not just the name, because a copy opened for writing in
            // place would keep its name and lose its content.
            EXPECT_EQ(read_bytes(copy), earlier);
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"});
        }
        return;
    }
    FAIL() << "no kill landed while the copy was written";
}

INSTANTIATE_TEST_SUITE_P(BurnCaption, KilledWrites,
                         testing::Values(KillCase{"sigkill_first_copy", SIGKILL, false},
                                         KillCase{"sigkill_over_an_earlier_copy", SIGKILL, true},
                                         KillCase{"sigterm_over_an_earlier_copy", SIGTERM, true},
                                         KillCase{"sigint_first_copy", SIGINT, false},
                                         KillCase{"sighup_over_an_earlier_copy", SIGHUP, true}),
                         [](const testing::TestParamInfo<KillCase>& p) {
                             return std::string(p.param.name);
                         });

// --- Signals held while the copy moves into place -----------------------------

// What a forked child wrote into a pipe until it ended, and how it ended.
struct ChildEnd {
    std::string said;
    int status = 0;
};

// Forks, runs the body in the child with the pipe's write end, and collects what it says until it
// ends. Assertions in a child would not reach the parent's results, so the body reports through
// the pipe and the parent checks the text and the status. A body that returns gives exit status 0.
template <typename Body>
ChildEnd run_child(Body body) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(ends[0]);
        body(ends[1]);
        ::_exit(0);
    }
    ::close(ends[1]);
    // The parent has closed its own write end by now, so read returns 0 once the child's end is
    // gone, however the child ended. Left open, it would keep the loop waiting for good.
    ChildEnd end;
    char buffer[64];
    // Reads to the end before waiting for the child, so a child that says more than the pipe holds
    // cannot block. Longer texts arrive in pieces of up to 64 bytes and are joined.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        end.said.append(buffer, std::size_t(got));
    ::close(ends[0]);
    ::waitpid(child, &end.status, 0);
    return end;
}

void say(int pipe, std::string_view text) {
    // Leaves with status 3, so a lost message shows as an exit unlike the normal 0.
    if (::write(pipe, text.data(), text.size()) < 0) ::_exit(3);
}

class HeldSignals : public testing::TestWithParam<int> {};

TEST_P(HeldSignals, TakeEffectWhenTheHoldEndsWhicheverThreadTheyReach) {
    const int signal = GetParam();
    const ChildEnd end = run_child([signal](int pipe) {
        // A thread that blocks nothing: the kernel hands it the signal.
        std::thread bystander([] { std::this_thread::sleep_for(300ms); });
        // An optional lets the hold end at a chosen statement, by reset, while the code after it
        // still runs in the same scope.
        std::optional<render::HeldSignals> held(std::in_place);
        ::kill(::getpid(), signal);
        // Gives the signal time to take effect on some thread if the hold does not work. The
        // bystander sleeps for 300 ms, so it is still there during these 100 ms.
        std::this_thread::sleep_for(100ms);
        say(pipe, "held;");
        held.reset();
        say(pipe, "after;");
        bystander.join();
    });
    // "held;" shows the process outlived the signal during the hold, and the missing "after;" that
    // the signal ended it as the hold was released, before the next statement could speak.
    EXPECT_EQ(end.said, "held;");
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), signal);
}

TEST_P(HeldSignals, LeaveASignalTheProgramIgnoresIgnored) {
    const int signal = GetParam();
    const ChildEnd end = run_child([signal](int pipe) {
        // Ignored before the hold begins, so the hold meets a setting of the program's own and has
        // to leave it in force, both during the hold and afterwards.
        std::signal(signal, SIG_IGN);
        {
            const render::HeldSignals held;
            ::kill(::getpid(), signal);
        }
        say(pipe, "after;");
    });
    // Here "after;" has to arrive: releasing the hold must not deliver a signal that the program
    // had chosen to ignore.
    EXPECT_EQ(end.said, "after;");
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
}

INSTANTIATE_TEST_SUITE_P(WhileACopyMovesIntoPlace, HeldSignals,
                         testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& p) {
                             // sigabbrev_np is a glibc extension that gives the name without its
                             // prefix, such as INT for SIGINT, which is valid in a test name.
                             return std::string(sigabbrev_np(p.param));
                         });

}  // namespace

// --- Names removed when a signal ends the process --------------------------------

struct RemovalCase {
    const char* name;
    // Runs in a child whose other thread does not block the signals, while the
    // calling thread does; says "went on;" if the process goes on.
    void (*act)(int signal, const std::string& name, int pipe);
    // The expected outcome, seen from the parent: the text from the pipe, whether the file is
    // gone, and whether the signal ended the child as opposed to a normal exit.
    const char* said;
    bool removed;
    bool ends;
};

// The calling thread blocks the signal, so another thread takes it and this one may run on for a
// moment. The pause keeps "went on;" from being said before the process has had time to end.
void send_and_go_on(int signal, int pipe) {
    ::kill(::getpid(), signal);
    std::this_thread::sleep_for(100ms);
    say(pipe, "went on;");
}

class RemovedNames : public testing::TestWithParam<RemovalCase> {};

TEST_P(RemovedNames, GoWhenTheSignalEndsTheProcessAndOnlyThen) {
    const RemovalCase& c = GetParam();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        ScratchFolder folder;
        const std::string name = write_file(folder / ".caption-0123abcd.tmp", "part").string();
        const ChildEnd end = run_child([&](int pipe) {
            // Started before the mask is set, because a new thread inherits its creator's mask.
            // Started afterwards, it would block the signals too, and they would stay pending
            // without ending the process.
            std::thread bystander([] { std::this_thread::sleep_for(300ms); });
            sigset_t set;
            sigemptyset(&set);
            for (const int blocked : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, blocked);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            c.act(signal, name, pipe);
            bystander.join();
        });
        // Checked once the child has ended, so the file's absence is the work of the signal's
        // handling in the child. It was the only file in the folder, so an empty listing means it
        // was removed.
        EXPECT_EQ(folder.names().empty(), c.removed);
        EXPECT_EQ(end.said, c.said);
        if (c.ends) {
            ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
            EXPECT_EQ(WTERMSIG(end.status), signal);
        } else {
            EXPECT_TRUE(WIFEXITED(end.status)) << end.status;
        }
    }
}

// The four cases differ in what stands when the signal arrives: a registered name, the same under
// a hold, a registration already ended, and an ignored signal. The last two must keep the file,
// which also shows that the end of a registration only forgets the name and does not delete the
// file.
INSTANTIATE_TEST_SUITE_P(
    WhileACopyIsWritten, RemovedNames,
    testing::Values(RemovalCase{"to_be_removed",
                                [](int signal, const std::string& name, int pipe) {
                                    const render::RemovedOnTermination removed(name);
                                    send_and_go_on(signal, pipe);
                                },
                                "", true, true},
                    RemovalCase{"held_back",
                                [](int signal, const std::string& name, int pipe) {
                                    const render::RemovedOnTermination removed(name);
                                    {
                                        // "held;" shows that the signal did not end the process
                                        // under the hold. That "went on;" is missing shows that
                                        // the process ended once the hold was over.
                                        const render::HeldSignals held;
                                        ::kill(::getpid(), signal);
                                        std::this_thread::sleep_for(100ms);
                                        say(pipe, "held;");
                                    }
                                    send_and_go_on(signal, pipe);
                                },
                                "held;", true, true},
                    RemovalCase{"no_longer_to_be_removed",
                                [](int signal, const std::string& name, int pipe) {
                                    { const render::RemovedOnTermination removed(name); }
                                    send_and_go_on(signal, pipe);
                                },
                                "", false, true},
                    RemovalCase{"signal_ignored",
                                [](int signal, const std::string& name, int pipe) {
                                    // Ignored before the name is registered, so registering must
                                    // not replace the setting with a handler that would end the
                                    // process and delete a file still in use.
                                    std::signal(signal, SIG_IGN);
                                    const render::RemovedOnTermination removed(name);
                                    send_and_go_on(signal, pipe);
                                },
                                "went on;", false, false}),
    [](const testing::TestParamInfo<RemovalCase>& p) { return std::string(p.param.name); });

// --- File systems without unnamed files ------------------------------------------

// From now on the kernel refuses this process unnamed files (O_TMPFILE) with
// EOPNOTSUPP, as vfat, exFAT and NFS do: a seccomp filter answers so every
// open and openat that asks for one. For a forked child; false where the
// filter cannot be set.
bool refuse_unnamed_files() {
#if defined(__x86_64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
    constexpr std::uint32_t kOpen = __NR_open;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
    // Equal to the number tested first in the filter, so the later comparison with kOpen never
    // matches here and does no harm.
    constexpr std::uint32_t kOpen = __NR_openat;  // there is no open
#else
    return false;
#endif
    // O_TMPFILE includes the O_DIRECTORY bit, and the filter's test matches if any bit of its mask
    // is set. With that bit left in, opening an ordinary folder with O_DIRECTORY would be refused
    // as well.
    constexpr std::uint32_t kUnnamed = O_TMPFILE & ~O_DIRECTORY;
    // The flags: the low half of an argument (both are little-endian).
    const auto argument = [](int index) {
        // Arguments take 8 bytes each and start at offset 16 of seccomp_data, so argument 1 is
        // read at 24 and argument 2 at 32.
        return std::uint32_t(offsetof(seccomp_data, args) + 8 * std::size_t(index));
    };
    // Jump numbers count the instructions to skip, for a match and for a mismatch. Another
    // architecture is let through, since its call numbers mean other calls. For openat the flags
    // are argument 2: they are loaded and the next two instructions skipped. For open they are
    // argument 1. Both ways meet at the flag test, which falls into the EOPNOTSUPP answer if the
    // bit is set and skips to the final allow if not. Adding or removing an instruction means
    // recounting the jumps across it.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2)),
        BPF_STMT(BPF_JMP | BPF_JA, 2),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // Without privileges the kernel takes a filter only after no_new_privs is set, so the order
    // matters. Neither can be undone, which is why this belongs in a child that is about to end.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Differs from the 0 and 1 of a burn and from the 3 of a failed say, so a parent can skip the test
// for want of a filter without hiding a real failure.
constexpr int kNoFilter = 2;  // a child's exit status

TEST(WithoutUnnamedFiles, TheOutputFileIsWrittenUnderATemporaryName) {
    ScratchFolder folder;
    const ChildEnd end = run_child([&](int pipe) {
        if (!refuse_unnamed_files()) ::_exit(kNoFilter);
        // No naming is asked for, so the file has to find out by itself that unnamed files are
        // refused and fall back to a temporary name.
        render::OutputFile file(folder / "out.jpg", 0644);
        say(pipe, file.unnamed() ? "unnamed" : "named");
    });
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
    if (WEXITSTATUS(end.status) == kNoFilter) GTEST_SKIP() << "no seccomp filter";
    EXPECT_EQ(end.said, "named");
    // The file was never committed. It goes out of scope when the body returns, before the child's
    // _exit, so its destructor has to remove the temporary name.
    EXPECT_TRUE(folder.names().empty());
}

// A burn-in in a forked child that cannot make unnamed files.
pid_t burn_without_unnamed_files(const fs::path& photo, const fs::path& copy) {
    // Returns while the child still runs; the caller has to wait for it. Its exit status is 0 for
    // a burn that worked, 1 for one that failed and kNoFilter where the filter was refused.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (!refuse_unnamed_files()) ::_exit(kNoFilter);
        ::_exit(render::burn_caption(photo, "Text", copy) ? 0 : 1);
    }
    return child;
}

bool has_temporary_file(const ScratchFolder& folder) {
    for (const std::string& name : folder.names())
        if (name.starts_with(".caption-")) return true;
    return false;
}

// Both times are measured from just before the fork. A zero in temporary_file_seen stands for not
// seen yet.
struct BurnTimes {
    std::chrono::duration<double> temporary_file_seen{};
    std::chrono::duration<double> done{};
};

class KilledAtRandomMoments : public testing::TestWithParam<bool> {};

// Guards against a ".caption-XXXXXXXX.tmp" left behind by SIGINT, SIGTERM or
// SIGHUP where the file system has no unnamed files, and against a kill that
// costs an earlier copy.
TEST_P(KilledAtRandomMoments, LeaveThePhotoAndACompleteCopyOnly) {
    const bool earlier_copy = GetParam();
    constexpr int kRounds = 40;
    constexpr std::array kSignals = {SIGINT, SIGTERM, SIGHUP};
    ScratchFolder scratch;
    const fs::path photo =
        write_file(scratch / "photo.jpg", encode_jpeg(noisy_picture(1600, 1200, 9)));
    const fs::path copy = scratch / "photo_captioned.jpg";

    // One burn to its end: the complete copy, and when the temporary file
    // appears and the burn ends on this machine now.
    BurnTimes times;
    const auto start = std::chrono::steady_clock::now();
    const pid_t first = burn_without_unnamed_files(photo, copy);
    int status = 0;
    // Looks about every 100 microseconds, so the first sighting may come slightly late; the range
    // of kill times starts at half of it and leaves room for that.
    while (::waitpid(first, &status, WNOHANG) != first) {
        if (times.temporary_file_seen.count() == 0 && has_temporary_file(scratch))
            times.temporary_file_seen = std::chrono::steady_clock::now() - start;
        std::this_thread::sleep_for(100us);
    }
    times.done = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kNoFilter) GTEST_SKIP() << "no seccomp filter";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Stops here, since a zero would start the range of kill times at the fork, where kills say
    // nothing about the temporary file.
    ASSERT_GT(times.temporary_file_seen.count(), 0) << "no temporary file seen";
    // The reference for the rounds below. The comparison there needs the same photo and text to
    // give the same bytes in each burn.
    const Bytes complete = read_bytes(copy);
    const Bytes earlier = small_photo();

    // Kills from half the time before the temporary file appears to the end
    // of the burn as first timed; later burns may run faster (a warm cache),
    // so a kill planned past that end would too often find the burn done.
    std::mt19937 random(unsigned(testing::UnitTest::GetInstance()->random_seed()));
    // If the temporary file was first seen after 0.2 s and the burn done after 0.3 s, kills would
    // fall evenly between 0.1 s and 0.3 s, both before and during the writing.
    std::uniform_real_distribution<double> moments(0.5 * times.temporary_file_seen.count(),
                                                   times.done.count());
    int kills = 0;
    int kills_beside_a_temporary_file = 0;
    // EXPECT failures do not leave the loop, so HasFailure ends it after the first bad round
    // instead of repeating the same failure up to 40 times.
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The previous round may have left a complete copy. Taken for this round's result, it
        // would hide a burn that left nothing.
        fs::remove(copy);
        if (earlier_copy) write_file(copy, earlier);
        const int signal = kSignals[random() % kSignals.size()];
        const pid_t child = burn_without_unnamed_files(photo, copy);
        std::this_thread::sleep_for(std::chrono::duration<double>(moments(random)));
        // Looked up just before the kill, because afterwards the file should be gone and could not
        // show that the kill came in the middle of the writing.
        const bool temporary_file = has_temporary_file(scratch);
        ::kill(child, signal);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The burn may be done before the signal arrives. An ended child that has not been waited
        // for keeps its pid, so the kill hits no other process and the status shows the normal
        // exit.
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            ++kills;
            kills_beside_a_temporary_file += temporary_file ? 1 : 0;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        if (fs::exists(copy)) {
            EXPECT_EQ(scratch.names(),
                      (std::vector<std::string>{"photo.jpg", "photo_captioned.jpg"}));
            const Bytes found = read_bytes(copy);
            // Either the whole new copy or, where there was one, the untouched earlier copy;
            // anything else is a partial file under the final name.
            EXPECT_TRUE(found == complete || (earlier_copy && found == earlier))
                << "a copy of " << found.size() << " bytes";
        } else {
            EXPECT_EQ(scratch.names(), std::vector<std::string>{"photo.jpg"});
            // No copy at all is right only where there was none before the burn: an earlier copy
            // must stay until the new one takes its place in one step.
            EXPECT_FALSE(earlier_copy) << "the earlier copy is gone";
        }
    }
    // Enough kills landed while the data went to the temporary file.
    EXPECT_GE(kills, kRounds / 2);
    // Of 40 rounds at least 20 must end by the signal, and at least 10 with the temporary file
    // present; otherwise the test could pass without having tried the clean-up.
    EXPECT_GE(kills_beside_a_temporary_file, kRounds / 4);
}

INSTANTIATE_TEST_SUITE_P(WithoutUnnamedFiles, KilledAtRandomMoments, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "over_an_earlier_copy" : "first_copy");
                         });
