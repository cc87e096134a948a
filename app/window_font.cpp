/*
 * Builds the window's font from a fixed list of families, which Qt tries in the order given here.
 */
#include "window_font.h"

#include <QStringList>

QFont window_font(int points, QFont::Weight weight, bool italic) {
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Noto Color Emoji")});
    font.setPointSize(points);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}
