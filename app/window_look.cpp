#include "window_look.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QTranslator>
#include <utility>

QFont window_font(int points, QFont::Weight weight, bool italic) {
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Noto Color Emoji")});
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
        {QPalette::Highlight, "#505050"},
        {QPalette::HighlightedText, "#ffffff"},
        {QPalette::ToolTipBase, colour::kSquare},
        {QPalette::ToolTipText, colour::kText},
        {QPalette::Light, "#505050"},
        {QPalette::Midlight, "#444444"},
        {QPalette::Mid, "#333333"},
        {QPalette::Dark, "#181818"},
        {QPalette::Shadow, "#000000"},
        {QPalette::Link, "#8ab4f8"},
    };
    for (const auto& [role, name] : roles) palette.setColor(role, QColor(name));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(colour::kCredit));
    }
    return palette;
}

void set_colours(QWidget* widget, const char* background, const char* text) {
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::Window, QPalette::Button}) {
        palette.setColor(role, QColor(background));
    }
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(role, QColor(text));
    }
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLabel* make_label(const QString& text, const QFont& font, const char* background,
                   const char* text_colour) {
    auto* label = new QLabel(text);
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
    button->setStyleSheet(QStringLiteral("QPushButton { background: #3a3a3a; color: #dcdcdc; "
                                         "border: 0; outline: none; padding: %1px %2px; }"
                                         "QPushButton:hover, QPushButton:focus "
                                         "{ background: #505050; }")
                              .arg(pad_vertical)
                              .arg(pad_horizontal));
    return button;
}

QLineEdit* make_entry(const QFont& font, int chars, int border) {
    auto* entry = new QLineEdit;
    entry->setFont(font);
    // Drops belong to the window: a photo dropped on an entry loads it.
    entry->setAcceptDrops(false);
    QPalette palette = entry->palette();
    palette.setColor(QPalette::Base, QColor("#2e2e2e"));
    palette.setColor(QPalette::Text, QColor("#ffffff"));
    entry->setPalette(palette);
    constexpr int kTextMargin = 2;  // QLineEdit's own margin on each side
    const int frame =
        border > 0 ? border : entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    entry->setFixedWidth(QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * chars +
                         2 * (kTextMargin + frame));
    if (border > 0) {
        entry->setStyleSheet(QStringLiteral("QLineEdit { background: #2e2e2e; color: #ffffff; "
                                            "border: %1px solid #2e2e2e; }")
                                 .arg(border));
    }
    return entry;
}

void pack(QVBoxLayout* column, QWidget* widget, int pad_top, int pad_bottom,
          Qt::Alignment alignment) {
    if (pad_top > 0) column->addSpacing(pad_top);
    column->addWidget(widget, 0, alignment);
    if (pad_bottom > 0) column->addSpacing(pad_bottom);
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The caller blocks the event loop next; let the cursor reach the
    // screen first, without taking any clicks or keys.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

bool install_qt_german() {
    auto* application = QCoreApplication::instance();
    if (application == nullptr) return false;
    // Parented to the application, so it lives exactly as long.
    auto* translator = new QTranslator(application);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
