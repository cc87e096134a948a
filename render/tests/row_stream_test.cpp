/*
 * Drives stream_rows with a source that fills batches of rows and a sink that takes them, both
 * overlapped and in turn. One test follows each row from source to sink by a number written into
 * its bytes; two others throw from one side and check that the exception reaches the caller and
 * the other side stops. The counters are plain variables, read only after stream_rows has returned
 * or thrown.
 */
#include "jpeg/row_stream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Case {
    int height;
    bool overlap;
};

class RowStreams : public testing::TestWithParam<Case> {};

// Each row carries its own number; the sink checks it sees every row once, in order.
TEST_P(RowStreams, DeliverEveryRowOnceAndInOrder) {
    const Case c = GetParam();
    const std::size_t row_bytes = 5;
    std::vector<int> seen;
    render::stream_rows({c.height, row_bytes,
                         [&](std::uint8_t* rows, int first, int count) {
                             // Row numbers are stored in one byte; the largest height, 250, stays
                             // below 256, so no two rows carry the same value.
                             for (int i = 0; i < count; ++i)
                                 for (std::size_t b = 0; b < row_bytes; ++b)
                                     rows[std::size_t(i) * row_bytes + b] = std::uint8_t(first + i);
                         },
                         [&](std::uint8_t* rows, int first, int count) {
                             for (int i = 0; i < count; ++i) {
                                 // Byte 4 is the last of the five in a row, so a wrong stride or a
                                 // row cut short shows up here.
                                 EXPECT_EQ(rows[std::size_t(i) * row_bytes + 4],
                                           std::uint8_t(first + i));
                                 seen.push_back(first + i);
                             }
                         },
                         c.overlap});
    std::vector<int> expected(std::size_t(c.height));
    for (int i = 0; i < c.height; ++i) expected[std::size_t(i)] = i;
    EXPECT_EQ(seen, expected);
}

// Heights 31, 32 and 33 end just before, on and just after a multiple of 32; height 1 is the
// shortest stream tried.
INSTANTIATE_TEST_SUITE_P(RowStream, RowStreams,
                         testing::Values(Case{1, false}, Case{1, true}, Case{31, true},
                                         Case{32, true}, Case{33, false}, Case{33, true},
                                         Case{250, false}, Case{250, true}),
                         [](const testing::TestParamInfo<Case>& p) {
                             return std::to_string(p.param.height) +
                                    (p.param.overlap ? "_overlapped" : "_in_turn");
                         });

class Failures : public testing::TestWithParam<bool> {};

TEST_P(Failures, OfTheSourceReachTheCallerAndStopTheSink) {
    int written = 0;
    EXPECT_THROW(
        render::stream_rows({500, 4,
                             [](std::uint8_t*, int first, int) {
                                 // The bound of 96 below relies on a batch starting at row 96.
                                 // Batches of 32 start at 0, 32, 64 and 96; batches of 40 would
                                 // start at 80 and deliver rows up to 119 before the throw.
                                 if (first >= 96) throw std::runtime_error("cut short");
                             },
                             [&](std::uint8_t*, int, int count) { written += count; }, GetParam()}),
        std::runtime_error);
    // Rows from before the failure may or may not have reached the sink; none after it.
    EXPECT_LE(written, 96);
}

TEST_P(Failures, OfTheSinkReachTheCallerAndStopTheSource) {
    int read = 0;
    EXPECT_THROW(
        render::stream_rows({5000, 4, [&](std::uint8_t*, int, int count) { read += count; },
                             [](std::uint8_t*, int first, int) {
                                 // The sink fails early, at row 64 or soon after, so a source that
                                 // is not told to stop would go on and bring the count to the full
                                 // 5000.
                                 if (first >= 64) throw std::runtime_error("disk full");
                             },
                             GetParam()}),
        std::runtime_error);
    // The source runs at most a few batches ahead of the sink.
    EXPECT_LT(read, 5000);
}

INSTANTIATE_TEST_SUITE_P(RowStream, Failures, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "overlapped" : "in_turn");
                         });

}  // namespace
