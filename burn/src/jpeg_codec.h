#pragma once
// libjpeg behind two small classes: JpegReader decodes a JPEG file row by row
// to packed 8-bit RGB, JpegWriter writes the copy from its header and its
// restart intervals (coded by stripe_coder.h), with the settings of the copy.
// Every libjpeg failure, and every warning that means lost picture data,
// becomes a JpegError with libjpeg's message; a failed write becomes a
// std::system_error with the system's.

#include <csetjmp>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared before it
#include <jpeglib.h>
// clang-format on

#include "huffman_tables.h"

namespace burn {

class JpegError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// libjpeg reports a failure by calling error_exit, which must not return.
// Each libjpeg call goes through `guarded`: the error manager jumps back to
// its setjmp with the message saved, and `guarded` throws JpegError from
// there. The frames skipped by the jump are libjpeg's and the trivial lambda
// of the call, none of which has anything to destroy, so the jump is sound.
//
// Warnings: libjpeg warns and goes on both when a file merely bends the
// rules (stray bytes between segments, an unknown JFIF version, a broken ICC
// profile) and when picture data is lost (a cut or corrupt scan, which it
// fills with grey). The second kind fails like an error; the first is
// passed. Which is which: warning_loses_data.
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

    // Ends the libjpeg call under way of `object` with `message`, as a
    // failure of libjpeg's own would.
    [[noreturn]] static void refuse(j_common_ptr object, const char* message);

  private:
    static void on_error_exit(j_common_ptr object);
    static void on_emit_message(j_common_ptr object, int level);
    [[noreturn]] void fail(j_common_ptr object);

    jpeg_error_mgr manager_{};  // first: libjpeg passes it back as the object's err
    std::jmp_buf jump_{};
    bool armed_ = false;
    char message_[JMSG_LENGTH_MAX]{};
};

// Whether the libjpeg warning `message_code` (a JWRN_ code of jerror.h) means
// that the decoded picture lacks data of the file, so that a copy must not
// be written from it.
bool warning_loses_data(int message_code);

// Decodes whatever the colour space (grey, RGB, YCbCr, CMYK, YCCK), and
// hands over the EXIF orientation and the ICC profile found in the header.
// A file with more than base::kMaxJpegScans scans is refused while it is
// read: each scan of a progressive file is a pass over the whole picture.
class JpegReader {
  public:
    // Reads the header of the JPEG data in `file`, which must stay open
    // while the reader is used. Nothing large is allocated yet. Throws JpegError.
    explicit JpegReader(std::FILE* file);
    ~JpegReader();
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    int width() const { return int(decoder_.image_width); }
    int height() const { return int(decoder_.image_height); }
    int orientation() const { return orientation_; }
    // The source's ICC profile when it describes RGB data (a grey or CMYK
    // profile does not fit the RGB copy); empty otherwise, and empty when its
    // chunks do not make one profile.
    const std::vector<std::uint8_t>& rgb_icc_profile() const { return icc_profile_; }

    // Starts decoding; a progressive or multi-scan file is read whole here.
    void start();
    // Decodes the next `count` rows into `rgb` (3 * width bytes a row).
    void read_rows(std::uint8_t* rgb, int count);

  private:
    void read_header(std::FILE* file);

    static void on_progress(j_common_ptr object);

    jpeg_decompress_struct decoder_{};
    JpegErrorManager errors_;
    jpeg_progress_mgr progress_{};
    int orientation_ = 1;
    bool cmyk_ = false;
    std::vector<std::uint8_t> icc_profile_;
    std::vector<std::uint8_t> cmyk_rows_;
};

// The copy's encoding: quality 95, no chroma subsampling (4:4:4), baseline
// Huffman coding with tables made for the picture. Sets up `encoder` for RGB
// rows of the given size; the caller runs it under its error manager.
void apply_copy_settings(jpeg_compress_struct& encoder, int width, int height);

// Makes `encoder` code with `tables` instead of its own.
void install_scan_tables(jpeg_compress_struct& encoder, const ScanTables& tables);

// The tables `encoder` codes with (libjpeg's standard ones after apply_copy_settings).
ScanTables installed_scan_tables(const jpeg_compress_struct& encoder);

// Writes the copy: libjpeg writes the header with the tables given, the
// entropy-coded data comes in restart intervals coded elsewhere.
class JpegWriter {
  public:
    // Writes into the file open for writing as `descriptor`, which must stay
    // open while the writer is used. A write that fails throws
    // std::system_error "cannot write <name>: <the system's message>".
    JpegWriter(int descriptor, std::string name);
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // Everything up to the entropy-coded data: the JFIF header,
    // `icc_profile` when it is not empty, the quantisation tables, the frame,
    // `tables`, the restart interval (in MCUs) and the scan header.
    void write_header(int width, int height, std::span<const std::uint8_t> icc_profile,
                      const ScanTables& tables, int restart_interval);
    // The entropy-coded data of restart interval `index` (0, 1, ...),
    // followed by its restart marker unless it is the last.
    void write_interval(std::span<const std::uint8_t> data, int index, bool last);
    // The end marker.
    void finish();

  private:
    // libjpeg's destination: a buffer written out to the descriptor.
    struct Destination {
        jpeg_destination_mgr manager{};  // first: libjpeg hands it back as the encoder's dest
        int descriptor = -1;
        int error = 0;  // errno of the write that failed
        std::vector<JOCTET> buffer;
    };
    static void on_init_destination(j_compress_ptr encoder);
    static boolean on_empty_output_buffer(j_compress_ptr encoder);
    static void on_term_destination(j_compress_ptr encoder);
    static void write_out(j_compress_ptr encoder, std::size_t bytes);
    void write_bytes(std::span<const std::uint8_t> bytes);

    template <typename Call>
    void guarded(Call&& call);

    jpeg_compress_struct encoder_{};
    JpegErrorManager errors_;
    Destination destination_;
    std::string name_;
};

}  // namespace burn
