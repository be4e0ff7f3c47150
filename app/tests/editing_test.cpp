// Editing in the table window, driven by keys and actions and checked in the file through the
// command-line tool afterwards: Tab walks a record's fields, a new record is a buffer until
// it is posted, another process's write never takes what the user typed, deleted records
// show and come back, undo, editor widths, read-only and short files, and plain messages.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>
#include <QtTest>

#include <unistd.h>

#include "app_test_support.h"
#include "dialogs/indexes_dialog.h"
#include "main/application.h"
#include "main/main_window.h"
#include "services/settings.h"
#include "table/table_window.h"

using namespace voltari::app;

namespace {

using test::digest;

// The records as the engine reads them (voltari-cli dump), one object each.
QList<QJsonObject> dump(const QString& table) {
    // Runs the command-line dump and parses each non-empty output line as one JSON object. A
    // non-zero exit gives an empty list, so a failed dump shows up as a failed comparison rather
    // than a crash. A line that is not a JSON object becomes an empty object.
    QString out;
    if (test::run(QStringLiteral(VOLTARI_CLI), {"dump", table}, &out) != 0) return {};
    QList<QJsonObject> rows;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        rows.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return rows;
}

// "NAME,CITY,QTY,ACTIVE" of a record, blanks as "-" (null numbers and logicals).
QString line(const QJsonObject& r) {
    // Fields go in a fixed order, so the text can be compared as it stands. A key missing from the
    // object is undefined rather than null, so it falls through to toString and leaves an empty
    // part. That is why a never-typed CITY reads "Yan,,-,-".
    QStringList parts;
    // Each field is turned into text by its JSON kind: null gives "-", a bool gives "T" or "F", a
    // number goes through QString::number (so 1.0 reads "1"), and anything else is its string.
    for (const char* f : {"NAME", "CITY", "QTY", "ACTIVE"}) {
        const QJsonValue v = r.value(QLatin1String(f));
        if (v.isNull())
            parts << QStringLiteral("-");
        else if (v.isBool())
            parts << (v.toBool() ? QStringLiteral("T") : QStringLiteral("F"));
        else if (v.isDouble())
            parts << QString::number(v.toDouble());
        else
            parts << v.toString();
    }
    // For example, Ann's record yields "Ann,Oslo,1,T".
    return parts.join(u',');
}

// Gives one line per record in file order, with " *" appended when "_deleted" is true; a missing
// "_deleted" reads as false. For example, a deleted Bob shows as "Bob,Rome,2,F *".
QStringList lines(const QString& table) {
    QStringList out;
    for (const QJsonObject& r : dump(table))
        out << line(r) + (r.value("_deleted").toBool() ? QStringLiteral(" *") : QString());
    return out;
}

// These are the three rows makeTable writes, in this form. Tests compare against it to show that
// nothing was written.
const QStringList kStart{"Ann,Oslo,1,T", "Bob,Rome,2,F", "Cid,Lima,3,T"};

// Sends keys to whatever has the focus, as a user's keyboard does. A token is a key name
// ("Tab", "Backtab", "Enter", "Escape", "Home", "End", "Up", "Down", "F2", "Space") or, after
// "=", text typed a character at a time.
void press(QWidget& fallback, const QStringList& keys) {
    // Unknown key names map to Qt::Key_unknown and are still sent, so a misspelt token does
    // nothing visible.
    for (const QString& k : keys) {
        // The target is looked up again for every token because a keystroke can open an editor
        // that takes the focus. The keys that follow must go to that editor, not the view.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &fallback;
        if (k.startsWith(u'=')) {
            for (const QChar c : k.mid(1)) {
                // The target is re-read per character as well: the first character may open the
                // editor, and the rest of the text must land in it.
                target = QApplication::focusWidget() ? QApplication::focusWidget() : &fallback;
                QTest::keyClicks(target, QString(c));
                QCoreApplication::processEvents();
            }
            continue;
        }
        // The table is built once and shared by every call.
        static const QHash<QString, Qt::Key> names{
            {"Tab", Qt::Key_Tab},       {"Backtab", Qt::Key_Backtab}, {"Enter", Qt::Key_Return},
            {"Escape", Qt::Key_Escape}, {"Home", Qt::Key_Home},       {"End", Qt::Key_End},
            {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},       {"F2", Qt::Key_F2},
            {"Space", Qt::Key_Space}};
        const Qt::Key key = names.value(k, Qt::Key_unknown);
        // Backtab is sent with Shift held, the way a keyboard produces it.
        QTest::keyClick(target, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        // The delegate commits Enter through a queued call.
        QCoreApplication::processEvents();
        // A second pass lets work queued during the first one run before the next token is sent.
        QCoreApplication::processEvents();
    }
}

}  // namespace

// Each test makes its own table file in the shared temporary directory, so no test sees another's
// writes. Helpers take cells as QPoint(row, column), so x is the row and y is the column.
class EditingTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // This counter gives each makeTable call a fresh name: t1.dbf, t2.dbf and so on.
    int tableNo_ = 0;

