#include "dropped_file.h"

#include <QFile>
#include <filesystem>
#include <system_error>

std::optional<QString> first_dropped_file(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !urls.front().isLocalFile()) return std::nullopt;
    const QString path = urls.front().toLocalFile();
    if (path.isEmpty()) return std::nullopt;
    std::error_code error;
    // is_regular_file follows symbolic links, and a pipe or device never
    // passes, so loading can never block on one.
    if (!std::filesystem::is_regular_file(QFile::encodeName(path).toStdString(), error)) {
        return std::nullopt;
    }
    return path;
}
