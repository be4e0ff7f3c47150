// File > Export and File > Import: each format written through the dialog and read back (by
// sqlite3, openpyxl and the command line's own export of the same rows), the rows the window
// shows in their order, no file left by a cancel, the question before a file is replaced; an
// import with its column mapping, its first error with row and column, and a cancel that
// leaves the table, its memo and its index as they were; the File menu's entries.
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QtTest>

#include "app_test_support.h"
#include "dialogs/export_dialog.h"
#include "dialogs/import_dialog.h"
#include "main/application.h"
#include "main/main_window.h"
#include "services/settings.h"
#include "table/table_window.h"

using namespace voltari::app;

// Registering ExportFormat as a metatype lets QTest::addColumn and QFETCH carry it as a data
// column, so one test function runs once per format.
Q_DECLARE_METATYPE(voltari::app::ExportFormat)

namespace {

// The command-line program's path comes from the VOLTARI_CLI build macro. The tests use it to
// build every fixture and as the reference writer that the dialog's exports are compared with.
const QString kCli = QStringLiteral(VOLTARI_CLI);

// Returns a readable marker instead of empty bytes when the file cannot be opened, so a failed
// comparison names the missing path rather than showing an empty array.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "(missing " + path.toUtf8() + ")";
    return f.readAll();
}

// QVERIFY returns only from this helper when the open fails: the failure is recorded, but the
// caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// On exit status 0 this returns the program's output, which is empty for commands that print
// nothing, so callers compare with QString(). Otherwise it returns "exit N: output", so a failing
// command shows its status and message in the failed comparison.
QString cli(const QStringList& arguments) {
    QString out;
    const int status = test::run(kCli, arguments, &out);
    return status == 0 ? out : QStringLiteral("exit %1: %2").arg(status).arg(out);
}

// What a reader independent of the writer sees in an exported file.
QString readBack(ExportFormat format, const QString& path) {
    QString out;
    int status = 0;
    // SQLite files are read back by sqlite3's .dump and XLSX files by an openpyxl script; every
    // other format is compared as its raw text, and that branch leaves status at 0.
    switch (format) {
        case ExportFormat::Sqlite:
            status = test::run(QStringLiteral("sqlite3"), {path, QStringLiteral(".dump")}, &out);
            break;
        case ExportFormat::Xlsx:
            // The script prints each sheet's title, freeze pane and filter range, then each row
            // with cells joined by '|'. Empty cells print as nothing and others through repr, so a
            // stored text '12.5' and a number 12.5 print differently.
            status = test::run(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import openpyxl, sys\n"
                     "wb = openpyxl.load_workbook(sys.argv[1])\n"
                     "for ws in wb.worksheets:\n"
                     "    print(ws.title, ws.freeze_panes, ws.auto_filter.ref)\n"
                     "    for r in ws.iter_rows(values_only=True):\n"
                     "        print('|'.join('' if v is None else repr(v) for v in r))\n"),
                 path},
                &out);
            break;
        default:
            out = QString::fromUtf8(readAll(path));
    }
    // The "reader failed" prefix lets the caller tell a reader error apart from file content.
    return status == 0 ? out : QStringLiteral("reader failed: ") + out;
}

// Maps a format to the name the command line's --to option takes. The empty string after the
// switch is reached only for a value outside the five listed cases.
const char* cliFormat(ExportFormat format) {
    switch (format) {
        case ExportFormat::Sqlite:
            return "sqlite";
        case ExportFormat::Postgres:
            return "postgres";
        case ExportFormat::Xlsx:
            return "xlsx";
        case ExportFormat::Csv:
            return "csv";
        case ExportFormat::JsonLines:
            return "jsonl";
    }
    return "";
}

