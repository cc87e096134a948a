// The window by keyboard and for assistive technology: Ctrl+O and Ctrl+S,
// Return on buttons, where the focus goes and how it shows, the names screen
// readers say, dark popups, and Qt's own texts in German.

#include <QAbstractItemView>
#include <QAccessible>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTreeView>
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
    // What the copy callback received up to the end of the load; copies made by the later save are
    // not in it.
    QStringList copied;
    // Texts of the message boxes, those of the load first, then those of the save that follows it.
    QStringList boxes;
    bool focus_in_title = false;
};

}  // namespace

// Qt Test runs each private slot as a test, once per row of its `_data` slot where there is one.
// init() and cleanup() run around every row, so each row starts with its own folder, and each test
// opens its own window.
class WindowKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void open_key_loads_as_a_drop_does_data();
    void open_key_loads_as_a_drop_does();
    void open_dialog_is_german_and_dark();
    void open_dialog_writes_dates_and_sizes_in_german();
    void save_key_saves_or_shows_the_section_data();
    void save_key_saves_or_shows_the_section();
    void return_presses_the_focused_button_data();
    void return_presses_the_focused_button();
    void focus_ring_shows_on_every_control_data();
    void focus_ring_shows_on_every_control();
    void unchecked_box_shows_on_the_dark_window();
    void popups_are_dark();
    void click_on_a_button_leaves_the_focus_in_the_entry_data();
    void click_on_a_button_leaves_the_focus_in_the_entry();
    void tab_reaches_the_copy_button_and_space_copies();
    void every_widget_has_a_name_for_screen_readers();
    void qt_texts_are_german();

  private:
    // Dereferences `folder_`, so it may be called only between init() and cleanup().
    QString file(const QString& name) const { return file_in(*folder_, name); }
    // A shown, active window whose Ctrl+O chooses `chosen`.
    std::unique_ptr<ExifApp> open_window(QStringList& copied, const QString& chosen = {});

    std::unique_ptr<test_support::ScratchFolder> folder_;
};

void WindowKeysTest::init() {
    // A new folder for every row keeps a file saved by one row, such as p_captioned.jpg, from
    // satisfying the existence checks of the next.
    folder_ = std::make_unique<test_support::ScratchFolder>();
}

void WindowKeysTest::cleanup() {
    folder_.reset();
}

