// The window by keyboard and for assistive technology: Ctrl+O and Ctrl+S,
// where the focus goes, the names screen readers say, and Qt's own texts in
// German.

#include <QAccessible>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>
#include <memory>

#include "exif_gui.h"
#include "test_support.h"
#include "window_look.h"
#include "window_probe.h"

namespace {

// Everything a user can see of the window's state after a load.
struct ShownState {
    QImage preview;
    QString summary;
    QStringList copied;
    QStringList boxes;
    bool focus_in_title = false;
};

}  // namespace

class WindowKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void open_key_loads_as_a_drop_does_data();
    void open_key_loads_as_a_drop_does();
    void open_dialog_is_german_and_dark();
    void save_key_presses_save_while_the_section_is_shown_data();
    void save_key_presses_save_while_the_section_is_shown();
    void click_on_a_button_leaves_the_focus_in_the_entry_data();
    void click_on_a_button_leaves_the_focus_in_the_entry();
    void tab_reaches_the_copy_button_and_space_copies();
    void every_widget_has_a_name_for_screen_readers();
    void qt_texts_are_german();

  private:
    QString file(const QString& name) const { return file_in(*folder_, name); }
    // A shown, active window whose Ctrl+O chooses `chosen`.
    std::unique_ptr<ExifApp> open_window(QStringList& copied, const QString& chosen = {});

    std::unique_ptr<test_support::ScratchFolder> folder_;
};

void WindowKeysTest::init() {
    folder_ = std::make_unique<test_support::ScratchFolder>();
}

void WindowKeysTest::cleanup() {
    folder_.reset();
}

std::unique_ptr<ExifApp> WindowKeysTest::open_window(QStringList& copied, const QString& chosen) {
    auto window = std::make_unique<ExifApp>([&copied](const QString& text) { copied.append(text); },
                                            [chosen](QWidget*) { return chosen; });
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) qFatal("the window did not become active");
    return window;
}

void WindowKeysTest::open_key_loads_as_a_drop_does_data() {
    QTest::addColumn<QString>("name");  // the file chosen; empty: the dialog was cancelled

    QTest::newRow("JPEG") << "IMG_0001.jpg";
    QTest::newRow("HEIC") << "IMG_0002.heic";
    QTest::newRow("not a picture") << "notes.jpg";
    QTest::newRow("cancelled") << "";
}

void WindowKeysTest::open_key_loads_as_a_drop_does() {
    QFETCH(QString, name);
    const QImage picture = two_tone_picture({1200, 800}, Qt::red, Qt::blue);
    write_photo(file("IMG_0001.jpg"), picture, "JPEG", canon_r5_tags());
    write_heif(file("IMG_0002.heic"), picture, canon_r5_tags());
    write_bytes(file("notes.jpg"), "no picture");

    const auto state_after = [&](bool by_key) {
        QStringList copied;
        const std::unique_ptr<ExifApp> window =
            open_window(copied, by_key ? (name.isEmpty() ? QString() : file(name)) : QString());
        const WindowWidgets ui = find_widgets(*window);
        QTest::keyClicks(ui.title_entry, "alt");
        ModalBoxCatcher catcher;
        if (by_key) {
            QTest::keySequence(window.get(), QKeySequence::Open);
        } else if (!name.isEmpty()) {
            drop_file(*window, file(name));
        }
        ShownState state{ui.image_label->pixmap().toImage(),
                         ui.summary_label->text(),
                         copied,
                         {},
                         window->focusWidget() == ui.title_entry};
        for (const ShownBox& box : catcher.boxes) state.boxes.append(box.text);
        // Saving names the file the window took over.
        catcher.boxes.clear();
        press_save(ui);
        for (const ShownBox& box : catcher.boxes) state.boxes.append(box.text);
        return state;
    };
    const ShownState dropped = state_after(false);
    const ShownState opened = state_after(true);

    QCOMPARE(opened.preview, dropped.preview);
    QCOMPARE(opened.summary, dropped.summary);
    QCOMPARE(opened.copied, dropped.copied);
    QCOMPARE(opened.boxes, dropped.boxes);
    QCOMPARE(opened.focus_in_title, dropped.focus_in_title);
    if (name == "IMG_0002.heic") QCOMPARE(opened.summary, kCanonR5Summary);
}

void WindowKeysTest::open_dialog_is_german_and_dark() {
    const QString photo =
        write_photo(file("IMG_0001.jpg"), two_tone_picture({64, 48}, Qt::red, Qt::blue), "JPEG");
    install_qt_german();
    QString title;
    QStringList filters;
    QColor background;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) qFatal("no file dialog open");
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        background = dialog->palette().color(QPalette::Window);
        for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
            buttons.append(button->text());
        }
        dialog->selectFile(photo);
        static_cast<QDialog*>(dialog)->accept();
    });
    QWidget parent;
    const QString chosen = ask_for_photo_file(&parent);

    QCOMPARE(chosen, photo);
    QCOMPARE(title, QString("Foto öffnen"));
    QVERIFY2(filters.value(0).startsWith("Fotos (") && filters.value(0).contains("*.heic") &&
                 filters.value(0).contains("*.jpg") && filters.value(0).contains("*.dng"),
             qPrintable(filters.join(" | ")));
    QCOMPARE(background, QColor("#1e1e1e"));
    QVERIFY2(buttons.contains("&Öffnen") && buttons.contains("Abbrechen"),
             qPrintable(buttons.join(" | ")));
}

