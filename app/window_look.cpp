/*
 * Sets the dark look for the whole application and builds single widgets that match it.
 * install_dark_look() gives Qt the Fusion style and the palette from dark_palette(); the make_
 * functions then add what a palette alone cannot, through style sheets or a style of their own.
 * They return widgets without a parent, which pack() puts into a column whose layout hands them to
 * its window. The shades shared between palette, sheets and painting come from the `colour`
 * constants. BusyCursor and install_qt_german() act on the running application and need it to
 * exist first.
 */
#include "window_look.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTranslator>
#include <algorithm>
#include <utility>

QFont window_font(int points, QFont::Weight weight, bool italic) {
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Noto Color Emoji")});
    // The size must be above zero: Qt refuses any other with a warning and keeps the default size.
    font.setPointSize(points);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

QPalette dark_palette() {
    QPalette palette;
    const std::pair<QPalette::ColorRole, const char*> roles[] = {
        {QPalette::Window, colour::kBackground},
        {QPalette::WindowText, colour::kText},
        {QPalette::Base, "#2e2e2e"},
        {QPalette::AlternateBase, colour::kSquare},
        {QPalette::Text, colour::kText},
        {QPalette::PlaceholderText, colour::kCredit},
        {QPalette::Button, "#3a3a3a"},
        {QPalette::ButtonText, colour::kText},
        {QPalette::BrightText, "#ffffff"},
        {QPalette::Highlight, colour::kFocus},
        {QPalette::HighlightedText, colour::kBackground},
        {QPalette::ToolTipBase, colour::kSquare},
        {QPalette::ToolTipText, colour::kText},
        {QPalette::Light, "#505050"},
        {QPalette::Midlight, "#444444"},
        {QPalette::Mid, "#333333"},
        {QPalette::Dark, "#181818"},
        {QPalette::Shadow, "#000000"},
        {QPalette::Link, "#8ab4f8"},
    };
    // Without a colour group, setColor() fills the active, inactive and disabled groups alike. The
    // disabled greys must therefore be set after this loop, or it would overwrite them.
    for (const auto& [role, name] : roles) palette.setColor(role, QColor(name));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(colour::kCredit));
    }
    return palette;
}

void install_dark_look() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(dark_palette());
}

// Starts from the widget's present palette, so roles not named here keep their colours. Disabled
// widgets get the same text colour as enabled ones, since each role is set for all groups.
void set_colours(QWidget* widget, const char* background, const char* text) {
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::Window, QPalette::Button}) {
        palette.setColor(role, QColor(background));
    }
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(role, QColor(text));
    }
    widget->setPalette(palette);
    // A plain widget such as a QLabel does not paint its own background; without this the parent
    // would show through and `background` would have no effect.
    widget->setAutoFillBackground(true);
}

QLabel* make_label(const QString& text, const QFont& font, const char* background,
                   const char* text_colour) {
    auto* label = new QLabel(text);
    // QLabel otherwise guesses from the content whether a text is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    set_colours(label, background, text_colour);
    return label;
}

QPushButton* make_button(const QString& text, int pad_vertical, int pad_horizontal) {
    auto* button = new QPushButton(text);
    button->setFont(window_font(10, QFont::Bold));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    // The ring is a border in the button's own colour until it has the focus.
    constexpr int kRing = 2;
    // Ring and padding together make up the space asked for: padding of 6 and 14 becomes 4 and 12
    // beside the 2-pixel border. Focus changes only colours, so the button never changes size.
    // Requests below 2 are cut to zero padding, and the ring still takes its 2 pixels.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: #3a3a3a; color: #dcdcdc; "
                       "border: %1px solid #3a3a3a; outline: none; padding: %2px %3px; }"
                       "QPushButton:hover { background: #505050; border-color: #505050; }"
                       "QPushButton:focus { background: #505050; border-color: %4; }")
            .arg(kRing)
            .arg(std::max(pad_vertical - kRing, 0))
            .arg(std::max(pad_horizontal - kRing, 0))
            .arg(QLatin1String(colour::kFocus)));
    return button;
}