std::unique_ptr<ExifApp> WindowKeysTest::open_window(QStringList& copied, const QString& chosen) {
    // The window keeps a reference to `copied`, so the caller's list must outlive it. The tests
    // declare the list before the window, which destroys them in the right order. `chosen` is held
    // by value; its empty default stands for a cancelled dialog.
    auto window = std::make_unique<ExifApp>([&copied](const QString& text) { copied.append(text); },
                                            [chosen](QWidget*) { return chosen; });
    window->show();
    window->activateWindow();
    // QVERIFY leaves a function with a bare return, which one that returns a window cannot have;
    // hence the abort.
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
    // The name ends like a photo's but the content is plain text, so the load has to fail on what
    // it reads, not on the name.
    write_bytes(file("notes.jpg"), "no picture");

    // Runs the same steps in a new window and returns what can be seen afterwards. Only the way
    // the file comes in differs, so any difference between the two states is due to the key.
    const auto state_after = [&](bool by_key) {
        QStringList copied;
        const std::unique_ptr<ExifApp> window =
            open_window(copied, by_key ? (name.isEmpty() ? QString() : file(name)) : QString());
        const WindowWidgets ui = find_widgets(*window);
        // With a title typed beforehand, the comparison also covers what a load does to text
        // already in the entry.
        QTest::keyClicks(ui.title_entry, "alt");
        // Has to exist before the key or the drop, since either may bring up a message box.
        ModalBoxCatcher catcher;
        if (by_key) {
            QTest::keySequence(window.get(), QKeySequence::Open);
        } else if (!name.isEmpty()) {
            drop_file(*window, file(name));
        }
        // The values follow the order of ShownState's fields; a field moved there has to move here
        // too. The boxes start empty and are filled below.
        ShownState state{ui.image_label->pixmap().toImage(),
                         shown_summary(ui),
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
    // The drop is the yardstick; the key is measured against it.
    const ShownState dropped = state_after(false);
    const ShownState opened = state_after(true);

    QCOMPARE(opened.preview, dropped.preview);
    QCOMPARE(opened.summary, dropped.summary);
    QCOMPARE(opened.copied, dropped.copied);
    QCOMPARE(opened.boxes, dropped.boxes);
    QCOMPARE(opened.focus_in_title, dropped.focus_in_title);
    // Equal states would also come out if both ways failed alike, so one row is held against the
    // known summary as well.
    if (name == "IMG_0002.heic") QCOMPARE(opened.summary, kCanonR5Summary);
}

void WindowKeysTest::open_dialog_is_german_and_dark() {
    const QString photo =
        write_photo(file("IMG_0001.jpg"), two_tone_picture({64, 48}, Qt::red, Qt::blue), "JPEG");
    // Has to come before the dialog is built, so that its buttons get the German texts.
    install_qt_german();
    QString title;
    QStringList filters;
    QColor background;
    QStringList buttons;
    // ask_for_photo_file() returns only once the dialog is closed, so the timer is set first and
    // fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A failed QVERIFY would only leave this lambda and keep the dialog open with the test
        // waiting behind it; aborting ends the run instead.
        if (dialog == nullptr) qFatal("no file dialog open");
        // The values are stored here and compared after the dialog has gone, so a failing check
        // cannot leave it open.
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        background = dialog->palette().color(QPalette::Window);
        for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
            buttons.append(button->text());
        }
        dialog->selectFile(photo);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    QWidget parent;
    const QString chosen = ask_for_photo_file(&parent);

    QCOMPARE(chosen, photo);
    QCOMPARE(title, QString("Foto öffnen"));
    // value(0) gives an empty string for an empty list, so a dialog without filters fails this
    // check with a message instead of an assertion in Qt.
    QVERIFY2(filters.value(0).startsWith("Fotos (") && filters.value(0).contains("*.heic") &&
                 filters.value(0).contains("*.jpg") && filters.value(0).contains("*.dng"),
             qPrintable(filters.join(" | ")));
    QCOMPARE(background, QColor("#1e1e1e"));
    QVERIFY2(buttons.contains("&Öffnen") && buttons.contains("Abbrechen"),
             qPrintable(buttons.join(" | ")));
}

// Regression: on an English desktop Qt's file dialog wrote «15 Dec» and cut
// the size to «13…iB» in the otherwise German window.
void WindowKeysTest::open_dialog_writes_dates_and_sizes_in_german() {
    // A default-constructed QLocale is the current default, kept here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // as the program does
    // 13824 bytes are 13.5 times 1024, which German writes as «13,5 KiB»: a size whose decimal
    // comma shows the language.
    const QString photo = write_bytes(file("IMG_0042.jpg"), QByteArray(13824, 'x'));
    const QDateTime taken(QDate(2026, 12, 15), QTime(18, 30));
    {
        // setFileTime() needs an open file. The block closes it again before the dialog reads the
        // folder.
        QFile stamped(photo);
        QVERIFY(stamped.open(QIODevice::ReadWrite));
        QVERIFY(stamped.setFileTime(taken, QFileDevice::FileModificationTime));
    }
    const QString folder = QFileInfo(photo).absolutePath();
    QStringList shown;   // size and date as the list shows them
    QList<int> missing;  // pixels each column lacks for its text
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) qFatal("no file dialog open");
        dialog->setDirectory(folder);
        // Found by the object name Qt gives the detail list in its own, non-native dialog.
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (list == nullptr) qFatal("the file dialog has no detail list");
        QAbstractItemModel* model = list->model();
        const QModelIndex root = list->rootIndex();
        // The file system model reads the folder in the background, so there are no rows at first.
        // If none arrive within ten seconds, `shown` stays empty and the comparison below fails.
        if (QTest::qWaitFor([&] { return model->rowCount(root) > 0; }, 10000)) {
            // Columns of Qt's file system model: 0 is the name, 1 the size, 2 the type, 3 the
            // date. Row 0 is the photo, the only file in the folder.
            for (const int column : {1, 3}) {
                shown.append(model->index(0, column, root).data().toString());
                // The width the text needs less the width the column has: 90 needed in a column of
                // 100 gives -10, and a positive number means the text is cut off. The cast is
                // there because QTreeView makes sizeHintForColumn() protected, while the base
                // class has it public.
                missing.append(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column) -
                               list->header()->sectionSize(column));
            }
        }
        // Runs after a timeout too, or ask_for_photo_file() would never return.
        dialog->reject();
    });
    QWidget parent;
    ask_for_photo_file(&parent);
    // Put back before the comparisons, because a failing one returns at once and would leave
    // German as the default for the tests that follow.
    QLocale::setDefault(before);

    QCOMPARE(shown, (QStringList{"13,5 KiB", QLocale(QLocale::German, QLocale::Germany)
                                                 .toString(taken, QLocale::ShortFormat)}));
    // The expected date above comes from QLocale itself; this pins its beginning to a fixed text,
    // day before month.
    QVERIFY2(shown.value(1).startsWith("15.12."), qPrintable(shown.value(1)));
    for (const int lacking : missing) QVERIFY2(lacking <= 0, qPrintable(QString::number(lacking)));
}

