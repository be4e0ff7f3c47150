// The main window: start-up from the command line and from the last run, the status bar,
// enabled commands, open failures, exit, settings across a restart, and the Russian texts.
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QtTest>

#include "app_test_support.h"
#include "main/application.h"
#include "main/main_window.h"
#include "services/settings.h"
#include "services/texts.h"
#include "table/table_window.h"

using namespace voltari::app;

class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QStringList boxes_;

    // Starts the program with the given arguments and sets askUser before any start-up work, so no
    // box ever waits for a user: each box text is recorded and answered true.
    std::unique_ptr<Program> start(const QStringList& args) {
        return startProgram(args, false, [this](MainWindow& m) {
            m.askUser = [this](MainWindow::Box, const QString& text) {
                boxes_.append(text);
                return true;
            };
        });
    }
    // Writes one value under the Options group and syncs it at once, so a program started after
    // this call reads it from the store.
    void setOption(const QString& name, const QVariant& value) {
        auto s = Settings::store();
        s->setValue(QStringLiteral("Options/") + name, value);
        s->sync();
    }

  private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(dir_); }
    // Runs before every test: clearing the store and calling firstRun again restores the first-run
    // values checked below, such as start mode 1 and English, so no test sees options left by an
    // earlier one.
    void init() {
        Settings::store()->clear();
        Settings::firstRun();
        installLanguage(QStringLiteral("English"));
        boxes_.clear();
    }

    void firstRunWritesTheDesignValues() {
        Settings::store()->clear();
        Settings::firstRun();
        auto s = Settings::store();
        QCOMPARE(s->value("Options/blFirstLoad").toBool(), false);
        QCOMPARE(s->value("Options/rgStart.ItemIndex").toInt(), 1);
        QCOMPARE(s->value("Options/cbConfirmExit.Checked").toBool(), false);
        QCOMPARE(s->value("Options/cbDontShowSplash.Checked").toBool(), false);
        QCOMPARE(s->value("Options/cbLanguage.Text").toString(), QStringLiteral("English"));
        // A later run keeps what the user chose.
        s->setValue("Options/rgStart.ItemIndex", 0);
        s->sync();
        // blFirstLoad is now false, so this second firstRun must keep the user's start mode 0,
        // which readGeneralOptions reports as startMode.
        Settings::firstRun();
        QCOMPARE(Settings::readGeneralOptions().startMode, 0);
    }

    void tableOnTheCommandLineOpensWithItsStatusBar() {
        const QString table = test::copySample(dir_, "customers.dbf");
        // Only the first path opens: with two arguments the count below must still be one window.
        auto p = start({table, QStringLiteral("ignored.dbf")});
        QCOMPARE(p->main->tableWindows().size(), 1);
        TableWindow* w = p->main->fncActiveChild();
        QVERIFY(w);
        QCOMPARE(w->DbfPath, table);
        QCOMPARE(p->main->hintText(), QStringLiteral("Press F1 for Help"));
        // 21 records, the last deleted and hidden; 10 fields.
        QCOMPARE(w->panelText(0), QStringLiteral("Row 1 of 20, Column 1 of 10"));
        QCOMPARE(w->panelText(1), QStringLiteral("Record 1 of 21"));
        // Model row 5, column 2 are zero-based, so the bar reads "Row 6", "Column 3" and "Record
        // 6"; the one deleted record is the last, so it shifts no earlier row.
        w->grid()->setCurrentIndex(w->model()->index(5, 2));
        QCOMPARE(w->panelText(0), QStringLiteral("Row 6 of 20, Column 3 of 10"));
        QCOMPARE(w->panelText(1), QStringLiteral("Record 6 of 21"));
        // One window: Close on, Close All off.
        QVERIFY(p->main->action("btnClose")->isEnabled());
        QVERIFY(!p->main->action("btnCloseAll")->isEnabled());
        QVERIFY(p->main->recentFiles().isEmpty());  // the command line does not add to the list
        // No box at all: a table opened from the command line raises no message.
        QVERIFY(boxes_.isEmpty());
    }

    void noArgumentsAndNothingStoredStartsEmpty() {
        // With start mode 0 and no DBFs list in the store, nothing is reopened, so the window
        // starts with no table.
        setOption("rgStart.ItemIndex", 0);
        auto p = start({});
        QCOMPARE(p->main->tableWindows().size(), 0);
        QVERIFY(!p->main->action("btnClose")->isEnabled());
        QVERIFY(!p->main->action("btnGoto")->isEnabled());
        QVERIFY(p->main->action("btnOpen")->isEnabled());
        // Commands that need a table end silently.
        p->main->btnGotoClick();
        p->main->btnPropertiesClick();
        p->main->btnRefreshClick();
        // Staying empty proves none of the three commands above asked the user anything.
        QVERIFY(boxes_.isEmpty());
    }

    void openFailureShowsTheMessageAndDropsTheWindow() {
        auto p = start({QStringLiteral("/E")});  // upper case: a table path, not the switch
        QCOMPARE(p->main->tableWindows().size(), 0);
        // Exactly one box for the failed open, and no table window is left behind for it.
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].startsWith(QStringLiteral("It's impossible to open a database.\n")),
                 qPrintable(boxes_[0]));
        // The heading with its newline is 36 characters, so more than 40 means some reason text
        // follows it.
        QVERIFY(boxes_[0].size() > 40);
    }

    void openDialogAddsToTheRecentListEvenWhenTheOpenFails() {
        auto p = start({});
        const QString table = test::copySample(dir_, "products.dbf");
        // askOpenPath gives the path the Open command uses; the first is a file that does not
        // exist.
        p->main->askOpenPath = [&] { return dir_.filePath("missing.dbf"); };
        p->main->btnOpenClick();
        p->main->askOpenPath = [&] { return table; };
        p->main->btnOpenClick();
        // Newest first: the table opened second heads the list, and the path that failed to open
        // is still kept.
        QCOMPARE(p->main->recentFiles(), QStringList({table, dir_.filePath("missing.dbf")}));
        QCOMPARE(p->main->tableWindows().size(), 1);
        QCOMPARE(boxes_.size(), 1);
        // The same file twice: two windows.
        p->main->openRecent(table);
        QCOMPARE(p->main->tableWindows().size(), 2);
        QVERIFY(p->main->action("btnCloseAll")->isEnabled());
        p->main->btnCloseAllClick();
        QCOMPARE(p->main->tableWindows().size(), 0);
    }

    void settingsAndOpenTablesComeBackAfterARestart() {
        // Start mode 0: the next start reopens the tables stored in DBFs when the window closed.
        setOption("rgStart.ItemIndex", 0);
        const QString a = test::copySample(dir_, "customers.dbf");
        const QString b = test::copySample(dir_, "products.dbf");
        {
            // The inner scope destroys this program before the restart below, so the second start
            // sees only what this run left in the store.
            auto p = start({});
            p->main->fncOpenTable(a);
            p->main->fncOpenTable(b);
            // The size typed here must come back both in the box and as the grid font of a
            // reopened table.
            p->main->fontSizeBox()->setEditText(QStringLiteral("12"));
            p->main->addRecent(a);
            p->main->action("btnStatusBar")->setChecked(false);
            // Confirm exit is off, so close goes ahead and returns true; the DBFs list read next
            // is checked right after it.
            QVERIFY(p->main->close());
        }
        auto s = Settings::store();
        const QStringList stored = s->value("Options/DBFs").toStringList();
        // Both open tables are stored; their order is not checked.
        QCOMPARE(stored.size(), 2);
        QVERIFY(stored.contains(a) && stored.contains(b));
        auto p = start({});
        QCOMPARE(p->main->tableWindows().size(), 2);
        QCOMPARE(p->main->fontSizeBox()->currentText(), QStringLiteral("12"));
        // Only a, added through addRecent; fncOpenTable did not add either table to the list.
        QCOMPARE(p->main->recentFiles(), QStringList{a});
        QVERIFY(!p->main->action("btnStatusBar")->isChecked());
        QCOMPARE(p->main->tableWindows().first()->grid()->font().pointSize(), 12);
    }

    void startWithNoDbfsLeavesTheStoredListAlone() {
        // Start mode 1: closing must not replace the stored DBFs list with the table opened now.
        setOption("rgStart.ItemIndex", 1);
        setOption("DBFs", QStringList{QStringLiteral("/kept/a.dbf")});
        const QString a = test::copySample(dir_, "customers.dbf");
        auto p = start({a});
        QVERIFY(p->main->close());
        QCOMPARE(Settings::store()->value("Options/DBFs").toStringList(),
                 QStringList{QStringLiteral("/kept/a.dbf")});
    }

    void exitAnsweredNoKeepsEverything() {
        setOption("rgStart.ItemIndex", 0);
        // Confirm exit on: close asks first, and a "no" answer cancels it.
        setOption("cbConfirmExit.Checked", true);
        const QString a = test::copySample(dir_, "customers.dbf");
        auto p = start({a});
        // Replaces the hook from start so that the exit question is answered no.
        p->main->askUser = [this](MainWindow::Box, const QString& text) {
            boxes_.append(text);
            return false;
        };
        QVERIFY(!p->main->close());
        QCOMPARE(boxes_, QStringList{QStringLiteral("Are you sure you want to close VOLTARI?")});
        QCOMPARE(p->main->tableWindows().size(), 1);
        // The refused close wrote no DBFs list; init had cleared the store.
        QVERIFY(!Settings::store()->contains("Options/DBFs"));
    }

    void shellSwitchOpensThePendingPathsOnly() {
        setOption("rgStart.ItemIndex", 0);
        setOption("DBFs", QStringList{test::copySample(dir_, "products.dbf")});
        const QString a = test::copySample(dir_, "customers.dbf");
        // Lower case /e is the switch, unlike "/E" above: only the paths after it open, and the
        // stored products table is not reopened even in mode 0.
        auto p = start({QStringLiteral("/e"), a});
        QCOMPARE(p->main->tableWindows().size(), 1);
        QCOMPARE(p->main->tableWindows().first()->DbfPath, a);
    }

    void mainWindowWithTwoTablesScreenshot() {
        auto p = start({});
        p->main->resize(1100, 650);
        p->main->fncOpenTable(test::copySample(dir_, "customers.dbf"));
        p->main->fncOpenTable(test::copySample(dir_, "products.dbf"));
        p->main->mdiArea()->tileSubWindows();
        QCoreApplication::processEvents();
        const QString shot = test::screenshot(*p->main, "main_window_two_tables");
        // At least 1000 pixels wide shows the shot was taken after the resize to 1100.
        QVERIFY(QImage(shot).width() >= 1000);
    }

    void russianTexts() {
        // Saved before start, so the program loads the Russian texts while starting up.
        Settings::saveLanguage(QStringLiteral("Russian"));
        const QString table = test::copySample(dir_, "clients_ru.dbf");
        auto p = start({table});
        QCOMPARE(Texts::language(), QStringLiteral("Russian"));
        QCOMPARE(p->main->menuBar()->actions().first()->text(), QStringLiteral("&Файл"));
        QCOMPARE(p->main->hintText(), QStringLiteral("Нажмите F1 для справки"));
        TableWindow* w = p->main->fncActiveChild();
        QVERIFY(w);
        // The sample has 6 records and 7 fields, with none hidden.
        QCOMPARE(w->panelText(0), QStringLiteral("Строка 1 из 6, столбец 1 из 7"));
        QCOMPARE(w->panelText(1), QStringLiteral("Запись 1 из 6"));
        QCOMPARE(w->model()->index(0, 1).data().toString(),
                 QStringLiteral("ООО \"Северный ветер\""));
        p->main->resize(1000, 500);
        test::screenshot(*p->main, "main_window_russian");
        // A failure message comes in Russian too.
        p->main->fncOpenTable(dir_.filePath("nothing.dbf"));
        QVERIFY(boxes_.last().startsWith(QStringLiteral("Невозможно открыть базу данных.\n")));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
