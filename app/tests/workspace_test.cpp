// The main window's workspace: the start page and dropped tables, the Window menu and the
// keys that switch, close, insert and delete, shortcuts bound once and menus with mnemonics,
// icons and tool bars at 1280 pixels, the manual on F1, a language change at once, and the
// printed report of a wide table.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolBar>
#include <QtTest>

#include "app_test_support.h"
#include "dialogs/find_replace_dialog.h"
#include "dialogs/help_window.h"
#include "dialogs/options_dialog.h"
#include "main/application.h"
#include "main/main_window.h"
#include "main/start_page.h"
#include "services/grid_report.h"
#include "services/icons.h"
#include "services/settings.h"
#include "services/texts.h"
#include "table/table_window.h"

using namespace voltari::app;

namespace {

// The keys of a shortcut that can fire anywhere in the main window, and where it lives.
struct Binding {
    // The description of the first owner seen for a key, or of the last window-wide one, used in
    // the clash message.
    QString owner;
    // True when the owner's context is Qt::WindowShortcut or Qt::ApplicationShortcut, so the key
    // fires wherever the focus is in the window.
    bool windowWide = true;
};

// Names an owner for a clash message: the object name, then a slash and the text for an action; an
// action with no object name still gives "/" and its text, and only an empty result falls back to
// the class name, as "QShortcut" for an unnamed QShortcut.
QString describe(const QObject* o) {
    QString name = o->objectName();
    if (const auto* a = qobject_cast<const QAction*>(o)) name += u'/' + a->text();
    return name.isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : name;
}

}  // namespace

