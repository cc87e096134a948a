#pragma once
// libjpeg reports a failure by calling error_exit, which must not return.
// Each libjpeg call goes through `guarded`: the error manager jumps back to
// its setjmp with the message saved, and `guarded` throws JpegError from
// there. The frames skipped by the jump are libjpeg's and the trivial lambda
// of the call, none of which has anything to destroy, so the jump is sound.
// Warnings count as failures too: libjpeg only warns when a scan is cut short
// or corrupt and fills the missing part with grey.

#include <csetjmp>
#include <stdexcept>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared before it
#include <jpeglib.h>
// clang-format on

namespace render {

class JpegError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class JpegErrorManager {
  public:
    // Installs itself as the error manager of `object`, which must not outlive it.
    explicit JpegErrorManager(jpeg_common_struct& object);

    template <typename Call>
    void guarded(Call&& call) {
        armed_ = true;
        if (setjmp(jump_) != 0) {
            armed_ = false;
            throw JpegError(message_);
        }
        call();
        armed_ = false;
    }

  private:
    static void on_error_exit(j_common_ptr object);
    static void on_emit_message(j_common_ptr object, int level);
    [[noreturn]] void fail(j_common_ptr object);

    jpeg_error_mgr manager_{};  // first: libjpeg passes it back as the object's err
    std::jmp_buf jump_{};
    bool armed_ = false;
    char message_[JMSG_LENGTH_MAX]{};
};

}  // namespace render
