#include "coefficient_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// clang-format off
#include <jerror.h>
// clang-format on

namespace render {

// libjpeg calls these from its own frames: nothing may throw out of them, so
// failures go through its error_exit like its own.

void CoefficientMemory::attach(jpeg_common_struct& object) {
    arrays_.clear();
    object.client_data = this;
    realize_others_ = object.mem->realize_virt_arrays;
    object.mem->request_virt_barray = &CoefficientMemory::request;
    object.mem->realize_virt_arrays = &CoefficientMemory::realize;
    object.mem->access_virt_barray = &CoefficientMemory::access;
}

CoefficientMemory& CoefficientMemory::of(j_common_ptr object) {
    return *static_cast<CoefficientMemory*>(object->client_data);
}

void CoefficientMemory::fail(j_common_ptr object, int message_code) {
    object->err->msg_code = message_code;
    (*object->err->error_exit)(object);
    std::abort();  // error_exit does not return
}

jvirt_barray_ptr CoefficientMemory::request(j_common_ptr object, int, boolean pre_zero,
                                            JDIMENSION blocks_per_row, JDIMENSION rows,
                                            JDIMENSION) {
    CoefficientMemory& memory = of(object);
    bool stored = true;
    try {
        memory.arrays_.push_back({blocks_per_row, rows, pre_zero != 0, {}});
    } catch (const std::bad_alloc&) {
        stored = false;  // fail outside the handler: the jump must not skip its end
    }
    if (!stored) fail(object, JERR_OUT_OF_MEMORY);
    // A handle, not a pointer libjpeg looks into: the array's number plus one.
    return reinterpret_cast<jvirt_barray_ptr>(memory.arrays_.size());
}

void CoefficientMemory::realize(j_common_ptr object) {
    CoefficientMemory& memory = of(object);
    (*memory.realize_others_)(object);
    std::size_t total = 0;
    for (const BlockArray& array : memory.arrays_)
        total += std::size_t(array.blocks_per_row) * array.rows * sizeof(JBLOCK);
    std::uint8_t* block = memory.buffer_.reserve(total);
    if (block == nullptr && total > 0) fail(object, JERR_OUT_OF_MEMORY);
    // Fresh pages read as zero already: clearing them would only fault them in.
    const std::size_t dirty = memory.buffer_.used();
    memory.buffer_.mark_used(total);
    bool placed = true;
    try {
        std::size_t offset = 0;
        for (BlockArray& array : memory.arrays_) {
            const std::size_t row_bytes = std::size_t(array.blocks_per_row) * sizeof(JBLOCK);
            const std::size_t bytes = row_bytes * array.rows;
            array.row_pointers.resize(array.rows);
            for (JDIMENSION row = 0; row < array.rows; ++row)
                array.row_pointers[row] =
                    reinterpret_cast<JBLOCKROW>(block + offset + row_bytes * row);
            if (array.pre_zero && offset < dirty)
                std::memset(block + offset, 0, std::min(bytes, dirty - offset));
            offset += bytes;
        }
    } catch (const std::bad_alloc&) {
        placed = false;
    }
    if (!placed) fail(object, JERR_OUT_OF_MEMORY);
}

JBLOCKARRAY CoefficientMemory::access(j_common_ptr object, jvirt_barray_ptr handle,
                                      JDIMENSION start_row, JDIMENSION rows, boolean) {
    CoefficientMemory& memory = of(object);
    const std::size_t index = reinterpret_cast<std::size_t>(handle) - 1;
    if (index >= memory.arrays_.size()) fail(object, JERR_VIRTUAL_BUG);
    BlockArray& array = memory.arrays_[index];
    if (array.row_pointers.size() != array.rows || start_row > array.rows ||
        rows > array.rows - start_row)
        fail(object, JERR_BAD_VIRTUAL_ACCESS);
    return array.row_pointers.data() + start_row;
}

}  // namespace render
