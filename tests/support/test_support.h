#pragma once
// What the tests and benchmarks make their files with: a scratch folder, JPEG
// photos encoded and decoded with libjpeg, EXIF tags written with Exiv2, TIFF
// files built byte by byte, and the benchmarks' large photo-like JPEG.

#include <array>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// --- Files and folders -------------------------------------------------------

// A fresh folder under the system's temporary folder, removed with its
// content at the end of the test.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::vector<std::string> names() const;  // sorted

  private:
    std::filesystem::path path_;
};

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes);
std::filesystem::path write_file(const std::filesystem::path& path, const Bytes& bytes);
std::string read_file(const std::filesystem::path& path);
Bytes read_bytes(const std::filesystem::path& path);

// --- JPEG photos -------------------------------------------------------------

using Rgb = std::array<std::uint8_t, 3>;

// Samples of a picture, `components` per pixel (1 grey, 3 RGB, 4 CMYK).
struct Picture {
    int width = 0;
    int height = 0;
    int components = 3;
    Bytes samples;

    Rgb rgb_at(int x, int y) const;
};

Picture filled_picture(int width, int height, Rgb colour);
// Four quadrants: top left, top right, bottom left, bottom right.
Picture quadrant_picture(int width, int height, const std::array<Rgb, 4>& colours);
// Gradients with noise, like a photo; the same for the same seed.
Picture noisy_picture(int width, int height, unsigned seed);

struct EncodeOptions {
    bool subsample_420 = true;
    bool progressive = false;
    bool arithmetic = false;  // arithmetic rather than Huffman coding
    int quality = 90;
    bool cmyk_adobe = false;  // components == 4: write as Photoshop does (inverted inks)
    // Progressive, one scan for each coefficient of each component (190 scans
    // for a colour picture).
    bool one_coefficient_scans = false;
    std::vector<Bytes> app1_segments;
    std::vector<Bytes> app2_segments;
    Bytes icc_profile;

    EncodeOptions& without_subsampling() {
        subsample_420 = false;
        return *this;
    }
    EncodeOptions& in_progressive_scans() {
        progressive = true;
        return *this;
    }
    EncodeOptions& in_one_coefficient_scans() {
        one_coefficient_scans = true;
        return *this;
    }
    EncodeOptions& at_quality(int q) {
        quality = q;
        return *this;
    }
    EncodeOptions& as_adobe_cmyk() {
        cmyk_adobe = true;
        return *this;
    }
    EncodeOptions& with_app1(Bytes payload) {
        app1_segments.push_back(std::move(payload));
        return *this;
    }
    EncodeOptions& with_app2(Bytes payload) {
        app2_segments.push_back(std::move(payload));
        return *this;
    }
    EncodeOptions& with_icc(Bytes profile) {
        icc_profile = std::move(profile);
        return *this;
    }
};

Bytes encode_jpeg(const Picture& picture, const EncodeOptions& options = {});

struct DecodedJpeg {
    Picture picture;  // RGB
    int components = 0;
    std::vector<std::pair<int, int>> sampling;  // h, v of each component
    bool progressive = false;
    std::vector<int> markers;  // every marker code before the first scan, in order
    Bytes icc_profile;
    std::vector<Bytes> huffman_tables;  // DHT segment payloads
};

DecodedJpeg decode_jpeg(const Bytes& jpeg);

// The JPEG with the size in its frame header replaced, the picture data left
// as it is: a small file that claims a large picture.
Bytes with_jpeg_frame_size(Bytes jpeg, int width, int height);

// An APP1 payload "Exif\0\0" with one IFD0 entry: the orientation.
Bytes exif_with_orientation(int orientation, bool big_endian = true);
// An ICC profile of `size` bytes whose header names the colour space.
Bytes fake_icc_profile(std::size_t size, const char colour_space[4]);

// --- ICC profiles Qt cannot apply (LUT-based, built with Little CMS) ---------

// A CMYK output profile of a press whose inks are duller than the plain
// formula's pure cyan, magenta and yellow.
Bytes press_cmyk_profile();
// An RGB display profile whose green is half as strong as sRGB's.
Bytes faded_green_profile();

// --- EXIF tags and TIFF files ------------------------------------------------

// A baseline JPEG of a grey picture, `width` x `height` pixels, no metadata.
std::string jpeg_bytes(int width = 16, int height = 8);

// One entry of a TIFF directory: its tag, TIFF type number, value count and
// value bytes (little-endian).
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string bytes;
};

// A little-endian TIFF of one grey pixel whose first directory also holds
// `entries`, written byte by byte so that any value can be put in.
std::string tiff_bytes(const std::vector<TiffEntry>& entries);