void WindowKeysTest::save_key_presses_save_while_the_section_is_shown_data() {
    QTest::addColumn<bool>("photo_dropped");
    QTest::addColumn<bool>("section_shown");
    QTest::addColumn<QString>("box");  // the title of the box Ctrl+S brings; empty: none

    QTest::newRow("shown, JPEG dropped") << true << true << "Bild gespeichert";
    QTest::newRow("shown, nothing dropped") << false << true << "Hinweis";
    QTest::newRow("hidden") << true << false << "";
}

void WindowKeysTest::save_key_presses_save_while_the_section_is_shown() {
    QFETCH(bool, photo_dropped);
    QFETCH(bool, section_shown);
    QFETCH(QString, box);

    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    const WindowWidgets ui = find_widgets(*window);
    if (photo_dropped) {
        drop_file(*window, write_photo(file("p.jpg"), two_tone_picture({64, 48}, Qt::red, Qt::blue),
                                       "JPEG", canon_r5_tags()));
    }
    if (section_shown) ui.embed_checkbox->click();
    ModalBoxCatcher catcher;
    QTest::keySequence(window.get(), QKeySequence::Save);

    QStringList titles;
    for (const ShownBox& shown : catcher.boxes) titles.append(shown.title);
    QCOMPARE(titles, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(QFile::exists(file("p_captioned.jpg")), box == "Bild gespeichert");
}

void WindowKeysTest::click_on_a_button_leaves_the_focus_in_the_entry_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("button");

    QTest::newRow("title, copy") << "title_entry"
                                 << "copy_button";
    QTest::newRow("title, check box") << "title_entry"
                                      << "embed_checkbox";
    QTest::newRow("copyright, save") << "copyright_entry"
                                     << "save_button";
}

// Regression: a click on «Kopieren» took the focus, so typing on went nowhere.
void WindowKeysTest::click_on_a_button_leaves_the_focus_in_the_entry() {
    QFETCH(QString, entry);
    QFETCH(QString, button);

    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    const WindowWidgets ui = find_widgets(*window);
    ui.embed_checkbox->click();
    auto* typed_in = window->findChild<QLineEdit*>(entry);
    auto* pressed = window->findChild<QAbstractButton*>(button);
    QVERIFY(typed_in != nullptr && pressed != nullptr);
    typed_in->setFocus();
    QTest::keyClicks(typed_in, "Abend");
    ModalBoxCatcher catcher;

    QTest::mouseClick(pressed, Qt::LeftButton);

    QCOMPARE(window->focusWidget(), typed_in);
    QTest::keyClicks(window->focusWidget(), "licht");
    QVERIFY(typed_in->text().endsWith("Abendlicht"));
}

void WindowKeysTest::tab_reaches_the_copy_button_and_space_copies() {
    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    const WindowWidgets ui = find_widgets(*window);
    ui.title_entry->setFocus();
    QTest::keyClicks(ui.title_entry, "Abendlicht");

    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    QCOMPARE(window->focusWidget(), ui.copy_button);
    QTest::keyClick(ui.copy_button, Qt::Key_Space);
    QCOMPARE(copied, QStringList{"Abendlicht - "});
}

void WindowKeysTest::every_widget_has_a_name_for_screen_readers() {
    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    find_widgets(*window).embed_checkbox->click();

    QStringList unnamed;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window.get());
    for (QWidget* widget : widgets) {
        // Qt's own parts of the scroll area name themselves.
        if (widget->objectName().startsWith("qt_") || qobject_cast<QScrollBar*>(widget)) continue;
        if (widget->accessibleName().trimmed().isEmpty()) {
            unnamed.append(
                QString("%1 \"%2\"").arg(widget->metaObject()->className(), widget->objectName()));
        }
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(spoken != nullptr && !spoken->text(QAccessible::Name).isEmpty(),
                 qPrintable(widget->objectName()));
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
}

void WindowKeysTest::qt_texts_are_german() {
    QVERIFY2(install_qt_german(), "Qt's German translations are not installed");

    QLineEdit entry;
    const std::unique_ptr<QMenu> menu(entry.createStandardContextMenu());
    QStringList items;  // without their shortcuts
    for (const QAction* action : menu->actions()) items.append(action->text().section('\t', 0, 0));
    QVERIFY2(items.contains("&Rückgängig") && items.contains("Alles auswählen"),
             qPrintable(items.join(" | ")));

    QMessageBox box(QMessageBox::Question, "Frage", "Weiter?",
                    QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("Abbrechen"));
}

QTEST_MAIN(WindowKeysTest)
#include "window_keys_test.moc"
