// A mapped file that is cut while it is read: zeros and a failed read,
// never a crash.

#include "guarded_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "test_support.h"

// GCC names the address sanitizer with a macro, clang as a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EXIF_CLANG_ASAN 1
#endif
#endif

namespace {

constexpr std::size_t kFileSize = 64 * 1024;

class GuardedMappingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = test_support::write_file(dir_.path() / "photo.tif", std::string(kFileSize, 'x'));
        descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor_, 0);
    }
    void TearDown() override { ::close(descriptor_); }

    test_support::ScratchFolder dir_;
    std::filesystem::path path_;
    int descriptor_ = -1;
};

std::size_t count_of(const metadata::GuardedMapping& mapping, std::uint8_t byte) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        if (mapping.data()[i] == byte) ++count;
    }
    return count;
}

TEST_F(GuardedMappingTest, WholeFileReadsIntact) {
    const metadata::GuardedMapping mapping(descriptor_, kFileSize);
    EXPECT_EQ(count_of(mapping, 'x'), kFileSize);
    EXPECT_TRUE(mapping.intact());
}

// Regression: a TIFF-based file cut while Exiv2 read it through a mapping
// (a card pulled) killed the process with SIGBUS.
TEST_F(GuardedMappingTest, FileCutAfterMappingReadsAsZerosAndIsNotIntact) {
    for (const std::size_t cut_to : {std::size_t{0}, std::size_t{100}, std::size_t{4096}}) {
        SCOPED_TRACE(cut_to);
        test_support::write_file(path_, std::string(kFileSize, 'x'));
        const metadata::GuardedMapping mapping(descriptor_, kFileSize);
        ASSERT_EQ(mapping.data()[0], 'x');  // the first page is read before the cut
        std::filesystem::resize_file(path_, cut_to);
        const std::size_t kept = count_of(mapping, 'x');
        EXPECT_LE(kept, std::max<std::size_t>(cut_to, 4096)) << "pages past the cut held bytes";
        EXPECT_FALSE(mapping.intact());
    }
}

TEST_F(GuardedMappingTest, CutInsideTheLastPageIsNoticedWithoutAFault) {
    const metadata::GuardedMapping mapping(descriptor_, kFileSize);
    std::filesystem::resize_file(path_, kFileSize - 10);
    EXPECT_EQ(count_of(mapping, 'x'), kFileSize - 10);
    EXPECT_FALSE(mapping.intact());
}

// A fault in memory that is no guarded mapping still ends the process, as
// it would without the handler: killed by the signal, or, under the address
// sanitizer, whose handler was there first, reported by it.
TEST_F(GuardedMappingTest, OtherBusErrorsStillEndTheProcess) {
    const metadata::GuardedMapping installs_the_handler(descriptor_, kFileSize);
    const auto fault = [this] {
        void* bytes = ::mmap(nullptr, kFileSize, PROT_READ, MAP_PRIVATE, descriptor_, 0);
        std::filesystem::resize_file(path_, 0);
        const volatile std::uint8_t* page = static_cast<const std::uint8_t*>(bytes) + 8192;
        std::exit(*page);
    };
#if defined(__SANITIZE_ADDRESS__) || defined(EXIF_CLANG_ASAN)
    EXPECT_EXIT(fault(), ::testing::ExitedWithCode(1), "AddressSanitizer: BUS");
#else
    EXPECT_EXIT(fault(), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

}  // namespace
