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
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

#include "burn/burn.h"
#include "held_signals.h"
#include "output_file.h"
#include "test_support.h"

namespace {

using namespace test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr base::Reason kWriteFailure = base::Reason::write_failure;

unsigned mode_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path.string());
    return status.st_mode & 07777;
}

class Umask {
  public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t previous_;
};

void write_all(int descriptor, std::string_view bytes) {
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// From now on the kernel refuses the calling thread, and the threads and
// processes it starts, unnamed files (O_TMPFILE) with EOPNOTSUPP, as vfat,
// exFAT and NFS do: a seccomp filter answers so every open and openat that
// asks for one. For a thread of its own or a forked child; false where the
// filter cannot be set.
bool refuse_unnamed_files() {
#if defined(__x86_64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
    constexpr std::uint32_t kOpen = __NR_open;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
    constexpr std::uint32_t kOpen = __NR_openat;  // there is no open
#else
    return false;
#endif
    constexpr std::uint32_t kUnnamed = O_TMPFILE & ~O_DIRECTORY;
    // The flags: the low half of an argument (both are little-endian).
    const auto argument = [](int index) {
        return std::uint32_t(offsetof(seccomp_data, args) + 8 * std::size_t(index));
    };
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
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// How the file system names the file while it is written.
enum class Naming { unnamed, named };

std::string naming_name(Naming naming) {
    return naming == Naming::unnamed ? "unnamed" : "named";
}

// Runs `body` where the file system names files as `naming` says: for
// `named`, on a thread that is refused unnamed files. False where that
// cannot be set up.
template <typename Body>
bool with_naming(Naming naming, Body body) {
    if (naming == Naming::unnamed) {
        body();
        return true;
    }
    bool refused = false;
    std::thread([&] {
        refused = refuse_unnamed_files();
        if (refused) body();
    }).join();
    return refused;
}

// Whether `name` is that of a temporary file of the output file.
bool temporary_name(const std::string& name) {
    return name.starts_with(".caption-") && name.ends_with(".tmp");
}

// --- The output file itself --------------------------------------------------

class OutputFiles : public testing::TestWithParam<Naming> {};

TEST_P(OutputFiles, AppearUnderTheTargetsNameOnlyOnCommit) {
    ScratchFolder folder;
    const bool ran = with_naming(GetParam(), [&] {
        burn::OutputFile file(folder / "out.jpg", 0644);
        write_all(file.descriptor(), "content");
        const std::vector<std::string> while_written = folder.names();
        if (file.unnamed()) {
            EXPECT_EQ(GetParam(), Naming::unnamed);
            EXPECT_TRUE(while_written.empty());
        } else {
            ASSERT_EQ(while_written.size(), 1u);
            EXPECT_TRUE(temporary_name(while_written[0])) << while_written[0];
        }
        file.commit();
    });
    if (!ran) GTEST_SKIP() << "no seccomp filter";
    EXPECT_EQ(read_file(folder / "out.jpg"), "content");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.jpg"});
}

TEST_P(OutputFiles, LeaveNothingWithoutCommit) {
    ScratchFolder folder;
    write_file(folder / "out.jpg", std::string_view("earlier"));
    const bool ran = with_naming(GetParam(), [&] {
        burn::OutputFile file(folder / "out.jpg", 0644);
        write_all(file.descriptor(), "content");
    });
    if (!ran) GTEST_SKIP() << "no seccomp filter";
    EXPECT_EQ(read_file(folder / "out.jpg"), "earlier");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.jpg"});
}

TEST_P(OutputFiles, ReplaceAnEarlierFile) {
    ScratchFolder folder;
    write_file(folder / "out.jpg", std::string_view("earlier"));
    const bool ran = with_naming(GetParam(), [&] {
        burn::OutputFile file(folder / "out.jpg", 0644);
        write_all(file.descriptor(), "content");
        file.commit();
    });
    if (!ran) GTEST_SKIP() << "no seccomp filter";
    EXPECT_EQ(read_file(folder / "out.jpg"), "content");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.jpg"});
}

TEST_P(OutputFiles, TakeTheirModeLessTheUmask) {
    ScratchFolder folder;
    const Umask umask(027);
    const bool ran = with_naming(GetParam(), [&] {
        for (const unsigned mode : {0600u, 0644u, 0666u}) {
            const fs::path target = folder / ("out" + std::to_string(mode) + ".jpg");
            burn::OutputFile file(target, mode);
            file.commit();
            EXPECT_EQ(mode_of(target), mode & ~027u) << std::oct << mode;
        }
    });
    if (!ran) GTEST_SKIP() << "no seccomp filter";
}

// Guards against a temporary name made from the whole of the target's, which
// passes the 255-byte limit for names the target itself keeps to.
TEST_P(OutputFiles, FitWhereverTheTargetsNameFits) {
    ScratchFolder folder;
    const std::string longest(255, 'n');
    for (const bool earlier : {false, true}) {
        if (earlier) write_file(folder / longest, std::string_view("earlier"));
        const bool ran = with_naming(GetParam(), [&] {
            burn::OutputFile file(folder / longest, 0644);
            write_all(file.descriptor(), "content");
            file.commit();
        });
        if (!ran) GTEST_SKIP() << "no seccomp filter";
        EXPECT_EQ(read_file(folder / longest), "content");
        EXPECT_EQ(folder.names(), std::vector<std::string>{longest});
        fs::remove(folder / longest);
    }
}

INSTANTIATE_TEST_SUITE_P(OutputFile, OutputFiles, testing::Values(Naming::unnamed, Naming::named),
                         [](const testing::TestParamInfo<Naming>& p) {
                             return naming_name(p.param);
                         });

TEST(OutputFile, NameTooLongForTheFolderFailsAndLeavesNothing) {
    ScratchFolder folder;
    const fs::path target = folder / std::string(256, 'n');
    const auto write = [&] {
        burn::OutputFile file(target, 0644);
        file.commit();
    };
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
    ASSERT_EQ(output.filename().string().size(), 250u);
    for (int round = 0; round < 2; ++round) {  // the second replaces the first
        const auto burned = burn::burn_caption(folder / (stem + ".jpg"), "Text", output);
        ASSERT_TRUE(burned) << burned.failure().text();
        EXPECT_EQ(decode_jpeg(read_bytes(output)).picture.width, 64);
        EXPECT_EQ(folder.names(),
                  (std::vector<std::string>{stem + ".jpg", stem + "_captioned.jpg"}));
    }
}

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
    const Umask umask(c.umask);
    for (const char* output : {"new.jpg", "earlier.jpg"}) {
        const auto burned = burn::burn_caption(folder / "in.jpg", "Text", folder / output);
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
    struct stat earlier {};
    ::lstat(output.c_str(), &earlier);

    const auto burned = burn::burn_caption(folder / "in.jpg", "Text", output);
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, kWriteFailure);
    EXPECT_TRUE(burned.failure().detail.ends_with(output.string() + GetParam().detail_end))
        << burned.failure().detail;
    struct stat after {};
    ::lstat(output.c_str(), &after);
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
    auto burning = std::async(std::launch::async, [&] {
        return burn::burn_caption(source, "Text", folder / "photo_captioned.jpg");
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
    EXPECT_EQ(burned.failure().reason, kWriteFailure);
    EXPECT_EQ(burned.failure().detail, source.string() + ": not a regular file");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"photo.jpg"});
}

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
    return encode_jpeg(noisy_picture(2000, 1500, 5), EncodeOptions().at_quality(95));
}