    // CITY's width of 12 is the limit the editor-width test expects as maxLength.
    QString makeTable() {
        return test::makeCliTable(dir_, QStringLiteral("t%1.dbf").arg(++tableNo_),
                                  {"NAME:C:10", "CITY:C:12", "QTY:N:5", "ACTIVE:L:1"},
                                  {{"NAME=Ann", "CITY=Oslo", "QTY=1", "ACTIVE=T"},
                                   {"NAME=Bob", "CITY=Rome", "QTY=2", "ACTIVE=F"},
                                   {"NAME=Cid", "CITY=Lima", "QTY=3", "ACTIVE=T"}});
    }
    // Making the window active and focusing its view lets press() find a focus widget and send
    // keys as a user would.
    std::unique_ptr<TableWindow> open(const QString& table) {
        auto w = test::openWindow(table);
        QApplication::setActiveWindow(w.get());
        w->grid()->view()->setFocus();
        return w;
    }
    // Sets the current cell and gives the view the focus again, so the next keys go to the grid
    // and not to a previous editor.
    static void focus(TableWindow& w, int row, int column) {
        w.grid()->setCurrentIndex(w.model()->index(row, column));
        w.grid()->view()->setFocus();
    }
    // Returns the current cell in the same (row, column) form the data rows use.
    static QPoint cell(TableWindow& w) {
        const QModelIndex i = w.grid()->currentIndex();
        return {i.row(), i.column()};
    }

  private Q_SLOTS:
    // Runs once before any test, using the shared temporary directory.
    void initTestCase() { test::prepareEnvironment(dir_); }

    // ------------------------------------------------------------ keys walk the record

