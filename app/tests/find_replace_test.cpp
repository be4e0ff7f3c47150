// Find and replace over real tables: the three directions in one column and in all, the
// whole-cell and case options, the regular-expression replacement, refused values, the
// dialog's states, replace all on a large table with an index on the replaced field, and a
// replace all stopped half way.
#include <QFile>
#include <QHeaderView>
#include <QtTest>
#include <filesystem>

#include "../../bench/bench_table.h"
#include "app_test_support.h"
#include "dialogs/find_replace_dialog.h"
#include "main/application.h"
#include "main/main_window.h"
#include "services/texts.h"
#include "table/table_model.h"
#include "table/table_window.h"

using namespace voltari::app;
using voltari::bench::BenchField;

namespace {

// One message box the find engine asked for, as the ask hook in dialogFor records it; tests count
// the Question entries and compare the texts of the rest.
struct Box {
    QMessageBox::Icon icon;
    QString text;
};

// A dBase III table of character fields in `dir`, one row per record (cells padded).
QString makeTable(const QTemporaryDir& dir, const QString& name,
                  const std::vector<BenchField>& fields, int records,
                  const std::function<QStringList(int)>& row) {
    // The fill callback gets the 1-based record number and the record's buffer; the buffer size
    // argument is not used, so the record built here must fit the record length that
    // writeBenchTable derives from the same fields.
    const std::string written = voltari::bench::writeBenchTable(
        "voltari-find", fields, records, [&](int n, char* b, std::size_t) {
            // The leading blank is the dBase deletion flag byte, so every written record is a live
            // one.
            std::string record = " ";
            const QStringList cells = row(n);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // value() gives an empty string for a cell the row does not supply, so a short row
                // ends in blank fields.
                std::string cell = cells.value(static_cast<int>(i)).toStdString();
                // resize pads with spaces or cuts to the field width, so each cell takes exactly
                // its field's bytes; "alpha" in a 12-wide NAME becomes "alpha" and seven spaces,
                // and the record of smallTable is 1 + 12 + 12 = 25 bytes.
                cell.resize(fields[i].length, ' ');
                record += cell;
            }
            // Only the record's bytes are copied, without a terminating zero.
            std::memcpy(b, record.data(), record.size());
        });
    // The bench writer leaves the table under its own name; it is moved into the test's directory
    // under the requested one.
    const QString target = dir.filePath(name);
    // smallTable writes "find.dbf" again in many test functions, so the table of an earlier test
    // is removed before the rename puts the new one in its place.
    QFile::remove(target);
    std::filesystem::rename(written, target.toStdString());
    return target;
}

// Literal rows for small tables: record n of the writer is rows[n - 1], so rows[0] becomes record
// 1 and grid row 0.
QString makeTable(const QTemporaryDir& dir, const QString& name,
                  const std::vector<BenchField>& fields, const std::vector<QStringList>& rows) {
    return makeTable(dir, name, fields, static_cast<int>(rows.size()),
                     [&](int n) { return rows[static_cast<std::size_t>(n - 1)]; });
}

// NAME is "match" and the record number on every `every`-th record, "name..." elsewhere;
// the table has a production index on NAME.
QString indexedTable(const QTemporaryDir& dir, const QString& name, int records, int every) {
    // With every = 10, record 20 gets NAME "match0000020" and record 21 "name0000021"; ID is the
    // record number right-aligned in 8 characters and CITY runs through "city0" to "city49".
    const QString table = makeTable(
        dir, name, {{"ID", 'N', 8}, {"NAME", 'C', 16}, {"CITY", 'C', 12}}, records, [every](int n) {
            return QStringList{
                QString::number(n).rightJustified(8),
                (n % every == 0 ? QStringLiteral("match%1") : QStringLiteral("name%1"))
                    .arg(n, 7, 10, QLatin1Char('0')),
                QStringLiteral("city%1").arg(n % 50)};
        });
    QString out;
    // The CLI writes a .cdx beside the table with one tag keyed on NAME; a failure is only logged,
    // and the later check or seek of the index then fails the test.
    const int status = test::run(
        QStringLiteral(VOLTARI_CLI),
        {"index", table, QString(table).replace(".dbf", ".cdx"), "--key", "NAME", "--tag", "NAME"},
        &out);
    if (status != 0) qWarning() << "index failed" << out;
    return table;
}

// voltari-cli check of the table and of its index; the index's report.
QString checkTable(const QString& table, bool* sound) {
    // Both checks always run, and the two reports are returned together so a failing QVERIFY2
    // prints both.
    QString tableReport, indexReport;
    const int t = test::run(QStringLiteral(VOLTARI_CLI), {"check", table}, &tableReport);
    const int i = test::run(QStringLiteral(VOLTARI_CLI),
                            {"check", table, "--index", QString(table).replace(".dbf", ".cdx")},
                            &indexReport);
    *sound = t == 0 && i == 0 && tableReport.trimmed().isEmpty();
    return tableReport + indexReport;
}

}  // namespace

