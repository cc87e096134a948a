/*
 * Builds the whole photo in one pass, preview first: an exception there ends the load before the
 * tags are read or composed.
 */
#include "loaded_photo.h"

#include <QFile>

#include "metadata/metadata.h"
#include "preview_image.h"

LoadedPhoto load_photo(const QString& path) {
    LoadedPhoto photo;
    photo.path = path;
    photo.preview = load_preview(path);
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    const std::string summary = metadata::extract_exif_info(metadata::get_exif_data(file));
    photo.summary_line = QString::fromStdString(summary);
    return photo;
}
