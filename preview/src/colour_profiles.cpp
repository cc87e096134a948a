/*
 * Brings pictures to sRGB through Little CMS in two ways. For a CMYK JPEG, libjpeg first fills a
 * Decoded with packed ink rows, the embedded profile and the ink polarity, and a transform built
 * from these then writes an RGB picture row by row. For a picture that is already decoded, the
 * caller hands in the profile, and the rows go through a grey or an RGBA transform. Every step
 * that fails ends in an empty optional, and the handles of Little CMS are closed by their owners
 * on each of those paths.
 */
#include "colour_profiles.h"

#include <lcms2.h>

#include <QColorSpace>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
// clang-format on

namespace {

// libjpeg's failures jump back to the setjmp in decode_cmyk.
struct Errors {
    jpeg_error_mgr manager{};  // first: libjpeg hands it back as the object's err
    std::jmp_buf jump{};
};

// libjpeg requires that its error handler never returns, and its default one ends the process. The
// jump leads back into decode_cmyk, which frees the decoder and reports false.
[[noreturn]] void on_error(j_common_ptr object) {
    std::longjmp(reinterpret_cast<Errors*>(object->err)->jump, 1);
}

// Warnings are dropped and libjpeg carries on after them, so a JPEG with damaged image data can
// still count as decoded.
void on_message(j_common_ptr, int) {}

struct Decoded {
    int width = 0;
    int height = 0;
    bool inverted = false;  // Adobe's way: inks stored inverted
    std::vector<std::uint8_t> cmyk;
    std::vector<std::uint8_t> profile;
};

bool is_cmyk_profile(const JOCTET* profile, unsigned length) {
    // An ICC header names the colour space of its data in bytes 16 to 19, hence the least length
    // of 20. A null profile, as when the JPEG has none, gives false.
    return profile != nullptr && length >= 20 && std::equal(profile + 16, profile + 20, "CMYK");
}

// Only trivially destructible state lives between the setjmp and the calls
// that may jump to it; the vectors are filled in a frame that owns them.
bool decode_cmyk(std::span<const std::uint8_t> jpeg, int box, Decoded& out) {
    jpeg_decompress_struct decoder{};
    Errors errors;
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_error;
    errors.manager.emit_message = on_message;
    // Zero on the first pass; an error in any libjpeg call below comes back here with 1. The
    // handlers and this jump point must be in place before jpeg_create_decompress, which can
    // itself fail.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // ICC profiles travel in APP2 markers, which libjpeg discards unless told to keep them before
    // the header is read. 0xFFFF keeps each marker at its full length.
    jpeg_save_markers(&decoder, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&decoder, TRUE);
    JOCTET* profile = nullptr;
    unsigned profile_length = 0;
    const bool cmyk = decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK;
    // The profile is joined from its markers into a malloc'ed block that is ours to free. For
    // other colour spaces it stays null, so the check below turns those JPEGs away too.
    if (cmyk) jpeg_read_icc_profile(&decoder, &profile, &profile_length);
    if (!is_cmyk_profile(profile, profile_length)) {
        std::free(profile);
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    out.profile.assign(profile, profile + profile_length);
    std::free(profile);
    // The largest reduction (1/8 to 1/1) that leaves the picture covering the box.
    const unsigned long long shorter = std::min(decoder.image_width, decoder.image_height);
    // For 4000 x 3000 pixels and a box of 512, 3000 / 8 = 375 is too small and 3000 / 4 = 750 is
    // enough, so the result is 1000 x 750. A picture already smaller than the box ends at 1, its
    // full size.
    unsigned denominator = 8;
    while (denominator > 1 && shorter / denominator < static_cast<unsigned>(box)) denominator /= 2;
    decoder.scale_num = 1;
    decoder.scale_denom = denominator;
    // Has libjpeg turn YCCK into CMYK, so both kinds leave here as four bytes a pixel. Scale and
    // colour space must be set before jpeg_start_decompress, which fixes the output size read
    // below.
    decoder.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&decoder);
    out.width = int(decoder.output_width);
    out.height = int(decoder.output_height);
    out.inverted = decoder.saw_Adobe_marker != 0;
    const std::size_t row_bytes = std::size_t(out.width) * 4;
    out.cmyk.resize(row_bytes * std::size_t(out.height));
    while (decoder.output_scanline < decoder.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row's address is worked out anew on
        // each turn.
        JSAMPROW row = out.cmyk.data() + row_bytes * decoder.output_scanline;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

QColorSpace srgb_space() {
    return QColorSpace(QColorSpace::SRgb);
}

}  // namespace

std::optional<QImage> read_cmyk_jpeg(std::span<const std::uint8_t> jpeg, int box) {
    Decoded decoded;
    if (!decode_cmyk(jpeg, box, decoded)) return std::nullopt;
    const Profile source(
        cmsOpenProfileFromMem(decoded.profile.data(), cmsUInt32Number(decoded.profile.size())));
    const Profile srgb(cmsCreate_sRGBProfile());
    // Little CMS must also see a CMYK profile, since the transform reads four inks from each
    // pixel.
    if (!source || !srgb || cmsGetColorSpace(source.get()) != cmsSigCmykData) return std::nullopt;
    // Adobe files store the inks inverted (0 is full ink).
    const cmsUInt32Number input = decoded.inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
    const Transform transform(
        cmsCreateTransform(source.get(), input, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
    if (!transform) return std::nullopt;
    QImage picture(decoded.width, decoded.height, QImage::Format_RGB888);
    if (picture.isNull()) return std::nullopt;
    for (int y = 0; y < decoded.height; ++y) {
        // Source rows are packed while QImage pads its rows to four bytes: at 5 pixels, 20 bytes
        // in and 15 of 16 bytes out. Hence one call a row, with scanLine for the target.
        cmsDoTransform(transform.get(),
                       decoded.cmyk.data() + std::size_t(y) * std::size_t(decoded.width) * 4,
                       picture.scanLine(y), cmsUInt32Number(decoded.width));
    }
    // Only labels the picture; the pixel values are already sRGB.
    picture.setColorSpace(srgb_space());
    return picture;
}

std::optional<QImage> converted_to_srgb(const QImage& picture, const QByteArray& profile) {
    const Profile source(
        cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size())));
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!source || !srgb) return std::nullopt;
    const bool grey = cmsGetColorSpace(source.get()) == cmsSigGrayData;
    // The transform below knows just grey and RGB layouts, so profiles of other spaces are
    // refused.
    if (!grey && cmsGetColorSpace(source.get()) != cmsSigRgbData) return std::nullopt;
    // Grey pixels become RGB; alpha is copied as it is.
    const QImage in =
        picture.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888);
    // RGBA8888 holds straight alpha, so the profile sees the true colours and not ones darkened by
    // transparency.
    QImage out(in.size(), grey ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    if (in.isNull() || out.isNull()) return std::nullopt;
    // Without cmsFLAGS_COPY_ALPHA Little CMS would leave the alpha bytes of the output unwritten.
    const Transform transform(cmsCreateTransform(
        source.get(), grey ? TYPE_GRAY_8 : TYPE_RGBA_8, srgb.get(), grey ? TYPE_RGB_8 : TYPE_RGBA_8,
        INTENT_PERCEPTUAL, grey ? 0 : cmsFLAGS_COPY_ALPHA));
    if (!transform) return std::nullopt;
    for (int y = 0; y < in.height(); ++y) {
        cmsDoTransform(transform.get(), in.constScanLine(y), out.scanLine(y),
                       cmsUInt32Number(in.width()));
    }
    out.setColorSpace(srgb_space());
    return out;
}
