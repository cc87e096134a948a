#pragma once
// What the grid of a HEIF file's primary picture claims, read from the file's
// boxes before libheif decodes anything: libheif 1.15 takes a grid's output
// size and its number of tiles on trust, and a file of a few hundred bytes
// can claim gigabytes or tens of thousands of tile decodes.

#include <cstdint>
#include <optional>

#include "base/outcome.h"

struct GridClaim {
    int rows = 0;
    int columns = 0;
    std::uint32_t width = 0;  // the grid's output size
    std::uint32_t height = 0;
};

// The grid of the item `primary` in the HEIF file open as `descriptor`
// (`size` bytes); nothing when that item is no grid. A grid whose
// description cannot be read gives base::Failure (a damaged file).
base::Outcome<std::optional<GridClaim>> primary_grid_claim(int descriptor, std::uint64_t size,
                                                           std::uint32_t primary);