    void keysWalkTheRecordAndWriteOnlyWhereTheUserLooked_data() {
        // Each row gives a start cell, the Enter option, a key script, the cell expected at the
        // end, and the file as lines() shows it afterwards.
        QTest::addColumn<QPoint>("start");  // (row, column)
        QTest::addColumn<bool>("enterMovesDown");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QPoint>("end");
        QTest::addColumn<QStringList>("file");
        // Traced: from (0,0), typing then Tab moves to (0,1), (0,2), then (0,3). Down then leaves
        // row 0, which posts all three typed fields, and ends at (1,3).
        QTest::newRow("tab goes along the record, not down the column")
            << QPoint(0, 0) << false
            << QStringList{"=Amy", "Tab", "=Bergen", "Tab", "=7", "Tab", "Down"} << QPoint(1, 3)
            << QStringList{"Amy,Bergen,7,T", "Bob,Rome,2,F", "Cid,Lima,3,T"};
        // From (0,2), the first Tab goes to ACTIVE at (0,3). The second wraps to (1,0), and
        // leaving row 0 posts the 5.
        QTest::newRow("tab past the last field wraps to the next record")
            << QPoint(0, 2) << false << QStringList{"=5", "Tab", "Tab"} << QPoint(1, 0)
            << QStringList{"Ann,Oslo,5,T", "Bob,Rome,2,F", "Cid,Lima,3,T"};
        // From (1,1), Pisa goes into CITY. Backtab moves to (1,0) for Bea. The next Backtab leaves
        // row 1 for the last field of row 0, (0,3), which posts row 1.
        QTest::newRow("shift tab goes back, then to the record above")
            << QPoint(1, 1) << false << QStringList{"=Pisa", "Backtab", "=Bea", "Backtab"}
            << QPoint(0, 3) << QStringList{"Ann,Oslo,1,T", "Bea,Pisa,2,F", "Cid,Lima,3,T"};
        QTest::newRow("enter commits and stays")
            << QPoint(1, 1) << false << QStringList{"=Kyiv", "Enter"} << QPoint(1, 1)
            << kStart;  // not posted while the row is in edit
        QTest::newRow("enter then leaving the row posts")
            << QPoint(1, 1) << false << QStringList{"=Kyiv", "Enter", "Up"} << QPoint(0, 1)
            << QStringList{"Ann,Oslo,1,T", "Bob,Kyiv,2,F", "Cid,Lima,3,T"};
        // With the option set, Enter both commits and moves, so the cell ends at (1,1) and row 0
        // is posted.
        QTest::newRow("enter moves down when the user chose it")
            << QPoint(0, 1) << true << QStringList{"=Oslo2", "Enter"} << QPoint(1, 1)
            << QStringList{"Ann,Oslo2,1,T", "Bob,Rome,2,F", "Cid,Lima,3,T"};
        // Home and End move the cursor inside the editor text: "Zed", then "A" at the start, then
        // "x" at the end, giving "AZedx". Down then posts.
        QTest::newRow("home and end stay in the row while editing")
            << QPoint(1, 0) << false
            << QStringList{"=Zed", "Home", "=A", "End", "=x", "Enter", "Down"} << QPoint(2, 0)
            << QStringList{"Ann,Oslo,1,T", "AZedx,Rome,2,F", "Cid,Lima,3,T"};
        // Tab carried the cursor to column 2 before the Escapes, so Down ends at (1,2) and nothing
        // was posted.
        QTest::newRow("escape twice leaves the file as it was")
            << QPoint(0, 1) << false
            << QStringList{"=Junk", "Tab", "=9", "Escape", "Escape", "Down"} << QPoint(1, 2)
            << kStart;
        // Space flips Bob's F to T. Only Down writes it.
        QTest::newRow("space on a logical is an edit posted when the row is left")
            << QPoint(1, 3) << false << QStringList{"Space", "Down"} << QPoint(2, 3)
            << QStringList{"Ann,Oslo,1,T", "Bob,Rome,2,T", "Cid,Lima,3,T"};
        QTest::newRow("a logical's edit is cancelled by escape")
            << QPoint(1, 3) << false << QStringList{"Space", "Escape", "Down"} << QPoint(2, 3)
            << kStart;
    }
    // Fetches one data row and runs its key script on a fresh table.
    void keysWalkTheRecordAndWriteOnlyWhereTheUserLooked() {
        QFETCH(QPoint, start);
        QFETCH(bool, enterMovesDown);
        QFETCH(QStringList, keys);
        QFETCH(QPoint, end);
        QFETCH(QStringList, file);
        const QString table = makeTable();
        // Checks the fresh table first, so a later mismatch can only come from the keys.
        QCOMPARE(lines(table), kStart);
        // The choice comes from the options, as the Options window stores it.
        PropertySaver(QStringLiteral("Options"))
            .save(QStringLiteral("cbEnterMovesDown.Checked"), enterMovesDown);
        // The option is saved before the window opens.
        auto w = open(table);
        // The tester checks the model's signals and row counts for consistency during the whole
        // key walk.
        QAbstractItemModelTester tester(w->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // QPoint x is the row and y the column, as in the data rows.
        focus(*w, start.x(), start.y());
        press(*w->grid()->view(), keys);
        QCOMPARE(cell(*w), end);
        QCOMPARE(lines(table), file);
        // Whatever is still in edit goes when the window closes; nothing else changes.
        w->close();
        // Closing may post a row still in edit, so only the record count is checked here.
        QCOMPARE(lines(table).size(), 3);
    }

    // ------------------------------------------------------------ a new record

    void aNewRecordIsABufferUntilPosted() {
        // The digest of the file bytes proves that nothing at all was written, not just that the
        // records read the same.
        const QString table = makeTable();
        const QByteArray before = digest(table);
        auto w = open(table);
        QAbstractItemModelTester tester(w->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Insert and cancel: the file is as it was, the row is gone.
        focus(*w, 0, 0);
        // The focus is on row 0, but the new row appears at the end, as row index 3.
        QVERIFY(w->insertRecord());
        QCOMPARE(w->model()->rowCount(), 4);
        QCOMPARE(cell(*w), QPoint(3, 0));
        QCOMPARE(digest(table), before);  // nothing is written on Insert
        press(*w->grid()->view(), {"=Zoe", "Tab", "=Paris"});
        QCOMPARE(digest(table), before);
        // Cancelling drops the buffered row from the model without touching the file.
        w->cancelEdit();
        QCOMPARE(w->model()->rowCount(), 3);
        QCOMPARE(digest(table), before);
        // Insert and two Escapes: the same.
        QVERIFY(w->insertRecord());
        press(*w->grid()->view(), {"=Zoe", "Escape", "Escape"});
        QCOMPARE(w->model()->rowCount(), 3);
        QCOMPARE(digest(table), before);
        // Insert, type with Tab, leave the row: one new record, numbers and logicals blank,
        // no other record touched.
        QVERIFY(w->insertRecord());
        press(*w->grid()->view(), {"=Zoe", "Tab", "=Paris", "Tab", "Up"});
        // Fields never typed are written blank: a null QTY and ACTIVE show as "-". The three old
        // records come out unchanged.
        QCOMPARE(lines(table), kStart + QStringList{"Zoe,Paris,-,-"});
        QCOMPARE(w->model()->rowCount(), 4);
        QCOMPARE(w->model()->index(3, 1).data().toString(), QStringLiteral("Paris"));
        // Post from the action posts too.
        focus(*w, 0, 0);
        // The focus goes back to row 0 first, to show that Insert again appends at the end
        // wherever the cursor is.
        QVERIFY(w->insertRecord());
        press(*w->grid()->view(), {"=Yan"});
        QVERIFY(w->postEdit());
        QCOMPARE(lines(table).size(), 5);
        // CITY was never typed, so it reads empty and not "-".
        QCOMPARE(lines(table).last(), QStringLiteral("Yan,,-,-"));
    }

    // ------------------------------------------------------------ another process writes

    void anotherProcessesWriteNeverClosesTheEditor() {
        // Half-typed text is left open in an editor while the CLI changes another record and
        // appends one.
        const QString table = makeTable();
        auto w = open(table);
        focus(*w, 0, 1);
        press(*w->grid()->view(), {"=Half typ"});
        QVERIFY(w->grid()->isEditing());
        // CLI record numbers count from 1: record 2 is Bob's row, index 1 in the model.
        QCOMPARE(test::run(VOLTARI_CLI, {"put", table, "2", "CITY=Outside"}), 0);
        QCOMPARE(test::run(VOLTARI_CLI, {"append", table, "NAME=Dan", "QTY=4"}), 0);
        // Called directly, so the test does not wait on any file watcher.
        w->checkOutsideChange();
        QVERIFY(w->grid()->isEditing());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Half typ"));
        press(*w->grid()->view(), {"=ed", "Enter"});
        w->checkOutsideChange();
        // The outside append is held back while the row is in edit, so the model still has 3 rows.
        QCOMPARE(w->model()->rowCount(), 3);  // the row in edit still waits
        QVERIFY(w->postEdit());
        QCoreApplication::processEvents();
        // The file holds both the user's posted text and the outside writes. Dan's CITY was never
        // set, so it reads empty.
        QCOMPARE(lines(table), (QStringList{"Ann,Half typed,1,T", "Bob,Outside,2,F", "Cid,Lima,3,T",
                                            "Dan,,4,-"}));
        // The change that waited shows once the edit ended.
        QTRY_COMPARE(w->model()->rowCount(), 4);
        QCOMPARE(w->model()->index(1, 1).data().toString(), QStringLiteral("Outside"));
    }

    // Each row pairs a conflict choice with what record 1 must read at the end. The other process
    // sets CITY to Theirs and QTY to 9; the user sets CITY to Mine.
    void aChangeToTheSameRecordIsPutToTheUser_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("result");
        // Overwrite writes the user's whole record over the other one, so QTY goes back to 1.
        QTest::newRow("overwrite") << int(TableModel::ConflictChoice::Overwrite) << "Ann,Mine,1,T";
        // Merge keeps the other process's QTY of 9 and lays the user's CITY on top.
        QTest::newRow("merge by reopening")
            << int(TableModel::ConflictChoice::Merge) << "Ann,Mine,9,T";
        // Drop keeps the other process's record unchanged.
        QTest::newRow("drop") << int(TableModel::ConflictChoice::Drop) << "Ann,Theirs,9,T";
    }
    // The test replaces the conflict question with a lambda that records the text and returns the
    // row's choice.
    void aChangeToTheSameRecordIsPutToTheUser() {
        QFETCH(int, choice);
        QFETCH(QString, result);
        const QString table = makeTable();
        auto w = open(table);
        QStringList asked;
        // The question text lists each differing field as "name: theirs / mine", as the check
        // below expects.
        w->askConflict = [&](const QString& text) {
            asked << text;
            return static_cast<TableModel::ConflictChoice>(choice);
        };
        focus(*w, 0, 1);
        // Tab commits the cell, but the row stays in edit, so nothing is written yet.
        press(*w->grid()->view(), {"=Mine", "Tab"});
        QCOMPARE(test::run(VOLTARI_CLI, {"put", table, "1", "CITY=Theirs", "QTY=9"}), 0);
        w->checkOutsideChange();
        // Posting is where the conflict is found and the question is asked.
        const bool posted = w->postEdit();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains("CITY: Theirs / Mine") && asked[0].contains("QTY: 9 / 1"),
                 qPrintable(asked[0]));
        if (choice == int(TableModel::ConflictChoice::Merge)) {
            // Reopened on the record as it is now, the user's change on top; nothing written.
            QVERIFY(!posted);
            QVERIFY(w->model()->editing());
            QCOMPARE(w->model()->index(0, 1).data().toString(), QStringLiteral("Mine"));
            QCOMPARE(w->model()->index(0, 2).data().toString().trimmed(), QStringLiteral("9"));
            QCOMPARE(lines(table)[0], QStringLiteral("Ann,Theirs,9,T"));
            QVERIFY(w->postEdit());
            // The second post does not ask again; the count stays at one.
            QCOMPARE(asked.size(), 1);
        } else {
            QVERIFY(posted);
        }
        QCOMPARE(lines(table)[0], result);
        // Record 2 is untouched by any choice.
        QCOMPARE(lines(table)[1], kStart[1]);
    }

