/*
 * Makes test pictures in memory, turns them into JPEG bytes with libjpeg and decodes such bytes
 * back for checking. Pictures built here hold interleaved 8-bit samples, row after row without
 * padding, and that layout is what the encoder reads and the decoder fills. The encoder and the
 * decoder each tie a guard to their libjpeg object before creating it, then run the library calls
 * that can fail through that guard, so that an error surfaces as an exception. The remaining
 * helpers work on bytes directly: they patch the size in a frame header, list the segments before
 * the first scan, and assemble EXIF and ICC data.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "base/picture.h"
#include "test_support.h"

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
// clang-format on
#include <csetjmp>

namespace test_support {
namespace {

// libjpeg's error_exit must not return: jump back to the call that failed
// and throw from there. Only libjpeg's frames and a trivial lambda are skipped.
class JpegGuard {
  public:
    // Has to run before jpeg_create_compress or jpeg_create_decompress, which can already fail and
    // keep the err pointer they find. The object then points into this guard, so the guard must
    // outlive it and stay at the same address.
    explicit JpegGuard(jpeg_common_struct& object) {
        object.err = jpeg_std_error(&manager_);
        manager_.error_exit = [](j_common_ptr failed) {
            auto* guard = reinterpret_cast<JpegGuard*>(failed->err);
            failed->err->format_message(failed, guard->message_);
            std::longjmp(guard->jump_, 1);
        };
    }
    // Arms the jump anew for each call, because a jump target is valid only while the function
    // that called setjmp is still running. A libjpeg error raised outside guarded() would jump
    // into a frame that has ended.
    template <class Call>
    void guarded(Call&& call) {
        if (setjmp(jump_) != 0) throw std::runtime_error(std::string("libjpeg: ") + message_);
        call();
    }

  private:
    jpeg_error_mgr manager_{};  // first: libjpeg hands it back as the object's err
    std::jmp_buf jump_{};
    char message_[JMSG_LENGTH_MAX]{};
};

}  // namespace

// Needs three samples per pixel and a position inside the picture. In a picture 4 wide, x = 1 and
// y = 2 give (2 * 4 + 1) * 3 = 27 as the index of the red sample.
Rgb Picture::rgb_at(int x, int y) const {
    const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {samples[at], samples[at + 1], samples[at + 2]};
}

Picture filled_picture(int width, int height, Rgb colour) {
    Picture picture{width, height, 3, {}};
    picture.samples.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int i = 0; i < width * height; ++i)
        picture.samples.insert(picture.samples.end(), colour.begin(), colour.end());
    return picture;
}

Picture quadrant_picture(int width, int height, const std::array<Rgb, 4>& colours) {
    Picture picture{width, height, 3, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The colours run top left, top right, bottom left, bottom right. With an odd size the
            // right and lower parts get the extra line: at width 5, columns 0 and 1 are left and 2
            // to 4 are right.
            const Rgb& colour = colours[std::size_t((y >= height / 2) * 2 + (x >= width / 2))];
            picture.samples.insert(picture.samples.end(), colour.begin(), colour.end());
        }
    }
    return picture;
}

// The same size and seed give the same samples, since the standard fixes the sequence of
// minstd_rand and one number is drawn per sample in a fixed order.
Picture noisy_picture(int width, int height, unsigned seed) {
    Picture picture{width, height, 3, {}};
    std::minstd_rand noise(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int base[3] = {x * 255 / width, y * 255 / height,
                                 (x + y) * 127 / (width + height)};
            for (int c = 0; c < 3; ++c) {
                // The noise lies between -20 and 20. At x = 63 of width 64 the red base is 251, so
                // the sum can reach 271 and needs the clamp before it is narrowed to a byte.
                const int value = base[c] + int(noise() % 41) - 20;
                picture.samples.push_back(std::uint8_t(std::clamp(value, 0, 255)));
            }
        }
    }
    return picture;
}

namespace {

// A valid progressive script of 1 + 63 x components scans: the DC
// coefficients, then every AC coefficient of every component on its own.
std::vector<jpeg_scan_info> one_coefficient_scans(int components) {
    // The scans are value-initialised, so the DC scan has Ss = Se = 0 and no successive
    // approximation. Progressive JPEG lets DC scans interleave components but requires each AC
    // scan to hold a single one, hence the nested loops. Three components give 190 scans.
    std::vector<jpeg_scan_info> scans;
    jpeg_scan_info dc{};
    dc.comps_in_scan = components;
    for (int c = 0; c < components; ++c) dc.component_index[c] = c;
    scans.push_back(dc);
    for (int c = 0; c < components; ++c) {
        for (int k = 1; k < 64; ++k) {
            jpeg_scan_info ac{};
            ac.comps_in_scan = 1;
            ac.component_index[0] = c;
            ac.Ss = k;
            ac.Se = k;
            scans.push_back(ac);
        }
    }
    return scans;
}

}  // namespace

Bytes encode_jpeg(const Picture& picture, const EncodeOptions& options) {
    std::vector<jpeg_scan_info> flood;  // read by the encoder until it finishes
    jpeg_compress_struct encoder{};
    JpegGuard errors(*reinterpret_cast<jpeg_common_struct*>(&encoder));
    // Starting from null and 0 makes jpeg_mem_dest allocate the output itself with malloc. The
    // final pointer and size are stored when compression finishes.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    errors.guarded([&] {
        jpeg_create_compress(&encoder);
        jpeg_mem_dest(&encoder, &buffer, &size);
        encoder.image_width = JDIMENSION(picture.width);
        encoder.image_height = JDIMENSION(picture.height);
        encoder.input_components = picture.components;
        encoder.in_color_space = picture.components == 1   ? JCS_GRAYSCALE
                                 : picture.components == 4 ? JCS_CMYK
                                                           : JCS_RGB;
        // Derives its settings from in_color_space, so that must be set first. It also resets the
        // parameters, which is why quality, Adobe marker, sampling and scans are changed only
        // afterwards.
        jpeg_set_defaults(&encoder);
        jpeg_set_quality(&encoder, options.quality, TRUE);
        if (picture.components == 4) encoder.write_Adobe_marker = options.cmyk_adobe;
        // The defaults halve the chroma resolution of RGB input both ways. Factors of 1 for every
        // component keep it full.
        if (!options.subsample_420) {
            for (int i = 0; i < encoder.num_components; ++i)
                encoder.comp_info[i].h_samp_factor = encoder.comp_info[i].v_samp_factor = 1;
        }
        if (options.progressive) jpeg_simple_progression(&encoder);
        encoder.arith_code = options.arithmetic ? TRUE : FALSE;
        // Comes after jpeg_simple_progression so that this script replaces the one set there. It
        // makes the file progressive by itself, since its scans don't cover the full coefficient
        // range.
        if (options.one_coefficient_scans) {
            flood = one_coefficient_scans(encoder.num_components);
            encoder.scan_info = flood.data();
            encoder.num_scans = int(flood.size());
        }
        jpeg_start_compress(&encoder, TRUE);
    });
    // Extra segments must be written after jpeg_start_compress and before the first scanline.
    for (const Bytes& segment : options.app1_segments) {
        errors.guarded([&] {
            jpeg_write_marker(&encoder, JPEG_APP0 + 1, segment.data(), unsigned(segment.size()));
        });
    }
    for (const Bytes& segment : options.app2_segments) {
        errors.guarded([&] {
            jpeg_write_marker(&encoder, JPEG_APP0 + 2, segment.data(), unsigned(segment.size()));
        });
    }
    if (!options.icc_profile.empty()) {
        errors.guarded([&] {
            jpeg_write_icc_profile(&encoder, options.icc_profile.data(),
                                   unsigned(options.icc_profile.size()));
        });
    }
    const std::size_t row_bytes = std::size_t(picture.width) * std::size_t(picture.components);
    for (int y = 0; y < picture.height; ++y) {
        JSAMPROW row =
            const_cast<std::uint8_t*>(picture.samples.data()) + row_bytes * std::size_t(y);
        errors.guarded([&] { jpeg_write_scanlines(&encoder, &row, 1); });
    }
    errors.guarded([&] { jpeg_finish_compress(&encoder); });
    // Releases libjpeg's own memory but not the output buffer, which is copied and freed below.
    jpeg_destroy_compress(&encoder);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Changes only the header's numbers. The coded data stays as it was, so the result can claim far
// more pixels than it holds.
Bytes with_jpeg_frame_size(Bytes jpeg, int width, int height) {
    // Segments from the start-of-image marker to the first frame header.
    std::size_t at = 2;
    while (at + 9 < jpeg.size() && jpeg[at] == 0xFF) {
        if (base::jpeg::is_frame_marker(jpeg[at + 1])) {
            // Height and width follow the marker (2 bytes), the length (2) and the precision (1),
            // high byte first. 15000 is 0x3A98 and is stored as 0x3A, 0x98.
            jpeg[at + 5] = std::uint8_t(height >> 8);
            jpeg[at + 6] = std::uint8_t(height);
            jpeg[at + 7] = std::uint8_t(width >> 8);
            jpeg[at + 8] = std::uint8_t(width);
            return jpeg;
        }
        // The length counts its own two bytes but not the marker's: a length of 16 moves on by 18.
        at += 2 + ((std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    }
    throw std::runtime_error("no frame header found");
}

namespace {

// Marker codes and DHT payloads of the segments before the first scan.
void scan_markers(const Bytes& jpeg, DecodedJpeg& decoded) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        decoded.markers.push_back(marker);
        // A table running past the end of the data is left out, though its marker is still listed.
        if (marker == 0xC4 && at + 2 + length <= jpeg.size())
            decoded.huffman_tables.emplace_back(jpeg.begin() + std::ptrdiff_t(at + 4),
                                                jpeg.begin() + std::ptrdiff_t(at + 2 + length));
        // Coded data without a length follows the scan header, so stepping by segments ends here,
        // with 0xDA as the last marker listed.
        if (marker == 0xDA) break;
        at += 2 + length;
    }
}

}  // namespace

DecodedJpeg decode_jpeg(const Bytes& jpeg) {
    DecodedJpeg decoded;
    scan_markers(jpeg, decoded);
    jpeg_decompress_struct decoder{};
    JpegGuard errors(*reinterpret_cast<jpeg_common_struct*>(&decoder));
    errors.guarded([&] {
        jpeg_create_decompress(&decoder);
        jpeg_mem_src(&decoder, jpeg.data(), jpeg.size());
        // Must precede jpeg_read_header, which otherwise drops the APP2 segments that
        // jpeg_read_icc_profile needs later.
        jpeg_save_markers(&decoder, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&decoder, TRUE);
    });
    decoded.components = decoder.num_components;
    decoded.progressive = decoder.progressive_mode != 0;
    for (int i = 0; i < decoder.num_components; ++i)
        decoded.sampling.emplace_back(decoder.comp_info[i].h_samp_factor,
                                      decoder.comp_info[i].v_samp_factor);
    // Stays null if the file has no usable profile; otherwise libjpeg allocates it with malloc and
    // the caller frees it.
    JOCTET* profile = nullptr;
    unsigned profile_size = 0;
    errors.guarded([&] { jpeg_read_icc_profile(&decoder, &profile, &profile_size); });
    if (profile != nullptr) {
        decoded.icc_profile.assign(profile, profile + profile_size);
        std::free(profile);
    }
    // Set between reading the header, which picks a default, and starting, which fixes the output
    // format. Grey files thus also yield three samples per pixel.
    decoder.out_color_space = JCS_RGB;
    errors.guarded([&] { jpeg_start_decompress(&decoder); });
    Picture& picture = decoded.picture;
    picture.width = int(decoder.output_width);
    picture.height = int(decoder.output_height);
    picture.samples.resize(std::size_t(picture.width) * std::size_t(picture.height) * 3);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row.
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = picture.samples.data() +
                       std::size_t(decoder.output_scanline) * std::size_t(picture.width) * 3;
        errors.guarded([&] { jpeg_read_scanlines(&decoder, &row, 1); });
    }
    errors.guarded([&] { jpeg_finish_decompress(&decoder); });
    jpeg_destroy_decompress(&decoder);
    return decoded;
}

Bytes exif_with_orientation(int orientation, bool big_endian) {
    const auto u16 = [&](unsigned v) {
        return big_endian ? Bytes{std::uint8_t(v >> 8), std::uint8_t(v)}
                          : Bytes{std::uint8_t(v), std::uint8_t(v >> 8)};
    };
    const auto u32 = [&](unsigned v) {
        Bytes b = big_endian ? u16(v >> 16) : u16(v & 0xFFFF);
        const Bytes rest = big_endian ? u16(v & 0xFFFF) : u16(v >> 16);
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
    const auto append = [&](const Bytes& part) {
        exif.insert(exif.end(), part.begin(), part.end());
    };
    append(big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'});
    append(u16(42));
    // Offsets count from the byte order mark, not from "Exif": mark (2), 42 (2) and this offset
    // (4) make 8.
    append(u32(8));                      // IFD0 right after the header
    append(u16(1));                      // one entry
    append(u16(0x0112));                 // Orientation
    append(u16(3));                      // SHORT
    append(u32(1));                      // one value
    // A SHORT sits at the start of the four-byte value field in either byte order, so the padding
    // comes after it.
    append(u16(unsigned(orientation)));  // held in the entry
    append(u16(0));
    append(u32(0));  // no next IFD
    return exif;
}

// The size must be at least 20, as the colour space goes into bytes 16 to 19 of the ICC header.
// The rest is repeatable noise from a fixed seed.
Bytes fake_icc_profile(std::size_t size, const char colour_space[4]) {
    Bytes profile(size);
    std::minstd_rand content(7);
    for (auto& byte : profile) byte = std::uint8_t(content());
    std::copy(colour_space, colour_space + 4, profile.begin() + 16);
    return profile;
}

// A grey picture, baseline JPEG, no metadata.
std::string jpeg_bytes(int width, int height) {
    // One component means one byte per pixel, and encode_jpeg then chooses JCS_GRAYSCALE.
    Picture grey{width, height, 1, Bytes(std::size_t(width) * std::size_t(height), 128)};
    const Bytes jpeg = encode_jpeg(grey);
    return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace test_support