QLineEdit* make_entry(const QFont& font, int chars, int border) {
    auto* entry = new QLineEdit;
    entry->setFont(font);
    // Drops belong to the window: a photo dropped on an entry loads it.
    entry->setAcceptDrops(false);
    // These colours serve an entry with `border` 0, which gets no style sheet; the sheet below
    // repeats them for the others.
    QPalette palette = entry->palette();
    palette.setColor(QPalette::Base, QColor("#2e2e2e"));
    palette.setColor(QPalette::Text, QColor("#ffffff"));
    entry->setPalette(palette);
    constexpr int kTextMargin = 2;  // QLineEdit's own margin on each side
    constexpr int kRing = 2;        // the focus ring over a border of our own
    // The wider of the two frame states counts, so the ring fits without resizing the entry. For
    // `border` 0 the width is read from the style in force now, so the application's style has to
    // be set before entries are made.
    const int frame = border > 0 ? std::max(border, kRing)
                                 : entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // With digits 8 pixels wide, 40 chars and a border of 1, this gives 320 + 2 * (2 + 2) = 328
    // pixels.
    entry->setFixedWidth(QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * chars +
                         2 * (kTextMargin + frame));
    if (border > 0) {
        // Border plus padding stays equal in both states, so the text does not jump when the focus
        // arrives: a border of 1 has 1 + 1 unfocused and 2 + 0 focused. A border of 3 has no
        // padding and keeps its width, changing colour only.
        entry->setStyleSheet(
            QStringLiteral("QLineEdit { background: #2e2e2e; color: #ffffff; "
                           "border: %1px solid #2e2e2e; padding: %2px; "
                           "selection-background-color: %4; selection-color: #1e1e1e; }"
                           "QLineEdit:focus { border: %3px solid %4; padding: 0; }")
                .arg(border)
                .arg(std::max(kRing - border, 0))
                .arg(std::max(border, kRing))
                .arg(QLatin1String(colour::kFocus)));
    }
    return entry;
}

namespace {

// Fusion draws the box of a check box in shades of the window colour, which
// vanish on a dark window. This draws it light on dark, and the focus ring
// in the focus colour.
class CheckBoxStyle : public QProxyStyle {
  public:
    CheckBoxStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    // Fusion draws a check box by asking its proxy for these primitives, so replacing two of them
    // is enough; layout, text and everything else stay with Fusion.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorCheckBox) {
            draw_box(*option, *painter);
        } else if (element == PE_FrameFocusRect) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(QColor(colour::kFocus), 1));
            // Half a pixel inwards puts the 1-pixel line on pixel centres, sharp and inside the
            // rectangle.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
        } else {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

  private:
    static void draw_box(const QStyleOption& option, QPainter& painter) {
        const bool focused = option.state.testFlag(State_HasFocus);
        const qreal ring = focused ? 2 : 1;
        // A pen straddles its path, so the path moves in by half the ring's width: 0.5 pixels
        // normally, 1 with the focus. The outer edge then meets the option's rectangle in both
        // cases and is not clipped.
        const QRectF box = QRectF(option.rect).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(focused ? colour::kFocus : "#a0a0a0"), ring));
        painter.setBrush(QColor(colour::kSquare));
        painter.drawRoundedRect(box, 2, 2);
        if (option.state.testFlag(State_On)) {
            QPainterPath tick;
            // The tick's corners are fractions of the box, so it scales with the indicator. In a
            // box 10 pixels square they lie at (2.2, 5.2), (4.2, 7.2) and (7.8, 2.8).
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.28);
            painter.setPen(QPen(QColor("#ffffff"), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // drawPath() would otherwise fill the open tick as a triangle with the box's brush.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        }
        painter.restore();
    }
};

}  // namespace

QCheckBox* make_check_box(const QString& text, const QFont& font) {
    auto* check_box = new QCheckBox(text);
    check_box->setFont(font);
    check_box->setFocusPolicy(Qt::TabFocus);
    auto* style = new CheckBoxStyle;
    // As a child the style is deleted together with its check box, so each box needs its own
    // instance.
    style->setParent(check_box);  // a widget does not own the style it is given
    check_box->setStyle(style);
    return check_box;
}

// Paddings of neighbours add up instead of merging: 8 below one widget and 4 above the next leave
// at least 12 pixels. Zero or less adds no spacer. With an alignment set, the widget keeps its
// preferred width instead of filling the column.
void pack(QVBoxLayout* column, QWidget* widget, int pad_top, int pad_bottom,
          Qt::Alignment alignment) {
    if (pad_top > 0) column->addSpacing(pad_top);
    column->addWidget(widget, 0, alignment);
    if (pad_bottom > 0) column->addSpacing(pad_bottom);
}

// Qt keeps override cursors on a stack, so objects may nest as long as each one pops only its own
// entry. Timers, repaints and queued calls can run inside this constructor, so the caller's state
// must be consistent before it.
BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The caller blocks the event loop next; let the cursor reach the
    // screen first, without taking any clicks or keys.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

// Call it after the application object is made; without one it returns false and changes nothing.
bool install_qt_german() {
    auto* application = QCoreApplication::instance();
    if (application == nullptr) return false;
    // Parented to the application, so it lives exactly as long.
    auto* translator = new QTranslator(application);
    // Qt tries the more specific name first, such as qtbase_de_DE, then shorter ones such as
    // qtbase_de.
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Without this, each failed call would leave an empty translator attached to the
        // application until it ends.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