void WindowKeysTest::save_key_saves_or_shows_the_section_data() {
    QTest::addColumn<bool>("photo_dropped");
    QTest::addColumn<bool>("section_shown");
    QTest::addColumn<QStringList>("first");   // titles of the boxes the first Ctrl+S brings
    QTest::addColumn<QStringList>("second");  // and the second

    // The same box twice: a second save of the same photo reports success although the first has
    // already written the file.
    QTest::newRow("shown, JPEG dropped")
        << true << true << QStringList{"Bild gespeichert"} << QStringList{"Bild gespeichert"};
    QTest::newRow("shown, nothing dropped")
        << false << true << QStringList{"Hinweis"} << QStringList{"Hinweis"};
    // The first shows the section, as the check box would; the second saves.
    QTest::newRow("hidden, JPEG dropped")
        << true << false << QStringList{} << QStringList{"Bild gespeichert"};
}

void WindowKeysTest::save_key_saves_or_shows_the_section() {
    QFETCH(bool, photo_dropped);
    QFETCH(bool, section_shown);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);

    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    const WindowWidgets ui = find_widgets(*window);
    if (photo_dropped) {
        drop_file(*window, write_photo(file("p.jpg"), two_tone_picture({64, 48}, Qt::red, Qt::blue),
                                       "JPEG", canon_r5_tags()));
    }
    if (section_shown) ui.embed_checkbox->click();
    // Presses Ctrl+S once and returns the titles of the boxes it brought. The catcher is new for
    // each press, so the boxes of the first do not turn up among those of the second.
    const auto titles_of_ctrl_s = [&] {
        // Back from a message box, as the user is.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) qFatal("the window is not active");
        ModalBoxCatcher catcher;
        QTest::keySequence(window.get(), QKeySequence::Save);
        QStringList titles;
        for (const ShownBox& shown : catcher.boxes) titles.append(shown.title);
        return titles;
    };

    QCOMPARE(titles_of_ctrl_s(), first);
    // Holds in every row after the first press, whether the click above or the key itself opened
    // the section.
    QVERIFY(ui.embed_checkbox->isChecked());
    QVERIFY(ui.save_button->isVisible());
    // The file must exist exactly when a box has reported the save. In the hidden row `first` is
    // empty, so there must be no file yet; the second press then has to write it.
    QCOMPARE(QFile::exists(file("p_captioned.jpg")), first.contains("Bild gespeichert"));
    QCOMPARE(titles_of_ctrl_s(), second);
    QCOMPARE(QFile::exists(file("p_captioned.jpg")), second.contains("Bild gespeichert"));
}

void WindowKeysTest::return_presses_the_focused_button_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    // Either «copied» or «shown», the words the test uses for those effects, or the title of the
    // box that must appear.
    QTest::addColumn<QString>("outcome");

    QTest::newRow("copy, Return") << "copy_button" << int(Qt::Key_Return) << "copied";
    QTest::newRow("copy, keypad Enter") << "copy_button" << int(Qt::Key_Enter) << "copied";
    QTest::newRow("check box, Return") << "embed_checkbox" << int(Qt::Key_Return) << "shown";
    QTest::newRow("save, Return") << "save_button" << int(Qt::Key_Return) << "Bild gespeichert";
    QTest::newRow("save, keypad Enter")
        << "save_button" << int(Qt::Key_Enter) << "Bild gespeichert";
}

// Regression: Return on a focused button did nothing; only Space pressed it.
void WindowKeysTest::return_presses_the_focused_button() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, outcome);

    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    const WindowWidgets ui = find_widgets(*window);
    drop_file(*window, write_photo(file("p.jpg"), two_tone_picture({64, 48}, Qt::red, Qt::blue),
                                   "JPEG", canon_r5_tags()));
    // The save button is visible only while the section is open.
    if (button == "save_button") ui.embed_checkbox->click();
    // Anything the drop itself has copied must not count as the work of the key.
    copied.clear();
    auto* pressed = window->findChild<QAbstractButton*>(button);
    QVERIFY(pressed != nullptr);
    pressed->setFocus(Qt::TabFocusReason);
    QCOMPARE(window->focusWidget(), pressed);
    ModalBoxCatcher catcher;

    // The keypad's Enter reaches the button with the keypad modifier set, so the test sends it
    // that way.
    QTest::keyClick(pressed, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    // Collects every effect of the key, not just the expected one. Compared with a list of one, a
    // key that copies and also opens the section fails.
    QStringList seen;
    if (!copied.isEmpty()) seen.append("copied");
    // In the save rows the section was opened beforehand, so its being visible says nothing about
    // the key.
    if (ui.save_button->isVisible() && button != "save_button") seen.append("shown");
    for (const ShownBox& box : catcher.boxes) seen.append(box.title);
    QCOMPARE(seen, QStringList{outcome});
    if (outcome == "copied") QCOMPARE(copied, QStringList{kCanonR5Summary});
}

