#pragma once
// Serves libjpeg's whole-picture coefficient arrays (the encoder's for
// optimised Huffman coding, the decoder's for progressive files) from a
// HugePageBuffer that outlives the libjpeg object, so that a batch of photos
// reuses the memory already mapped instead of faulting in fresh pages for
// every photo.

#include <vector>

#include "huge_page_buffer.h"
#include "jpeg_error.h"

namespace render {

class CoefficientMemory {
  public:
    // Takes over the block arrays of `object` (after jpeg_create_*, before
    // jpeg_start_*). The memory must outlive the object's use of the arrays.
    void attach(jpeg_common_struct& object);

  private:
    struct BlockArray {
        JDIMENSION blocks_per_row = 0;
        JDIMENSION rows = 0;
        bool pre_zero = false;
        std::vector<JBLOCKROW> row_pointers;
    };

    static CoefficientMemory& of(j_common_ptr object);
    static jvirt_barray_ptr request(j_common_ptr object, int pool_id, boolean pre_zero,
                                    JDIMENSION blocks_per_row, JDIMENSION rows,
                                    JDIMENSION max_access);
    static void realize(j_common_ptr object);
    static JBLOCKARRAY access(j_common_ptr object, jvirt_barray_ptr array, JDIMENSION start_row,
                              JDIMENSION rows, boolean writable);
    [[noreturn]] static void fail(j_common_ptr object, int message_code);

    HugePageBuffer buffer_;
    std::vector<BlockArray> arrays_;
    void (*realize_others_)(j_common_ptr) = nullptr;
};

}  // namespace render
