// Minolta MRW: blocks after an "\0MRM" header, one of them ("\0TTW") a TIFF
// whose offsets count from its own start. Its preview lies in the maker note
// (the JPEG at tags 0x0088 and 0x0089) or is the EXIF thumbnail; some cameras
// write the JPEG's first byte as 0x00 instead of 0xFF, which makes it no JPEG
// to any reader, the metadata library's included.

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

#include "base/picture.h"
#include "decoder_table.h"
#include "metadata/metadata.h"
#include "orientation.h"
#include "qt_picture.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t big_endian_32(Bytes bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The TIFF in the "\0TTW" block; empty when there is none.
Bytes tiff_block(Bytes mrw) {
    if (mrw.size() < 8) return {};
    const std::size_t end =
        std::min<std::size_t>(mrw.size(), 8 + std::size_t(big_endian_32(mrw, 4)));
    for (std::size_t at = 8; at + 8 <= end;) {
        const std::size_t length = big_endian_32(mrw, at + 4);
        if (length > end - at - 8) return {};
        if (mrw[at] == 0 && mrw[at + 1] == 'T' && mrw[at + 2] == 'T' && mrw[at + 3] == 'W') {
            return mrw.subspan(at + 8, length);
        }
        at += 8 + length;
    }
    return {};
}

// The values of a TIFF directory's entries, read as numbers.
class TiffWalk {
  public:
    explicit TiffWalk(Bytes tiff)
        : tiff_(tiff), intel_(tiff.size() >= 8 && tiff[0] == 'I' && tiff[1] == 'I') {}

    bool valid() const { return tiff_.size() >= 8; }
    std::uint32_t first_directory() const { return number(4, 4); }

    // The value (or offset) of `tag` in the directory at `directory`; its
    // count in `count`.
    std::optional<std::uint32_t> value(std::uint32_t directory, std::uint16_t tag,
                                       std::uint32_t* count = nullptr) const {
        const std::uint32_t entries = number(directory, 2);
        for (std::uint32_t i = 0; i < entries && i < 1000; ++i) {
            const std::size_t at = std::size_t(directory) + 2 + std::size_t(i) * 12;
            if (at + 12 > tiff_.size()) return std::nullopt;
            if (number(at, 2) != tag) continue;
            if (count != nullptr) *count = number(at + 4, 4);
            const bool is_short = number(at + 2, 2) == 3;
            return number(at + 8, is_short ? 2 : 4);
        }
        return std::nullopt;
    }

    // The directory after the one at `directory`.
    std::uint32_t next(std::uint32_t directory) const {
        return number(std::size_t(directory) + 2 + std::size_t(number(directory, 2)) * 12, 4);
    }

    Bytes piece(std::uint32_t offset, std::uint32_t length) const {
        if (offset >= tiff_.size() || length > tiff_.size() - offset) return {};
        return tiff_.subspan(offset, length);
    }

  private:
    std::uint32_t number(std::size_t at, int size) const {
        if (at + std::size_t(size) > tiff_.size()) return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint8_t byte = tiff_[at + std::size_t(intel_ ? size - 1 - i : i)];
            value = value << 8 | byte;
        }
        return value;
    }

    Bytes tiff_;
    bool intel_;
};

// The JPEG pieces the TIFF names: the maker note's preview, the thumbnail.
std::vector<Bytes> preview_pieces(const TiffWalk& tiff) {
    std::vector<Bytes> pieces;
    const std::uint32_t first = tiff.first_directory();
    const std::optional<std::uint32_t> exif = tiff.value(first, 0x8769);
    const std::optional<std::uint32_t> maker_note = exif ? tiff.value(*exif, 0x927C) : std::nullopt;
    if (maker_note) {
        const auto offset = tiff.value(*maker_note, 0x0088);
        const auto length = tiff.value(*maker_note, 0x0089);
        if (offset && length) pieces.push_back(tiff.piece(*offset, *length));
        std::uint32_t count = 0;
        if (const auto thumbnail = tiff.value(*maker_note, 0x0081, &count)) {
            pieces.push_back(tiff.piece(*thumbnail, count));
        }
    }
    if (const std::uint32_t second = tiff.next(first); second != 0) {
        const auto offset = tiff.value(second, 0x0201);
        const auto length = tiff.value(second, 0x0202);
        if (offset && length) pieces.push_back(tiff.piece(*offset, *length));
    }
    return pieces;
}

// The piece as a JPEG, its wrong first byte put right.
QByteArray repaired_jpeg(Bytes piece) {
    if (piece.size() < 4 || piece[1] != base::jpeg::kStartOfImage ||
        piece[2] != base::jpeg::kMarker)
        return {};
    QByteArray jpeg(reinterpret_cast<const char*>(piece.data()), qsizetype(piece.size()));
    jpeg[0] = char(base::jpeg::kMarker);
    return jpeg;
}

}  // namespace

bool is_mrw_file(std::span<const std::uint8_t> head) {
    return head.size() >= 4 && head[0] == 0 && head[1] == 'M' && head[2] == 'R' && head[3] == 'M';
}

base::Outcome<Preview> decode_mrw_file(PictureFile& file, int box) {
    const TiffWalk tiff(tiff_block(file.whole()));
    if (!tiff.valid()) return Preview{};
    const QImageIOHandler::Transformations turn =
        exif_turn(metadata::read_orientation(file.path()));
    std::optional<Preview> largest;
    for (const Bytes piece : preview_pieces(tiff)) {
        const QByteArray jpeg = repaired_jpeg(piece);
        if (jpeg.isEmpty()) continue;
        base::Outcome<Preview> read = read_bytes_through_qt(jpeg, box, turn);
        if (!read || read->picture.isNull()) continue;
        const auto pixels = [](const QImage& picture) {
            return qint64(picture.width()) * picture.height();
        };
        if (!largest || pixels(read->picture) > pixels(largest->picture)) {
            read->picture.detach();
            largest = std::move(*read);
        }
    }
    // Without one, the metadata library's previews are tried next.
    if (!largest) return Preview{};
    return std::move(*largest);
}