// Each slot starts a program through start() after init() has reset the settings, the language and
// the captured messages; tables come from samples copied, or built, under dir_.
class WorkspaceTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Texts of every question or message the main window put up during the current test, cleared
    // by init().
    QStringList boxes_;

    // askUser records the text and answers No, so no box blocks and any box a test did not expect
    // shows in boxes_; askWithOption always answers true; the fixed size keeps layout checks the
    // same from run to run.
    std::unique_ptr<Program> start(const QStringList& args = {}) {
        auto p = startProgram(args, false, [this](MainWindow& m) {
            m.askUser = [this](MainWindow::Box, const QString& text) {
                boxes_.append(text);
                return false;  // a question answered No (the offer of index files too)
            };
            m.askWithOption = [](const QString&, bool*) { return true; };
        });
        p->main->resize(1100, 700);
        return p;
    }
    // Makes the main window the active one, so that its keys reach it.
    static bool activate(MainWindow& m) {
        m.show();
        QApplication::setActiveWindow(&m);
        m.activateWindow();
        // Waits until the window system reports the window active, since keys sent before that may
        // not reach the window's shortcuts; the key tests check this result.
        return QTest::qWaitForWindowActive(&m);
    }
    // Builds wide.dbf through test::makeCliTable: twelve numeric fields, a date and a 60-character
    // text, with 70 equal rows; the caller checks that the returned path is not empty.
    QString wideTable() {
        QStringList fields;
        QStringList row;
        for (int i = 1; i <= 12; ++i) {
            // Padding the number to two digits with '0' gives AMOUNT01 to AMOUNT12, each of type
            // N, width 14, 2 decimals.
            fields << QStringLiteral("AMOUNT%1:N:14:2").arg(i, 2, 10, QLatin1Char('0'));
            row << QStringLiteral("AMOUNT%1=%2")
                       .arg(i, 2, 10, QLatin1Char('0'))
                       .arg(12345678901.25 + i, 0, 'f', 2);
        }
        fields << "BOOKED:D:8"
               << "REMARK:C:60";
        row << "BOOKED=2024-05-17"
            << "REMARK=Paid in full after the second reminder was sent";
        QList<QStringList> rows;
        for (int r = 0; r < 70; ++r) rows << row;
        return test::makeCliTable(dir_, "wide.dbf", fields, rows);
    }

  private Q_SLOTS:
    // Runs once; init() below runs before each slot.
    void initTestCase() { test::prepareEnvironment(dir_); }
    // Before every slot the settings are wiped and set up as on a first run, English is installed
    // and the captured messages are cleared, so no test sees another's language, recent files or
    // boxes.
    void init() {
        Settings::store()->clear();
        Settings::firstRun();
        installLanguage(QStringLiteral("English"));
        boxes_.clear();
    }

    void startPageListsRecentTablesAndOpensOneOnAClick() {
        const QString a = test::copySample(dir_, "customers.dbf");
        const QString b = test::copySample(dir_, "products.dbf");
        // The recent list is stored under the main form's properties before start, in the order b,
        // a, then a path that does not exist.
        PropertySaver(QStringLiteral("frmMainProps"))
            .save(QStringLiteral("MRUli.Items"), QStringList{b, a, dir_.filePath("gone.dbf")});
        auto p = start();
        StartPage* page = p->main->startPage();
        QCOMPARE(p->main->centralPage(), page);
        QTreeWidget* list = page->recentList();
        // All three entries are listed in the stored order, the missing one too, with products.dbf
        // first; column 1 holds the folder with the platform's separators.
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("products.dbf"));
        QCOMPARE(list->topLevelItem(1)->text(1), QDir::toNativeSeparators(dir_.path()));
        // A table that is not there any more stays listed, marked.
        QVERIFY(list->topLevelItem(2)->font(0).italic());
        QVERIFY(!list->topLevelItem(0)->font(0).italic());
        QVERIFY(page->openButton()->isVisible());
        test::screenshot(*p->main, "start_page");

        // A click on the second item, customers.dbf, opens it, and the MDI area takes the start
        // page's place.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(1)).center());
        QCOMPARE(p->main->tableWindows().size(), 1);
        QCOMPARE(p->main->fncActiveChild()->DbfPath, a);
        QCOMPARE(p->main->centralPage(), p->main->mdiArea());
        // The last window closed: the start page again.
        p->main->btnCloseClick();
        QCOMPARE(p->main->tableWindows().size(), 0);
        QCOMPARE(p->main->centralPage(), page);
        // The Open button runs the Open command.
        p->main->askOpenPath = [&] { return b; };
        page->openButton()->click();
        QCOMPARE(p->main->tableWindows().size(), 1);
        QCOMPARE(p->main->recentFiles().first(), b);
    }

    void droppedTablesOpen_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("opened");
        // Each row gives the names dropped, whether the drag is accepted and how many tables open:
        // the extension matches in any case, a non-table beside a table is left out, and a remote
        // URL alone is refused.
        QTest::newRow("one table") << QStringList{"customers.dbf"} << true << 1;
        QTest::newRow("upper case beside a text file")
            << QStringList{"notes.txt", "PRODUCTS.DBF"} << true << 1;
        QTest::newRow("two tables") << QStringList{"customers.dbf", "products.dbf"} << true << 2;
        QTest::newRow("no table") << QStringList{"notes.txt"} << false << 0;
        QTest::newRow("remote") << QStringList{"https://example.invalid/a.dbf"} << false << 0;
    }
    void droppedTablesOpen() {
        QFETCH(QStringList, names);
        QFETCH(bool, accepted);
        QFETCH(int, opened);
        QList<QUrl> urls;
        for (const QString& name : names) {
            // A remote name goes in as a URL as it stands, and nothing is written for it.
            if (name.startsWith(QLatin1String("https:"))) {
                urls << QUrl(name);
                continue;
            }
            QString path;
            // The upper-case name gets its own copy of products.dbf; the file is removed first
            // because QFile::copy does not overwrite an existing file.
            if (name == QLatin1String("PRODUCTS.DBF")) {
                path = dir_.filePath(name);
                QFile::remove(path);
                QFile::copy(test::copySample(dir_, "products.dbf"), path);
            } else if (name.endsWith(QLatin1String(".dbf"))) {
                path = test::copySample(dir_, name);
            } else {
                // Any other name becomes a small text file, so the drop carries a real local file
                // that is not a table.
                path = dir_.filePath(name);
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("not a table");
            }
            urls << QUrl::fromLocalFile(path);
        }
        auto p = start();
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // The drag enter is sent straight to the main window; its accepted flag shows whether the
        // window takes the drop.
        QCoreApplication::sendEvent(p->main.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // The drop is sent even when the enter was refused, and then nothing may open.
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(p->main.get(), &drop);
        QCOMPARE(int(p->main->tableWindows().size()), opened);
        // Each opened table also enters the recent list, so both counts equal opened.
        QCOMPARE(int(p->main->recentFiles().size()), opened);
        // No box appears for any drop, not even for the files left out.
        QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.join(u'\n')));
    }

    void windowMenuListsTheTablesWithTheActiveOneChecked() {
        auto p = start();
        const QString a = test::copySample(dir_, "customers.dbf");
        const QString b = test::copySample(dir_, "products.dbf");
        p->main->fncOpenTable(a);
        p->main->fncOpenTable(b);
        QMenu* menu = p->main->windowMenu();
        // Emitting aboutToShow makes the menu build its window list the way it does before it is
        // shown.
        Q_EMIT menu->aboutToShow();
        QList<QAction*> entries;
        for (QAction* x : menu->actions())
            if (x->objectName() == QLatin1String("windowEntry")) entries << x;
        QCOMPARE(entries.size(), 2);
        // Each entry carries a mnemonic number in opening order and the table's full path.
        QCOMPARE(entries[0]->text(), QStringLiteral("&1 ") + a);
        QCOMPARE(entries[1]->text(), QStringLiteral("&2 ") + b);
        QVERIFY(!entries[0]->isChecked());
        // b, opened last, is the active table and the only one checked.
        QVERIFY(entries[1]->isChecked());
        entries[0]->trigger();
        QCOMPARE(p->main->fncActiveChild()->DbfPath, a);
        // After switching to a, the menu is built again and the check moves to the first entry.
        Q_EMIT menu->aboutToShow();
        entries.clear();
        for (QAction* x : menu->actions())
            if (x->objectName() == QLatin1String("windowEntry")) entries << x;
        QVERIFY(entries[0]->isChecked());
        QVERIFY(!entries[1]->isChecked());
    }

    void keysSwitchAndCloseTableWindows_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");  // the active table afterwards, "" when closed
        QTest::addColumn<int>("windows");
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        // With c opened last and active, Ctrl+Tab and Ctrl+F6 wrap round to a, Ctrl+Shift+Tab and
        // Ctrl+Shift+F6 go back to b, and the close keys leave two windows.
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << ctrl << "a" << 3;
        QTest::newRow("Ctrl+F6") << int(Qt::Key_F6) << ctrl << "a" << 3;
        // Qt reports Shift+Tab as Key_Backtab, so that is the key sent together with Ctrl and
        // Shift.
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << (ctrl | shift) << "b" << 3;
        QTest::newRow("Ctrl+Shift+F6") << int(Qt::Key_F6) << (ctrl | shift) << "b" << 3;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << ctrl << "" << 2;
        QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << ctrl << "" << 2;
    }
    void keysSwitchAndCloseTableWindows() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, after);
        QFETCH(int, windows);
        auto p = start();
        const QString a = test::copySample(dir_, "customers.dbf");
        const QString b = test::copySample(dir_, "products.dbf");
        const QString c = test::copySample(dir_, "clients_ru.dbf");
        for (const QString& t : {a, b, c}) QVERIFY(p->main->fncOpenTable(t));
        QVERIFY(activate(*p->main));
        TableWindow* active = p->main->fncActiveChild();
        QCOMPARE(active->DbfPath, c);
        // The focus is on the grid, so the key must reach the window's commands from inside a
        // table window.
        active->grid()->view()->setFocus();
        QTest::keyClick(active->grid()->view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // processEvents lets a queued close or activation take effect before the counts are read.
        QCoreApplication::processEvents();
        QCOMPARE(int(p->main->tableWindows().size()), windows);
        if (after.isEmpty()) {
            // On a close, c is the one gone, so the key acted on the active window.
            for (TableWindow* w : p->main->tableWindows()) QVERIFY(w->DbfPath != c);
        } else {
            QCOMPARE(p->main->fncActiveChild()->DbfPath, after == QLatin1String("a") ? a : b);
        }
    }

    void insertAndCtrlDeleteReachTheRecord() {
        const QString table = test::copySample(dir_, "customers.dbf");
        auto p = start({table});
        QVERIFY(activate(*p->main));
        TableWindow* w = p->main->fncActiveChild();
        QVERIFY(w);
        const int rows = w->model()->rowCount();
        w->grid()->focusRow(2);
        w->grid()->view()->setFocus();
        // Insert starts a new record in the model; cancelEdit drops it, and the row count is back
        // where it was.
        QTest::keyClick(w->grid()->view(), Qt::Key_Insert);
        QVERIFY(w->model()->editIsNew());
        w->cancelEdit();
        QVERIFY(!w->model()->editIsNew());
        QCOMPARE(w->model()->rowCount(), rows);
        w->grid()->focusRow(2);
        // The record number is taken from row 2, so the check after the delete knows which record
        // to look for.
        const std::int32_t record = w->recNo();
        QTest::keyClick(w->grid()->view(), Qt::Key_Delete, Qt::ControlModifier);
        // Ctrl+Delete deletes that record: one row fewer, and rowOf gives -1 for its number.
        QCOMPARE(w->model()->rowCount(), rows - 1);
        QCOMPARE(w->model()->rowOf(record), -1);
        // Delete alone is no command: it stays with the grid.
        QCOMPARE(p->main->action("navDelete")->shortcuts(),
                 QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Delete)});
    }

    void noShortcutIsBoundTwice() {
        auto p = start();
        p->main->fncOpenTable(test::copySample(dir_, "customers.dbf"));
        p->main->fncOpenTable(test::copySample(dir_, "products.dbf"));
        // Every key of an action or shortcut that can fire in the main window: those of the
        // window itself (menus, tool bars, the table windows' system menus) once only, and
        // none of a widget's own on a key the window already takes.
        QHash<QKeySequence, Binding> seen;
        QStringList clashes;
        // A key seen before is a clash when the new owner or the first one is window-wide, so two
        // widget-local owners may share a key; only a window-wide owner replaces the entry, e.g. a
        // grid's local Ctrl+W followed by the window's Ctrl+W is reported and the key is then held
        // as window-wide.
        auto take = [&](const QKeySequence& key, const QObject* owner, Qt::ShortcutContext ctx) {
            if (key.isEmpty()) return;
            const bool wide = ctx == Qt::WindowShortcut || ctx == Qt::ApplicationShortcut;
            const auto it = seen.constFind(key);
            if (it != seen.constEnd() && (wide || it->windowWide))
                clashes << QStringLiteral("%1: %2 and %3")
                               .arg(key.toString(), it->owner, describe(owner));
            if (it == seen.constEnd() || wide) seen.insert(key, {describe(owner), wide});
        };
        const QList<QAction*> actions = p->main->findChildren<QAction*>();
        // More than 40 actions shows the search reached the window's menus; an empty list would
        // pass the clash check without testing anything.
        QVERIFY(actions.size() > 40);
        for (QAction* a : actions)
            for (const QKeySequence& k : a->shortcuts()) take(k, a, a->shortcutContext());
        for (QShortcut* s : p->main->findChildren<QShortcut*>())
            for (const QKeySequence& k : s->keys()) take(k, s, s->context());
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(u'\n')));
        // Ctrl+W, the close key, must be among the keys seen.
        QVERIFY(seen.contains(QKeySequence(Qt::CTRL | Qt::Key_W)));
    }

    void menusHaveMnemonicsOncePerMenu_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("Russian") << "Russian";
    }
    void menusHaveMnemonicsOncePerMenu() {
        QFETCH(QString, language);
        // The language is saved before the program starts, so the menus are built in it.
        Settings::saveLanguage(language);
        auto p = start();
        p->main->fncOpenTable(test::copySample(dir_, "customers.dbf"));
        QStringList faults;
        for (QAction* top : p->main->menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (!menu) continue;
            // Menus filled only when shown are filled here, so their entries are checked too.
            Q_EMIT menu->aboutToShow();
            QHash<QChar, QString> letters;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                const QString text = a->text();
                // Only the first '&' counts, and an '&' at the very end of a text gives no
                // mnemonic.
                const qsizetype at = text.indexOf(u'&');
                if (at < 0 || at + 1 >= text.size()) {
                    faults << menu->title() + u'/' + text + QStringLiteral(": no mnemonic");
                    continue;
                }
                // Letters are compared in lower case, so 'F' and 'f' in one menu clash; each menu
                // has its own table, so different menus may reuse a letter.
                const QChar letter = text.at(at + 1).toLower();
                if (letters.contains(letter))
                    faults << menu->title() + u'/' + text + QStringLiteral(": ") + letter +
                                  QStringLiteral(" also in ") + letters.value(letter);
                letters.insert(letter, text);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // The saved language goes back to English.
        Settings::saveLanguage(QStringLiteral("English"));
    }

    void actionsCarryIconsFromTheThemeOrTheProgram() {
        auto p = start();
        QVERIFY(!Icons::application().isNull());
        QVERIFY(!p->main->windowIcon().isNull());
        QStringList missing;
        for (QAction* a : p->main->findChildren<QAction*>()) {
            // nameFor maps an action's object name to an icon name; actions it gives no name are
            // skipped.
            const QString name = Icons::nameFor(a->objectName());
            if (name.isEmpty()) continue;
            // The program's own drawing exists and draws, whatever the desktop's theme has.
            const QImage shipped = Icons::shipped(name).pixmap(16, 16).toImage();
            int painted = 0;
            for (int y = 0; y < shipped.height(); ++y)
                for (int x = 0; x < shipped.width(); ++x)
                    if (shipped.pixelColor(x, y).alpha() > 0) ++painted;
            if (painted < 10) missing << name + QStringLiteral(" (shipped)");
            // The action itself must also carry an icon, from the theme or the program.
            if (a->icon().isNull()) missing << a->objectName();
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
    }

    void toolBarsFitAt1280Pixels() {
        auto p = start();
        // 1280 by 800 is the size at which both tool bars must show every button.
        p->main->resize(1280, 800);
        p->main->fncOpenTable(test::copySample(dir_, "customers.dbf"));
        p->main->fncOpenTable(test::copySample(dir_, "products.dbf"));
        p->main->show();
        QCoreApplication::processEvents();
        const QList<QToolBar*> bars = p->main->findChildren<QToolBar*>();
        // Exactly two tool bars exist.
        QCOMPARE(bars.size(), 2);
        for (QToolBar* bar : bars) {
            for (QAction* a : bar->actions()) {
                if (a->isSeparator()) continue;
                // widgetForAction gives the bar's button for an action, or null when there is
                // none.
                QWidget* shown = bar->widgetForAction(a);
                // An action behind the overflow arrow has no visible button on the bar.
                QVERIFY2(shown && shown->isVisible(), qPrintable(a->objectName()));
                // The button must end inside the bar's own width.
                QVERIFY(shown->geometry().right() <= bar->width());
            }
        }
        QVERIFY(bars[0]->y() == bars[1]->y());  // both on one row
        test::screenshot(*p->main, "main_window_1280");
    }

    void f1OpensTheShippedManualInTheTextsLanguage() {
        auto p = start();
        QVERIFY(activate(*p->main));
        // F1 is sent to the main window after it is active.
        QTest::keyClick(p->main.get(), Qt::Key_F1);
        HelpWindow* help = p->main->helpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        // No box came up, so the manual was found.
        QVERIFY(boxes_.isEmpty());
        // The English manual is read from the program's resources.
        QCOMPARE(help->browser()->source(), QUrl("qrc:/help/manual_en.html"));
        const QString text = help->browser()->toPlainText();
        // Each part is a heading or word the manual must contain; a failing part is printed.
        for (const char* part :
             {"Opening tables", "Indexes and order", "Filters", "Editing", "Find and replace",
              "Memos and pictures", "Ctrl+Enter", "Entire scope", "Remove Filter", "voltari-cli"})
            QVERIFY2(text.contains(QLatin1String(part)), part);
        help->resize(760, 640);
        test::screenshot(*help, "help_window");
        // Another language: the open manual follows at once.
        installLanguage(QStringLiteral("Russian"));
        // Installing another language with the help window open swaps its page and title at once.
        QCOMPARE(help->browser()->source(), QUrl("qrc:/help/manual_ru.html"));
        QVERIFY(help->browser()->toPlainText().contains(QStringLiteral("Открытие таблиц")));
        QCOMPARE(help->windowTitle(), QStringLiteral("Справка VOLTARI"));
        help->close();
    }

    void aLanguageChangeTakesEffectAtOnce() {
        auto p = start();
        p->main->fncOpenTable(test::copySample(dir_, "customers.dbf"));
        TableWindow* w = p->main->fncActiveChild();
        // The Find and Replace dialog open in replace mode follows too.
        FindReplaceDialog* find = p->main->findDialog();
        QVERIFY(find);
        find->prepareFor(*w, true);
        find->show();
        OptionsDialog options(p->main.get());
        // inform is replaced by a failure, so any message the dialog puts up fails the test.
        options.inform = [](const QString& t) { QFAIL(qPrintable(t)); };
        // The second item is the Russian language in its own name.
        QCOMPARE(options.cbLanguage->itemText(1), QStringLiteral("Русский"));
        options.cbLanguage->setCurrentIndex(options.cbLanguage->findData("Russian"));
        // OK stores the language and applies it to the menus, actions, hint, table panel, start
        // page, the options dialog itself and the open Find and Replace dialog, as the checks
        // below show.
        options.btnOkClick();
        QCOMPARE(Settings::loadLanguage(), QStringLiteral("Russian"));
        QCOMPARE(p->main->menuBar()->actions().first()->text(), QStringLiteral("&Файл"));
        QCOMPARE(p->main->action("navInsert")->text(), QStringLiteral("&Вставить запись"));
        QCOMPARE(p->main->hintText(), QStringLiteral("Нажмите F1 для справки"));
        QVERIFY(w->panelText(0).startsWith(QStringLiteral("Строка 1 из")));
        QCOMPARE(options.windowTitle(), QStringLiteral("Настройки"));
        QCOMPARE(options.cbDontShowSplash->text(), QStringLiteral("Не показывать заставку"));
        QVERIFY(p->main->startPage()->openButton()->text().contains(QStringLiteral("Открыть")));
        QCOMPARE(find->windowTitle(), QStringLiteral("Поиск"));
        QCOMPARE(find->btnReplace->text(), QStringLiteral("&Заменить"));
        QCOMPARE(find->btnReplaceAll->text(), QStringLiteral("Заменить &все"));
        QCOMPARE(find->btnClose->text(), QStringLiteral("Отмена"));
        QCOMPARE(find->cbCase->text(), QStringLiteral("&Учитывать регистр"));
        QCOMPARE(find->rbDirection[0]->text(), QStringLiteral("Вперёд"));
        QCOMPARE(find->cbColumns->itemText(0), QStringLiteral("<все столбцы>"));
        QCOMPARE(find->lblReplace->text(), QStringLiteral("&Заменить на:"));
        // The longer texts fit: the open dialog grew for them.
        QVERIFY(find->width() >= find->sizeHint().width());
        QVERIFY(find->btnReplaceAll->width() >= find->btnReplaceAll->sizeHint().width());
        test::screenshot(*find, "find_replace_russian");
        // And back, the same way.
        options.cbLanguage->setCurrentIndex(options.cbLanguage->findData("English"));
        // Apply sets English again the same way, checked on the same kinds of text.
        options.btnApplyClick();
        QCOMPARE(p->main->menuBar()->actions().first()->text(), QStringLiteral("&File"));
        QCOMPARE(options.cbDontShowSplash->text(), QStringLiteral("Don't show the splash screen"));
        QVERIFY(w->panelText(0).startsWith(QStringLiteral("Row 1 of")));
        QCOMPARE(find->windowTitle(), QStringLiteral("Search"));
        QCOMPARE(find->btnReplace->text(), QStringLiteral("&Replace"));
        QCOMPARE(find->cbColumns->itemText(0), QStringLiteral("<all columns>"));
        find->hide();
    }

    void aWideTableIsPrintedInLandscapeWithWholeNumbers() {
        const QString wide = wideTable();
        QVERIFY(!wide.isEmpty());
        auto p = start({wide});
        TableWindow* w = p->main->fncActiveChild();
        QVERIFY(w);
        QCOMPARE(w->reportTitle(), QStringLiteral("wide.dbf"));
        QPrinter printer(QPrinter::HighResolution);
        // preparePrinter sets the printer up for the given table; this wide one gets landscape.
        MainWindow::preparePrinter(printer, *w);
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
        // 12 numbers of 14 digits, a date and a long text cannot share one landscape page.
        GridReport report(*w->model(), w->reportTitle());
        report.setColumns(w->reportColumns());
        // columnBands splits the columns into bands for the given width, 960 here; each is a pair
        // of its first column and the column after its last.
        const auto bands = report.columnBands(960);
        QVERIFY(bands.size() >= 2);
        // The bands start at column 0 and end at the column count, and each begins where the one
        // before ends, so every column is printed once and none is skipped.
        QCOMPARE(bands.front().first, 0);
        QCOMPARE(bands.back().second, w->model()->columnCount());
        for (std::size_t i = 1; i < bands.size(); ++i)
            QCOMPARE(bands[i].first, bands[i - 1].second);

        const QString pdf = dir_.filePath("wide-report.pdf");
        QVERIFY(p->main->printActiveToPdf(pdf));
        QString info;
        QCOMPARE(test::run("pdfinfo", {pdf}, &info), 0);
        // 70 rows: two slices of rows, each over every band of columns.
        const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
        // The page count is read from pdfinfo's "Pages:" line.
        const int printed = pages.match(info).captured(1).toInt();
        // Every slice of rows is printed over every band, so the page count is a multiple of the
        // band count.
        QCOMPARE(printed % int(bands.size()), 0);
        QVERIFY(printed >= 2 * int(bands.size()));
        // US Letter turned, in points.
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+792 x 612")), qPrintable(info));
        QString text;
        QCOMPARE(test::run("pdftotext", {"-layout", pdf, "-"}, &text), 0);
        QVERIFY(text.contains(QStringLiteral("wide.dbf")));
        // The report's title is the table's name, not a default title.
        QVERIFY(!text.contains(QStringLiteral("New Report")));
        // Each amount appears whole, with its two decimals, in the printed text.
        for (int i = 1; i <= 12; ++i)
            QVERIFY2(text.contains(QString::number(12345678901.25 + i, 'f', 2)), qPrintable(text));

        // The preview, as a user sees it, and its default PDF file beside the table.
        p->main->previewShown = [&](QPrintPreviewDialog& preview) {
            // The default output file is the table's name with .pdf, in the table's folder.
            QCOMPARE(preview.printer()->outputFileName(), dir_.filePath("wide.pdf"));
            preview.resize(1200, 800);
            preview.show();
            QTest::qWait(200);
            test::screenshot(preview, "print_preview_wide");
            preview.close();
        };
        // The print command opens the preview, which the hook shows, captures and closes.
        p->main->btnPrintClick();
    }

    void aNarrowTablePrintsUpright() {
        const QString narrow = test::makeCliTable(dir_, "narrow.dbf", {"NAME:C:10", "QTY:N:5"},
                                                  {{"NAME=Rope", "QTY=3"}});
        auto p = start({narrow});
        QPrinter printer(QPrinter::HighResolution);
        MainWindow::preparePrinter(printer, *p->main->fncActiveChild());
        // Two narrow columns fit an upright page.
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
        // The default PDF sits beside the table, named after it.
        QCOMPARE(MainWindow::defaultPdfPath(narrow), dir_.filePath("narrow.pdf"));
        // A folder that takes no file: the home folder instead.
        QCOMPARE(MainWindow::defaultPdfPath("/proc/x/t.dbf"), QDir::home().filePath("t.pdf"));
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(WorkspaceTest)
#include "workspace_test.moc"
