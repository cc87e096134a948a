#include "jpeg_codec.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

#include "base/picture.h"
#include "upright.h"

// clang-format off
#include <jerror.h>  // after jpeglib.h, from jpeg_codec.h
// clang-format on

namespace burn {

// --- Errors ------------------------------------------------------------------

// libjpeg hands back the jpeg_error_mgr, the first member.
static_assert(std::is_standard_layout_v<JpegErrorManager>);

JpegErrorManager::JpegErrorManager(jpeg_common_struct& object) {
    object.err = jpeg_std_error(&manager_);
    manager_.error_exit = &JpegErrorManager::on_error_exit;
    manager_.emit_message = &JpegErrorManager::on_emit_message;
}

void JpegErrorManager::on_error_exit(j_common_ptr object) {
    reinterpret_cast<JpegErrorManager*>(object->err)->fail(object);
}

// Levels 0 and up are trace messages.
void JpegErrorManager::on_emit_message(j_common_ptr object, int level) {
    if (level < 0 && warning_loses_data(object->err->msg_code))
        reinterpret_cast<JpegErrorManager*>(object->err)->fail(object);
}

void JpegErrorManager::refuse(j_common_ptr object, const char* message) {
    auto* self = reinterpret_cast<JpegErrorManager*>(object->err);
    if (!self->armed_) std::abort();
    std::snprintf(self->message_, sizeof self->message_, "%s", message);
    std::longjmp(self->jump_, 1);
}

void JpegErrorManager::fail(j_common_ptr object) {
    // A failure outside `guarded` has no frame to return to.
    if (!armed_) std::abort();
    manager_.format_message(object, message_);
    std::longjmp(jump_, 1);
}

namespace {

// The warnings after which the picture libjpeg hands over is not the one in
// the file. Every other warning leaves the picture data whole: stray bytes
// between segments (JWRN_EXTRANEOUS_DATA), an unknown JFIF version
// (JWRN_JFIF_MAJOR), an unknown Adobe colour transform (JWRN_ADOBE_XFORM;
// libjpeg assumes the usual one), ICC chunks that do not fit together
// (JWRN_BOGUS_ICC; the profile is dropped).
constexpr int kDataLossWarnings[] = {
    JWRN_JPEG_EOF,       // the file ends before the picture: the rest is grey
    JWRN_HIT_MARKER,     // a scan's entropy data ends early: the rest of it is grey
    JWRN_HUFF_BAD_CODE,  // corrupt Huffman data: coefficients dropped
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
    JWRN_ARITH_BAD_CODE,  // the same for arithmetic coding
#endif
    JWRN_MUST_RESYNC,        // a restart marker missing or out of order: blocks skipped
    JWRN_NOT_SEQUENTIAL,     // a scan header that does not fit the sequential frame
    JWRN_BOGUS_PROGRESSION,  // a refinement before its first scan: coefficients undefined
    JWRN_TOO_MUCH_DATA,      // rows beyond the picture's end: a mistake of our own
};

}  // namespace

bool warning_loses_data(int message_code) {
    return std::find(std::begin(kDataLossWarnings), std::end(kDataLossWarnings), message_code) !=
           std::end(kDataLossWarnings);
}

// --- Reading -----------------------------------------------------------------

namespace {

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr std::size_t kIccColourSpaceOffset = 16;

int orientation_from_markers(const jpeg_decompress_struct& decoder) {
    for (auto* marker = decoder.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != kExifMarker) continue;
        const int orientation = exif_orientation({marker->data, marker->data_length});
        if (orientation != 1) return orientation;
    }
    return 1;
}

bool is_rgb_profile(std::span<const std::uint8_t> profile) {
    static constexpr std::uint8_t kRgb[] = {'R', 'G', 'B', ' '};
    return profile.size() >= kIccColourSpaceOffset + 4 &&
           std::equal(std::begin(kRgb), std::end(kRgb), profile.begin() + kIccColourSpaceOffset);
}

// a * b / 255, rounded.
std::uint8_t scale(unsigned a, unsigned b) {
    const unsigned product = a * b + 128;
    return static_cast<std::uint8_t>((product + (product >> 8)) >> 8);
}

// Converts one row of CMYK samples to RGB by the plain ink formula
// R = (1 - C)(1 - K) and so on. Adobe files (those with an APP14 "Adobe"
// marker, as Photoshop writes them) store the inks inverted.
void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, int width, bool inverted) {
    const unsigned flip = inverted ? 0 : 255;
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = cmyk[3] ^ flip;
        rgb[0] = scale(cmyk[0] ^ flip, k);
        rgb[1] = scale(cmyk[1] ^ flip, k);
        rgb[2] = scale(cmyk[2] ^ flip, k);
    }
}

}  // namespace

JpegReader::JpegReader(std::FILE* file)
    : errors_(*reinterpret_cast<jpeg_common_struct*>(&decoder_)) {
    try {
        errors_.guarded([&] { jpeg_create_decompress(&decoder_); });
        progress_.progress_monitor = &JpegReader::on_progress;
        decoder_.progress = &progress_;
        read_header(file);
    } catch (...) {
        jpeg_destroy_decompress(&decoder_);
        throw;
    }
}