// A fault that makes writes into a folder fail past a size, while it lives.
class WriteFault {
  public:
    virtual ~WriteFault() = default;
    // Where the copies go.
    virtual fs::path folder() const = 0;
};

// Files of the process may hold at most 100 kB; SIGXFSZ is ignored, as the
// programs ignore it.
class FileSizeLimit : public WriteFault {
  public:
    explicit FileSizeLimit(fs::path folder) : folder_(std::move(folder)) {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = 100'000;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() override {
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
    const fs::path disk = scratch / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) return nullptr;
    return std::make_unique<FullDisk>(disk);
}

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
    const std::unique_ptr<WriteFault> fault = GetParam().make(scratch.path());
    if (!fault) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const fs::path copy = fault->folder() / "copy.jpg";
    const std::vector<std::string> names_before = all_names(fault->folder());

    ASSERT_TRUE(burn::burn_caption(small, "Text", copy));
    const Bytes earlier = read_bytes(copy);
    const auto burned = burn::burn_caption(large, "Text", copy);
    ASSERT_FALSE(burned);
    EXPECT_EQ(burned.failure().reason, kWriteFailure);
    EXPECT_EQ(burned.failure().detail, "cannot write " + copy.string() + ": " +
                                           std::generic_category().message(GetParam().error));
    EXPECT_EQ(read_bytes(copy), earlier);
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

