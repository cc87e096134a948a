#pragma once

#include <QImage>
#include <QString>

// Everything one drop shows: the path, its upright preview and its summary
// line, made completely before the window takes any of it over.
struct LoadedPhoto {
    QString path;
    QImage preview;
    QString summary_line;
};

// Decodes the preview and composes the summary line of a photo file.
// Throws std::exception with a readable description when either fails
// (no picture, undecodable, no tag set, a zero denominator).
LoadedPhoto load_photo(const QString& path);
