// The shared decode budget: which claimed sizes are refused, and how.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/picture.h"

namespace {

struct BudgetCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    base::DecodeClaim claim;
    base::DecodeBudget budget;
    const char* refusal;  // the detail; nullptr when the claim fits
};

class DecodeBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(DecodeBudget, RefusesOnlyClaimsAboveTheBudget) {
    const BudgetCase& c = GetParam();
    const std::optional<base::Failure> refusal = base::check_decode_budget(c.claim, c.budget);
    // A case that fits has to return here, since there is no refusal to look into below.
    if (c.refusal == nullptr) {
        EXPECT_FALSE(refusal) << refusal->text();
        return;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, base::Reason::too_large);
    EXPECT_EQ(refusal->detail, c.refusal);
}

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// The limits are inclusive: 20000 x 12500 is exactly 250,000,000 pixels and passes. The overflow
// cases show why products may not wrap: modulo 2^64, kMost * kMost is 1, which would fit. In
// overflowing_memory a wrapped product would still be refused, but as 17592186042368 MB; the
// expected 17592186044415 is kMost / 2^20 rounded down, the figure of a product held at the
// maximum. That case also raises the pixel limit to kMost so that the memory limit decides.
INSTANTIATE_TEST_SUITE_P(
    Claims, DecodeBudget,
    testing::Values(
        BudgetCase{"at_the_pixel_limit", {20000, 12500, 4}, {}, nullptr},
        BudgetCase{"one_row_above",
                   {20000, 12501, 4},
                   {},
                   "20000 x 12501 pixels, more than the limit of 250 megapixels"},
        BudgetCase{"a_patched_jpeg_header",
                   {40000, 40000, 3},
                   {},
                   "40000 x 40000 pixels, more than the limit of 250 megapixels"},
        BudgetCase{"overflowing_sides",
                   {kMost, kMost, 4},
                   {},
                   "18446744073709551615 x 18446744073709551615 pixels, more than the limit "
                   "of 250 megapixels"},
        BudgetCase{"zero_pixels", {0, 70000, 4}, {}, nullptr},
        BudgetCase{"memory_at_the_limit", {1024, 1024, 16}, {base::kPixelLimit, 16 << 20}, nullptr},
        BudgetCase{"memory_one_byte_a_pixel_above",
                   {1024, 1024, 17},
                   {base::kPixelLimit, 16 << 20},
                   "1024 x 1024 pixels need about 17 MB to decode, more than the limit of 16 MB"},
        BudgetCase{"overflowing_memory",
                   {1u << 31, 1, kMost},
                   {kMost, 16 << 20},
                   "2147483648 x 1 pixels need about 17592186044415 MB to decode, more than the "
                   "limit of 16 MB"}),
    [](const testing::TestParamInfo<BudgetCase>& p) { return std::string(p.param.name); });

// Whole counts have no decimal point, and fractions keep their digits down to the single pixel
// without trailing zeros.
TEST(Megapixels, WholeAndDecimal) {
    EXPECT_EQ(base::megapixels(250'000'000), "250");
    EXPECT_EQ(base::megapixels(12'500'000), "12.5");
    EXPECT_EQ(base::megapixels(10'799), "0.010799");
}

}  // namespace