// --- Signals held while the copy moves into place -----------------------------

// What a forked child wrote into a pipe until it ended, and how it ended.
struct ChildEnd {
    std::string said;
    int status = 0;
};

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
    ChildEnd end;
    char buffer[64];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        end.said.append(buffer, std::size_t(got));
    ::close(ends[0]);
    ::waitpid(child, &end.status, 0);
    return end;
}

void say(int pipe, std::string_view text) {
    if (::write(pipe, text.data(), text.size()) < 0) ::_exit(3);
}

class HeldSignals : public testing::TestWithParam<int> {};

TEST_P(HeldSignals, TakeEffectWhenTheHoldEndsWhicheverThreadTheyReach) {
    const int signal = GetParam();
    const ChildEnd end = run_child([signal](int pipe) {
        // A thread that blocks nothing: the kernel hands it the signal.
        std::thread bystander([] { std::this_thread::sleep_for(300ms); });
        std::optional<burn::HeldSignals> held(std::in_place);
        ::kill(::getpid(), signal);
        std::this_thread::sleep_for(100ms);
        say(pipe, "held;");
        held.reset();
        say(pipe, "after;");
        bystander.join();
    });
    EXPECT_EQ(end.said, "held;");
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), signal);
}

TEST_P(HeldSignals, LeaveASignalTheProgramIgnoresIgnored) {
    const int signal = GetParam();
    const ChildEnd end = run_child([signal](int pipe) {
        std::signal(signal, SIG_IGN);
        {
            const burn::HeldSignals held;
            ::kill(::getpid(), signal);
        }
        say(pipe, "after;");
    });
    EXPECT_EQ(end.said, "after;");
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
}

INSTANTIATE_TEST_SUITE_P(WhileACopyMovesIntoPlace, HeldSignals,
                         testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(sigabbrev_np(p.param));
                         });

}  // namespace

// --- Names removed when a signal ends the process --------------------------------

struct RemovalCase {
    const char* name;
    // Runs in a child whose other thread does not block the signals, while the
    // calling thread does; says "went on;" if the process goes on.
    void (*act)(int signal, const std::string& name, int pipe);
    const char* said;
    bool removed;
    bool ends;
};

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
            std::thread bystander([] { std::this_thread::sleep_for(300ms); });
            sigset_t set;
            sigemptyset(&set);
            for (const int blocked : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, blocked);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            c.act(signal, name, pipe);
            bystander.join();
        });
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

INSTANTIATE_TEST_SUITE_P(
    WhileACopyIsWritten, RemovedNames,
    testing::Values(RemovalCase{"to_be_removed",
                                [](int signal, const std::string& name, int pipe) {
                                    const burn::RemovedOnTermination removed(name);
                                    send_and_go_on(signal, pipe);
                                },
                                "", true, true},
                    RemovalCase{"held_back",
                                [](int signal, const std::string& name, int pipe) {
                                    const burn::RemovedOnTermination removed(name);
                                    {
                                        const burn::HeldSignals held;
                                        ::kill(::getpid(), signal);
                                        std::this_thread::sleep_for(100ms);
                                        say(pipe, "held;");
                                    }
                                    send_and_go_on(signal, pipe);
                                },
                                "held;", true, true},
                    RemovalCase{"no_longer_to_be_removed",
                                [](int signal, const std::string& name, int pipe) {
                                    { const burn::RemovedOnTermination removed(name); }
                                    send_and_go_on(signal, pipe);
                                },
                                "", false, true},
                    RemovalCase{"signal_ignored",
                                [](int signal, const std::string& name, int pipe) {
                                    std::signal(signal, SIG_IGN);
                                    const burn::RemovedOnTermination removed(name);
                                    send_and_go_on(signal, pipe);
                                },
                                "went on;", false, false}),
    [](const testing::TestParamInfo<RemovalCase>& p) { return std::string(p.param.name); });

