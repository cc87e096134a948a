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

HuffmanCode optimal_huffman_code(const SymbolCounts& counts) {
    // Symbol 256 stands for the one code point kept free, so that no code
    // is all 1-bits (Annex K.2).
    constexpr int kSymbols = 257;
    std::array<std::uint64_t, kSymbols> frequency{};
    std::copy(counts.begin(), counts.end(), frequency.begin());
    frequency[256] = 1;

    // Figure K.1: merge the two least frequent trees until one is left; a
    // symbol's code size is how often its tree took part in a merge. `next`
    // chains the symbols of one tree. Of equal frequencies, the higher
    // symbol value is taken first.
    std::array<int, kSymbols> code_size{};
    std::array<int, kSymbols> next{};
    next.fill(-1);
    const auto least = [&](int other_than) {
        int found = -1;
        for (int v = 0; v < kSymbols; ++v) {
            if (frequency[std::size_t(v)] == 0 || v == other_than) continue;
            if (found < 0 || frequency[std::size_t(v)] <= frequency[std::size_t(found)]) found = v;
        }
        return found;
    };
    for (;;) {
        const int v1 = least(-1);
        const int v2 = least(v1);
        if (v2 < 0) break;
        frequency[std::size_t(v1)] += frequency[std::size_t(v2)];
        frequency[std::size_t(v2)] = 0;
        int v = v1;
        for (++code_size[std::size_t(v)]; next[std::size_t(v)] >= 0; ++code_size[std::size_t(v)])
            v = next[std::size_t(v)];
        next[std::size_t(v)] = v2;
        for (v = v2; v >= 0; v = next[std::size_t(v)]) ++code_size[std::size_t(v)];
    }

    // Figure K.2: how many codes of each size.
    std::array<int, kSymbols + 1> bits{};
    int longest = 0;
    for (const int size : code_size) {
        if (size == 0) continue;
        ++bits[std::size_t(size)];
        longest = std::max(longest, size);
    }
    // Figure K.3: no code longer than 16 bits. Two codes of the longest size
    // become one a bit shorter and one beside a shorter code, which itself
    // grows by a bit.
    for (int i = longest; i > 16; --i) {
        while (bits[std::size_t(i)] > 0) {
            int j = i - 2;
            while (bits[std::size_t(j)] == 0) --j;
            bits[std::size_t(i)] -= 2;
            bits[std::size_t(i - 1)] += 1;
            bits[std::size_t(j + 1)] += 2;
            bits[std::size_t(j)] -= 1;
        }
    }
    // The free code point is among the longest codes: give it back.
    int i = std::min(longest, 16);
    while (bits[std::size_t(i)] == 0) --i;
    --bits[std::size_t(i)];

    HuffmanCode code;
    for (std::size_t size = 1; size <= 16; ++size)
        code.lengths[size - 1] = std::uint8_t(bits[size]);
    // Figure K.4: the symbols by code size, then by value.
    for (int size = 1; size <= longest; ++size)
        for (int v = 0; v < 256; ++v)
            if (code_size[std::size_t(v)] == size) code.symbols.push_back(std::uint8_t(v));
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
