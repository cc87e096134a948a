/*
 * Checks that the orientation in an Exif block is read as a number from 1 to 8, and that a block
 * which cannot be relied on counts as upright, which is 1. The damaged cases start from a sound
 * block with orientation 6 and break it at fixed offsets, so an answer of 1 shows that the block
 * was refused, and 6 that the damage went unnoticed. These offsets follow the layout that
 * exif_with_orientation writes and must change along with it. The last test spells out its own
 * block, to cover an entry layout that the fixture does not produce.
 */
#include "upright.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::exif_with_orientation;

// The value 1 is also the answer for an unreadable block, so it is the values 2 to 8 that prove
// the reading.
TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        EXPECT_EQ(burn::exif_orientation(exif_with_orientation(orientation, true)), orientation);
        EXPECT_EQ(burn::exif_orientation(exif_with_orientation(orientation, false)), orientation);
    }
}

// Byte offsets inside the fixture of exif_with_orientation (big-endian).
constexpr std::size_t kTiff = 6;
// A TIFF header is two bytes of byte order, two of magic number and four of offset to IFD0.
// Offsets in it count from the header's start, not from the start of the Exif block.
constexpr std::size_t kIfd0Offset = kTiff + 4;
// IFD0 follows the eight-byte header directly and begins with a two-byte number of entries.
constexpr std::size_t kEntryCount = kTiff + 8;
// An entry has 12 bytes: tag at 0, type at 2, number of values at 4 and the value at 8. A
// big-endian SHORT sits in the first two value bytes, so the orientation's low byte is at kEntry +
// 9.
constexpr std::size_t kEntry = kTiff + 10;

struct Damage {
    const char* name;
    // Takes the block by value, so a case changes its own copy and hands it back. A plain function
    // pointer is enough because the lambdas capture nothing.
    Bytes (*apply)(Bytes exif);
};

class DamagedBlocks : public testing::TestWithParam<Damage> {};

TEST_P(DamagedBlocks, CountAsUpright) {
    EXPECT_EQ(burn::exif_orientation(GetParam().apply(exif_with_orientation(6))), 1);
}

INSTANTIATE_TEST_SUITE_P(ExifOrientation, DamagedBlocks,
                         testing::Values(Damage{"empty",
                                                [](Bytes b) {
                                                    b.clear();
                                                    return b;
                                                }},
                                         Damage{"no_exif_header",
                                                [](Bytes b) {
                                                    b[0] = 'e';
                                                    return b;
                                                }},
                                         Damage{"header_only",
                                                [](Bytes b) {
                                                    // Keeps just the six bytes "Exif\0\0", with no TIFF
                                                    // header behind them.
                                                    b.resize(kTiff);
                                                    return b;
                                                }},
                                         Damage{"unknown_byte_order",
                                                [](Bytes b) {
                                                    // Neither "II" nor "MM", so no number that follows
                                                    // can be read.
                                                    b[kTiff] = 'X';
                                                    b[kTiff + 1] = 'X';
                                                    return b;
                                                }},
                                         Damage{"wrong_magic",
                                                [](Bytes b) {
                                                    // The magic number is 42; this changes its low byte.
                                                    b[kTiff + 3] = 43;
                                                    return b;
                                                }},
                                         Damage{"ifd_past_the_end",
                                                [](Bytes b) {
                                                    // Sets the high byte of the offset, which puts IFD0
                                                    // about two gigabytes behind the header.
                                                    b[kIfd0Offset] = 0x7F;
                                                    return b;
                                                }},
                                         Damage{"ifd_offset_at_the_very_end",
                                                [](Bytes b) {
                                                    // The offset now equals the length of the TIFF part,
                                                    // so it points just past the last byte, where not
                                                    // even the number of entries can be read. A check
                                                    // that merely refuses larger offsets would let this
                                                    // through.
                                                    b[kIfd0Offset + 3] =
                                                        std::uint8_t(b.size() - kTiff);
                                                    return b;
                                                }},
                                         Damage{"entry_cut_short",
                                                [](Bytes b) {
                                                    // Leaves 9 of the entry's 12 bytes: the value's high
                                                    // byte is still there, its low byte is not.
                                                    b.resize(kEntry + 9);
                                                    return b;
                                                }},
                                         Damage{"entry_count_far_too_large",
                                                [](Bytes b) {
                                                    // Announces 65535 entries while the data holds one.
                                                    // That entry gets another tag below, so the search
                                                    // cannot stop at it and has to notice the end of the
                                                    // data.
                                                    b[kEntryCount] = 0xFF;
                                                    b[kEntryCount + 1] = 0xFF;
                                                    b.resize(kEntry + 12);
                                                    b[kEntry + 1] = 0x13;
                                                    return b;
                                                }},
                                         Damage{"value_zero",
                                                [](Bytes b) {
                                                    // Just below the valid range; the next case lies
                                                    // just above it.
                                                    b[kEntry + 9] = 0;
                                                    return b;
                                                }},
                                         Damage{"value_nine",
                                                [](Bytes b) {
                                                    b[kEntry + 9] = 9;
                                                    return b;
                                                }},
                                         Damage{"value_in_the_high_half",
                                                [](Bytes b) {
                                                    // Makes the value 0x0106, which is 262. A reader
                                                    // that looks at the low byte alone would still find
                                                    // 6.
                                                    b[kEntry + 8] = 1;
                                                    return b;
                                                }},
                                         Damage{"type_ascii",
                                                [](Bytes b) {
                                                    // Type 2 is ASCII text, where an orientation is a
                                                    // SHORT, type 3.
                                                    b[kEntry + 3] = 2;
                                                    return b;
                                                }},
                                         Damage{"two_values",
                                                [](Bytes b) {
                                                    b[kEntry + 7] = 2;
                                                    return b;
                                                }},
                                         Damage{"other_tag",
                                                [](Bytes b) {
                                                    // Tag 0x0113 in place of 0x0112; the value is still
                                                    // 6, so a reader that skips the tag check would
                                                    // return it.
                                                    b[kEntry + 1] = 0x13;
                                                    return b;
                                                }}),
                         [](const testing::TestParamInfo<Damage>& p) {
                             return std::string(p.param.name);
                         });

TEST(ExifOrientation, ReadsALongValueAndFindsTheTagAmongOthers) {
    // IFD0 with two entries: ImageWidth (SHORT), then Orientation as a LONG.
    const Bytes exif = {'E', 'x',  'i',  'f', 0, 0, 'I', 'I', 42, 0,    8, 0, 0, 0,    2,
                        0,   0x00, 0x01, 3,   0, 1, 0,   0,   0,  0x40, 0, 0, 0, 0x12, 0x01,
                        4,   0,    1,    0,   0, 0, 8,   0,   0,  0,    0, 0, 0, 0};
    // Finding the 8 takes a step of 12 bytes over the first entry and all four value bytes in
    // little-endian order. The first entry's value is 64, so mixing up the two entries cannot give
    // 8.
    EXPECT_EQ(burn::exif_orientation(exif), 8);
}

}  // namespace