// --- File systems without unnamed files ------------------------------------------

constexpr int kNoFilter = 2;  // a child's exit status

TEST(WithoutUnnamedFiles, TheOutputFileIsWrittenUnderATemporaryName) {
    ScratchFolder folder;
    const ChildEnd end = run_child([&](int pipe) {
        if (!refuse_unnamed_files()) ::_exit(kNoFilter);
        burn::OutputFile file(folder / "out.jpg", 0644);
        say(pipe, file.unnamed() ? "unnamed" : "named");
    });
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
    if (WEXITSTATUS(end.status) == kNoFilter) GTEST_SKIP() << "no seccomp filter";
    EXPECT_EQ(end.said, "named");
    EXPECT_TRUE(folder.names().empty());
}

// A burn-in in a forked child that cannot make unnamed files.
pid_t burn_without_unnamed_files(const fs::path& photo, const fs::path& copy) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (!refuse_unnamed_files()) ::_exit(kNoFilter);
        ::_exit(burn::burn_caption(photo, "Text", copy) ? 0 : 1);
    }
    return child;
}

// From now on every write() of the calling thread, and of the threads and
// processes it starts, waits until the returned seccomp listener answers it;
// -1 where that cannot be set.
int hold_writes() {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#endif
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return int(
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
#else
    return -1;
#endif
}

void send_descriptor(int socket, int descriptor) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    if (::sendmsg(socket, &message, 0) != 1) ::_exit(kNoFilter);
}

// The descriptor sent through `socket`, or -1 when none came.
int receive_descriptor(int socket) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
    int descriptor = -1;
    std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
    return descriptor;
}