namespace {

// The focus colour and the darker shade of it that Fusion frames entries with.
bool looks_like_focus(QColor colour) {
    // Greys fail however bright they are, since their blue and red are equal: white gives 255 -
    // 255 = 0. The lower bound on blue shuts out dark bluish shades.
    return colour.blue() >= 150 && colour.blue() - colour.red() >= 50;
}

int focus_coloured_pixels(const QImage& picture) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            count += looks_like_focus(picture.pixelColor(x, y));
    }
    return count;
}

}  // namespace

void WindowKeysTest::focus_ring_shows_on_every_control_data() {
    QTest::addColumn<QString>("name");
    // The object name serves both as the row's name and as its value.
    for (const char* name :
         {"title_entry", "copy_button", "embed_checkbox", "save_button", "copyright_entry"}) {
        QTest::newRow(name) << name;
    }
}

// Regression: a focused button only turned from #3a3a3a to #505050.
void WindowKeysTest::focus_ring_shows_on_every_control() {
    QFETCH(QString, name);
    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    const WindowWidgets ui = find_widgets(*window);
    ui.embed_checkbox->click();
    auto* control = window->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // The focus has to rest on some other control for the picture without it, and the title entry
    // cannot be that for itself.
    QWidget* elsewhere = control == ui.title_entry ? ui.copyright_entry : ui.title_entry;

    elsewhere->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(elsewhere->hasFocus());
    // Counted first and subtracted later, so blue that the control shows anyway, focused or not,
    // does not pass for a ring.
    const int without = focus_coloured_pixels(control->grab().toImage());
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    const QImage focused = control->grab().toImage();
    const int with = focus_coloured_pixels(focused);

    // At least a line of the ring's colour down both sides and along the
    // bottom: enough to be seen at a glance.
    const int ring = 2 * control->height() + control->width() / 2;
    QVERIFY2(with - without >= ring,
             qPrintable(QString("%1 focus-coloured pixels with the focus, %2 without, %3 wanted")
                            .arg(with)
                            .arg(without)
                            .arg(ring)));
}

// Regression: the box of the unchecked check box was #2a2a2a on #1e1e1e.
void WindowKeysTest::unchecked_box_shows_on_the_dark_window() {
    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    const WindowWidgets ui = find_widgets(*window);
    QVERIFY(!ui.embed_checkbox->isChecked());
    QStyleOptionButton option;
    option.initFrom(ui.embed_checkbox);
    // The style says where in the widget the indicator lies, so that the light text of the label
    // beside it is not measured.
    const QRect box = ui.embed_checkbox->style()->subElementRect(QStyle::SE_CheckBoxIndicator,
                                                                 &option, ui.embed_checkbox);
    const QImage shown = ui.embed_checkbox->grab().toImage();
    // The rectangle is in logical pixels and the picture in device pixels: at a ratio of 2, column
    // 3 of the box is read at column 6.
    const qreal ratio = shown.devicePixelRatio();

    int lightest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            lightest =
                std::max(lightest, shown.pixelColor(int(x * ratio), int(y * ratio)).lightness());
        }
    }
    // The frame of the box stands out from the window's #1e1e1e at 3 : 1 or more.
    QVERIFY2(lightest >= 0x80, qPrintable(QString::number(lightest)));
}

