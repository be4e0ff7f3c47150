// The table window over real tables: the model under QAbstractItemModelTester, go to, edits
// read back by python3-dbfread, refused edits, another process's append, pack, sorting
// through the memory index, the chunked pass over a large table, and printing to PDF.
#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QProcess>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTreeView>
#include <QtTest>

#include "../../bench/bench_table.h"
#include "app_test_support.h"
#include "dialogs/goto_dialog.h"
#include "main/application.h"
#include "main/main_window.h"
#include "services/settings.h"
#include "table/dataset.h"
#include "table/grid_window_model.h"
#include "table/table_window.h"

using namespace voltari::app;

namespace {

using test::digest;

}  // namespace

// Each slot opens its own path from test::copySample or writeBenchTable under dir_, and the slots
// that write check that file afterwards through its digest or through dbfread, so what one test
// writes is judged on that test's file alone.
class TableWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Returns the window as a unique_ptr, so it is destroyed when the test slot returns and no
    // window outlives its test.
    std::unique_ptr<TableWindow> open(const QString& path) { return test::openWindow(path); }
    // Finds a field's column by comparing each horizontal header's text with the name, and the
    // first match wins; on a misspelt name it returns -1, and m.index(row, -1) then gives an
    // invalid index, so the comparison that follows fails instead of reading some other column.
    int columnOf(TableWindow& w, const char* name) {
        for (int c = 0; c < w.model()->columnCount(); ++c)
            if (w.model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(name))
                return c;
        return -1;
    }

  private Q_SLOTS:
    // Runs once before the first slot, so dir_ and the prepared environment are shared by every
    // test in this class.
    void initTestCase() { test::prepareEnvironment(dir_); }

    void modelPassesTheTesterInEveryOrder() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        // The tester is attached before any sort, so each reset or layout change that the sorts
        // and the refresh below emit is checked as it happens; it reports through QtTest and fails
        // the current slot.
        QAbstractItemModelTester tester(w->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(w->model()->rowCount(), 20);
        QCOMPARE(w->model()->columnCount(), 10);
        w->model()->sort(columnOf(*w, "COMPANY"), Qt::DescendingOrder);
        w->model()->sort(columnOf(*w, "CREDIT"), Qt::AscendingOrder);
        // A column of -1 drops the sort and returns to the file's own order, the third order the
        // tester sees.
        w->model()->sort(-1);
        // A refresh reads the table again, and the row count must come back as the same 20.
        QVERIFY(w->dataModuleIo(TableWindow::CmdRefresh));
        QCOMPARE(w->model()->rowCount(), 20);
    }

    void cellsShowTheTypedValues() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        TableModel& m = *w->model();
        // Each check goes through a different role: display text for the character and numeric
        // fields, CheckStateRole for the logical ACTIVE, and for the memo NOTES the display and
        // edit roles give different text.
        QCOMPARE(m.index(0, columnOf(*w, "COMPANY")).data().toString(),
                 QStringLiteral("Harbour Lights Chandlery"));
        QCOMPARE(m.index(0, columnOf(*w, "CUSTNO")).data().toString(), QStringLiteral("1001"));
        QCOMPARE(
            m.index(0, columnOf(*w, "ACTIVE")).data(Qt::CheckStateRole).value<Qt::CheckState>(),
            Qt::Checked);
        QCOMPARE(m.index(0, columnOf(*w, "NOTES")).data().toString(),
                 QStringLiteral("Ship supplies. Pays within 30 days."));
        // The display text checked above has no "Tuesdays" while the edit text does, so the grid
        // shows a shorter memo text than an editor gets.
        QVERIFY(
            m.index(0, columnOf(*w, "NOTES")).data(Qt::EditRole).toString().contains("Tuesdays"));
        // TextAlignmentRole returns flags; the bitwise and is non-zero only when the
        // right-alignment bit is set, so the number lines up on the right.
        QVERIFY(m.index(0, columnOf(*w, "CREDIT")).data(Qt::TextAlignmentRole).toInt() &
                Qt::AlignRight);
        QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("CUSTNO"));
    }

    void goToTopBottomRowAndRecord() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        GotoDialog dialog;
        int seenRowMax = 0, seenRecordMax = 0;
        // Each call installs an answer that stands in for running the dialog: it records both
        // spin-box maxima as they were offered, picks the button and value, and accepts; runFor
        // then applies the choice to the window.
        auto choose = [&](QRadioButton* button, int value) {
            dialog.answer = [&, button, value](GotoDialog& d) {
                seenRowMax = d.seRow->maximum();
                seenRecordMax = d.seRecord->maximum();
                button->setChecked(true);
                if (button == d.rbRow) d.seRow->setValue(value);
                if (button == d.rbRecord) d.seRecord->setValue(value);
                return int(QDialog::Accepted);
            };
            dialog.runFor(*w);
        };
        choose(dialog.rbBottom, 0);
        QCOMPARE(w->grid()->currentIndex().row(), 19);
        // The row box stops at the 20 rows shown and the record box at 21 records in the file, so
        // one record of the file has no row in the grid; the bottom row, index 19, holds record
        // 20.
        QCOMPARE(seenRowMax, 20);
        QCOMPARE(seenRecordMax, 21);
        QCOMPARE(w->panelText(1), QStringLiteral("Record 20 of 21"));
        choose(dialog.rbTop, 0);
        QCOMPARE(w->grid()->currentIndex().row(), 0);
        choose(dialog.rbRow, 7);
        // Rows in the dialog count from 1 and grid rows from 0, so row 7 is index 6.
        QCOMPARE(w->grid()->currentIndex().row(), 6);
        choose(dialog.rbRecord, 15);
        QCOMPARE(w->recNo(), 15);
        QVERIFY(w->panelText(1).startsWith(QStringLiteral("Record 15 of")));
        // The record box never goes past the record count.
        dialog.answer = [](GotoDialog& d) {
            d.seRecord->setValue(999);
            // The box clamps 999 to 21, the record count, and only then does the answer reject, so
            // the record stays 15; were the value not clamped, the answer would accept and the
            // check below would see the window move.
            return int(d.seRecord->value() == 21 ? QDialog::Rejected : QDialog::Accepted);
        };
        dialog.runFor(*w);
        QCOMPARE(w->recNo(), 15);
        QVERIFY(dialog.rbRecord->isChecked());  // the dialog keeps the last choice
        // Only the spin box of the checked choice is enabled.
        QVERIFY(dialog.seRecord->isEnabled() && !dialog.seRow->isEnabled());

        // Sorted descending: row 1 is the top of the sorted grid, record 1 the file's first.
        w->model()->sort(columnOf(*w, "CUSTNO"), Qt::DescendingOrder);
        choose(dialog.rbRow, 1);
        // With CUSTNO descending, grid row 1 is the top row and holds record 20; the status panel
        // counts rows and columns from 1.
        QCOMPARE(w->recNo(), 20);
        QCOMPARE(w->panelText(0), QStringLiteral("Row 1 of 20, Column 1 of 10"));
        choose(dialog.rbRecord, 1);
        // Record 1, the file's first, now sits at the bottom, index 19 of the 20 rows.
        QCOMPARE(w->grid()->currentIndex().row(), 19);
        QCOMPARE(w->panelText(1), QStringLiteral("Record 1 of 21"));
    }

    void anEditIsWrittenAndReadBackByDbfread() {
        const QString table = test::copySample(dir_, "customers.dbf");
        auto w = open(table);
        TableModel& m = *w->model();
        QVERIFY(m.setData(m.index(1, columnOf(*w, "COMPANY")), QStringLiteral("Tidewater Ltd")));
        QVERIFY(m.setData(m.index(1, columnOf(*w, "CREDIT")), QStringLiteral("777.25")));
        // The logical field takes a Qt::CheckState through CheckStateRole rather than text.
        QVERIFY(m.setData(m.index(1, columnOf(*w, "ACTIVE")), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(m.setData(m.index(1, columnOf(*w, "NOTES")), QStringLiteral("new note")));
        QCOMPARE(m.index(1, columnOf(*w, "COMPANY")).data().toString(),
                 QStringLiteral("Tidewater Ltd"));
        // dbfread leaves deleted records out by default, which is why 20 texts come back for a
        // file with one more record, with fields written as "NAME": value pairs.
        const QStringList rows = test::readWithDbfread(table);
        QCOMPARE(rows.size(), 20);
        QVERIFY2(rows[1].contains("\"COMPANY\": \"Tidewater Ltd\""), qPrintable(rows[1]));
        QVERIFY2(rows[1].contains("\"CREDIT\": 777.25"), qPrintable(rows[1]));
        QVERIFY2(rows[1].contains("\"ACTIVE\": false"), qPrintable(rows[1]));
        QVERIFY2(rows[1].contains("\"NOTES\": \"new note\""), qPrintable(rows[1]));
        // Row 0 was not edited and keeps its company, so the writes landed on the second record
        // only.
        QVERIFY2(rows[0].contains("Harbour Lights Chandlery"), qPrintable(rows[0]));
    }

    void aValueThatDoesNotConvertIsRefusedAndNothingIsWritten_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Each row gives a field, a text that cannot convert to that field's type, and the exact
        // message the model must give for it.
        QTest::newRow("letters in a number") << "CREDIT"
                                             << "12abc"
                                             << "Invalid Number value for field CREDIT";
        QTest::newRow("impossible date") << "SINCE"
                                         << "99/99/2001"
                                         << "Invalid Date value for field SINCE";
    }
    void aValueThatDoesNotConvertIsRefusedAndNothingIsWritten() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        const QString table = test::copySample(dir_, "customers.dbf");
        const QByteArray before = digest(table);
        auto w = open(table);
        TableModel& m = *w->model();
        // The spy counts editRefused emissions; argument 2 of the one emission carries the
        // message.
        QSignalSpy refused(&m, &TableModel::editRefused);
        // columnOf takes a C string, so the QString field name is turned into Latin-1 bytes for
        // it.
        const QModelIndex cell = m.index(2, columnOf(*w, field.toLatin1().constData()));
        const QString old = cell.data().toString();
        // setData returns false, and the message must reach three places: lastError, the signal
        // and the grid's refusal text.
        QVERIFY(!m.setData(cell, text));
        QCOMPARE(m.lastError(), message);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused[0][2].toString(), message);
        QCOMPARE(w->grid()->refusal(), message);
        QCOMPARE(cell.data().toString(), old);
        // Equal digests before opening and after the refused edit show that not a byte of the file
        // changed.
        QCOMPARE(digest(table), before);
    }

    void cyrillicTextOfACp866TableShowsAndEditsAsStored() {
        const QString table = test::copySample(dir_, "clients_ru.dbf");
        auto w = open(table);
        TableModel& m = *w->model();
        const int name = columnOf(*w, "NAZVANIE");
        const int note = columnOf(*w, "PRIMECH");
        // The stored bytes show as Unicode text, so the model decodes the table with its code
        // page, which dbfread is later told is cp866.
        QCOMPARE(m.index(0, name).data().toString(), QStringLiteral("ООО \"Северный ветер\""));
        QCOMPARE(m.index(2, columnOf(*w, "GOROD")).data().toString(),
                 QStringLiteral("Санкт-Петербург"));
        QCOMPARE(m.index(1, note).data().toString(),
                 QStringLiteral("Просрочка платежа - 30 дней."));
        QVERIFY(m.setData(m.index(1, name), QStringLiteral("Ёлки и палки")));
        QVERIFY(m.setData(m.index(1, note), QStringLiteral("Новая заметка")));
        QCOMPARE(m.index(1, name).data().toString(), QStringLiteral("Ёлки и палки"));
        // dbfread is told to decode with cp866, so a match with the Unicode text below means the
        // edit was stored in that code page.
        const QStringList rows = test::readWithDbfread(table, QStringLiteral("cp866"));
        QCOMPARE(rows.size(), 6);
        QVERIFY2(rows[1].contains(QStringLiteral("\"NAZVANIE\": \"Ёлки и палки\"")),
                 qPrintable(rows[1]));
        QVERIFY2(rows[1].contains(QStringLiteral("\"PRIMECH\": \"Новая заметка\"")),
                 qPrintable(rows[1]));
        QVERIFY2(rows[0].contains(QStringLiteral("Архангельск")), qPrintable(rows[0]));
        // A character the table's code page lacks is refused, and nothing is written.
        const QByteArray before = digest(table);
        // These characters have no place in code page 866; setData refuses them, the error names
        // the code page, and the digest check shows the file unchanged.
        QVERIFY(!m.setData(m.index(2, name), QStringLiteral("東京")));
        QVERIFY(m.lastError().contains(QStringLiteral("866")));
        QCOMPARE(digest(table), before);
    }

    void anEditGoesThroughTheDatasetUnderItsRecordLock() {
        const QString table = test::copySample(dir_, "customers.dbf");
        auto w = open(table);
        TableModel& m = *w->model();
        // The dataset under the model is taken directly, to see its state and lock between edits.
        voltari::TXbaseDataSet& data = *w->source().dataSet();
        const int company = columnOf(*w, "COMPANY");
        QVERIFY(m.setData(m.index(0, company), QStringLiteral("Posted")));
        // After this successful edit the dataset is back in browse state and holds no lock, so the
        // edit posted and let go of its record lock before setData returned.
        QCOMPARE(data.State(), voltari::TDataSetState::dsBrowse);
        QVERIFY(!data.LockHeld());

        // Another program holds record 3: the edit is refused once the lock retries end.
        QProcess holder;
        // The helper locks record 3 of the table and prints "locked" once it holds it; waiting for
        // that line keeps the edit below from running before the lock exists.
        holder.start(VOLTARI_LOCK_HOLDER, {table, "default", "record", "3"});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        const QByteArray before = digest(table);
        // Row 2 is record 3, the one the helper holds; the edit fails once the lock retries end,
        // with the message below, and the dataset does not stay in an edit state.
        QVERIFY(!m.setData(m.index(2, company), QStringLiteral("Refused")));
        QCOMPARE(m.lastError(), QStringLiteral("Record is locked by another user"));
        QCOMPARE(data.State(), voltari::TDataSetState::dsBrowse);
        QCOMPARE(digest(table), before);
        // Other records stay editable meanwhile.
        QVERIFY(m.setData(m.index(3, company), QStringLiteral("Still fine")));
        // Closing the helper's input is what lets it end and drop its lock, as the wait for its
        // finish expects; only after that can the edit of row 2 go through.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(m.setData(m.index(2, company), QStringLiteral("Now written")));
        const QStringList rows = test::readWithDbfread(table);
        // All three writes are checked together in the file, with every row printed on failure.
        QVERIFY2(rows[2].contains("Now written") && rows[3].contains("Still fine") &&
                     rows[0].contains("Posted"),
                 qPrintable(rows.join(u'\n')));
    }

    void anotherProcessAppendsAndTheWindowFollows() {
        const QString table = test::copySample(dir_, "customers.dbf");
        auto w = open(table);
        QCOMPARE(w->model()->rowCount(), 20);
        // The command-line tool appends a record from another process; exit code 0 means it
        // succeeded.
        QCOMPARE(
            test::run(VOLTARI_CLI, {"append", table, "COMPANY=Appended Elsewhere", "CUSTNO=9999"}),
            0);
        // The window is told to look for outside changes and picks up the new record as row index
        // 20, the 21st row.
        w->checkOutsideChange();
        QCOMPARE(w->model()->rowCount(), 21);
        QCOMPARE(w->model()->index(20, columnOf(*w, "COMPANY")).data().toString(),
                 QStringLiteral("Appended Elsewhere"));
        QCOMPARE(test::run(VOLTARI_CLI, {"append", table, "COMPANY=Second"}), 0);
        // A refresh also picks up the second append: 22 rows.
        QVERIFY(w->dataModuleIo(TableWindow::CmdRefresh));
        QCOMPARE(w->model()->rowCount(), 22);
        w->grid()->focusRow(0);
        // The panel counts the records of the file, 23, one more than the 22 rows, because the
        // deleted record still counts until a pack.
        QCOMPARE(w->panelText(1), QStringLiteral("Record 1 of 23"));
    }

    void packDropsTheDeletedRecord() {
        const QString table = test::copySample(dir_, "customers.dbf");
        auto w = open(table);
        // ErrorText is printed if the pack fails.
        QVERIFY2(w->dataModuleIo(TableWindow::CmdPack), qPrintable(w->ErrorText));
        // The file goes from 21 records to 20: the pack removes the one deleted record, and the
        // table is open again afterwards.
        QCOMPARE(w->source().recordCount(), 20);
        QCOMPARE(w->model()->rowCount(), 20);
        QVERIFY(w->source().isOpen());
        QCOMPARE(test::readWithDbfread(table).size(), 20);
    }

    void packOfATableAnotherProcessHoldsFailsAndClosesTheWindow() {
        const QString table = test::copySample(dir_, "customers.dbf");
        QProcess holder;
        holder.start(VOLTARI_LOCK_HOLDER, {table, "default", "record", "3"});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

        QStringList boxes;
        // askUser answers Yes to every question and records each text, so the pack question is
        // confirmed and the failure message is captured.
        auto p = startProgram({table}, false, [&](MainWindow& m) {
            m.askUser = [&](MainWindow::Box, const QString& text) {
                boxes.append(text);
                return true;
            };
        });
        QCOMPARE(p->main->tableWindows().size(), 1);
        // The main window's pack runs on its one table window while the helper holds record 3.
        p->main->btnPackTableClick();
        QCoreApplication::processEvents();
        QCOMPARE(boxes.size(), 2);
        // The question names what goes for good; the failure says who has the table, not the
        // file layer's access words.
        QCOMPARE(boxes[0], QStringLiteral("Are you sure you want to pack the table?\n1 deleted "
                                          "records will be removed for good."));
        QCOMPARE(boxes[1], QStringLiteral("It's impossible to pack the database.\nThe table is in "
                                          "use by another program (or another window); close it "
                                          "there and try again."));
        // The window does not have to close at once; QTRY_COMPARE processes events and polls until
        // the count is 0 or its timeout ends.
        QTRY_COMPARE(p->main->tableWindows().size(), 0);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(test::readWithDbfread(table).size(), 20);  // nothing was packed
    }

    void sortingByAHeaderGoesThroughTheMemoryIndex() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        const int company = columnOf(*w, "COMPANY");
        // Emitting the header's sectionClicked signal directly takes the same path as a click on
        // it; the first click sorts ascending.
        w->grid()->horizontalHeader()->sectionClicked(company);
        QCOMPARE(w->model()->sortColumn(), company);
        QStringList names;
        for (int r = 0; r < w->model()->rowCount(); ++r)
            names.append(w->model()->index(r, company).data().toString());
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        // Comparing with a std::sort of the same names, by QString's operator<, proves that the
        // rows came back in ascending order.
        QCOMPARE(names, sorted);
        QCOMPARE(names.size(), 20);
        w->grid()->horizontalHeader()->sectionClicked(company);
        // A second click on the same header reverses the order, so the greatest name is now on
        // top.
        QCOMPARE(w->model()->index(0, company).data().toString(), sorted.last());
        // While the index is built the window's progress dialog names the column; its Cancel
        // stops the sort, which keeps the order; the dialog goes with the sort either way.
        const auto windowProgress = w->model()->sortProgress;
        QString label;
        // The wrapper calls the window's own progress first, which puts up the dialog, then reads
        // the dialog's label and cancels it; it returns whatever the window's callback answered.
        w->model()->sortProgress = [&](std::int64_t done, std::int64_t total) {
            const bool go = windowProgress(done, total);
            if (auto* dialog = w->findChild<QProgressDialog*>()) {
                label = dialog->labelText();
                dialog->cancel();
            }
            return go;
        };
        w->model()->sort(columnOf(*w, "CITY"), Qt::AscendingOrder);
        QCOMPARE(label, QStringLiteral("Sorting by CITY..."));
        // The cancelled sort left the sort column, and so the order, as it was: still COMPANY.
        QCOMPARE(w->model()->sortColumn(), company);
        // findChild returning null shows the dialog was removed after the cancelled sort, and
        // again below after the finished one.
        QVERIFY(w->findChild<QProgressDialog*>() == nullptr);
        // With the window's own callback back, the same sort runs to the end.
        w->model()->sortProgress = windowProgress;
        w->model()->sort(columnOf(*w, "CITY"), Qt::AscendingOrder);
        QCOMPARE(w->model()->sortColumn(), columnOf(*w, "CITY"));
        QVERIFY(w->findChild<QProgressDialog*>() == nullptr);
    }

    void aLargeTableShowsAtOnceAndHidesDeletedRecordsAsThePassGoes() {
        // One scan step plus 5000 records, so the table is larger than one chunk of the pass.
        const int records = TableModel::kScanStep + 5000;
        const std::string path = voltari::bench::writeBenchTable(
            "voltari-app-large", voltari::bench::kPeopleFields, records,
            [](int n, char* b, std::size_t size) {
                // The first byte of a record is the dBASE deletion flag; '*' marks each record
                // whose number leaves 7 over 100000, and record records-1; the rest are the record
                // number, a name, a date, a logical and an amount.
                std::snprintf(b, size, "%c%10d%-30s%04d%02d%02d%c%12.2f",
                              n % 100000 == 7 || n == TableModel::kScanStep + 4999 ? '*' : ' ', n,
                              "PERSON", 1960, 1, 1, 'T', 1.5);
            });
        auto w = open(QString::fromStdString(path));
        QAbstractItemModelTester tester(w->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Right after opening, the pass is not done, yet the model already has rows, at most the
        // record count, so the window shows before the whole file is read.
        QVERIFY(!w->model()->scanDone());
        QVERIFY(w->model()->rowCount() <= records);
        // finishScan runs the rest of the pass, and the deleted records drop out of the rows as it
        // goes.
        w->model()->finishScan();
        const int deleted = 3 + 1;  // 7, 100007, 200007 and one near the end
        QCOMPARE(w->model()->rowCount(), records - deleted);
        // Record 7 is deleted, so row 6 shows record 8 and record 7 has no row.
        QCOMPARE(w->model()->recordAt(6), 8);
        QCOMPARE(w->model()->rowOf(7), -1);
        // Records 7 and 100007 are deleted before record 100008, leaving 100006 records up to and
        // including it, so its 0-based row is 100005, that is 100008 minus 3.
        QCOMPARE(w->model()->rowOf(100008), 100008 - 3);
        w->grid()->focusRow(w->model()->rowCount() - 1);
        // The last row holds the last record, because the deleted one near the end is records-1,
        // not records.
        QCOMPARE(w->recNo(), records);
        // However many rows were visited, the model keeps at most kCacheRows rows in memory.
        QVERIFY(w->model()->cachedRows() <= TableModel::kCacheRows);
    }

    void theGridHoldsOneScreenAndMovesItOverTheTable() {
        const int records = 5000;
        const std::string path = voltari::bench::writeBenchTable(
            "voltari-app-scroll", voltari::bench::kPeopleFields, records,
            [](int n, char* b, std::size_t size) {
                std::snprintf(b, size, " %10d%-30s%04d%02d%02d%c%12.2f", n, "PERSON", 1960, 1, 1,
                              'T', 1.5);
            });
        auto w = open(QString::fromStdString(path));
        // The grid shows a window model holding only the rows of one screen, which it moves over
        // the table model.
        GridView& g = *w->grid();
        GridWindowModel& window = *g.windowModel();
        QAbstractItemModelTester tester(&window,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int page = g.pageRows();
        // pageRows is the number of whole rows on a screen; the window model has at most one more,
        // for a part row at the bottom.
        QVERIFY(page > 5);
        QVERIFY(window.rowCount() <= page + 1);
        // The scroll bar runs over top rows, so its maximum is the last top row that still fills a
        // screen: 5000 minus the page.
        QCOMPARE(g.scrollBar()->maximum(), records - page);
        struct Step {
            int key;
            Qt::KeyboardModifiers modifiers;
            int row;  // focused table row after the key
        };
        // Expected rows from the start at row 0: PageDown moves one page, Ctrl+End and Ctrl+Home
        // go to the ends, and Down on the last row or Up on the first leaves the row where it is.
        const Step steps[] = {
            {Qt::Key_PageDown, Qt::NoModifier, page},
            {Qt::Key_PageDown, Qt::NoModifier, 2 * page},
            {Qt::Key_Up, Qt::NoModifier, 2 * page - 1},
            {Qt::Key_End, Qt::ControlModifier, records - 1},
            {Qt::Key_Down, Qt::NoModifier, records - 1},
            {Qt::Key_PageUp, Qt::NoModifier, records - 1 - page},
            {Qt::Key_Home, Qt::ControlModifier, 0},
            {Qt::Key_Up, Qt::NoModifier, 0},
        };
        for (const Step& s : steps) {
            QTest::keyClick(g.view(), Qt::Key(s.key), s.modifiers);
            QCOMPARE(g.currentIndex().row(), s.row);
            // The record number is the row plus one, because this table has no deleted records.
            QCOMPARE(w->recNo(), s.row + 1);
            // The focused row is on the screen, whole.
            QVERIFY(g.topRow() <= s.row && s.row < g.topRow() + page);
            // The cell the view focuses must show the record number, row plus one, which the bench
            // table writes as its first field with %10d, hence the trim.
            QCOMPARE(g.view()->currentIndex().data().toString().trimmed(),
                     QString::number(s.row + 1));
        }
        // The scroll bar moves the screen and leaves the focus where it was.
        g.scrollBar()->setValue(1234);
        // A top row of 1234 puts record 1235 on the first screen row.
        QCOMPARE(g.topRow(), 1234);
        QCOMPARE(window.index(0, 0).data().toString().trimmed(), QStringLiteral("1235"));
        // The focus stays on table row 0, which is now off screen, so the view itself has no
        // current index.
        QCOMPARE(g.currentIndex().row(), 0);
        QVERIFY(!g.view()->currentIndex().isValid());
        // A click on a cell of the moved screen focuses its table row.
        const QRect cell = g.view()->visualRect(window.index(3, 1));
        // Screen row 3 of a screen starting at 1234 is table row 1237, record 1238.
        QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(g.currentIndex().row(), 1237);
        QCOMPARE(g.currentIndex().column(), 1);
        QCOMPARE(w->panelText(1), QStringLiteral("Record 1238 of 5000"));
    }

    void printingWritesTheGridToPdf() {
        auto p = startProgram({test::copySample(dir_, "customers.dbf")}, false);
        const QString pdf = dir_.filePath("grid.pdf");
        // The active table window is printed to the given file; the call returns whether that
        // worked.
        QVERIFY(p->main->printActiveToPdf(pdf));
        QString text;
        // With "-" pdftotext writes to standard output, which test::run collects into text; exit
        // code 0 means it read the file.
        QCOMPARE(test::run("pdftotext", {pdf, "-"}, &text), 0);
        // The table's name is the report's title.
        QVERIFY2(text.contains("customers.dbf"), qPrintable(text.left(300)));
        // Only the first part of the text is printed on failure, enough to see what was written.
        QVERIFY2(text.contains("Harbour Light") && text.contains("Ireland"),
                 qPrintable(text.left(2000)));
        QVERIFY(text.contains("COMPANY"));
        QString info;
        QCOMPARE(test::run("pdfinfo", {pdf}, &info), 0);
        // US Letter in points, turned: the ten columns are wider than an upright page.
        QVERIFY2(info.contains("792 x 612"), qPrintable(info));
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TableWindowTest)
#include "table_window_test.moc"