// A burn-in in a forked child whose writes wait for this process's word: its
// progress, not the clock, decides when it ends. Without unnamed files unless
// `unnamed_files` allows them.
class WatchedBurn {
  public:
    WatchedBurn(const fs::path& photo, const fs::path& copy, bool unnamed_files = false)
        : folder_(fs::canonical(copy.parent_path())) {
        int channel[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
            throw std::runtime_error("socketpair failed");
        child_ = ::fork();
        if (child_ < 0) throw std::runtime_error("fork failed");
        if (child_ == 0) {
            ::close(channel[0]);
            if (!unnamed_files && !refuse_unnamed_files()) ::_exit(kNoFilter);
            const int listener = hold_writes();
            if (listener < 0) ::_exit(kNoFilter);
            send_descriptor(channel[1], listener);
            ::close(listener);
            ::close(channel[1]);
            ::_exit(burn::burn_caption(photo, "Text", copy) ? 0 : 1);
        }
        ::close(channel[1]);
        listener_ = receive_descriptor(channel[0]);
        ::close(channel[0]);
        if (listener_ >= 0) {
            seccomp_notif_sizes sizes{};
            if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
                throw std::runtime_error("no seccomp notification sizes");
            request_.resize(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
            response_.resize(
                std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
        }
    }
    ~WatchedBurn() {
        if (listener_ >= 0) ::close(listener_);
        if (status_ < 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    WatchedBurn(const WatchedBurn&) = delete;
    WatchedBurn& operator=(const WatchedBurn&) = delete;

    // Whether the child could be watched; if not, it has ended with kNoFilter.
    bool watched() const { return listener_ >= 0; }

    // Lets the burn go on until `signal` ends it just before the write that
    // would take the file the copy is written to past `bytes`; or to its end
    // if it writes no more. Returns the child's status.
    int kill_past(std::size_t bytes, int signal) {
        std::size_t written = 0;
        bool killed = false;
        while (status_ < 0) {
            pollfd ready{listener_, POLLIN, 0};
            // The second is only how often the child's end is looked for.
            const int events = ::poll(&ready, 1, 1000);
            if (events <= 0 || (ready.revents & POLLIN) == 0) {
                // POLLHUP: no thread of the child is left to write.
                end_if_ended(events > 0 && (ready.revents & POLLHUP) != 0 ? 0 : WNOHANG);
                continue;
            }
            auto* request = reinterpret_cast<seccomp_notif*>(request_.data());
            std::fill(request_.begin(), request_.end(), 0);
            if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) continue;
            const std::size_t count = std::size_t(request->data.args[2]);
            const bool into_copy = writes_into_the_folder(int(request->data.args[0]));
            if (!killed && into_copy && written + count > bytes) {
                ::kill(child_, signal);
                killed = true;
                end_if_ended(WNOHANG);
                continue;
            }
            if (into_copy) written += count;
            answer(request->id);
        }
        return status_;
    }

    // Lets the burn run to its end; returns the child's status.
    int finish() { return listener_ >= 0 ? kill_past(SIZE_MAX, SIGKILL) : end_if_ended(0); }

  private:
    // The burn writes nothing into the copy's folder but the copy: under a
    // temporary name, or unnamed ("#123 (deleted)" in /proc).
    bool writes_into_the_folder(int descriptor) const {
        std::error_code error;
        const fs::path file = fs::read_symlink(
            "/proc/" + std::to_string(child_) + "/fd/" + std::to_string(descriptor), error);
        return !error && file.parent_path() == folder_;
    }

    void answer(std::uint64_t id) {
        auto* response = reinterpret_cast<seccomp_notif_resp*>(response_.data());
        std::fill(response_.begin(), response_.end(), 0);
        response->id = id;
        response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, response);  // fails once the child is gone
    }

    int end_if_ended(int options) {
        int status = 0;
        if (status_ < 0 && ::waitpid(child_, &status, options) == child_) status_ = status;
        return status_;
    }

    fs::path folder_;
    pid_t child_ = -1;
    int listener_ = -1;
    int status_ = -1;
    std::vector<char> request_;
    std::vector<char> response_;
};

class KilledAtRandomMoments : public testing::TestWithParam<bool> {};

// Guards against a ".caption-XXXXXXXX.tmp" left behind by SIGINT, SIGTERM or
// SIGHUP where the file system has no unnamed files, and against a kill that
// costs an earlier copy. Each kill lands just before the write that takes
// the temporary file past a size drawn below the copy's.
TEST_P(KilledAtRandomMoments, LeaveThePhotoAndACompleteCopyOnly) {
    const bool earlier_copy = GetParam();
    constexpr int kRounds = 40;
    constexpr std::array kSignals = {SIGINT, SIGTERM, SIGHUP};
    ScratchFolder scratch;
    const fs::path photo =
        write_file(scratch / "photo.jpg", encode_jpeg(noisy_picture(1600, 1200, 9)));
    const fs::path copy = scratch / "photo_captioned.jpg";

    // One burn to its end: the complete copy and its size.
    {
        WatchedBurn first(photo, copy);
        if (!first.watched()) GTEST_SKIP() << "no seccomp filter with a listener";
        const int status = first.finish();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const Bytes complete = read_bytes(copy);
    const Bytes earlier = small_photo();

    std::mt19937 random(unsigned(testing::UnitTest::GetInstance()->random_seed()));
    std::uniform_int_distribution<std::size_t> sizes(0, complete.size() - 1);
    int kills = 0;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(copy);
        if (earlier_copy) write_file(copy, earlier);
        const int signal = kSignals[random() % kSignals.size()];
        const std::size_t size = sizes(random);
        SCOPED_TRACE("killed past " + std::to_string(size) + " bytes");
        WatchedBurn burn(photo, copy);
        ASSERT_TRUE(burn.watched());
        const int status = burn.kill_past(size, signal);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            ++kills;
        } else {
            ADD_FAILURE() << "the burn ended before its copy was complete: " << status;
        }
        if (earlier_copy) {
            EXPECT_EQ(scratch.names(),
                      (std::vector<std::string>{"photo.jpg", "photo_captioned.jpg"}));
            EXPECT_EQ(read_bytes(copy), earlier);
        } else {
            EXPECT_EQ(scratch.names(), std::vector<std::string>{"photo.jpg"});
        }
    }
    EXPECT_EQ(kills, kRounds);
}

INSTANTIATE_TEST_SUITE_P(WithoutUnnamedFiles, KilledAtRandomMoments, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "over_an_earlier_copy" : "first_copy");
                         });

