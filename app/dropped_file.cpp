#include "dropped_file.h"

#include <QByteArray>
#include <QFile>
#include <system_error>

std::filesystem::path file_path(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString shown_path(const std::filesystem::path& file) {
    return QFile::decodeName(QByteArray::fromStdString(file.native()));
}

std::optional<std::filesystem::path> local_file_of(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host != QStringLiteral("localhost")) return std::nullopt;
    // toLocalFile() decodes the name as UTF-8 and loses any other bytes.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty()) return std::nullopt;
    return std::filesystem::path(bytes.toStdString());
}

std::optional<std::filesystem::path> first_dropped_file(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return std::nullopt;
    std::optional<std::filesystem::path> file = local_file_of(urls.front());
    std::error_code error;
    // is_regular_file follows symbolic links, and a pipe or device never
    // passes, so loading can never block on one.
    if (!file || !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
    return file;
}