// Regression: the entries' right-click menu and the file dialog's completer
// list were white in the dark window.
void WindowKeysTest::popups_are_dark() {
    // Comes before the window, the menu and the dialog are made, so all of them are built with the
    // dark look.
    install_dark_look();
    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    const WindowWidgets ui = find_widgets(*window);

    const QPoint inside(10, ui.title_entry->height() / 2);
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, inside,
                                  ui.title_entry->mapToGlobal(inside));
    QApplication::sendEvent(ui.title_entry, &right_click);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
    QTRY_VERIFY(menu->isVisible());
    // Taken while the menu is open, then the menu is closed so that it is not in the way of the
    // file dialog below.
    const QImage menu_shown = menu->grab().toImage();
    menu->close();
    qint64 lightness = 0;
    for (int y = 0; y < menu_shown.height(); ++y) {
        for (int x = 0; x < menu_shown.width(); ++x)
            lightness += menu_shown.pixelColor(x, y).lightness();
    }
    const qint64 average = lightness / (qint64(menu_shown.width()) * menu_shown.height());
    QVERIFY2(average < 80, qPrintable(QString("the menu's average lightness is %1").arg(average)));
    // The average could hide a light strip along the edge, so one point near the top, in the
    // middle of the width, is checked by itself.
    QVERIFY(menu_shown.pixelColor(menu_shown.width() / 2, 2).lightness() < 60);

    // Stays invalid when the dialog has no name entry or no completer. The check after the dialog
    // then fails, while the dialog is still closed in the usual way.
    QColor list_background;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) qFatal("no file dialog open");
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name != nullptr && name->completer() != nullptr) {
            // Base is the colour lists paint behind their items; the Window colour would not tell
            // how the list looks.
            list_background = name->completer()->popup()->palette().color(QPalette::Base);
        }
        dialog->reject();
    });
    ask_for_photo_file(window.get());
    QVERIFY(list_background.isValid());
    QVERIFY2(list_background.lightness() < 60, qPrintable(list_background.name()));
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
    // Opens the section, which the row with the save button needs.
    ui.embed_checkbox->click();
    auto* typed_in = window->findChild<QLineEdit*>(entry);
    auto* pressed = window->findChild<QAbstractButton*>(button);
    QVERIFY(typed_in != nullptr && pressed != nullptr);
    typed_in->setFocus();
    QTest::keyClicks(typed_in, "Abend");
    // Nothing has been dropped, so the click on the save button brings up a box, which must not
    // hold up the test.
    ModalBoxCatcher catcher;

    QTest::mouseClick(pressed, Qt::LeftButton);

    QCOMPARE(window->focusWidget(), typed_in);
    // Sent to whichever widget has the focus, as real typing would be, and not straight to the
    // entry.
    QTest::keyClicks(window->focusWidget(), "licht");
    // Only the end is compared, so text that stood in the entry before does not matter. «Abend»
    // from before the click and «licht» from after it have to join up.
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
    // Without a photo the summary is just the title and the separator. One entry in the list also
    // means that Space copied once.
    QCOMPARE(copied, QStringList{"Abendlicht - "});
}

void WindowKeysTest::every_widget_has_a_name_for_screen_readers() {
    QStringList copied;
    const std::unique_ptr<ExifApp> window = open_window(copied);
    find_widgets(*window).embed_checkbox->click();

    QStringList unnamed;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren() does not include the window itself.
    widgets.prepend(window.get());
    for (QWidget* widget : widgets) {
        // Qt's own parts of the scroll area name themselves.
        if (widget->objectName().startsWith("qt_") || qobject_cast<QScrollBar*>(widget)) continue;
        // Asks for a name set on the widget itself. The names missing are gathered, so a failure
        // lists all the widgets concerned at once.
        if (widget->accessibleName().trimmed().isEmpty()) {
            unnamed.append(
                QString("%1 \"%2\"").arg(widget->metaObject()->className(), widget->objectName()));
        }
        // What a screen reader is told comes from this interface, which can take a name from
        // elsewhere, such as a button's text. It is checked in addition to the widget's own name.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(spoken != nullptr && !spoken->text(QAccessible::Name).isEmpty(),
                 qPrintable(widget->objectName()));
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
}

void WindowKeysTest::qt_texts_are_german() {
    // Without the translations the comparisons below could not hold, so the test stops here with
    // the reason.
    QVERIFY2(install_qt_german(), "Qt's German translations are not installed");

    QLineEdit entry;
    // The caller owns this menu. Declared after the entry, it is destroyed before it.
    const std::unique_ptr<QMenu> menu(entry.createStandardContextMenu());
    QStringList items;  // without their shortcuts
    // Qt puts the shortcut behind a tab in the text: «&Rückgängig\tCtrl+Z» becomes «&Rückgängig».
    for (const QAction* action : menu->actions()) items.append(action->text().section('\t', 0, 0));
    QVERIFY2(items.contains("&Rückgängig") && items.contains("Alles auswählen"),
             qPrintable(items.join(" | ")));

    // Never shown; the standard buttons get their texts when the box is made.
    QMessageBox box(QMessageBox::Question, "Frage", "Weiter?",
                    QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("Abbrechen"));
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(WindowKeysTest)
#include "window_keys_test.moc"