// One preview entry of a RAW-like TIFF: a sub-directory whose JPEG
// interchange format pair points at blob `blob`, or, when `blob` is negative,
// at `offset` and `length` as given (past the end, overflowing, ...).
struct PreviewEntry {
    int blob = -1;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// A little-endian TIFF laid out like a RAW file: the first directory holds
// the main picture, `width` x `height` 8-bit grey pixels (value 128) stored
// last in the file, and one sub-directory for each entry; the blobs (JPEG
// previews) lie between the directories and the main picture, so cutting
// the file's end damages only the main picture. With `main_jpeg`, the main
// picture is that JPEG (of `width` x `height`) in old-style JPEG
// compression, as a CR2 stores its large picture.
std::string raw_like_tiff(int width, int height, const std::vector<std::string>& blobs,
                          const std::vector<PreviewEntry>& entries,
                          const std::string& main_jpeg = {});

// One page of a multi-page TIFF: `width` x `height` 8-bit grey pixels of
// `grey`; `reduced` marks it as a reduced copy of the first page.
struct TiffPage {
    int width = 1;
    int height = 1;
    std::uint8_t grey = 128;
    bool reduced = false;
};

// A little-endian TIFF of `pages`, one directory each, chained in order.
std::string tiff_pages(const std::vector<TiffPage>& pages);

// Lets `edit` change the photo's EXIF data, then writes it into the file.
void edit_exif(const std::filesystem::path& path,
               const std::function<void(Exiv2::ExifData&)>& edit);

// An Exiv2 value of `type` read from raw bytes (for NUL padding, Latin-1 text,
// packets, values without any element).
std::unique_ptr<Exiv2::Value> raw_value(Exiv2::TypeId type, std::string_view bytes);

// A JPEG with the tags of a typical camera photo.
std::filesystem::path write_camera_jpeg(const std::filesystem::path& path);

// --- PNG files ----------------------------------------------------------------

// The text chunk of a PNG that carries a raw profile.
enum class PngTextChunk { tEXt, zTXt, iTXt };

// The EXIF data of a typical camera photo (the tags of write_camera_jpeg),
// as the TIFF structure an APP1 segment holds after "Exif\0\0".
std::string camera_exif_tiff();

// Bytes as ImageMagick writes a raw profile into a PNG text chunk:
// "\nexif\n", the length right-aligned in 8 columns and a line break, then
// the bytes in lower-case hex, 36 bytes a line.
std::string raw_exif_profile(std::string_view bytes);

// A small PNG without an eXIf chunk, with one text chunk of `kind` holding
// `text` under `keyword`.
std::string png_with_text_chunk(PngTextChunk kind, std::string_view keyword, std::string_view text);

// A PNG whose EXIF data lies in a text chunk of keyword "Raw profile type
// exif", hex-coded as ImageMagick writes it, led by "Exif\0\0" unless
// `exif_header` is false (as some tools write it).
std::string png_with_raw_exif_profile(std::string_view tiff, PngTextChunk kind,
                                      bool exif_header = true);

// --- HEIF and AVIF files ----------------------------------------------------

struct HeifOptions {
    bool avif = false;  // AV1 instead of HEVC
    Bytes icc_profile;  // stored as given, valid or not
};

// A small HEIC (or AVIF) of a gradient picture, encoded by libheif, with
// `exif` as its EXIF block (none when empty).
Bytes encode_heif(int width, int height, const Exiv2::ExifData& exif,
                  const HeifOptions& options = {});

// The file with another major brand in its ftyp box ("mif1", "crx ").
Bytes with_major_brand(Bytes file, std::string_view brand);

// The file with every ispe box claiming `width` x `height` pixels.
Bytes with_claimed_size(Bytes file, std::uint32_t width, std::uint32_t height);

// A HEIC whose primary picture is a grid of `rows` x `columns` copies of one
// tile, written byte by byte: the grid's own output size and the size its
// ispe box claims may say anything.
struct HeifGrid {
    int rows = 2;
    int columns = 2;
    int tile_size = 64;
    std::uint32_t output_width = 128;
    std::uint32_t output_height = 128;
    std::uint32_t claimed_width = 128;  // the grid's ispe
    std::uint32_t claimed_height = 128;
};
Bytes heif_grid(const HeifGrid& grid);

// An ftyp box of `brand`, then `depth` empty moov boxes, each inside the last.
Bytes nested_boxes(std::string_view brand, int depth);

// --- Newer and hostile ISO base media files ---------------------------------
// Rebuilt box by box from a HEIC of encode_heif.

// The HEIC as iOS 18 writes an HDR photo: brands MiHB, MiHE, tmap; a `tmap`
// item beside the picture, and the EXIF item described by one `cdsc`
// reference to both the picture and the `tmap` item. With `exif_in_idat`,
// the EXIF data lies in the meta box's idat box instead of in mdat.
Bytes ios18_like_heic(const Bytes& heic, bool exif_in_idat = false);

// The same with `extra_targets` after the two targets of the EXIF item's
// reference (ids of no item), and a target count claiming `claimed_extra`
// more targets than the reference holds.
Bytes heic_with_exif_targets(const Bytes& heic, const std::vector<std::uint32_t>& extra_targets,
                             std::uint16_t claimed_extra = 0);

// The iOS 18-like HEIC whose EXIF item claims `length` bytes.
Bytes ios18_like_heic_claiming_exif_of(const Bytes& heic, std::uint32_t length);

// The HEIC whose meta box claims 2^62 bytes.
Bytes with_huge_meta_box(const Bytes& heic);

// The HEIC as an image sequence with a cover picture: brand msf1, a moov
// box with a track after its still picture.
Bytes with_sequence_track(const Bytes& heic);
// The same without the still picture: a track without samples alone.
Bytes sequence_only(const Bytes& heic);
// An HEVC image sequence without a still picture whose one sample is the
// coded picture of `heic` (64 x 64, without EXIF data, from encode_heif).
Bytes hevc_sequence(const Bytes& heic);

// A CR3-like file: ftyp "crx ", the moov box's Canon uuid box with CMT1
// (IFD0 tags of `exif`), CMT2 (its Exif tags), CMT3, CMT4 (GPS) and a
// 160 x 120 THMB thumbnail; the top-level uuid box with the PRVW preview
// (`preview` as JPEG); then the picture data in mdat. Only the first `keep`
// bytes are kept.
Bytes cr3_like(const Exiv2::ExifData& exif, const Picture& preview, std::size_t keep = SIZE_MAX);
// Where the picture data of a cr3_like file starts.
std::size_t cr3_picture_data_offset(const Bytes& cr3);

// --- The benchmarks' photo ---------------------------------------------------
// Smooth gradients, a coarse texture and fine grain, encoded at quality 92
// with 4:2:0 like a camera, with the EXIF data of a typical camera file,
// thumbnail included.

struct BenchPhotoSize {
    int width = 6000;  // 24 megapixels by default
    int height = 4000;
};

// Throws std::runtime_error when the file cannot be written.
void write_bench_photo(const std::filesystem::path& path, BenchPhotoSize size = {},
                       int orientation = 1);

// --- Pictures claiming more than their bytes hold ----------------------------

// An RLE8 BMP of 64 bytes whose header claims `width` x `height` pixels.
Bytes bmp_rle8_claiming(std::uint32_t width, std::uint32_t height);
// A progressive, arithmetic-coded JPEG of a 16 x 16 picture whose frame
// claims `width` x `height` pixels.
Bytes arithmetic_progressive_jpeg_claiming(int width, int height);
// A baseline grey JPEG of `width` x `height` flat pixels in the fewest bytes
// a Huffman code allows: two bits a block (880 kB for 15000 x 15000).
Bytes flat_grey_jpeg(int width, int height);
// A lossless WebP of a few hundred bytes whose header claims `width` x
// `height` pixels (up to 16384 a side), all coded in no bits.
Bytes lossless_webp_claiming(std::uint32_t width, std::uint32_t height);
// An animated WebP of `frames` 16 x 16 frames on a canvas of the given size.
Bytes animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, int frames);
// A GIF whose screen and only image claim `width` x `height` pixels, with
// one pixel of data.
Bytes gif_claiming(std::uint16_t width, std::uint16_t height);
// A PNG whose header claims `width` x `height` RGBA pixels, with no data.
Bytes png_claiming(std::uint32_t width, std::uint32_t height);
// An icon file whose only icon is `png`; its directory gives the PNG's size
// up to 255 a side and 256 for anything larger.
Bytes ico_holding(const Bytes& png);
// An SVG picture that shows the picture file `file` (a relative name).
std::string svg_naming(const std::string& file);
// A Minolta MRW file: its TIFF block holds `exif` and a maker note whose
// preview is `preview` with its first byte written as 0x00 (as some of these
// cameras write it), followed by a little sensor data.
Bytes minolta_mrw(const Exiv2::ExifData& exif, const Bytes& preview);