void JpegReader::read_header(std::FILE* file) {
    errors_.guarded([&] {
        jpeg_stdio_src(&decoder_, file);
        jpeg_save_markers(&decoder_, kExifMarker, 0xFFFF);
        jpeg_save_markers(&decoder_, kIccMarker, 0xFFFF);
        jpeg_read_header(&decoder_, TRUE);
    });
    orientation_ = orientation_from_markers(decoder_);
    // A profile that cannot be put together is left out of the copy: it
    // describes the colours, not the picture.
    JOCTET* profile = nullptr;
    unsigned int profile_length = 0;
    try {
        errors_.guarded([&] { jpeg_read_icc_profile(&decoder_, &profile, &profile_length); });
    } catch (const JpegError&) {
        profile = nullptr;
    }
    if (profile != nullptr) {
        const std::span<const std::uint8_t> bytes(profile, profile_length);
        if (is_rgb_profile(bytes)) icc_profile_.assign(bytes.begin(), bytes.end());
        std::free(profile);
    }
}

void JpegReader::on_progress(j_common_ptr object) {
    const auto* decoder = reinterpret_cast<j_decompress_ptr>(object);
    if (decoder->input_scan_number <= base::kMaxJpegScans) return;
    // Made once: the jump out of here skips every destructor.
    static const std::string message =
        "the picture has more than " + std::to_string(base::kMaxJpegScans) + " scans";
    JpegErrorManager::refuse(object, message.c_str());
}

JpegReader::~JpegReader() {
    jpeg_destroy_decompress(&decoder_);
}

void JpegReader::start() {
    cmyk_ = decoder_.jpeg_color_space == JCS_CMYK || decoder_.jpeg_color_space == JCS_YCCK;
    decoder_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGB;
    errors_.guarded([&] { jpeg_start_decompress(&decoder_); });
}

void JpegReader::read_rows(std::uint8_t* rgb, int count) {
    const std::size_t rgb_row = std::size_t(decoder_.output_width) * 3;
    const std::size_t cmyk_row = std::size_t(decoder_.output_width) * 4;
    if (cmyk_) cmyk_rows_.resize(cmyk_row * std::size_t(count));
    int done = 0;
    while (done < count) {
        std::uint8_t* target = cmyk_ ? cmyk_rows_.data() + cmyk_row * std::size_t(done)
                                     : rgb + rgb_row * std::size_t(done);
        JSAMPROW rows[16];
        const int want = std::min(count - done, 16);
        for (int i = 0; i < want; ++i)
            rows[i] = target + std::size_t(i) * (cmyk_ ? cmyk_row : rgb_row);
        JDIMENSION got = 0;
        errors_.guarded([&] { got = jpeg_read_scanlines(&decoder_, rows, JDIMENSION(want)); });
        if (got == 0) throw JpegError("the picture data ends early");
        done += int(got);
    }
    if (!cmyk_) return;
    for (int i = 0; i < count; ++i) {
        cmyk_row_to_rgb(cmyk_rows_.data() + cmyk_row * std::size_t(i),
                        rgb + rgb_row * std::size_t(i), int(decoder_.output_width),
                        decoder_.saw_Adobe_marker != 0);
    }
}

// --- Writing -----------------------------------------------------------------

namespace {

constexpr int kQuality = 95;
constexpr std::size_t kOutputBuffer = 1 << 16;
using base::jpeg::kEndOfImage;
using base::jpeg::kFirstRestart;
using base::jpeg::kMarker;

void copy_table(j_compress_ptr encoder, JHUFF_TBL*& table, const HuffmanCode& code) {
    if (table == nullptr) table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(encoder));
    table->bits[0] = 0;
    std::copy(code.lengths.begin(), code.lengths.end(), table->bits + 1);
    std::copy(code.symbols.begin(), code.symbols.end(), table->huffval);
    table->sent_table = FALSE;
}

HuffmanCode code_of(const JHUFF_TBL* table) {
    HuffmanCode code;
    std::copy(table->bits + 1, table->bits + 17, code.lengths.begin());
    std::size_t symbols = 0;
    for (const std::uint8_t count : code.lengths) symbols += count;
    code.symbols.assign(table->huffval, table->huffval + std::min<std::size_t>(symbols, 256));
    return code;
}

}  // namespace

void apply_copy_settings(jpeg_compress_struct& encoder, int width, int height) {
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_EXT_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, kQuality, TRUE);
    for (int i = 0; i < encoder.num_components; ++i) {
        encoder.comp_info[i].h_samp_factor = 1;
        encoder.comp_info[i].v_samp_factor = 1;
    }
}

