#include "huffman_tables.h"

#include <algorithm>

namespace burn {

void ScanCounts::add(const ScanCounts& other) {
    for (std::size_t table = 0; table < 2; ++table) {
        for (std::size_t symbol = 0; symbol < 256; ++symbol) {
            dc[table][symbol] += other.dc[table][symbol];
            ac[table][symbol] += other.ac[table][symbol];
        }
    }
}

namespace {

// Symbol 256 stands for the one code point kept free, so that no code is all
// 1-bits (Annex K.2).
constexpr int kSymbols = 257;
constexpr int kLongestCode = 16;

using Frequencies = std::array<std::uint64_t, kSymbols>;
using CodeSizes = std::array<int, kSymbols>;
using SizeCounts = std::array<int, kSymbols + 1>;  // codes of each size

// The least frequent symbol still in play other than `other_than`, or -1; of
// equal frequencies, the higher symbol value.
int least_frequent(const Frequencies& frequency, int other_than) {
    int found = -1;
    for (int v = 0; v < kSymbols; ++v) {
        if (frequency[std::size_t(v)] == 0 || v == other_than) continue;
        if (found < 0 || frequency[std::size_t(v)] <= frequency[std::size_t(found)]) found = v;
    }
    return found;
}

// Figure K.1: merge the two least frequent trees until one is left; a
// symbol's code size is how often its tree took part in a merge. `next`
// chains the symbols of one tree.
CodeSizes code_sizes(Frequencies frequency) {
    CodeSizes code_size{};
    std::array<int, kSymbols> next{};
    next.fill(-1);
    for (;;) {
        const int v1 = least_frequent(frequency, -1);
        const int v2 = least_frequent(frequency, v1);
        if (v2 < 0) break;
        frequency[std::size_t(v1)] += frequency[std::size_t(v2)];
        frequency[std::size_t(v2)] = 0;
        int v = v1;
        for (++code_size[std::size_t(v)]; next[std::size_t(v)] >= 0; ++code_size[std::size_t(v)])
            v = next[std::size_t(v)];
        next[std::size_t(v)] = v2;
        for (v = v2; v >= 0; v = next[std::size_t(v)]) ++code_size[std::size_t(v)];
    }
    return code_size;
}

// Figure K.2: how many codes of each size; `longest` is the longest size.
SizeCounts codes_per_size(const CodeSizes& code_size, int& longest) {
    SizeCounts bits{};
    longest = 0;
    for (const int size : code_size) {
        if (size == 0) continue;
        ++bits[std::size_t(size)];
        longest = std::max(longest, size);
    }
    return bits;
}

// Figure K.3: no code longer than 16 bits. Two codes of the longest size
// become one a bit shorter and one beside a shorter code, which itself grows
// by a bit. Then the free code point, among the longest codes, is given back.
void limit_code_lengths(SizeCounts& bits, int longest) {
    for (int i = longest; i > kLongestCode; --i) {
        while (bits[std::size_t(i)] > 0) {
            int j = i - 2;
            while (bits[std::size_t(j)] == 0) --j;
            bits[std::size_t(i)] -= 2;
            bits[std::size_t(i - 1)] += 1;
            bits[std::size_t(j + 1)] += 2;
            bits[std::size_t(j)] -= 1;
        }
    }
    int i = std::min(longest, kLongestCode);
    while (bits[std::size_t(i)] == 0) --i;
    --bits[std::size_t(i)];
}

// Figure K.4: the symbols by code size, then by value.
std::vector<std::uint8_t> symbols_by_size(const CodeSizes& code_size, int longest) {
    std::vector<std::uint8_t> symbols;
    for (int size = 1; size <= longest; ++size)
        for (int v = 0; v < 256; ++v)
            if (code_size[std::size_t(v)] == size) symbols.push_back(std::uint8_t(v));
    return symbols;
}

}  // namespace

HuffmanCode optimal_huffman_code(const SymbolCounts& counts) {
    Frequencies frequency{};
    std::copy(counts.begin(), counts.end(), frequency.begin());
    frequency[kSymbols - 1] = 1;
    const CodeSizes code_size = code_sizes(frequency);
    int longest = 0;
    SizeCounts bits = codes_per_size(code_size, longest);
    limit_code_lengths(bits, longest);

    HuffmanCode code;
    for (std::size_t size = 1; size <= kLongestCode; ++size)
        code.lengths[size - 1] = std::uint8_t(bits[size]);
    code.symbols = symbols_by_size(code_size, longest);
    return code;
}

ScanTables optimal_scan_tables(const ScanCounts& counts) {
    ScanTables tables;
    for (std::size_t i = 0; i < 2; ++i) {
        tables.dc[i] = optimal_huffman_code(counts.dc[i]);
        tables.ac[i] = optimal_huffman_code(counts.ac[i]);
    }
    return tables;
}

}  // namespace burn