std::vector<std::string> added_names(const std::vector<std::string>& before,
                                     const std::vector<std::string>& after) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return added;
}

// Guards against a ".caption-...tmp" that SIGKILL leaves beside the photo
// for good where the file system has no unnamed files, and against a burn-in
// that removes what is not a dead writer's file of its own copy.
TEST(WithoutUnnamedFiles, ALaterBurnRemovesWhatAKilledBurnOfTheSameCopyLeft) {
    ScratchFolder scratch;
    const fs::path photo =
        write_file(scratch / "photo.jpg", encode_jpeg(noisy_picture(400, 300, 9)));
    const fs::path copy = scratch / "photo_captioned.jpg";
    const auto killed_burn = [&](const fs::path& target) {
        const std::vector<std::string> before = scratch.names();
        WatchedBurn killed(photo, target);
        if (!killed.watched()) return std::vector<std::string>{};
        const int status = killed.kill_past(0, SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        return added_names(before, scratch.names());
    };
    const std::vector<std::string> left = killed_burn(copy);
    if (left.empty()) GTEST_SKIP() << "no seccomp filter with a listener";
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(temporary_name(left[0])) << left[0];

    // What stays: a dead writer's file of another copy, a file of another
    // form, and the file of a writer that lives (this process).
    const std::vector<std::string> other_copy = killed_burn(scratch / "other_captioned.jpg");
    ASSERT_EQ(other_copy.size(), 1u);
    write_file(scratch / ".caption-0123abcd.tmp", std::string_view("someone's"));
    std::optional<burn::OutputFile> live;
    const std::vector<std::string> before_live = scratch.names();
    ASSERT_TRUE(with_naming(Naming::named, [&] { live.emplace(copy, 0644); }));
    const std::vector<std::string> live_file = added_names(before_live, scratch.names());
    ASSERT_EQ(live_file.size(), 1u);

    const pid_t later = burn_without_unnamed_files(photo, copy);
    int status = 0;
    ASSERT_EQ(::waitpid(later, &status, 0), later);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> expected = {".caption-0123abcd.tmp", other_copy[0], live_file[0],
                                         "photo.jpg", "photo_captioned.jpg"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(scratch.names(), expected);
    live.reset();
    expected.erase(std::find(expected.begin(), expected.end(), live_file[0]));
    EXPECT_EQ(scratch.names(), expected);
}

struct KillCase {
    const char* name;
    int signal;
    bool earlier_copy;
};

class KilledWrites : public testing::TestWithParam<KillCase> {};

// Guards against a temporary file left beside the photo by a process that
// dies while it writes the copy, where the file system has unnamed files.
// The kill lands once the copy's file holds its first 64 kB.
TEST_P(KilledWrites, LeaveThePhotoAndTheEarlierCopyOnly) {
    const KillCase& c = GetParam();
    ScratchFolder scratch;
    const fs::path photo =
        write_file(scratch / "photo.jpg", encode_jpeg(noisy_picture(1600, 1200, 8)));
    const fs::path copy = scratch / "photo_captioned.jpg";
    const Bytes earlier = small_photo();
    if (c.earlier_copy) write_file(copy, earlier);
    WatchedBurn burn(photo, copy, true);
    if (!burn.watched()) GTEST_SKIP() << "no seccomp filter with a listener";
    const int status = burn.kill_past(std::size_t{1} << 16, c.signal);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    if (c.earlier_copy) {
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"photo.jpg", "photo_captioned.jpg"}));
        EXPECT_EQ(read_bytes(copy), earlier);
    } else {
        EXPECT_EQ(scratch.names(), std::vector<std::string>{"photo.jpg"});
    }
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
