#pragma once
// Moves a picture from a row source to a row sink in batches of rows. With
// `overlap`, the source runs on a thread of its own and fills the next
// batches while the sink works on the earlier ones; either way the call
// returns when the sink has taken the last row, or throws the first failure
// of either side after both have stopped.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace render {

using RowBatchCall = std::function<void(std::uint8_t* rows, int first_row, int count)>;

struct RowStream {
    int height = 0;             // rows of the picture
    std::size_t row_bytes = 0;  // bytes of one row
    RowBatchCall read;          // fills `count` rows starting at `first_row`
    RowBatchCall write;         // takes them
    bool overlap = false;
};

void stream_rows(const RowStream& stream);

}  // namespace render