    // ------------------------------------------------------------ widths, read-only, short

    void theEditorTakesNoMoreThanTheFieldHolds() {
        // This test checks that the editor for a field of width 12 holds at most 12 characters.
        const QString table = makeTable();
        auto w = open(table);
        focus(*w, 1, 1);
        press(*w->grid()->view(), {"F2"});
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // The limit equals CITY's declared width.
        QCOMPARE(editor->maxLength(), 12);
        editor->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        // A 20-character paste is cut to its first 12, and the window warns about the limit.
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(editor->text(), QStringLiteral("ABCDEFGHIJKL"));
        QVERIFY2(w->warningText().contains("at most 12"), qPrintable(w->warningText()));
        // Enter commits and Down posts, so the cut text is what reaches the file.
        press(*w->grid()->view(), {"Enter", "Down"});
        QCOMPARE(lines(table)[1], QStringLiteral("Bob,ABCDEFGHIJKL,2,F"));
    }

    void aReadOnlyTableSaysSoAndWritesNothing() {
        const QString table = makeTable();
        // Write permission is removed for the owner and group.
        QFile::setPermissions(table, QFile::ReadOwner | QFile::ReadGroup);
        // A user who may write anything (root) meets an immutable file instead.
        struct Unlock {
            QString path;
            bool locked = false;
            ~Unlock() {
                if (locked) test::run(QStringLiteral("chattr"), {"-i", path});
            }
        } unlock{table};
        // If the file is still writable (for example as root), the test tries to make it immutable
        // instead.
        if (::access(table.toLocal8Bit().constData(), W_OK) == 0)
            unlock.locked = test::run(QStringLiteral("chattr"), {"+i", table}) == 0;
        // If it is writable even then, the test cannot make its point and is skipped.
        if (::access(table.toLocal8Bit().constData(), W_OK) == 0)
            QSKIP("no way to make a file this user may not write");
        const QByteArray before = digest(table);
        // Every message box is answered yes, so opening does not block on a question.
        auto p = startProgram({table}, false, [](MainWindow& m) {
            m.askUser = [](MainWindow::Box, const QString&) { return true; };
        });
        TableWindow* w = p->main->fncActiveChild();
        QVERIFY(w);
        // Commands are enabled again for the read-only window before their states are checked.
        p->main->fncEnableCommands();
        QVERIFY2(w->windowTitle().endsWith("(read-only)"), qPrintable(w->windowTitle()));
        QCOMPARE(w->panelText(2), QStringLiteral("read-only"));
        // Every editing command must be disabled.
        for (const char* a : {"navInsert", "navDelete", "navPost", "btnPackTable", "btnUndo"})
            QVERIFY2(!p->main->action(a)->isEnabled(), a);
        w->grid()->setCurrentIndex(w->model()->index(0, 1));
        w->grid()->view()->setFocus();
        // Typing on a read-only cell must not open an editor. Instead it leaves a warning.
        QTest::keyClicks(w->grid()->view(), QStringLiteral("x"));
        QVERIFY(!w->grid()->isEditing());
        QVERIFY2(w->warningText().contains("read-only"), qPrintable(w->warningText()));
        QVERIFY(!w->insertRecord());
        // The file bytes are unchanged by everything above.
        QCOMPARE(digest(table), before);
    }

