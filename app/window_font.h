#pragma once

#include <QFont>

// The window's type face, "Segoe UI", at a size in points. Where it is not
// installed DejaVu Sans stands in; emoji come from Noto Color Emoji.
QFont window_font(int points, QFont::Weight weight = QFont::Normal, bool italic = false);
