#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The file a drop is about: the first dropped URL, when it names a local,
// existing regular file (a symbolic link to one counts). Folders, missing
// files, devices, pipes and remote URLs give nothing.
std::optional<QString> first_dropped_file(const QList<QUrl>& urls);