// --- PNG and TIFF shapes, written by libpng and libtiff -----------------------
// Each picture is split in two halves of one colour each (left and right),
// written row by row, so that a claimed size costs no memory here.

struct RasterShape {
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    int bits = 8;        // per sample: 8 or 16 (1 for a fax-coded TIFF)
    bool grey = false;   // one sample a pixel instead of three
    bool alpha = false;  // a straight alpha sample, half transparent
    std::array<std::uint8_t, 3> left = {200, 40, 40};
    std::array<std::uint8_t, 3> right = {40, 40, 200};
};

// A PNG; interlaced with Adam7 when asked. Throws std::runtime_error.
Bytes png_file(const RasterShape& shape, bool interlaced = false);

// A PNG whose IDAT chunks hold a real zlib stream of the all-zero rows of a
// 16-bit grey or an interlaced 8-bit RGB picture of `side` x `side`: a few
// hundred kilobytes that inflate to hundreds of megabytes.
Bytes zero_png_claiming(std::uint32_t side, bool sixteen_bit_grey, bool interlaced);

struct TiffShape {
    RasterShape picture;
    int compression = 1;          // libtiff's COMPRESSION_* (1 none, 5 LZW, 8 Deflate, 4 G4)
    std::uint32_t tile_side = 0;  // tiled in squares of this side (a multiple of 16), or stripped
    std::uint32_t rows_per_strip = 16;
    bool separate = false;  // each sample in a plane of its own
    bool cmyk = false;      // inks (no black) instead of RGB
};

// A TIFF; a 1-bit picture (bits 1) is white on the left, black on the
// right; a JPEG-compressed colour one is stored as YCbCr. Throws
// std::runtime_error.
Bytes tiff_file(const TiffShape& shape);

}  // namespace test_support