    // Truncates the file after two records and checks that the table still opens with a warning.
    void aFileShorterThanItsHeaderShowsItsRecordsWithAWarning() {
        const QString table = makeTable();
        QFile f(table);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = f.readAll();
        // The header length and the record length are little-endian 16-bit values in bytes 8–9 and
        // 10–11, as dBase headers store them.
        const int headerLength = uchar(bytes[8]) | uchar(bytes[9]) << 8;
        const int recordLength = uchar(bytes[10]) | uchar(bytes[11]) << 8;
        // Cutting the file to header plus two record lengths leaves the third record missing.
        QVERIFY(f.resize(headerLength + 2 * recordLength));
        f.close();
        auto w = open(table);
        QCOMPARE(w->model()->rowCount(), 2);
        QVERIFY2(w->warningText().contains("holds 2 of the 3 records"),
                 qPrintable(w->warningText()));
    }

    // Builds an index file for the table, damages it, and checks that the table still opens with a
    // warning.
    void aDamagedStructuralIndexIsNamedAndTheTableStillOpens() {
        const QString table = makeTable();
        // The index takes the table's name with a .cdx ending.
        const QString cdx = QString(table).replace(QStringLiteral(".dbf"), QStringLiteral(".cdx"));
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, cdx, "--tag", "NAME", "--key", "NAME"}),
                 0);
        QFile f(cdx);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The first 16 bytes are overwritten with zeros so the index can no longer be read.
        f.write(QByteArray(16, '\0'));
        f.close();
        auto w = open(table);
        QCOMPARE(w->model()->rowCount(), 3);
        // The warning names the damaged file by its file name.
        QVERIFY2(w->warningText().contains(QFileInfo(cdx).fileName()),
                 qPrintable(w->warningText()));
    }

    // ------------------------------------------------------------ delete, recall, pack, undo

    void deletedRecordsShowMarkedAndComeBack() {
        const QString table = makeTable();
        QList<QString> questions;
        bool answer = false;
        // Plain questions are answered yes. Questions with a "do not ask" box tick the box and
        // return the current value of answer.
        auto p = startProgram({table}, false, [&](MainWindow& m) {
            m.askUser = [&](MainWindow::Box, const QString& text) {
                questions << text;
                return true;
            };
            m.askWithOption = [&](const QString& text, bool* dontAsk) {
                questions << text;
                *dontAsk = true;
                return answer;
            };
        });
        TableWindow* w = p->main->fncActiveChild();
        QVERIFY(w);
        w->grid()->focusRow(1);
        // Delete asks; No leaves the record.
        p->main->action("navDelete")->trigger();
        QCOMPARE(questions.value(0), QStringLiteral("Delete record 2?"));
        QCOMPARE(lines(table), kStart);
        // Yes with "do not ask again": deleted, and the next one is not asked.
        answer = true;
        p->main->action("navDelete")->trigger();
        // Bob's record is marked deleted in the file, and since deleted records are hidden, the
        // view drops to 2 rows.
        QCOMPARE(lines(table)[1], QStringLiteral("Bob,Rome,2,F *"));
        QCOMPARE(w->model()->rowCount(), 2);
        // Ticking "do not ask again" turned the delete confirmation off in the stored options.
        QVERIFY(!Settings::readGeneralOptions().confirmDelete);
        // Shown deleted: struck out and greyed, then recalled.
        p->main->action("btnShowDeleted")->trigger();
        QCOMPARE(w->model()->rowCount(), 3);
        // When deleted records are shown, a deleted row is drawn with a struck-out font and a live
        // row is not.
        QVERIFY(w->model()->index(1, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        QVERIFY(!w->model()->index(0, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        w->grid()->focusRow(1);
        p->main->fncEnableCommands();
        test::screenshot(*p->main, QStringLiteral("deleted_records_view"));
        p->main->action("navRecall")->trigger();
        QCOMPARE(lines(table), kStart);
        QVERIFY(!w->model()->index(1, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        // Go To a deleted record shows the deleted records and stands on it.
        p->main->action("navDelete")->trigger();
        QCOMPARE(w->model()->rowCount(), 3);  // shown, struck out
        QVERIFY(w->model()->index(1, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        p->main->action("btnShowDeleted")->trigger();
        QVERIFY(!w->model()->showDeleted());
        QCOMPARE(w->model()->rowCount(), 2);
        // Record 2 is hidden and deleted. Going to it turns the showing of deleted records back on
        // and makes it current.
        QVERIFY(w->setRecNo(2));
        QVERIFY(w->model()->showDeleted());
        QCOMPARE(w->recNo(), 2);
        QCOMPARE(questions.size(), 2);  // not asked again
        // Pack names what goes for good and says how much went.
        questions.clear();
        // Pack asks for confirmation, naming the count, then reports how many records went.
        p->main->btnPackTableClick();
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions[0], QStringLiteral("Are you sure you want to pack the table?\n1 deleted "
                                              "records will be removed for good."));
        QCOMPARE(questions[1], QStringLiteral("Packed: 1 records removed."));
        QCOMPARE(lines(table), (QStringList{"Ann,Oslo,1,T", "Cid,Lima,3,T"}));
        // Turns delete confirmation back on, since this test turned it off in the stored options.
        PropertySaver(QStringLiteral("Options"))
            .save(QStringLiteral("cbConfirmDelete.Checked"), true);
    }

    // Checks that undo works through this window's changes newest first and refuses a step the
    // file no longer matches.
    void undoTakesBackThisWindowsChangesNewestFirst() {
        const QString table = makeTable();
        QStringList errors;
        // Message boxes are captured as errors, and every question with a box is answered yes.
        auto p = startProgram({table}, false, [&](MainWindow& m) {
            m.askUser = [&](MainWindow::Box, const QString& text) {
                errors << text;
                return true;
            };
            m.askWithOption = [](const QString&, bool*) { return true; };
        });
        TableWindow* w = p->main->fncActiveChild();
        QVERIFY(w);
        QApplication::setActiveWindow(p->main.get());
        QAction* undo = p->main->action("btnUndo");
        // Undo uses the platform's standard undo shortcut.
        QCOMPARE(undo->shortcut(), QKeySequence(QKeySequence::Undo));
        // A cell, a new record and a delete.
        focus(*w, 0, 1);
        press(*w->grid()->view(), {"=Turku", "Enter", "Down"});
        // Inserting from row 1 still appends, so Eve becomes record 4.
        focus(*w, 1, 0);
        QVERIFY(w->insertRecord());
        press(*w->grid()->view(), {"=Eve"});
        QVERIFY(w->postEdit());
        w->grid()->focusRow(2);
        p->main->action("navDelete")->trigger();
        // The three steps on the stack, oldest first, are: edit of record 1, new record 4, delete
        // of record 3.
        QCOMPARE(lines(table),
                 (QStringList{"Ann,Turku,1,T", "Bob,Rome,2,F", "Cid,Lima,3,T *", "Eve,,-,-"}));
        p->main->fncEnableCommands();
        // The action text names the newest step.
        QCOMPARE(undo->text(), QStringLiteral("&Undo Delete of Record 3"));
        // The Edit menu shows the step's name.
        QMenu* edit = p->main->findChild<QMenu*>(QStringLiteral("mnuEdit"));
        QVERIFY(edit);
        edit->popup(p->main->mapToGlobal(QPoint(10, 30)));
        QTRY_VERIFY(edit->isVisible());
        test::screenshot(*edit, QStringLiteral("undo_menu"));
        edit->hide();
        // Undoing the delete recalls record 3.
        undo->trigger();
        QCOMPARE(lines(table)[2], QStringLiteral("Cid,Lima,3,T"));
        p->main->fncEnableCommands();
        QCOMPARE(undo->text(), QStringLiteral("&Undo New Record 4"));
        undo->trigger();
        // Undoing a new record marks it deleted rather than removing it from the file.
        QCOMPARE(lines(table)[3], QStringLiteral("Eve,,-,- *"));
        p->main->fncEnableCommands();
        QCOMPARE(undo->text(), QStringLiteral("&Undo Edit of Record 1"));
        // Someone else changed record 1 since: the step is refused and stays.
        QCOMPARE(test::run(VOLTARI_CLI, {"put", table, "1", "QTY=8"}), 0);
        undo->trigger();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("changed by someone else"), qPrintable(errors[0]));
        QCOMPARE(lines(table)[0], QStringLiteral("Ann,Turku,8,T"));
        p->main->fncEnableCommands();
        // The refused step stays on the stack, so undo remains enabled.
        QVERIFY(undo->isEnabled());
        // Put back as it was, the step goes through.
        QCOMPARE(test::run(VOLTARI_CLI, {"put", table, "1", "QTY=1"}), 0);
        w->checkOutsideChange();
        undo->trigger();
        QCOMPARE(errors.size(), 1);
        // CITY returns to Oslo. With all three steps undone, the stack is empty and undo is
        // disabled.
        QCOMPARE(lines(table)[0], QStringLiteral("Ann,Oslo,1,T"));
        p->main->fncEnableCommands();
        QVERIFY(!undo->isEnabled());
    }

    // ------------------------------------------------------------ index files

    void indexFilesOpenWithTheTableStayCurrent() {
        const QString table = makeTable();
        // The .ntx file takes the table's own name. The .ndx file has a different name, names.ndx.
        const QString ntx = QString(table).replace(".dbf", ".ntx");
        const QString ndx = dir_.filePath("names.ndx");
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, ntx, "--key", "CITY"}), 0);
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, ndx, "--key", "NAME"}), 0);
        // Returns an empty string when the CLI check passes, or the check's output when it fails,
        // so a failure shows what was wrong.
        const auto sound = [&](const QString& index) {
            QString out;
            const int status =
                test::run(QStringLiteral(VOLTARI_CLI), {"check", table, "--index", index}, &out);
            return status == 0 ? QString() : out;
        };
        QStringList asked;
        auto p = startProgram({table}, false, [&](MainWindow& m) {
            m.askUser = [&](MainWindow::Box, const QString& text) {
                asked << text;
                return true;
            };
        });
        // The file named after the table is offered on opening; the other one is not.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QFileInfo(ntx).fileName()) && !asked[0].contains("names"),
                 qPrintable(asked[0]));
        TableWindow* w = p->main->fncActiveChild();
        QVERIFY(w);
        QCOMPARE(w->indexFiles(), QStringList{ntx});
        // Table > Indexes... lists the tags and opens another file.
        int listed = 0;
        // The dialog hook replaces the file picker with the .ndx path, opens it, and counts the
        // tags listed.
        p->main->indexesAnswer = [&](IndexesDialog& d) {
            d.askPath = [&] { return ndx; };
            d.openIndex();
            listed = d.tvTags->topLevelItemCount();
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            test::screenshot(d, QStringLiteral("indexes_dialog"));
        };
        p->main->action("btnIndexes")->trigger();
        QCOMPARE(listed, 2);
        QCOMPARE(w->indexFiles(), (QStringList{ntx, ndx}));
        // Every edit of the window keeps both current: a cell, a new record, a delete.
        QApplication::setActiveWindow(p->main.get());
        focus(*w, 0, 1);
        press(*w->grid()->view(), {"=Zurich", "Tab", "Down"});
        focus(*w, 1, 0);
        QVERIFY(w->insertRecord());
        press(*w->grid()->view(), {"=Aaron", "Tab", "=Athens"});
        QVERIFY(w->postEdit());
        // A cell edit, a new record and a posted row each went through with both indexes open.
        QCOMPARE(lines(table)[0], QStringLiteral("Ann,Zurich,1,T"));
        QCOMPARE(lines(table)[3], QStringLiteral("Aaron,Athens,-,-"));
        // Both index files pass the CLI's check.
        QCOMPARE(sound(ntx), QString());
        QCOMPARE(sound(ndx), QString());
        QString ordered;
        // Dumping in .ntx order gives the CSV header and then the cities sorted: Athens, Lima,
        // Rome, Zurich.
        QCOMPARE(test::run(VOLTARI_CLI,
                           {"dump", table, "--index", ntx, "--fields", "CITY", "--format", "csv"},
                           &ordered),
                 0);
        QCOMPARE(ordered.split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"CITY", "Athens", "Lima", "Rome", "Zurich"}));
        // Remembered with the table in the recently-used list.
        p->main->addRecent(table);
        p->main->close();
        // The first program is destroyed before the second starts.
        p.reset();
        asked.clear();
        auto again = startProgram({table}, false, [&](MainWindow& m) {
            m.askUser = [&](MainWindow::Box, const QString& text) {
                asked << text;
                return true;
            };
        });
        // On reopening, both indexes come back from the recent list, and no question is asked.
        QCOMPARE(again->main->recentIndexes(table), (QStringList{ntx, ndx}));
        QCOMPARE(again->main->fncActiveChild()->indexFiles(), (QStringList{ntx, ndx}));
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u'|')));
    }

    // ------------------------------------------------------------ messages

    void aFileThatIsNoTableSaysSo() {
        // A text file with a .dbf name is used so that it is picked up as a table but cannot be
        // read as one.
        const QString path = dir_.filePath("notes.dbf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("These are my notes, not a table at all.\n");
        f.close();
        QStringList boxes;
        auto p = startProgram({path}, false, [&](MainWindow& m) {
            m.askUser = [&](MainWindow::Box, const QString& text) {
                boxes << text;
                return true;
            };
        });
        // Opening shows exactly one message and leaves no table window open.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains("not a table this program can read"), qPrintable(boxes[0]));
        QCOMPARE(p->main->tableWindows().size(), 0);
    }
};

// Provides the test runner's main function, which creates the QApplication and runs every private
// slot as a test.
QTEST_MAIN(EditingTest)
#include "editing_test.moc"
