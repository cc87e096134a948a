// TIFF through Qt's reader (libtiff underneath), whole picture by whole
// picture: the smallest reduced copy that still covers the preview where the
// file holds one, and the preview embedded in a TIFF-based RAW file (NEF,
// DNG, CR2, ARW) where that is larger than what the reader finds or the
// first picture is cut.

#include <QImageReader>
#include <cstdlib>
#include <utility>

#include "decoder_table.h"
#include "metadata/metadata.h"
#include "preview/preview.h"
#include "qt_picture.h"
#include "raw_previews.h"

namespace {

// A TIFF may hold its picture again at reduced sizes in later directories (a
// pyramid, a reduced copy); the smallest that still covers the preview
// decodes far faster than the full picture. Points the reader at it, or
// leaves it at the first directory. Returns the first directory's turn: a
// reduced directory often carries no orientation of its own.
QImageIOHandler::Transformations choose_reduced_tiff_image(QImageReader& reader, int box) {
    const QImageIOHandler::Transformations first_turn = reader.transformation();
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) return first_turn;
    // Qt's TIFF reader counts the directories (to check a jump) from where
    // the device stands, which is no longer the start once it has read the
    // header.
    const auto jump_to = [&reader](int directory) {
        return reader.device()->seek(0) && reader.jumpToImage(directory);
    };
    // A file of thousands of directories is no pyramid; the first few decide.
    constexpr int kMostDirectories = 16;
    const QSize needed = preview_decode_size(full, false, box);
    int chosen = 0;
    QSize chosen_size = full;
    for (int i = 1; i < kMostDirectories && jump_to(i); ++i) {
        const QSize size = reader.size();
        if (!size.isValid() || size.width() >= chosen_size.width() ||
            size.height() >= chosen_size.height()) {
            continue;
        }
        // The same aspect ratio up to rounding: the same picture, not another page.
        const qint64 skew =
            qint64(size.width()) * full.height() - qint64(size.height()) * full.width();
        const bool same_shape = std::abs(skew) <= qint64(full.width()) + full.height();
        if (same_shape && size.width() >= needed.width() && size.height() >= needed.height()) {
            chosen = i;
            chosen_size = size;
        }
    }
    jump_to(chosen);
    return first_turn;
}

bool is_larger(const QImage& a, const QImage& b) {
    return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
}

}  // namespace

bool is_tiff_file(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    const bool intel = head[0] == 'I' && head[1] == 'I' && head[3] == 0;
    const bool motorola = head[0] == 'M' && head[1] == 'M' && head[2] == 0;
    const std::uint8_t version = intel ? head[2] : head[3];
    return (intel || motorola) && (version == 42 || version == 43);
}

base::Outcome<Preview> decode_tiff_file(PictureFile& file, int box) {
    file.device().seek(0);
    QImageReader reader(&file.device(), "tiff");
    reader.setDecideFormatFromContent(false);
    const QImageIOHandler::Transformations turn = choose_reduced_tiff_image(reader, box);
    // Qt's reader fills a cut first picture (a CR2's large JPEG) with grey
    // and calls it read: any complete embedded preview is better.
    if (reader.currentImageNumber() == 0 && !metadata::main_picture_complete(file.path())) {
        if (std::optional<Preview> embedded = embedded_preview(file.path(), box)) {
            return std::move(*embedded);
        }
    }
    base::Outcome<Preview> read = read_with(reader, {"tiff", file.size(), {}, {}, turn}, box);
    if (!read || read->picture.isNull()) return read;
    // Qt reads a TIFF-based RAW file as the small picture of its first
    // directory; the preview embedded in it is the better one.
    if (read->picture.width() < box && read->picture.height() < box) {
        std::optional<Preview> embedded = embedded_preview(file.path(), box);
        if (embedded && is_larger(embedded->picture, read->picture)) return std::move(*embedded);
    }
    return read;
}
