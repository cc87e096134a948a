#include "raw_previews.h"

#include <QByteArray>
#include <array>
#include <string_view>
#include <utility>

#include "base/picture.h"
#include "decoder_table.h"
#include "metadata/metadata.h"
#include "orientation.h"
#include "preview/preview.h"
#include "qt_picture.h"

std::optional<Preview> embedded_preview(const std::filesystem::path& file, int box) {
    std::optional<Preview> found;
    metadata::for_each_embedded_preview(file, [&](const metadata::EmbeddedPreview& embedded) {
        const QByteArray bytes = QByteArray::fromRawData(
            embedded.bytes.data(), static_cast<qsizetype>(embedded.bytes.size()));
        base::Outcome<Preview> picture =
            read_bytes_through_qt(bytes, box, exif_turn(embedded.orientation));
        if (!picture || picture->picture.isNull()) return false;
        // The pixels must not stay in the metadata library's buffer.
        picture->picture.detach();
        found = std::move(*picture);
        return true;
    });
    return found;
}

// RAW formats that are no TIFF by their first bytes.
bool is_raw_file(std::span<const std::uint8_t> head) {
    using namespace std::string_view_literals;
    static constexpr std::array<std::string_view, 7> kSignatures = {
        "IIRO"sv,                  // Olympus ORF
        "IIRS"sv,                  // Olympus ORF
        "MMOR"sv,                  // Olympus ORF
        "IIU\0"sv,                 // Panasonic RW2
        "FUJIFILMCCD-RAW"sv,       // Fujifilm RAF
        "II\x1a\0\0\0HEAPCCDR"sv,  // Canon CRW
        "FOVb"sv,                  // Sigma X3F
    };
    const std::string_view start(reinterpret_cast<const char*>(head.data()), head.size());
    return std::any_of(kSignatures.begin(), kSignatures.end(),
                       [&](std::string_view signature) { return start.starts_with(signature); });
}

base::Outcome<Preview> decode_raw_file(PictureFile&, int) {
    // Its previews are all there is to show; the loader looks for them next.
    return Preview{
        {},
        {},
        base::Failure{base::Reason::unsupported_format, "no embedded preview that decodes"}};
}

base::Outcome<Preview> decode_unknown_file(PictureFile& file, int) {
    // A picture format that no row decodes (JPEG 2000, JPEG XL, Photoshop,
    // ...) is unsupported; anything else is no picture, unless the metadata
    // library finds a preview in it.
    const bool picture =
        base::recognise_picture_format(file.head()) != base::PictureFormat::unknown;
    if (picture)
        return Preview{
            {}, {}, base::Failure{base::Reason::unsupported_format, "no decoder for this format"}};
    return Preview{
        {},
        {},
        base::Failure{base::Reason::no_picture, "no picture format recognised by its first bytes"}};
}