void install_scan_tables(jpeg_compress_struct& encoder, const ScanTables& tables) {
    for (std::size_t i = 0; i < 2; ++i) {
        copy_table(&encoder, encoder.dc_huff_tbl_ptrs[i], tables.dc[i]);
        copy_table(&encoder, encoder.ac_huff_tbl_ptrs[i], tables.ac[i]);
    }
    encoder.optimize_coding = FALSE;
}

ScanTables installed_scan_tables(const jpeg_compress_struct& encoder) {
    ScanTables tables;
    for (std::size_t i = 0; i < 2; ++i) {
        tables.dc[i] = code_of(encoder.dc_huff_tbl_ptrs[i]);
        tables.ac[i] = code_of(encoder.ac_huff_tbl_ptrs[i]);
    }
    return tables;
}

JpegWriter::JpegWriter(int descriptor, std::string name)
    : errors_(*reinterpret_cast<jpeg_common_struct*>(&encoder_)), name_(std::move(name)) {
    static_assert(std::is_standard_layout_v<Destination>);
    errors_.guarded([&] { jpeg_create_compress(&encoder_); });
    destination_.descriptor = descriptor;
    destination_.buffer.resize(kOutputBuffer);
    destination_.manager.init_destination = &JpegWriter::on_init_destination;
    destination_.manager.empty_output_buffer = &JpegWriter::on_empty_output_buffer;
    destination_.manager.term_destination = &JpegWriter::on_term_destination;
    encoder_.dest = &destination_.manager;
}

JpegWriter::~JpegWriter() {
    jpeg_destroy_compress(&encoder_);
}

// A write that failed has left its errno in the destination and ended the
// libjpeg call with JERR_FILE_WRITE; the system's words say more.
template <typename Call>
void JpegWriter::guarded(Call&& call) {
    try {
        errors_.guarded(std::forward<Call>(call));
    } catch (const JpegError&) {
        if (destination_.error == 0) throw;
        throw std::system_error(destination_.error, std::generic_category(),
                                "cannot write " + name_);
    }
}

void JpegWriter::on_init_destination(j_compress_ptr encoder) {
    auto* destination = reinterpret_cast<Destination*>(encoder->dest);
    destination->manager.next_output_byte = destination->buffer.data();
    destination->manager.free_in_buffer = destination->buffer.size();
}

boolean JpegWriter::on_empty_output_buffer(j_compress_ptr encoder) {
    auto* destination = reinterpret_cast<Destination*>(encoder->dest);
    write_out(encoder, destination->buffer.size());
    on_init_destination(encoder);
    return TRUE;
}

void JpegWriter::on_term_destination(j_compress_ptr encoder) {
    const auto* destination = reinterpret_cast<Destination*>(encoder->dest);
    write_out(encoder, destination->buffer.size() - destination->manager.free_in_buffer);
}

void JpegWriter::write_out(j_compress_ptr encoder, std::size_t bytes) {
    auto* destination = reinterpret_cast<Destination*>(encoder->dest);
    const JOCTET* data = destination->buffer.data();
    while (bytes > 0) {
        const ssize_t written = ::write(destination->descriptor, data, bytes);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            destination->error = written < 0 ? errno : EIO;
            encoder->err->msg_code = JERR_FILE_WRITE;
            encoder->err->error_exit(reinterpret_cast<j_common_ptr>(encoder));
        }
        data += written;
        bytes -= std::size_t(written);
    }
}

void JpegWriter::write_bytes(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(destination_.descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            throw std::system_error(written < 0 ? errno : EIO, std::generic_category(),
                                    "cannot write " + name_);
        bytes = bytes.subspan(std::size_t(written));
    }
}

// libjpeg writes the frame and scan headers at the first jpeg_write_scanlines
// call when it codes in one pass; called with no rows, it writes just them.
// The encoder is then reset, the rest is not its to write.
void JpegWriter::write_header(int width, int height, std::span<const std::uint8_t> icc_profile,
                              const ScanTables& tables, int restart_interval) {
    destination_.error = 0;
    guarded([&] {
        apply_copy_settings(encoder_, width, height);
        install_scan_tables(encoder_, tables);
        encoder_.restart_interval = unsigned(restart_interval);
        jpeg_start_compress(&encoder_, TRUE);
        if (!icc_profile.empty())
            jpeg_write_icc_profile(&encoder_, icc_profile.data(), unsigned(icc_profile.size()));
        JSAMPROW no_rows[1] = {nullptr};
        jpeg_write_scanlines(&encoder_, no_rows, 0);
        write_out(&encoder_, destination_.buffer.size() - destination_.manager.free_in_buffer);
        on_init_destination(&encoder_);
        jpeg_abort_compress(&encoder_);
    });
}

void JpegWriter::write_interval(std::span<const std::uint8_t> data, int index, bool last) {
    write_bytes(data);
    if (last) return;
    const std::uint8_t restart[] = {kMarker, std::uint8_t(kFirstRestart + index % 8)};
    write_bytes(restart);
}

void JpegWriter::finish() {
    const std::uint8_t end[] = {kMarker, kEndOfImage};
    write_bytes(end);
}

}  // namespace burn
