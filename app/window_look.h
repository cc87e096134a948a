#pragma once
// How the window looks: its type face and colours, its widgets in their dark
// style with a visible focus ring, packing them into a column, and the busy
// cursor.

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace colour {
inline constexpr char kBackground[] = "#1e1e1e";
inline constexpr char kText[] = "#dcdcdc";
inline constexpr char kCredit[] = "#888888";
inline constexpr char kSquare[] = "#2a2a2a";  // the preview square and the check box's box
inline constexpr char kHint[] = "#7f8c8d";
inline constexpr char kTitleCaption[] = "#a4a4a4";
inline constexpr char kCopyrightCaption[] = "#a0a0a0";
inline constexpr char kSeparator[] = "#444444";
// The ring around the widget that has the keyboard focus; also the colour of
// selected text and of the item under the pointer in menus and lists.
inline constexpr char kFocus[] = "#8ab4f8";
}  // namespace colour

// The window's type face, "Segoe UI", at a size in points. Where it is not
// installed DejaVu Sans stands in; emoji come from Noto Color Emoji.
QFont window_font(int points, QFont::Weight weight = QFont::Normal, bool italic = false);

// A complete dark palette for the window's dialogs (message boxes, the file
// dialog), whose lists and entries need more roles than the window itself.
QPalette dark_palette();

// The whole application in the window's dark look: the Fusion style, which
// draws every widget from its palette, and the dark palette for every
// window Qt opens on its own (context menus, completer lists, dialogs).
void install_dark_look();

// Background and text colour of a widget, through its palette.
void set_colours(QWidget* widget, const char* background, const char* text);

// A plain-text label: a text from a photo never turns into markup.
QLabel* make_label(const QString& text, const QFont& font, const char* background,
                   const char* text_colour);

// A flat button that turns lighter under the pointer and while it has the
// keyboard focus, when it also wears the focus ring. It takes the focus by
// Tab only: a click leaves the focus where the user was typing. Padding is
// vertical, then horizontal, in pixels; the ring takes 2 of them.
QPushButton* make_button(const QString& text, int pad_vertical, int pad_horizontal);

// A single-line entry as wide as `chars` digits of its font. `border` 0
// keeps the style's own frame, which the focus colours; otherwise the frame
// is that many pixels in the entry's own colour, and the focus ring is drawn
// over it and one pixel of padding.
QLineEdit* make_entry(const QFont& font, int chars, int border);

// A check box whose box shows on the dark background: a light frame, a
// white tick, and the focus ring around box and text. It takes the focus by
// Tab only.
QCheckBox* make_check_box(const QString& text, const QFont& font);

// Outer space above and below a widget, centred in the column.
void pack(QVBoxLayout* column, QWidget* widget, int pad_top, int pad_bottom,
          Qt::Alignment alignment = Qt::AlignHCenter);

// Shows the wait cursor over the whole application for its lifetime.
class BusyCursor {
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Qt's own texts (context menus, standard buttons, the file dialog) in
// German, whatever language the desktop speaks.

// Loads Qt's German translations into the running application. False when
// they are not installed (Debian: qt6-translations-l10n); Qt then speaks
// English in its own dialogs and menus.
bool install_qt_german();