// boxes_ collects every box the engine asks for while a test runs; answer_ is what each Question
// box returns, reset to Yes before each test function by init().
class FindReplaceTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QList<Box> boxes_;
    QMessageBox::StandardButton answer_ = QMessageBox::Yes;

    std::unique_ptr<TableWindow> open(const QString& path) { return test::openWindow(path); }
    // A dialog on the window whose message boxes are recorded and answered with answer_.
    std::unique_ptr<FindReplaceDialog> dialogFor(TableWindow& w, bool replace) {
        // The ask hook is installed before prepareFor and show, so no preparation step can reach a
        // real modal box; boxes_ is cleared afterwards so only boxes from the test's own clicks
        // are counted.
        auto d = std::make_unique<FindReplaceDialog>();
        // Question boxes get answer_; every other box (not found, errors, summaries) is answered
        // Ok.
        d->engine().ask = [this](QMessageBox::Icon icon, const QString& text,
                                 QMessageBox::StandardButtons) {
            boxes_.append({icon, text});
            return icon == QMessageBox::Question ? answer_ : QMessageBox::Ok;
        };
        d->prepareFor(w, replace);
        d->show();
        boxes_.clear();
        return d;
    }
    static void setColumn(FindReplaceDialog& d, const QString& column) {
        // Item 0 is "<all columns>", so an empty name selects the whole grid; a name the combo
        // lacks gives findText -1, which leaves no item selected.
        d.cbColumns->setCurrentIndex(column.isEmpty() ? 0 : d.cbColumns->findText(column));
    }
    // Returned as (column, row) to match the start and found points of the data table; (-1, -1)
    // when the grid has no current cell.
    static QPoint focus(TableWindow& w) {
        const QModelIndex i = w.grid()->currentIndex();
        return i.isValid() ? QPoint(i.column(), i.row()) : QPoint(-1, -1);
    }
    // "alpha" is NAME of row 0 and inside CITY of rows 1 and 4, and "Alphabet" in row 3 matches it
    // only without case; the rows feed the walks traced in findNextWalksTheGrid_data.
    QString smallTable() {
        return makeTable(dir_, "find.dbf", {{"NAME", 'C', 12}, {"CITY", 'C', 12}},
                         {{"alpha", "berlin"},
                          {"beta", "alpha town"},
                          {"gamma", "paris"},
                          {"Alphabet", "rome"},
                          {"delta", "alpha"}});
    }

  private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(dir_); }
    void init() {
        boxes_.clear();
        answer_ = QMessageBox::Yes;
    }

    void findNextWalksTheGrid_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeCell");
        QTest::addColumn<QPoint>("start");  // (column, row)
        QTest::addColumn<QPoint>("found");  // (-1, -1): not found
        QTest::addColumn<int>("directionAfter");
        // The direction values index rbDirection, so each row's direction picks the radio button
        // to check.
        const int F = FindEngine::Forward, B = FindEngine::Backward, E = FindEngine::EntireScope;
        // Forward leaves the current cell (0,0) and walks across each row: (1,0) "berlin", (0,1)
        // "beta", then (1,1) "alpha town" holds the text.
        QTest::newRow("forward, all columns")
            << "alpha"
            << "" << F << false << false << QPoint(0, 0) << QPoint(1, 1) << F;
        // Only NAME is walked: "beta" and "gamma" fail and row 3's "Alphabet" matches without
        // case, before row 4's "delta".
        QTest::newRow("forward, one column")
            << "alpha"
            << "NAME" << F << false << false << QPoint(0, 0) << QPoint(0, 3) << F;
        // From the last cell, Forward has nothing left to walk and does not wrap to the top.
        QTest::newRow("forward, past the last row")
            << "alpha"
            << "" << F << false << false << QPoint(1, 4) << QPoint(-1, -1) << F;
        QTest::newRow("forward skips the current cell")
            << "paris"
            << "" << F << false << false << QPoint(1, 2) << QPoint(-1, -1) << F;
        // Entire scope starts with the current cell itself, and after it finds a match the dialog
        // switches to Forward so the next click goes on past it.
        QTest::newRow("entire scope takes the current cell")
            << "paris"
            << "" << E << false << false << QPoint(1, 2) << QPoint(1, 2) << F;
        // Entire scope begins at the top whatever the current cell is, so (0,0) is found though
        // the focus was on the last row.
        QTest::newRow("entire scope from the top, all")
            << "alpha"
            << "" << E << false << false << QPoint(1, 4) << QPoint(0, 0) << F;
        QTest::newRow("entire scope, one column")
            << "alpha"
            << "CITY" << E << false << false << QPoint(0, 0) << QPoint(1, 1) << F;
        // Backward from (1,4) walks (0,4) "delta" and (1,3) "rome" before reaching "Alphabet" at
        // (0,3); the direction stays Backward.
        QTest::newRow("backward, all columns")
            << "alpha"
            << "" << B << false << false << QPoint(1, 4) << QPoint(0, 3) << B;
        QTest::newRow("backward within the row")
            << "alpha"
            << "" << B << false << false << QPoint(1, 1) << QPoint(0, 0) << B;
        // In CITY alone, backward from row 4 passes "rome" and "paris" to "alpha town" in row 1.
        QTest::newRow("backward, one column")
            << "alpha"
            << "CITY" << B << false << false << QPoint(1, 4) << QPoint(1, 1) << B;
        QTest::newRow("backward, before the first row")
            << "alpha"
            << "" << B << false << false << QPoint(0, 0) << QPoint(-1, -1) << B;
        QTest::newRow("case sensitive")
            << "Alpha"
            << "" << F << true << false << QPoint(0, 0) << QPoint(0, 3) << F;
        // Nothing found under Entire scope leaves the direction on Entire scope, unlike the
        // successful row above that switches to Forward.
        QTest::newRow("case sensitive, none")
            << "ALPHA"
            << "" << E << true << false << QPoint(0, 0) << QPoint(-1, -1) << E;
        // Whole cell rejects "alpha town" and "Alphabet"; (0,0) is the current cell that Forward
        // skips, so the first whole match is (1,4).
        QTest::newRow("whole cell ignoring case")
            << "ALPHA"
            << "" << F << false << true << QPoint(0, 0) << QPoint(1, 4) << F;
        // Entire scope over NAME restarts at the top, so the start (1,4) does not matter and row
        // 0's "alpha" wins.
        QTest::newRow("whole cell, one column")
            << "ALPHA"
            << "NAME" << E << false << true << QPoint(1, 4) << QPoint(0, 0) << F;
    }
    void findNextWalksTheGrid() {
        QFETCH(QString, pattern);
        QFETCH(QString, column);
        QFETCH(int, direction);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeCell);
        QFETCH(QPoint, start);
        QFETCH(QPoint, found);
        QFETCH(int, directionAfter);
        auto w = open(smallTable());
        auto d = dialogFor(*w, false);
        QCOMPARE(d->cbColumns->count(), 3);
        d->cbLookFor->setCurrentText(pattern);
        setColumn(*d, column);
        d->cbCase->setChecked(matchCase);
        d->cbMatchword->setChecked(wholeCell);
        d->rbDirection[direction]->setChecked(true);
        // QPoint holds (column, row), so y() is the model row and x() the column.
        w->grid()->setCurrentIndex(w->model()->index(start.y(), start.x()));
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        // A failed search raises exactly one box and leaves the focus where it started.
        if (found.x() < 0) {
            QCOMPARE(boxes_.size(), 1);
            QCOMPARE(boxes_[0].text, QStringLiteral("Cannot find the string '%1'.").arg(pattern));
            QCOMPARE(focus(*w), start);
        } else {
            QCOMPARE(boxes_.size(), 0);
            QCOMPARE(focus(*w), found);
        }
        QVERIFY(d->rbDirection[directionAfter]->isChecked());
        // Each searched text goes to the top of the look-for history.
        QCOMPARE(d->cbLookFor->findText(pattern), 0);
    }

    void aHiddenColumnIsNeitherListedNorSearched() {
        auto w = open(smallTable());
        // Hiding CITY before the dialog is prepared drops it from the column list, and "paris"
        // exists only in CITY, so the search reports it not found.
        w->grid()->setColumnHidden(1, true);
        auto d = dialogFor(*w, false);
        QCOMPARE(d->cbColumns->count(), 2);
        QCOMPARE(d->cbColumns->itemText(0), QStringLiteral("<all columns>"));
        QCOMPARE(d->cbColumns->itemText(1), QStringLiteral("NAME"));
        d->cbLookFor->setCurrentText("paris");
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        QCOMPARE(boxes_.size(), 1);
        // A column chosen before that the grid no longer shows is an error of the search.
        w->grid()->setColumnHidden(1, false);
        // Preparing again with CITY hidden keeps the earlier CITY choice in the combo; the search
        // then fails with a Critical box rather than searching another column, and the dialog is
        // left ready for another try.
        d->prepareFor(*w, false);
        setColumn(*d, "CITY");
        w->grid()->setColumnHidden(1, true);
        d->prepareFor(*w, false);
        QCOMPARE(d->cbColumns->currentText(), QStringLiteral("CITY"));
        boxes_.clear();
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes_[0].text, QStringLiteral("Cannot find a column number."));
        QVERIFY(d->btnFindNext->isEnabled());
        QCOMPARE(d->btnClose->text(), QStringLiteral("Cancel"));
    }

    void theButtonsFollowTheModeAndTheTexts() {
        auto w = open(smallTable());
        auto d = dialogFor(*w, false);
        QCOMPARE(d->windowTitle(), QStringLiteral("Search"));
        QVERIFY(d->lblTable->text().endsWith(QStringLiteral("find.dbf")));
        // In find mode the replace text and Replace All are hidden, and Find Next waits for a
        // look-for text.
        QVERIFY(!d->cbReplace->isVisible() && !d->btnReplaceAll->isVisible());
        QVERIFY(!d->btnHelp->isVisible());
        QCOMPARE(d->btnReplace->text(), QStringLiteral("&Replace..."));
        QVERIFY(!d->btnFindNext->isEnabled());
        QVERIFY(d->btnReplace->isEnabled());
        QVERIFY(d->rbDirection[FindEngine::EntireScope]->isChecked());
        QCOMPARE(d->rbDirection[0]->text(), QStringLiteral("Forward"));
        d->cbLookFor->setCurrentText("x");
        QVERIFY(d->btnFindNext->isEnabled());
        // Replace in find mode only switches the mode.
        QTest::mouseClick(d->btnReplace, Qt::LeftButton);
        QVERIFY(d->replaceMode());
        QVERIFY(d->cbReplace->isVisible() && d->btnReplaceAll->isVisible());
        QCOMPARE(d->btnReplace->text(), QStringLiteral("&Replace"));
        // Both replace buttons stay disabled until the replace text is not empty.
        QVERIFY(!d->btnReplace->isEnabled() && !d->btnReplaceAll->isEnabled());
        d->cbReplace->setCurrentText("y");
        QVERIFY(d->btnReplace->isEnabled() && d->btnReplaceAll->isEnabled());
        QVERIFY(boxes_.isEmpty());
        // Remembered texts: new ones once, compared without regard to case.
        d->cbLookFor->setCurrentText("Alpha");
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        d->cbLookFor->setCurrentText("ALPHA");
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        QCOMPARE(d->cbLookFor->count(), 1);
        QCOMPARE(d->cbLookFor->currentText(), QStringLiteral("ALPHA"));
        test::screenshot(*d, "find_replace_dialog");
    }

    void theBusyFrameOffersStop() {
        auto w = open(smallTable());
        auto d = dialogFor(*w, true);
        d->cbLookFor->setCurrentText("nowhere");
        bool stopShown = false, boxesOff = false;
        // The hook is replaced so the checks run while the search is still busy, at the moment it
        // asks for its not-found box: Close then reads Stop and the inputs are disabled.
        d->engine().ask = [&](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
            stopShown = d->btnClose->text() == QStringLiteral("Stop") && d->btnClose->isEnabled();
            boxesOff = !d->cbLookFor->isEnabled() && !d->cbColumns->isEnabled() &&
                       !d->rgDirection->isEnabled() && !d->btnFindNext->isEnabled();
            return QMessageBox::Ok;
        };
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        QVERIFY(stopShown);
        QVERIFY(boxesOff);
        // Once the search returns, Close reads Cancel again and the inputs come back.
        QCOMPARE(d->btnClose->text(), QStringLiteral("Cancel"));
        QVERIFY(d->cbLookFor->isEnabled() && d->btnFindNext->isEnabled());
        QVERIFY(!d->btnReplaceAll->isEnabled());  // the replace text is still empty
    }

    void replaceTakesTheLookForTextAsAnExpression() {
        // BORN is a dBase date field of eight characters holding YYYYMMDD; all three rows share
        // the same date.
        const QString table =
            makeTable(dir_, "regex.dbf", {{"NOTE", 'C', 20}, {"BORN", 'D', 8}},
                      {{"abc", "20010315"}, {"a.c abc A.C", "20010315"}, {"x", "20010315"}});
        auto w = open(table);
        auto d = dialogFor(*w, true);
        // The search is literal, so "abc" alone in row 0 is never reached; the replacement
        // takes every match of the expression in the cell, and "$0" stays as typed.
        d->cbLookFor->setCurrentText("a.c");
        // The replace text is the literal $0\1; the check below expects it written unchanged,
        // three times in row 1, because "a.c", "abc" and "A.C" all match the expression when case
        // is ignored.
        d->cbReplace->setCurrentText("$0\\1");
        // YesToAll answers the first question for every later match, so two boxes are raised: that
        // question and the summary.
        answer_ = QMessageBox::YesToAll;
        QTest::mouseClick(d->btnReplaceAll, Qt::LeftButton);
        QCOMPARE(boxes_.size(), 2);
        QCOMPARE(boxes_[0].text, QStringLiteral("Replace this occurrence of 'a.c'?"));
        QCOMPARE(boxes_[1].text, QStringLiteral("1 value replaced"));
        const QStringList rows = test::readWithDbfread(table);
        QCOMPARE(rows.size(), 3);
        QVERIFY2(rows[0].contains("\"abc\""), qPrintable(rows[0]));
        // dbfread's output doubles the backslash, so each written $0\1 appears with two
        // backslashes.
        QVERIFY2(rows[1].contains("\"$0\\\\1 $0\\\\1 $0\\\\1\""), qPrintable(rows[1]));
        // A date that the replacement makes invalid is refused and reported; nothing written.
        boxes_.clear();
        answer_ = QMessageBox::Yes;
        // The replacement works on the date as the grid shows it, which may differ from the stored
        // digits, so the expected error text is built from the shown value.
        const QString dateShown = w->model()->index(0, 1).data().toString();
        d->cbLookFor->setCurrentText("15");
        d->cbReplace->setCurrentText("99");
        setColumn(*d, "BORN");
        // Entire scope starts from the top, so row 0's date is the first match; day 15 becomes 99,
        // the value is refused, and the second box is the Critical error after the Yes question.
        d->rbDirection[FindEngine::EntireScope]->setChecked(true);
        QTest::mouseClick(d->btnReplace, Qt::LeftButton);
        QCOMPARE(boxes_.size(), 2);
        QCOMPARE(boxes_[1].icon, QMessageBox::Critical);
        QCOMPARE(boxes_[1].text, QStringLiteral("Cannot replace the value '%1' with '%2'.")
                                     .arg(dateShown, QString(dateShown).replace("15", "99")));
        // The file read again equals the rows from after the first replacement, so the refused
        // date wrote nothing.
        QCOMPARE(test::readWithDbfread(table), rows);
    }

    void aMemoKeepsItsOtherLinesWhenItsFirstLineIsReplaced() {
        // The grid shows a memo's first line; writing only that back would cut the memo.
        const QString table = test::copySample(dir_, "customers.dbf");
        const QStringList before = test::readWithDbfread(table);
        auto w = open(table);
        auto d = dialogFor(*w, true);
        answer_ = QMessageBox::YesToAll;
        d->cbLookFor->setCurrentText("Ship supplies");
        d->cbReplace->setCurrentText("Ship goods");
        setColumn(*d, "NOTES");
        QTest::mouseClick(d->btnReplaceAll, Qt::LeftButton);
        QCOMPARE(boxes_.last().text, QStringLiteral("1 value replaced"));
        // The window is destroyed before dbfread reads the file, as in every test here that checks
        // the written table.
        w.reset();
        const QStringList after = test::readWithDbfread(table);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after[0], QString(before[0]).replace("Ship supplies", "Ship goods"));
        // The memo's later line must still be there, so the whole memo was written back with only
        // its first line changed.
        QVERIFY2(after[0].contains("Prefers delivery on Tuesdays."), qPrintable(after[0]));
        for (int i = 1; i < before.size(); ++i) QCOMPARE(after[i], before[i]);
    }

    void replaceAllAnswers_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("replaced");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("summary");
        // CITY holds "alpha" in rows 1 and 4: Yes to each asks twice and replaces both, then the
        // walk ends in the not-found box.
        QTest::newRow("yes to each") << int(QMessageBox::Yes) << 2 << 2 << false;
        QTest::newRow("no to each") << int(QMessageBox::No) << 0 << 2 << false;
        // Cancel on the first question ends the run: one question, no replacement and no closing
        // box.
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << 0 << 1 << false;
        // YesToAll asks once and ends with the summary rather than the not-found box.
        QTest::newRow("all") << int(QMessageBox::YesToAll) << 2 << 1 << true;
    }
    void replaceAllAnswers() {
        QFETCH(int, answer);
        QFETCH(int, replaced);
        QFETCH(int, questions);
        QFETCH(bool, summary);
        auto w = open(smallTable());
        auto d = dialogFor(*w, true);
        answer_ = static_cast<QMessageBox::StandardButton>(answer);
        d->cbLookFor->setCurrentText("alpha");
        d->cbReplace->setCurrentText("omega");
        setColumn(*d, "CITY");
        QTest::mouseClick(d->btnReplaceAll, Qt::LeftButton);
        int asked = 0;
        // Only Question boxes are counted; the not-found or summary box is checked on its own
        // below.
        for (const Box& b : boxes_) asked += b.icon == QMessageBox::Question;
        QCOMPARE(asked, questions);
        // After the last cell: the summary once all are confirmed, else the search's
        // not-found message; Cancel ends without a word.
        QCOMPARE(boxes_.size(), questions + (answer == QMessageBox::Cancel ? 0 : 1));
        if (summary)
            QCOMPARE(boxes_.last().text, QStringLiteral("2 values replaced"));
        else if (answer != QMessageBox::Cancel)
            QCOMPARE(boxes_.last().text, QStringLiteral("Cannot find the string 'alpha'."));
        int omegas = 0;
        for (int r = 0; r < w->model()->rowCount(); ++r)
            omegas += w->model()->index(r, 1).data().toString().contains("omega");
        QCOMPARE(omegas, replaced);
        // With the column set to CITY, NAME's "alpha" in row 0 is never replaced.
        QVERIFY(w->model()->index(0, 0).data().toString().startsWith("alpha"));
    }

    // Every tenth of the 100000 NAME values starts with "match", so 10000 cells are replaced,
    // "match0000010" becoming "hit0000010"; the uppercase look-for text still matches because case
    // is not checked by default.
    void replaceAllOnALargeIndexedTableKeepsTheIndexSound() {
        const int records = 100000;
        const QString table = indexedTable(dir_, "big.dbf", records, 10);
        auto w = open(table);
        auto d = dialogFor(*w, true);
        answer_ = QMessageBox::YesToAll;
        d->cbLookFor->setCurrentText("MATCH");
        d->cbReplace->setCurrentText("hit");
        QTest::mouseClick(d->btnReplaceAll, Qt::LeftButton);
        QCOMPARE(boxes_.size(), 2);
        // The count in the summary is formatted in the current locale, with its digit grouping.
        QCOMPARE(boxes_[1].text, QLocale().toString(10000) + QStringLiteral(" values replaced"));
        w.reset();
        bool sound = false;
        const QString report = checkTable(table, &sound);
        QVERIFY2(sound, qPrintable(report));
        // The index must still hold one key per record after the rewrite; the report's JSON may or
        // may not put a space after the colon.
        QVERIFY2(report.contains("\"keys\": 100000") || report.contains("\"keys\":100000"),
                 qPrintable(report));
        QString found;
        // An exact seek of a rewritten key must land on record 10, so the index was updated along
        // with the field.
        QCOMPARE(test::run(VOLTARI_CLI,
                           {"seek", table, "--index", QString(table).replace(".dbf", ".cdx"),
                            "hit0000010", "--exact"},
                           &found),
                 0);
        QVERIFY2(found.contains("\"ID\": 10") || found.contains("\"ID\":10"), qPrintable(found));
        // With every "match" key rewritten, a seek for "match" in the index must now fail.
        QVERIFY(test::run(VOLTARI_CLI, {"seek", table, "--index",
                                        QString(table).replace(".dbf", ".cdx"), "match"}) != 0);
    }

    // A record is 1 + 6 + 10 + 8 + 1 + 250 = 276 bytes; 8 MB / 276 is about 30393 rows, so with
    // 35000 records one run of rows ends inside the table.
    void aSearchReadsTheCellsAsTheGridShowsThem() {
        // Records of about 280 bytes: the search's runs of rows (8 MB) end inside the table,
        // walked forward and back.
        const int records = 35000;
        const QString table = makeTable(
            dir_, "shown.dbf",
            {{"ID", 'N', 6},
             {"NAME", 'C', 10},
             {"BORN", 'D', 8},
             {"OK", 'L', 1},
             {"FILL", 'C', 250}},
            records, [](int n) {
                // Every fifth record has a blank date; the other dates use days 1 to 28, so each
                // is a valid date.
                return QStringList{
                    QString::number(n).rightJustified(6), QStringLiteral("name%1").arg(n % 97),
                    n % 5 ? QStringLiteral("2001%1%2")
                                .arg(1 + n % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                          : QString(),
                    n % 2 ? QStringLiteral("T") : QStringLiteral("F"), QStringLiteral("x")};
            });
        auto w = open(table);
        TableModel& m = *w->model();
        m.finishScan();
        // Counts cells whose text as the search reads it (passText) differs from what the model
        // shows; backward reads the rows from the last one up.
        const auto differences = [&](bool backward) {
            int wrong = 0;
            for (int i = 0; i < m.rowCount(); ++i) {
                const int r = backward ? m.rowCount() - 1 - i : i;
                for (int c = 0; c < m.columnCount(); ++c)
                    if (m.passText(r, c) != m.data(m.index(r, c)).toString()) ++wrong;
            }
            return wrong;
        };
        QCOMPARE(differences(false), 0);
        QCOMPARE(differences(true), 0);
        // Deleting row 5 three times removes three successive records, as the rows below move up
        // after each deletion; row 30000 lies near the end of the first run of rows.
        for (int r : {0, 5, 5, 5, 30000}) QVERIFY(m.deleteRow(r));
        QCOMPARE(m.rowCount(), records - 5);
        QCOMPARE(differences(false), 0);
        // With deleted rows shown again, the rows come back into the model, and both readings must
        // still agree.
        m.setShowDeleted(true);
        QCOMPARE(differences(true), 0);
        m.setShowDeleted(false);
        m.sort(1, Qt::DescendingOrder);
        QCOMPARE(differences(false), 0);
        // A cell written while its row is held is read anew, also with the signal held back.
        QVERIFY(!m.passText(10, 1).isEmpty());
        {
            const QSignalBlocker quiet(&m);
            // The signal blocker keeps the model's change signals from firing, so the search's
            // text must be read anew from the written cell and not from a copy kept while the row
            // was held.
            QVERIFY(m.setData(m.index(10, 1), QStringLiteral("written")));
        }
        QCOMPARE(m.passText(10, 1), QStringLiteral("written"));
    }

    // 60 records with every third a match give 20 matches, records 3 to 60; "rematch" contains
    // "match" again, and the count of 20 shows no replaced cell was taken up again.
    void replaceAllOnASmallIndexedTableKeepsTheIndexAndShowsTheLastCell() {
        // The replaced text holds the looked-for one again; the index is on the field.
        const QString table = indexedTable(dir_, "small.dbf", 60, 3);
        auto w = open(table);
        auto d = dialogFor(*w, true);
        answer_ = QMessageBox::YesToAll;
        d->cbLookFor->setCurrentText("match");
        d->cbReplace->setCurrentText("rematch");
        w->grid()->setCurrentIndex(w->model()->index(0, 0));
        QTest::mouseClick(d->btnReplaceAll, Qt::LeftButton);
        QCOMPARE(boxes_.last().text, QStringLiteral("20 values replaced"));
        // The focus is on the last cell replaced, whose new text the grid shows.
        QCOMPARE(focus(*w), QPoint(1, 59));
        QCOMPARE(w->grid()->currentIndex().data().toString(), QStringLiteral("rematch0000060"));
        w.reset();
        bool sound = false;
        const QString report = checkTable(table, &sound);
        QVERIFY2(sound, qPrintable(report));
        QString found;
        QCOMPARE(test::run(VOLTARI_CLI,
                           {"seek", table, "--index", QString(table).replace(".dbf", ".cdx"),
                            "rematch0000030", "--exact"},
                           &found),
                 0);
        QVERIFY2(found.contains("\"ID\": 30") || found.contains("\"ID\":30"), qPrintable(found));
    }

    void replaceAllStoppedHalfWayKeepsWhatItDid() {
        // Every second one of the 2000 records is a match, 1000 in all.
        const QString table = indexedTable(dir_, "stop.dbf", 2000, 2);
        const QStringList before = test::readWithDbfread(table);
        QCOMPARE(before.size(), 2000);
        auto w = open(table);
        auto d = dialogFor(*w, true);
        answer_ = QMessageBox::YesToAll;
        d->cbLookFor->setCurrentText("match");
        d->cbReplace->setCurrentText("hit");
        setColumn(*d, "NAME");
        // cellReplaced carries the running count of replaced cells; at 500 the test presses Close,
        // which reads Stop while the replacement runs.
        connect(&d->engine(), &FindEngine::cellReplaced, d.get(), [&](int count) {
            if (count == 500) QTest::mouseClick(d->btnClose, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnReplaceAll, Qt::LeftButton);
        // Close pressed while busy only stops the replacement; the dialog stays open and reports
        // the 500 cells it did.
        QVERIFY(d->isVisible());
        QCOMPARE(boxes_.last().text, QStringLiteral("500 values replaced"));
        w.reset();
        const QStringList after = test::readWithDbfread(table);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            // Records 2, 4, ..., 1000 were replaced; nothing else changed.
            const bool replaced = (i + 1) % 2 == 0 && i + 1 <= 1000;
            const QString expected =
                replaced ? QString(before[i]).replace("match", "hit") : before[i];
            QCOMPARE(after[i], expected);
        }
        bool sound = false;
        const QString report = checkTable(table, &sound);
        QVERIFY2(sound, qPrintable(report));
    }

    void theColumnIsRememberedPerTable() {
        // A column chosen in one table never follows the dialog into another that lacks it.
        auto first = open(smallTable());
        // The second table has no CITY column, but its NOTE column holds "paris" as well.
        auto second = open(makeTable(dir_, "other.dbf", {{"CODE", 'C', 6}, {"NOTE", 'C', 12}},
                                     {{"a1", "paris"}, {"b2", "rome"}}));
        auto d = dialogFor(*first, false);
        setColumn(*d, "CITY");
        d->cbLookFor->setCurrentText("paris");
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        QCOMPARE(focus(*first), QPoint(1, 2));
        d->prepareFor(*second, false);
        // The CITY choice of the first table does not apply to the second, which falls back to all
        // columns.
        QCOMPARE(d->cbColumns->currentIndex(), 0);
        second->grid()->setCurrentIndex(second->model()->index(0, 0));
        // The successful search in the first table left the direction on Forward, so the walk
        // skips (0,0) and finds "paris" in NOTE at (1,0).
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.isEmpty() ? QString() : boxes_[0].text));
        QCOMPARE(focus(*second), QPoint(1, 0));
        setColumn(*d, "CODE");
        d->cbLookFor->setCurrentText("b2");
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        QCOMPARE(focus(*second), QPoint(0, 1));
        // Each table comes back to its own choice.
        d->prepareFor(*first, false);
        QCOMPARE(d->cbColumns->currentText(), QStringLiteral("CITY"));
        d->prepareFor(*second, false);
        QCOMPARE(d->cbColumns->currentText(), QStringLiteral("CODE"));
    }

    void aLongSearchShowsHowFarItIsAndStops() {
        // The one match is the last record: Stop, pressed while the walk reports, ends it.
        const QString table = indexedTable(dir_, "long.dbf", 60000, 60000);
        auto w = open(table);
        auto d = dialogFor(*w, false);
        // A delay of 0 lets the progress bar appear at the first report.
        d->progressDelay = 0;
        d->cbLookFor->setCurrentText("match");
        w->grid()->setCurrentIndex(w->model()->index(0, 0));
        QString shown;
        int reports = 0;
        // Only the first report is kept; the Close click is queued through a zero timer so it
        // lands while the search turns the event loop, not inside this slot.
        connect(d->pbSearch, &QProgressBar::valueChanged, d.get(), [&] {
            ++reports;
            if (!shown.isEmpty()) return;
            shown = d->pbSearch->format();
            QTimer::singleShot(0, d.get(), [&] { QTest::mouseClick(d->btnClose, Qt::LeftButton); });
        });
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        // The search must stop by the next report after Close, so at most two reports are counted.
        QVERIFY(reports >= 1);
        QVERIFY(reports <= 2);
        QVERIFY2(shown.startsWith(QStringLiteral("Searching row ")), qPrintable(shown));
        QCOMPARE(focus(*w), QPoint(0, 0));
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].text, QStringLiteral("Cannot find the string 'match'."));
        QVERIFY(d->pbSearch->isHidden());
        QCOMPARE(d->btnClose->text(), QStringLiteral("Cancel"));
        // Not stopped, the same search finds it.
        d->progressDelay = 1000000;
        boxes_.clear();
        QTest::mouseClick(d->btnFindNext, Qt::LeftButton);
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(w->recNo(), 60000);
    }

    void theSummarySaysHowManyValuesWereReplaced_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << "English" << 1 << "1 value replaced";
        QTest::newRow("three") << "English" << 3 << "3 values replaced";
        QTest::newRow("none") << "English" << 0 << "0 values replaced";
        // The Russian rows cover the three plural forms: 21 takes the singular form, 3 the few
        // form, and 12 the many form.
        QTest::newRow("ru one") << "Russian" << 21 << "Заменено 21 значение";
        QTest::newRow("ru few") << "Russian" << 3 << "Заменено 3 значения";
        QTest::newRow("ru many") << "Russian" << 12 << "Заменено 12 значений";
    }
    void theSummarySaysHowManyValuesWereReplaced() {
        QFETCH(QString, language);
        QFETCH(int, count);
        QFETCH(QString, text);
        const QString before = Texts::language();
        Texts::setLanguage(language);
        const QString summary = replacedSummary(count);
        // The language is restored before the comparison, so a failing row leaves no other row in
        // Russian.
        Texts::setLanguage(before);
        QCOMPARE(summary, text);
    }

    void theMenuOpensTheDialogOnTheActiveTable() {
        auto p = startProgram({smallTable()}, false);
        FindReplaceDialog* d = p->main->findDialog();
        // replaceMode starts true so the check below proves the find command left the dialog in
        // find mode.
        bool shown = false, replaceMode = true;
        // The checks are queued before the action fires because the dialog runs its own event
        // loop; reject() ends it so trigger() returns.
        QTimer::singleShot(0, [&] {
            shown = d->isVisible();
            replaceMode = d->replaceMode();
            d->reject();
        });
        p->main->action("btnFind")->trigger();
        QVERIFY(shown);
        QVERIFY(!replaceMode);
        QTimer::singleShot(0, [&] {
            replaceMode = d->replaceMode() && d->cbReplace->isVisible();
            d->reject();
        });
        p->main->action("btnReplace")->trigger();
        QVERIFY(replaceMode);
    }
};

// QTEST_MAIN supplies main(), which builds the application object and runs every private slot of
// the class as a test function.
QTEST_MAIN(FindReplaceTest)
#include "find_replace_test.moc"
