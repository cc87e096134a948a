#pragma once
// Which dropped item the window loads, and file names between Qt and the
// file system.

#include <QList>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <optional>

// A file name from Qt as the file system takes it.
std::filesystem::path file_path(const QString& path);

// A file name as the window shows it. Qt cannot hold every name the file
// system allows: bytes that are no valid UTF-8 show as replacement marks,
// so the result is for reading only, never for opening the file.
QString shown_path(const std::filesystem::path& file);

// The local file a URL names, taken byte for byte from its percent-encoded
// path, so that a name that is no valid UTF-8 still names its file. Nothing
// for other schemes and for files on other hosts.
std::optional<std::filesystem::path> local_file_of(const QUrl& url);

// The file a drop is about: the first dropped URL, when it names a local,
// existing regular file (a symbolic link to one counts). Folders, missing
// files, devices, pipes and remote URLs give nothing.
std::optional<std::filesystem::path> first_dropped_file(const QList<QUrl>& urls);
