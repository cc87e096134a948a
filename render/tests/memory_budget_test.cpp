/*
 * Checks two parsers of kernel memory figures and the reservations that draw on a shared budget.
 * The figures are passed in as text or as numbers, so results do not depend on the machine, except
 * in the last test. Reservations count against each other while they live, so a test's outcome
 * depends on which objects are still in scope.
 */
#include "memory_budget.h"

#include <gtest/gtest.h>

namespace {

using render::MemoryLimitError;
using render::MemoryReservation;

constexpr std::uint64_t MiB = 1 << 20;

TEST(MemoryBudget, ReadsMemAvailableInBytes) {
    EXPECT_EQ(render::parse_mem_available("MemTotal:  2000 kB\nMemFree:  100 kB\n"
                                          "MemAvailable:    1500 kB\nBuffers: 3 kB\n"),
              1500u * 1024);
    EXPECT_EQ(render::parse_mem_available("MemAvailable: 7 kB"), 7u * 1024);
    EXPECT_EQ(render::parse_mem_available("MemTotal: 2000 kB\n"), std::nullopt);
    EXPECT_EQ(render::parse_mem_available("MemAvailable: lots\n"), std::nullopt);
    EXPECT_EQ(render::parse_mem_available(""), std::nullopt);
}

TEST(MemoryBudget, ReadsTheCgroupHeadroom) {
    EXPECT_EQ(render::parse_cgroup_headroom("1000\n", "400\n"), 600u);
    // Usage above the limit gives a headroom of 0; a plain unsigned 1000 - 1200 would wrap to a
    // huge number.
    EXPECT_EQ(render::parse_cgroup_headroom("1000\n", "1200\n"), 0u);
    EXPECT_EQ(render::parse_cgroup_headroom("max\n", "400\n"), std::nullopt);
    EXPECT_EQ(render::parse_cgroup_headroom("", ""), std::nullopt);
}

TEST(MemoryBudget, RefusesWorkBeyondThreeQuartersOfWhatIsAvailable) {
    // The returned reservation dies with the statement, so it does not count against the next
    // line. 750 MiB is exactly three quarters of 1000 MiB and still fits.
    EXPECT_NO_THROW(MemoryReservation::reserve(750 * MiB, 1000 * MiB));
    EXPECT_THROW(MemoryReservation::reserve(751 * MiB, 1000 * MiB), MemoryLimitError);
    // Without a figure for the available memory nothing is refused.
    EXPECT_NO_THROW(MemoryReservation::reserve(1ull << 60, std::nullopt));
}

TEST(MemoryBudget, PicturesWorkedOnSideBySideShareTheBudget) {
    const MemoryReservation first = MemoryReservation::reserve(500 * MiB, 1000 * MiB);
    // 500 + 300 = 800 MiB passes the 750 MiB budget, while 500 + 250 below meets it exactly.
    EXPECT_THROW(MemoryReservation::reserve(300 * MiB, 1000 * MiB), MemoryLimitError);
    {
        const MemoryReservation second = MemoryReservation::reserve(250 * MiB, 1000 * MiB);
        EXPECT_EQ(second.bytes(), 250 * MiB);
    }
    // Released at the end of the work on the second picture.
    EXPECT_NO_THROW(MemoryReservation::reserve(250 * MiB, 1000 * MiB));
    MemoryReservation moved = MemoryReservation::reserve(200 * MiB, 1000 * MiB);
    MemoryReservation target = std::move(moved);
    // The bytes moved along with the object: 500 + 200 + 100 = 800 MiB is refused. Had the move
    // released them, 600 MiB would fit.
    EXPECT_THROW(MemoryReservation::reserve(100 * MiB, 1000 * MiB), MemoryLimitError);
}

TEST(MemoryBudget, TheSystemFigureIsReadHere) {
    const auto available = render::system_available_memory();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
}

}  // namespace
