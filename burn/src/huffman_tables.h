#pragma once
// Optimal Huffman tables for a baseline JPEG scan, built from the counts of
// its symbols by the procedure of the JPEG standard (ITU T.81, Annex K.2).
// Counts of stripes coded apart add up to the counts of the whole scan.

#include <array>
#include <cstdint>
#include <vector>

namespace burn {

// How often each of the 256 symbols occurs in one table's share of a scan.
using SymbolCounts = std::array<std::uint64_t, 256>;

// The counts of a YCbCr scan that codes luminance with the first pair of
// tables and both chrominance components with the second.
struct ScanCounts {
    std::array<SymbolCounts, 2> dc{};  // [0] luminance, [1] chrominance
    std::array<SymbolCounts, 2> ac{};

    void add(const ScanCounts& other);
};

// A Huffman table as a DHT segment carries it.
struct HuffmanCode {
    std::array<std::uint8_t, 16> lengths{};  // how many codes have 1, 2, ... 16 bits
    std::vector<std::uint8_t> symbols;       // ordered by code length, then by value
};

// The code of least total length for `counts` with no code longer than 16
// bits and none made of 1-bits only. Symbols that do not occur get no code.
HuffmanCode optimal_huffman_code(const SymbolCounts& counts);

// The Huffman tables of a YCbCr scan: [0] luminance, [1] chrominance.
struct ScanTables {
    std::array<HuffmanCode, 2> dc;
    std::array<HuffmanCode, 2> ac;
};

ScanTables optimal_scan_tables(const ScanCounts& counts);

}  // namespace burn
