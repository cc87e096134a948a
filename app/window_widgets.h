#pragma once
// The window's widgets in their dark look, and packing them into a column
// with outer space above and below.

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

// Background and text colour of a widget, through its palette.
void set_colours(QWidget* widget, const char* background, const char* text);

// A plain-text label: a text from a photo never turns into markup.
QLabel* make_label(const QString& text, const QFont& font, const char* background,
                   const char* colour);

// A flat button that turns lighter under the pointer. Padding is vertical,
// then horizontal, in pixels.
QPushButton* make_button(const QString& text, int pad_vertical, int pad_horizontal);

// A single-line entry as wide as `chars` digits of its font; `border` 0
// keeps the style's own frame.
QLineEdit* make_entry(const QFont& font, int chars, int border);

// Outer space above and below a widget, centred in the column.
void pack(QVBoxLayout* column, QWidget* widget, int pad_top, int pad_bottom,
          Qt::Alignment alignment = Qt::AlignHCenter);
