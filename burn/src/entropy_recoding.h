#pragma once
// The entropy-coded data of one baseline YCbCr scan (4:4:4, interleaved, no
// restart markers inside) read symbol by symbol: its symbols counted, or the
// same symbols and their extra bits coded again with other Huffman tables.
// Neither needs the coefficients back; the second gives exactly the bits an
// encoder of those coefficients would write with the new tables, padded with
// 1-bits to a whole byte as before a restart marker.

#include <cstdint>
#include <span>
#include <vector>

#include "huffman_tables.h"

namespace burn {

// Adds the symbols of `data`, which codes `blocks` blocks of each of the
// three components with `tables`, to `counts`. Throws JpegError when the
// data ends before the blocks.
void count_scan_symbols(std::span<const std::uint8_t> data, std::size_t blocks,
                        const ScanTables& tables, ScanCounts& counts);

// `data` (as above, coded with `from`) coded with `to` instead; every symbol
// must have a code in `to`.
std::vector<std::uint8_t> recode_scan(std::span<const std::uint8_t> data, std::size_t blocks,
                                      const ScanTables& from, const ScanTables& to);

}  // namespace burn