// Files in a folder, to show that nothing (a scratch file) was left behind.
QStringList filesIn(const QString& folder) {
    // Hidden files are listed too, so a dot-named scratch file would still show; sorting by name
    // lets the list be compared with a fixed order.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

// Each private slot is one Qt test function. dir_ holds every fixture for the run, and serial_
// numbers the subfolders that goods() creates.
class ExchangeTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    int serial_ = 0;

    // A table of four records (the third deleted) with a number, a date, a logical and a
    // memo, in a folder of its own; its path.
    QString goods() {
        // The counter gives t1, t2 and so on, so each call gets an empty folder of its own; the
        // filesIn comparisons rely on that.
        const QString folder = dir_.filePath(QStringLiteral("t%1").arg(++serial_));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/goods.dbf");
        // Because NOTE is a memo field, the dBASE III table also gets a goods.dbt file beside
        // goods.dbf; the expected file lists count on it.
        const QStringList create{"create",  path,        "--kind",  "dbase3",
                                 "--field", "NAME:C:20", "--field", "PRICE:N:8:2",
                                 "--field", "QTY:N:5",   "--field", "SOLD:D:8",
                                 "--field", "OK:L:1",    "--field", "NOTE:M:10"};
        // Any failing command line step gives an empty path, which the first test checks for with
        // isEmpty.
        if (test::run(kCli, create) != 0) return {};
        // Widget's name holds a comma and quotes and its memo spans two lines, to test quoting.
        // Bolt's date is given without dashes, to test how dates are normalised. Gone becomes the
        // deleted record 3. Nut sets only a name, so its other fields stay blank.
        const QList<QStringList> rows{
            {"NAME=Widget, \"big\"", "PRICE=12.5", "QTY=3", "SOLD=2024-01-05", "OK=T",
             "NOTE=line one\nline two"},
            {"NAME=Bolt", "PRICE=0.25", "QTY=100", "SOLD=20231231", "OK=F"},
            {"NAME=Gone", "QTY=1"},
            {"NAME=Nut"}};
        for (const QStringList& r : rows)
            if (test::run(kCli, QStringList{"append", path} + r) != 0) return {};
        // Record numbers start at 1, so this deletes Gone and leaves records 1, 2 and 4 live.
        if (test::run(kCli, {"delete", path, "3"}) != 0) return {};
        return path;
    }

    // An export dialog answered with a format and a file, its messages kept in `told`.
    static void answerExport(ExportDialog& d, ExportFormat format, const QString& output,
                             QStringList* told) {
        // The dialog's result is whatever answer returns after it is handed the dialog. Here it
        // picks the format and the output path and then returns Accepted.
        d.answer = [format, output](ExportDialog& dialog) {
            dialog.setFormat(format);
            dialog.edOutput->setText(output);
            return int(QDialog::Accepted);
        };
        // Only the message text is kept and the icon is dropped. With a null list, messages are
        // discarded.
        d.tell = [told](QMessageBox::Icon, const QString& text) {
            if (told) *told << text;
        };
    }

    static void answerImport(ImportDialog& d, const QString& input, QStringList* told) {
        d.answer = [input](ImportDialog& dialog) {
            if (dialog.edInput->text() != input) dialog.setInput(input);
            return int(QDialog::Accepted);
        };
        d.tell = [told](QMessageBox::Icon, const QString& text) {
            if (told) *told << text;
        };
    }

  private Q_SLOTS:
    // Runs once, before the first test function, with the temporary folder that holds all of the
    // run's files.
    void initTestCase() { test::prepareEnvironment(dir_); }
    // Runs before every test function. Clearing the stored settings and installing English undoes
    // the language switch made by the File menu test, even when that test stops early on a
    // failure.
    void init() {
        Settings::store()->clear();
        installLanguage(QStringLiteral("English"));
    }

    void everyFormatReadsBackAsTheCommandLineWritesIt_data() {
        QTest::addColumn<ExportFormat>("format");
        QTest::newRow("sqlite") << ExportFormat::Sqlite;
        QTest::newRow("postgres") << ExportFormat::Postgres;
        QTest::newRow("xlsx") << ExportFormat::Xlsx;
        QTest::newRow("csv") << ExportFormat::Csv;
        QTest::newRow("jsonl") << ExportFormat::JsonLines;
    }
    void everyFormatReadsBackAsTheCommandLineWritesIt() {
        QFETCH(ExportFormat, format);
        const QString table = goods();
        QVERIFY(!table.isEmpty());
        const QString folder = QFileInfo(table).absolutePath();
        // Both files use the same suffix, so readBack picks the same reader for each.
        const QString suffix = TableExchange::suffix(format);
        const QString ours = folder + QStringLiteral("/ours.") + suffix;
        const QString theirs = folder + QStringLiteral("/theirs.") + suffix;
        // The whole table, deleted records left out, is what the command line's --no-deleted
        // export writes.
        QCOMPARE(cli({"export", table, theirs, "--to", cliFormat(format), "--no-deleted"}),
                 QString());
        auto w = test::openWindow(table);
        QStringList told;
        ExportDialog d;
        answerExport(d, format, ours, &told);
        QVERIFY(d.runFor(*w));
        QCOMPARE(told.size(), 1);
        // Three records, because the fourth record, Gone, is deleted and left out.
        QVERIFY2(told[0].startsWith(QStringLiteral("Exported 3 records to ")), qPrintable(told[0]));
        const QString read = readBack(format, ours);
        // Checked before the comparison, because two failed reads could still compare equal.
        QVERIFY2(!read.startsWith(QStringLiteral("reader failed")), qPrintable(read));
        QCOMPARE(read, readBack(format, theirs));
        // And the values themselves, for the formats a program other than ours reads.
        if (format == ExportFormat::Sqlite) {
            QString rows;
            QCOMPARE(test::run(QStringLiteral("sqlite3"),
                               {ours,
                                "SELECT NAME, PRICE, QTY, SOLD, OK, "
                                "replace(NOTE, char(10), '/') FROM goods ORDER BY rowid"},
                               &rows),
                     0);
            QCOMPARE(rows, QStringLiteral("Widget, \"big\"|12.5|3|2024-01-05|1|line one/line two\n"
                                          "Bolt|0.25|100|2023-12-31|0|\n"
                                          "Nut|||||\n"));
        }
        // In CSV the quotes inside a cell are doubled, and a cell with a comma or a line break is
        // quoted. PRICE keeps the two decimals of N:8:2 (12.50), logicals become true and false,
        // and blank fields become empty cells.
        if (format == ExportFormat::Csv)
            QCOMPARE(readAll(ours), QByteArray("NAME,PRICE,QTY,SOLD,OK,NOTE\n"
                                               "\"Widget, \"\"big\"\"\",12.50,3,2024-01-05,true,"
                                               "\"line one\nline two\"\n"
                                               "Bolt,0.25,100,2023-12-31,false,\n"
                                               "Nut,,,,,\n"));
        // openpyxl reads the date back as a datetime at midnight, the logical as True and the memo
        // as one string whose repr shows the line break as \n.
        if (format == ExportFormat::Xlsx)
            QVERIFY2(read.contains(QStringLiteral("'Widget, \"big\"'|12.5|3|datetime.datetime("
                                                  "2024, 1, 5, 0, 0)|True|'line one\\nline two'")),
                     qPrintable(read));
        // Nothing but the two exports beside the table: no scratch file stayed.
        QCOMPARE(filesIn(folder),
                 (QStringList{"goods.dbf", "goods.dbt", "ours." + suffix, "theirs." + suffix}));
    }

    void theShownRowsGoInTheirOrderWithTheWindowsIndex() {
        const QString table = goods();
        const QString folder = QFileInfo(table).absolutePath();
        const QString index = folder + QStringLiteral("/goods.ntx");
        QCOMPARE(cli({"index", table, index, "--key", "UPPER(NAME)"}), QString());
        auto w = test::openWindow(table);
        QVERIFY(w->openIndex(index));
        QVERIFY(w->setIndexOrder(QStringLiteral("goods")));
        // With the UPPER(NAME) index, the order is Bolt, Gone, Nut, Widget, which is records 2, 3,
        // 4 and 1. The filter QTY > 0 keeps Bolt (100) and Widget (3): Gone is deleted and hidden,
        // and Nut's blank QTY does not pass. That leaves {2, 1}.
        QVERIFY(w->applyFilter(QStringLiteral("QTY > 0")));
        QCOMPARE(w->shownRecords(), (std::vector<std::int32_t>{2, 1}));
        // Clearing the filter and showing deleted records brings all four records back, still in
        // the index's order.
        QVERIFY(w->applyFilter(QString()));
        w->setShowDeleted(true);
        // The window shows Bolt, Gone (deleted, shown), Nut and Widget, in the index's order.
        QCOMPARE(w->shownRecords(), (std::vector<std::int32_t>{2, 3, 4, 1}));
        const QString csv = folder + QStringLiteral("/shown.csv");
        QStringList told;
        ExportDialog d;
        answerExport(d, ExportFormat::Csv, csv, &told);
        // The plain answer is kept so the wrapper below can set its own options first and then
        // accept through it.
        const auto answered = d.answer;
        QString shownText;
        d.answer = [&](ExportDialog& dialog) {
            dialog.rbShown->setChecked(true);
            // Only two fields, in table order.
            for (int i = 0; i < dialog.lvFields->count(); ++i)
                dialog.lvFields->item(i)->setCheckState(i == 0 || i == 2 ? Qt::Checked
                                                                         : Qt::Unchecked);
            shownText = dialog.rbShown->text();
            return answered(dialog);
        };
        QVERIFY(d.runFor(*w));
        // The count in the label, 4, is the number of rows the window shows, including the deleted
        // Gone.
        QCOMPARE(shownText, QStringLiteral("The rows the window &shows, in their order (4)"));
        // The rows follow the index's order, not record order, and Nut's blank QTY becomes an
        // empty cell.
        QCOMPARE(readAll(csv),
                 QByteArray("NAME,QTY\nBolt,100\nGone,1\nNut,\n\"Widget, \"\"big\"\"\",3\n"));
        // A SQLite export of the same rows makes the window's index an expression index.
        const QString sqlite = folder + QStringLiteral("/shown.sqlite");
        ExportDialog s;
        answerExport(s, ExportFormat::Sqlite, sqlite, &told);
        const auto sqliteAnswer = s.answer;
        // The same shown rows, this time with every field and a SQLite output.
        s.answer = [&](ExportDialog& dialog) {
            dialog.rbShown->setChecked(true);
            return sqliteAnswer(dialog);
        };
        QVERIFY(s.runFor(*w));
        QString out;
        QCOMPARE(test::run(QStringLiteral("sqlite3"),
                           {sqlite,
                            "SELECT NAME FROM goods ORDER BY rowid; "
                            "SELECT sql FROM sqlite_master WHERE type = 'index';"},
                           &out),
                 0);
        // The rowid order must match the window's order. The index's SQL must carry the UPPER
        // expression in either letter case.
        QVERIFY2(out.startsWith(QStringLiteral("Bolt\nGone\nNut\nWidget, \"big\"\n")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("UPPER")) || out.contains(QStringLiteral("upper")),
                 qPrintable(out));
    }

    void cancelAndRefusalLeaveNoFileAndKeepTheOldOne() {
        const QString table = goods();
        const QString folder = QFileInfo(table).absolutePath();
        auto w = test::openWindow(table);
        // Taken once. Each format's cancelled export must leave the folder exactly as this list
        // shows it.
        const QStringList before = filesIn(folder);
        for (const ExportFormat format :
             {ExportFormat::Sqlite, ExportFormat::Postgres, ExportFormat::Xlsx, ExportFormat::Csv,
              ExportFormat::JsonLines}) {
            const QString output = folder + QStringLiteral("/out.") + TableExchange::suffix(format);
            QStringList told;
            ExportDialog d;
            answerExport(d, format, output, &told);
            int steps = 0;
            // progressStep is called with the progress dialog at each step. Cancelling at the
            // first step and then finding steps == 1 shows that the export stopped there, gave no
            // message and left no partial file.
            d.progressStep = [&](QProgressDialog& p) {
                ++steps;
                p.cancel();
            };
            QVERIFY(!d.runFor(*w));
            QCOMPARE(steps, 1);
            QVERIFY(told.isEmpty());
            QCOMPARE(filesIn(folder), before);
        }
        // A file that is there is asked about; No keeps it, and so does a cancelled Yes.
        const QString output = folder + QStringLiteral("/out.csv");
        writeFile(output, "keep me\n");
        QStringList asked;
        ExportDialog no;
        answerExport(no, ExportFormat::Csv, output, nullptr);
        // askOverwrite receives the question text; returning false answers No.
        no.askOverwrite = [&](const QString& q) {
            asked << q;
            return false;
        };
        QVERIFY(!no.runFor(*w));
        // The question names the file by its absolute path.
        QCOMPARE(asked, QStringList{QFileInfo(output).absoluteFilePath() +
                                    " already exists.\nDo you want to replace it?"});
        QCOMPARE(readAll(output), QByteArray("keep me\n"));
        ExportDialog cancelled;
        answerExport(cancelled, ExportFormat::Csv, output, nullptr);
        cancelled.askOverwrite = [](const QString&) { return true; };
        // The user answers Yes and then cancels. The old file's content must still be there
        // afterwards.
        cancelled.progressStep = [](QProgressDialog& p) { p.cancel(); };
        QVERIFY(!cancelled.runFor(*w));
        QCOMPARE(readAll(output), QByteArray("keep me\n"));
        ExportDialog yes;
        QStringList yesTold;
        answerExport(yes, ExportFormat::Csv, output, &yesTold);
        yes.askOverwrite = [](const QString&) { return true; };
        QVERIFY2(yes.runFor(*w), qPrintable(yesTold.join(u'\n')));
        QVERIFY(readAll(output).startsWith("NAME,PRICE"));
        // The table's own files are never an output, whatever the answer.
        const QByteArray tableBytes = test::digest(table);
        const QByteArray memoBytes = test::digest(folder + QStringLiteral("/goods.dbt"));
        for (const QString& own : {table, folder + QStringLiteral("/goods.dbt")}) {
            QStringList told;
            ExportDialog d;
            answerExport(d, ExportFormat::Csv, own, &told);
            d.askOverwrite = [](const QString&) { return true; };
            QVERIFY(!d.runFor(*w));
            // Each refused attempt gives exactly one message, which names the file as part of the
            // table.
            QCOMPARE(told.size(), 1);
            QVERIFY2(told[0].contains(QStringLiteral("file of the table itself")),
                     qPrintable(told[0]));
        }
        QCOMPARE(test::digest(table), tableBytes);
        QCOMPARE(test::digest(folder + QStringLiteral("/goods.dbt")), memoBytes);
    }

    void importMapsColumnsAndKeepsTheOpenIndexCurrent() {
        const QString table = goods();
        const QString folder = QFileInfo(table).absolutePath();
        const QString index = folder + QStringLiteral("/goods.ntx");
        QCOMPARE(cli({"index", table, index, "--key", "NAME"}), QString());
        auto w = test::openWindow(table);
        QVERIFY(w->openIndex(index));
        const QString csv = folder + QStringLiteral("/in.csv");
        // Headers in other letter cases, a column without a field, one mapped by hand, a
        // quoted cell with a comma and a line break, blank cells.
        writeFile(csv,
                  "name,Price,qty,Extra,Day,ok,Note\n"
                  "Apple,1.5,7,x,2024-02-29,T,\"red, round\nsweet\"\n"
                  "Zebra,,,y,,,\n"
                  "Melon,2,1,z,20240301,N,\n");
        QStringList told;
        ImportDialog d;
        answerImport(d, csv, &told);
        const auto answered = d.answer;
        QStringList seen;
        d.answer = [&](ImportDialog& dialog) {
            // The mapping is read after the accepting answer has set the input, so it shows what
            // the dialog matched on its own.
            const int result = answered(dialog);
            // The mapping as it came, then the preview's rows and error.
            for (const char* column : {"name", "Price", "Extra", "Day", "ok"})
                seen << dialog.fieldOf(QLatin1String(column));
            dialog.setFieldOf(QStringLiteral("Day"), QStringLiteral("SOLD"));
            // The preview holds three rows. Column 6 of the first row is the Note cell, with its
            // comma and line break intact, and the preview shows no error.
            seen << QString::number(dialog.twPreview->rowCount())
                 << dialog.twPreview->item(0, 6)->text() << dialog.errorText();
            dialog.show();
            test::screenshot(dialog, QStringLiteral("import_dialog"));
            dialog.hide();
            return result;
        };
        // The window hides the deleted record, so this starts at 3 rows.
        const std::int64_t before = w->model()->rowCount();
        QVERIFY(d.runFor(*w));
        QCOMPARE(seen, (QStringList{"NAME", "PRICE", "", "", "OK", "3", "red, round\nsweet", ""}));
        QCOMPARE(told, QStringList{"Imported 3 records."});
        // The window shows the new records at once.
        QCOMPARE(w->model()->rowCount(), before + 3);
        // The new records are numbered 5 to 7, after the four existing ones. T and N read as true
        // and false, 20240301 becomes 2024-03-01, and blank number and date cells become null
        // while a blank memo becomes "".
        QCOMPARE(cli({"dump", table, "--start", "5", "--fields", "NAME,PRICE,QTY,SOLD,OK,NOTE"}),
                 QStringLiteral(
                     "{\"_recno\": 5, \"_deleted\": false, \"NAME\": \"Apple\", \"PRICE\": 1.50, "
                     "\"QTY\": 7, \"SOLD\": \"2024-02-29\", \"OK\": true, \"NOTE\": \"red, "
                     "round\\nsweet\"}\n"
                     "{\"_recno\": 6, \"_deleted\": false, \"NAME\": \"Zebra\", \"PRICE\": null, "
                     "\"QTY\": null, \"SOLD\": null, \"OK\": null, \"NOTE\": \"\"}\n"
                     "{\"_recno\": 7, \"_deleted\": false, \"NAME\": \"Melon\", \"PRICE\": 2.00, "
                     "\"QTY\": 1, \"SOLD\": \"2024-03-01\", \"OK\": false, \"NOTE\": \"\"}\n"));
        // The index the window had open took every new record.
        const QString check = cli({"check", table, "--index", index});
        // Seven keys: the four original records, the deleted one included, plus the three
        // imported.
        QVERIFY2(check.contains(QStringLiteral("\"keys\": 7")) &&
                     check.contains(QStringLiteral("\"ok\": true")),
                 qPrintable(check));
        // And what an export writes, an import reads back the same.
        const QString jsonl = folder + QStringLiteral("/all.jsonl");
        ExportDialog e;
        answerExport(e, ExportFormat::JsonLines, jsonl, nullptr);
        // This answer replaces the one set above, so that it can also check cbDeleted and export
        // the deleted record.
        e.answer = [&](ExportDialog& dialog) {
            dialog.setFormat(ExportFormat::JsonLines);
            dialog.edOutput->setText(jsonl);
            dialog.cbDeleted->setChecked(true);
            return int(QDialog::Accepted);
        };
        QVERIFY(e.runFor(*w));
        const QString copy = folder + QStringLiteral("/copy.dbf");
        QCOMPARE(cli({"create", copy, "--kind", "dbase3", "--field", "NAME:C:20", "--field",
                      "PRICE:N:8:2", "--field", "QTY:N:5", "--field", "SOLD:D:8", "--field",
                      "OK:L:1", "--field", "NOTE:M:10"}),
                 QString());
        auto c = test::openWindow(copy);
        ImportDialog back;
        answerImport(back, jsonl, nullptr);
        QVERIFY(back.runFor(*c));
        // The copy was created with the same fields and fed the JSON Lines export. Its whole dump
        // must equal the original's, and the dump lines above carry each record's _deleted value.
        QCOMPARE(cli({"dump", copy}), cli({"dump", table}));
    }

    void aBadRowShowsItsRowAndColumnAndChangesNothing() {
        const QString table = goods();
        const QString folder = QFileInfo(table).absolutePath();
        const QString index = folder + QStringLiteral("/goods.ntx");
        QCOMPARE(cli({"index", table, index, "--key", "NAME"}), QString());
        auto w = test::openWindow(table);
        QVERIFY(w->openIndex(index));
        const QString csv = folder + QStringLiteral("/bad.csv");
        // Row 3 counts data rows after the header: Broken has 2024-02-30, a date that does not
        // exist. The first two rows are valid.
        writeFile(csv, "NAME,QTY,SOLD\nFine,1,2024-01-01\nAlso fine,2,\nBroken,3,2024-02-30\n");
        const QString memo = folder + QStringLiteral("/goods.dbt");
        const QByteArray tableBytes = test::digest(table);
        const QByteArray memoBytes = test::digest(memo);
        const QByteArray indexBytes = test::digest(index);
        QStringList told;
        ImportDialog d;
        answerImport(d, csv, &told);
        // The import fails, shows no message, and puts its error in the dialog instead.
        QVERIFY(!d.runFor(*w));
        QVERIFY(told.isEmpty());
        QVERIFY2(d.errorText().contains(QStringLiteral("row 3, column SOLD")),
                 qPrintable(d.errorText()));
        QVERIFY2(d.errorText().startsWith(QStringLiteral("Nothing was imported")),
                 qPrintable(d.errorText()));
        d.show();
        test::screenshot(d, QStringLiteral("import_dialog_error"));
        d.hide();
        QCOMPARE(test::digest(table), tableBytes);
        QCOMPARE(test::digest(memo), memoBytes);
        QCOMPARE(test::digest(index), indexBytes);
        // Two valid rows came before the bad one, yet the digests and the row count show that
        // nothing of them was written.
        QCOMPARE(w->model()->rowCount(), 3);
        // Input that does not parse is named in the preview already.
        writeFile(csv, "NAME,QTY\n\"open,1\n");
        ImportDialog p;
        QString previewError;
        // The answer rejects the dialog, so only the preview built by setInput reports the parse
        // error.
        p.answer = [&](ImportDialog& dialog) {
            dialog.setInput(csv);
            previewError = dialog.errorText();
            return int(QDialog::Rejected);
        };
        QVERIFY(!p.runFor(*w));
        QVERIFY2(
            previewError.startsWith(QStringLiteral("CSV line 3: a quoted cell is never closed")),
            qPrintable(previewError));
    }

    void cancelDuringTheImportLeavesTheTableAsItWas_data() {
        QTest::addColumn<bool>("appending");
        QTest::newRow("while checking") << false;
        QTest::newRow("while appending") << true;
    }
    void cancelDuringTheImportLeavesTheTableAsItWas() {
        QFETCH(bool, appending);
        const QString table = goods();
        const QString folder = QFileInfo(table).absolutePath();
        const QString index = folder + QStringLiteral("/goods.ntx");
        QCOMPARE(cli({"index", table, index, "--key", "NAME"}), QString());
        auto w = test::openWindow(table);
        QVERIFY(w->openIndex(index));
        // 3000 rows with memos give the import enough work to report progress more than once. i %
        // 97 keeps QTY within 0 to 96.
        QByteArray rows = "NAME,QTY,NOTE\n";
        for (int i = 1; i <= 3000; ++i)
            rows += "Item " + QByteArray::number(i) + "," + QByteArray::number(i % 97) + ",memo " +
                    QByteArray::number(i) + "\n";
        const QString csv = folder + QStringLiteral("/many.csv");
        writeFile(csv, rows);
        const QString memo = folder + QStringLiteral("/goods.dbt");
        const QByteArray tableBytes = test::digest(table);
        const QByteArray memoBytes = test::digest(memo);
        const QByteArray indexBytes = test::digest(index);
        QStringList told;
        ImportDialog d;
        answerImport(d, csv, &told);
        int steps = 0;
        d.progressStep = [&](QProgressDialog& p) {
            ++steps;
            // The appending pass has a range; the checking pass does not.
            if ((p.maximum() > 0) == appending) p.cancel();
        };
        QVERIFY(!d.runFor(*w));
        QCOMPARE(told, QStringList{"The import was cancelled; the table is as it was."});
        QCOMPARE(steps, appending ? 3 : 1);
        QCOMPARE(test::digest(table), tableBytes);
        QCOMPARE(test::digest(memo), memoBytes);
        QCOMPARE(test::digest(index), indexBytes);
        QCOMPARE(w->model()->rowCount(), 3);
        // Only the fixture files remain: no scratch file, and the digests above show no change.
        QCOMPARE(filesIn(folder), (QStringList{"goods.dbf", "goods.dbt", "goods.ntx", "many.csv"}));
        // The window still writes: an import after the cancel goes through.
        ImportDialog again;
        answerImport(again, csv, nullptr);
        QVERIFY(again.runFor(*w));
        // 3 shown rows plus 3000 imported, and the index check confirms it still matches the
        // table.
        QCOMPARE(w->model()->rowCount(), 3003);
        const QString check = cli({"check", table, "--index", index});
        QVERIFY2(check.contains(QStringLiteral("\"ok\": true")), qPrintable(check));
    }

    void theFileMenuOffersBothAfterPrint_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("exportText");
        QTest::addColumn<QString>("importText");
        QTest::newRow("English") << "English"
                                 << "&Export..."
                                 << "&Import...";
        QTest::newRow("Russian") << "Russian"
                                 << "&Экспорт..."
                                 << "&Импорт...";
    }
    void theFileMenuOffersBothAfterPrint() {
        QFETCH(QString, language);
        QFETCH(QString, exportText);
        QFETCH(QString, importText);
        // The language is both installed and saved, so the window built next and its retranslate
        // use it. English is restored at the end, and init restores it too.
        installLanguage(language);
        Settings::saveLanguage(language);
        MainWindow main;
        main.retranslate();
        QMenu* file = main.menuBar()->findChild<QMenu*>(QStringLiteral("mnuFile"));
        QVERIFY(file);
        QStringList names;
        // Only named actions are collected, so unnamed entries such as separators do not count.
        // Export and Import must be the two named entries right after Print.
        for (QAction* a : file->actions())
            if (!a->objectName().isEmpty()) names << a->objectName();
        const qsizetype print = names.indexOf(QStringLiteral("btnPrint"));
        QVERIFY(print >= 0);
        QCOMPARE(names.mid(print + 1, 2), (QStringList{"btnExport", "btnImport"}));
        QCOMPARE(main.action(QStringLiteral("btnExport"))->text(), exportText);
        QCOMPARE(main.action(QStringLiteral("btnImport"))->text(), importText);
        // Without a table neither runs; a table window enables both.
        QVERIFY(!main.action(QStringLiteral("btnExport"))->isEnabled());
        QVERIFY(!main.action(QStringLiteral("btnImport"))->isEnabled());
        const QString table = goods();
        QVERIFY(main.fncOpenTable(table));
        // The enabled state is refreshed explicitly once the table is open.
        main.fncEnableCommands();
        QVERIFY(main.action(QStringLiteral("btnExport"))->isEnabled());
        QVERIFY(main.action(QStringLiteral("btnImport"))->isEnabled());
        // The menu's entry runs the dialog on the active window.
        QStringList seen;
        // exportPrepared receives the dialog before it runs, which lets the test set its answer.
        main.exportPrepared = [&](ExportDialog& d) {
            d.answer = [&](ExportDialog& dialog) {
                seen << QString::number(dialog.lvFields->count()) << dialog.edOutput->text();
                dialog.setFormat(ExportFormat::Xlsx);
                seen << dialog.edOutput->text();
                dialog.show();
                test::screenshot(dialog, QStringLiteral("export_dialog_") + language.toLower());
                dialog.hide();
                return int(QDialog::Rejected);
            };
        };
        main.action(QStringLiteral("btnExport"))->trigger();
        const QString stem = QFileInfo(table).absolutePath() + QStringLiteral("/goods.");
        // Six fields, and a default output named after the table with the sqlite suffix. Choosing
        // Xlsx changes that suffix to xlsx.
        QCOMPARE(seen, (QStringList{"6", stem + "sqlite", stem + "xlsx"}));
        seen.clear();
        main.importPrepared = [&](ImportDialog& d) {
            d.answer = [&](ImportDialog& dialog) {
                seen << dialog.windowTitle();
                return int(QDialog::Rejected);
            };
        };
        main.action(QStringLiteral("btnImport"))->trigger();
        QCOMPARE(seen.size(), 1);
        // The import dialog's title ends with the table's file name.
        QVERIFY2(seen[0].endsWith(QStringLiteral("goods.dbf")), qPrintable(seen[0]));
        Settings::saveLanguage(QStringLiteral("English"));
        installLanguage(QStringLiteral("English"));
    }
};

// QTEST_MAIN provides main(), and the moc include is needed because the Q_OBJECT class is defined
// in this .cpp file.
QTEST_MAIN(ExchangeTest)
#include "exchange_test.moc"
