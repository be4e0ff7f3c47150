// Structure change, new tables, repair and the index inventory through the program's dialogs,
// each result read back through the engine, and their screenshots.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QTabWidget>
#include <QtTest>

#include "app_test_support.h"
#include "dialogs/properties_dialog.h"
#include "dialogs/repair_dialog.h"
#include "dialogs/structure_dialog.h"
#include "main/application.h"
#include "main/main_window.h"
#include "services/settings.h"
#include "table/table_source.h"
#include "table/table_structure.h"
#include "table/table_window.h"

using namespace voltari::app;

namespace {

// Formats each field as NAME:TYPE:LENGTH:DECIMALS, so a whole structure compares as one list. The
// numeric AGE field of width 3 comes out as "AGE:N:3:0". The name and type fill %1 and %2 in one
// arg call, and length and decimals fill %3 and %4.
QStringList names(const std::vector<FieldSpec>& fields) {
    QStringList out;
    for (const FieldSpec& f : fields)
        out << QStringLiteral("%1:%2:%3:%4")
                   .arg(f.name, QString(QLatin1Char(f.type)))
                   .arg(f.length)
                   .arg(f.decimals);
    return out;
}

// The rows of a table as the engine reads them, values trimmed.
QStringList rows(const QString& path) {
    // Records are numbered from 1 up to recordCount inclusive. Each row's values are trimmed and
    // joined with '|', so a blank field shows as an empty place between bars, as in "Alex||30".
    TableSource source;
    source.open(path);
    QStringList out;
    for (std::int32_t r = 1; r <= source.recordCount(); ++r) {
        QStringList values;
        for (const QString& v : source.readRow(r).values) values << v.trimmed();
        out << values.join(u'|');
    }
    return out;
}

// The header's record count (bytes 4 to 7), as another program would read it.
quint32 headerCount(const QString& path) {
    // The count is stored little-endian, lowest byte first: the bytes 05 00 00 00 give 5. Only the
    // first eight bytes are read.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray b = f.read(8);
    return quint32(uchar(b[4])) | quint32(uchar(b[5])) << 8 | quint32(uchar(b[6])) << 16 |
           quint32(uchar(b[7])) << 24;
}

// The match ignores case and the loop does not stop at a hit, so the last matching row stays
// current. When no row matches, the current row is left as it was.
void selectRow(StructureEditor& e, const QString& name) {
    for (int r = 0; r < e.model().rowCount(); ++r)
        if (e.model().field(r).name.compare(name, Qt::CaseInsensitive) == 0) e.setCurrentRow(r);
}

}  // namespace

// Each test starts the program through start(), and boxes_ gathers the text of every message box
// the program asked, in order. Tests check the last box for the result of an action.
class StructureTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QStringList boxes_;

    // boxes_ is emptied first, so each test sees only its own boxes. An empty table starts the
    // program with no arguments.
    std::unique_ptr<Program> start(const QString& table) {
        boxes_.clear();
        return startProgram(table.isEmpty() ? QStringList{} : QStringList{table}, false,
                            [this](MainWindow& m) {
                                // The answer is given before the box is shown. Declining the
                                // repair offer keeps a damaged file exactly as it is on disk.
                                m.askUser = [this](MainWindow::Box, const QString& text) {
                                    boxes_.append(text);
                                    // Offers of repair on open are declined; the rest is Yes.
                                    return !text.contains(QLatin1String("looks damaged"));
                                };
                            });
    }
    // NAME is 10 wide, so "Alexandra" (9 characters) fits, and it is the only value longer than 4.
    // Cutting NAME to 4 therefore gives exactly one loss.
    QString peopleTable(const QString& name) {
        return test::makeCliTable(dir_, name, {"NAME:C:10", "CITY:C:12", "AGE:N:3"},
                                  {{"NAME=Alexandra", "CITY=Rome", "AGE=30"},
                                   {"NAME=Bob", "CITY=Oslo", "AGE=41"},
                                   {"NAME=Cy", "CITY=Lima", "AGE=7"}});
    }

  private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(dir_); }
    // Runs before every test. The asserted texts are English, and stored settings from an earlier
    // test must not change the dialogs.
    void init() {
        Settings::store()->clear();
        installLanguage(QStringLiteral("English"));
    }

    void aChangeShowsItsCutsFirstAndIsReadBack() {
        const QString table = peopleTable("people.dbf");
        QVERIFY(!table.isEmpty());
        auto p = start(table);
        QCOMPARE(p->main->tableWindows().size(), 1);
        bool seen = false;
        QStringList shown;
        // The callback takes the place of running the dialog and returns its result code. It works
        // on the dialog's widgets as a user would.
        p->main->structureAnswer = [&](StructureDialog& d) -> int {
            StructureEditor& e = *d.editor();
            shown = names(e.model().fields());
            // CITY dropped, NAME cut to 4, EMAIL added after NAME, AGE widened.
            selectRow(e, "CITY");
            e.btnRemove->click();
            selectRow(e, "NAME");
            e.spWidth->setValue(4);
            // The new field goes in after the current row (NAME), which is why EMAIL ends up
            // second in the structure that is read back.
            e.btnAdd->click();
            e.edName->setText("email");
            e.spWidth->setValue(20);
            selectRow(e, "AGE");
            e.spWidth->setValue(5);
            // Up then down leaves AGE last, as the expected structure requires.
            e.btnUp->click();
            e.btnDown->click();
            // The first OK shows what would be cut and keeps the dialog open.
            d.btnOk->click();
            // An accepted first OK returns at once, leaving seen false, so the test fails there.
            if (d.result() == QDialog::Accepted) return int(d.result());
            const QStandardItemModel& losses = d.lossList();
            // Only record 1 loses anything: "Alexandra" becomes "Alex", while "Bob" and "Cy" fit
            // in 4. The cells hold the record, field, kind of loss, old value and new value.
            if (losses.rowCount() != 1) return int(QDialog::Rejected);
            seen = losses.item(0, 0)->text() == "1" && losses.item(0, 1)->text() == "NAME" &&
                   losses.item(0, 2)->text() == "cut" && losses.item(0, 3)->text() == "Alexandra" &&
                   losses.item(0, 4)->text() == "Alex";
            // Without the option the cut is refused, however often OK is pressed.
            d.btnOk->click();
            if (d.result() == QDialog::Accepted) return int(QDialog::Rejected);
            seen = seen && d.statusText().contains("do not allow");
            d.show();
            test::screenshot(d, "structure_dialog");
            // With truncation allowed, the same OK accepts the change.
            d.cbTruncate->setChecked(true);
            d.btnOk->click();
            return int(d.result());
        };
        const QByteArray before = test::digest(table);
        p->main->btnModifyStructureClick();
        // Captured before any edit, so this is the structure as the table holds it.
        QCOMPARE(shown, QStringList({"NAME:C:10:0", "CITY:C:12:0", "AGE:N:3:0"}));
        QVERIFY(seen);
        QVERIFY(test::digest(table) != before);
        QCOMPARE(names(TableStructure::read(table).fields),
                 QStringList({"NAME:C:4:0", "EMAIL:C:20:0", "AGE:N:5:0"}));
        // The middle value is the new EMAIL field, blank in every record. CITY's values are gone
        // with the field.
        QCOMPARE(rows(table), QStringList({"Alex||30", "Bob||41", "Cy||7"}));
        QVERIFY2(boxes_.last().contains("values cut or blanked as allowed: 1"),
                 qPrintable(boxes_.join('\n')));
        // The window shows the changed table.
        QCOMPARE(p->main->tableWindows().size(), 1);
        QCOMPARE(p->main->fncActiveChild()->source().fields().size(), std::size_t(3));
        QCOMPARE(p->main->fncActiveChild()->source().fields()[1].name, QStringLiteral("EMAIL"));
    }

    void cancelOfTheChangeLeavesTheTableAsItWas() {
        const QString table = peopleTable("cancelled.dbf");
        auto p = start(table);
        p->main->structureAnswer = [&](StructureDialog& d) {
            selectRow(*d.editor(), "NAME");
            d.editor()->spWidth->setValue(30);
            d.btnOk->click();
            // The change itself is cancelled from its progress window.
            p->main->progressShown = [](QProgressDialog& progress) { progress.cancel(); };
            return d.result();
        };
        const QByteArray before = test::digest(table);
        const QStringList files = QDir(dir_.path()).entryList(QDir::Files);
        p->main->btnModifyStructureClick();
        p->main->progressShown = nullptr;
        QCOMPARE(test::digest(table), before);
        // The folder's file list is unchanged, so the cancelled change left no temporary or backup
        // file behind.
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), files);
        QVERIFY2(boxes_.last().contains("stopped"), qPrintable(boxes_.join('\n')));
        QCOMPARE(p->main->tableWindows().size(), 1);
        // Read back through the engine as well, in addition to the byte digest.
        QCOMPARE(rows(table), QStringList({"Alexandra|Rome|30", "Bob|Oslo|41", "Cy|Lima|7"}));
    }

    // NAME's text values have no numeric form.
    void aRefusedChangeIsNamedAndWritesNothing() {
        // A type the values do not convert to, refused by the engine's preview: blank only
        // when asked.
        const QString table = peopleTable("retype.dbf");
        auto p = start(table);
        QString status;
        p->main->structureAnswer = [&](StructureDialog& d) -> int {
            selectRow(*d.editor(), "NAME");
            d.editor()->cbType->setCurrentIndex(d.editor()->cbType->findData(QChar('N')));
            // The first OK shows the preview. The second must still not accept, and its status
            // names the refusal.
            d.btnOk->click();
            d.btnOk->click();
            status = d.statusText();
            return int(QDialog::Rejected);
        };
        const QByteArray before = test::digest(table);
        p->main->btnModifyStructureClick();
        QVERIFY2(status.contains("not convertible"), qPrintable(status));
        QCOMPARE(test::digest(table), before);
    }

    void aRenamedKeyFieldStopsTheChangeUnlessRenamedInTheIndex() {
        const QString table = peopleTable("renames.dbf");
        const QString ntx = dir_.filePath("renames.ntx");
        // Builds an index on UPPER(NAME) with the command-line tool, which must exit with 0.
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, ntx, "--key", "UPPER(NAME)"}), 0);
        // The index named after the table is offered on open and taken.
        auto p = start(table);
        QCOMPARE(p->main->fncActiveChild()->indexFiles(), QStringList{ntx});
        QString refused;
        p->main->structureAnswer = [&](StructureDialog& d) -> int {
            selectRow(*d.editor(), "NAME");
            d.editor()->edName->setText("FULLNAME");
            // Without the rename-in-keys option the first OK refuses, and the status names the
            // index's use of NAME.
            d.btnOk->click();
            refused = d.statusText();
            if (d.result() == QDialog::Accepted) return int(QDialog::Rejected);
            d.cbRenameInKeys->setChecked(true);
            d.btnOk->click();
            return d.result();
        };
        p->main->btnModifyStructureClick();
        QVERIFY2(refused.contains("uses field NAME, which the change renames to FULLNAME"),
                 qPrintable(refused));
        QCOMPARE(names(TableStructure::read(table).fields),
                 QStringList({"FULLNAME:C:10:0", "CITY:C:12:0", "AGE:N:3:0"}));
        const std::vector<IndexTagInfo> tags = TableStructure::inventory(ntx);
        QCOMPARE(tags.size(), std::size_t(1));
        // The key expression is rewritten to the new name, and all three records are still keyed.
        QCOMPARE(tags[0].key, QStringLiteral("UPPER(FULLNAME)"));
        QCOMPARE(tags[0].keys, 3);
        // The window opened the table anew with its index.
        QCOMPARE(p->main->fncActiveChild()->indexFiles(), QStringList{ntx});
    }

    // One row per table kind: the kind code chosen in the dialog, the version the engine then
    // reports, and the code page to pick. The empty code page means the table carries no code page
    // mark.
    void aNewTableOfEachKind_data() {
        QTest::addColumn<char>("kind");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("codePage");
        QTest::newRow("dBASE III") << '3' << 0x83 << "";
        QTest::newRow("dBASE IV") << '4' << 0x8B << "cp1252";
        QTest::newRow("FoxPro") << 'F' << 0xF5 << "cp866";
        QTest::newRow("Visual FoxPro") << 'V' << 0x30 << "cp1251";
    }
    void aNewTableOfEachKind() {
        QFETCH(char, kind);
        QFETCH(int, version);
        QFETCH(QString, codePage);
        auto p = start(QString());
        // The path has no extension. The program adds ".dbf" to it, as the check below expects.
        const QString path = dir_.filePath(QStringLiteral("new_%1").arg(QLatin1Char(kind)));
        p->main->askSavePath = [&] { return path; };
        p->main->structureAnswer = [&](StructureDialog& d) {
            StructureEditor& e = *d.editor();
            e.cbKind->setCurrentIndex(e.cbKind->findData(int(kind)));
            e.cbCodePage->setCurrentIndex(e.cbCodePage->findData(codePage));
            // A new table's dialog starts with one field row. That row is renamed here, and the
            // lower-case name is stored as NAME.
            e.setCurrentRow(0);
            e.edName->setText("name");
            e.spWidth->setValue(20);
            e.btnAdd->click();
            e.edName->setText("AMOUNT");
            e.cbType->setCurrentIndex(e.cbType->findData(QChar('N')));
            e.spWidth->setValue(12);
            e.spDecimals->setValue(2);
            e.btnAdd->click();
            e.edName->setText("NOTES");
            // No width is set for the memo field. Its stored width depends on the kind: 4 for
            // Visual FoxPro, 10 for the others.
            e.cbType->setCurrentIndex(e.cbType->findData(QChar('M')));
            // Integer and nullable fields are only tried on Visual FoxPro, and only that kind is
            // screenshotted.
            if (kind == 'V') {
                e.btnAdd->click();
                e.edName->setText("QTY");
                e.cbType->setCurrentIndex(e.cbType->findData(QChar('I')));
                e.cbNullable->setChecked(true);
                d.show();
                test::screenshot(d, "new_table_dialog");
            }
            d.btnOk->click();
            return d.result();
        };
        p->main->btnNewTableClick();
        const QString file = path + QStringLiteral(".dbf");
        QVERIFY2(QFileInfo::exists(file), qPrintable(boxes_.join('\n')));
        QCOMPARE(p->main->tableWindows().size(), 1);
        QCOMPARE(p->main->fncActiveChild()->DbfPath, file);
        const TableStructure::Current made = TableStructure::read(file);
        QCOMPARE(int(made.kind), int(kind));
        QStringList expected{"NAME:C:20:0", "AMOUNT:N:12:2",
                             kind == 'V' ? "NOTES:M:4:0" : "NOTES:M:10:0"};
        if (kind == 'V') expected << "QTY:I:4:0";
        QCOMPARE(names(made.fields), expected);
        // Only the field marked nullable carries the flag.
        if (kind == 'V') QVERIFY(made.fields[3].nullable && !made.fields[0].nullable);
        TableSource source;
        source.open(file);
        QCOMPARE(source.facts().version, version);
        QCOMPARE(source.recordCount(), 0);
        // The NOTES memo field makes the engine name and create a memo file next to the table.
        QVERIFY(!source.facts().memoFile.isEmpty());
        QVERIFY(QFileInfo::exists(source.facts().memoFile));
        QCOMPARE(source.facts().codePageMarked, !codePage.isEmpty());
        if (!codePage.isEmpty()) QCOMPARE(source.facts().codePage, codePage);
    }

    void aNewTableWithABadFieldListIsRefused() {
        // Built directly, without a running program, to check the dialog's own validation.
        StructureDialog d(StructureDialog::Mode::NewTable);
        StructureEditor& e = *d.editor();
        // Adding a row with the default name FIELD1, next to the existing FIELD1, is refused as a
        // duplicate.
        e.btnAdd->click();
        e.edName->setText("FIELD1");
        d.btnOk->click();
        QVERIFY(d.result() != QDialog::Accepted);
        QCOMPARE(d.statusText(), QStringLiteral("The field name FIELD1 is used twice."));
        e.edName->setText("AMOUNT");
        e.cbType->setCurrentIndex(e.cbType->findData(QChar('N')));
        // A width of 3 with 2 decimals is refused with a status naming the field. Widening to 6
        // lets the same list be accepted.
        e.spWidth->setValue(3);
        e.spDecimals->setValue(2);
        d.btnOk->click();
        QVERIFY(d.result() != QDialog::Accepted);
        QVERIFY2(d.statusText().contains("AMOUNT"), qPrintable(d.statusText()));
        e.spWidth->setValue(6);
        d.btnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    void repairListsFirstAndWritesOnlyOnYes() {
        const QString table = peopleTable("damaged.dbf");
        // The header claims two records the file does not hold.
        {
            QFile f(table);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(4);
            // Writes 5 little-endian at offset 4, the header's record count, while the file holds
            // 3 records.
            f.write(QByteArray("\x05\x00\x00\x00", 4));
        }
        const QByteArray before = test::digest(table);
        auto p = start(table);
        // The open saw the damage and offered the repair (declined here).
        QVERIFY2(!boxes_.isEmpty() && boxes_.first().contains("damaged.dbf looks damaged"),
                 qPrintable(boxes_.join('\n')));
        // Declining the offer made at open wrote nothing.
        QCOMPARE(test::digest(table), before);
        QStringList listed;
        int answer = QDialog::Rejected;
        p->main->repairAnswer = [&](RepairDialog& d) {
            listed.clear();
            for (int r = 0; r < d.fixList().rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < d.fixList().columnCount(); ++c)
                    cells << d.fixList().item(r, c)->text();
                listed << cells.join(u'|');
            }
            // Only the declining pass is screenshotted, so the dialog is captured once.
            if (answer == QDialog::Rejected) {
                d.show();
                test::screenshot(d, "repair_dialog");
            }
            return answer;
        };
        p->main->btnRepairClick();
        // The row reads: what is wrong, two empty cells, the claimed count 5, the found count 3,
        // and the action.
        QVERIFY2(listed.contains("The header's record count|||5|3|mends it"),
                 qPrintable(listed.join('\n')));
        QCOMPARE(test::digest(table), before);
        QVERIFY(!QFileInfo::exists(table + ".bak"));

        answer = QDialog::Accepted;
        p->main->btnRepairClick();
        // Accepting rewrites the count to 3 and keeps the old bytes in a .bak file next to the
        // table.
        QCOMPARE(headerCount(table), 3u);
        QCOMPARE(test::digest(table + ".bak"), before);
        QCOMPARE(rows(table), QStringList({"Alexandra|Rome|30", "Bob|Oslo|41", "Cy|Lima|7"}));
        QVERIFY2(boxes_.last().contains("damaged.dbf.bak"), qPrintable(boxes_.join('\n')));
        QCOMPARE(p->main->tableWindows().size(), 1);
        QVERIFY(p->main->fncActiveChild()->warningText().isEmpty());
        // Nothing left to mend: the list says so and offers no repair.
        listed.clear();
        // listed was cleared just before, so it stays empty whether the repair dialog is not asked
        // at all or is asked with an empty list.
        p->main->btnRepairClick();
        QVERIFY(listed.isEmpty());
    }

    void aTableThatOpensDamagedIsRepairedWhenTheOfferIsTaken() {
        const QString table = peopleTable("offered.dbf");
        // The last record cut short, its end mark gone with it.
        {
            QFile f(table);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // A record is 26 bytes here (1 flag + 10 + 12 + 3). Dropping 6 bytes removes the end
            // mark, AGE's 3 bytes and the last 2 of CITY's padding from the third record.
            QVERIFY(f.resize(f.size() - 6));
        }
        QStringList asked;
        int repairs = 0;
        auto p = startProgram({table}, false, [&](MainWindow& m) {
            // Every box is answered yes, including the offer to repair.
            m.askUser = [&](MainWindow::Box, const QString& text) {
                asked << text;
                return true;
            };
            m.repairAnswer = [&](RepairDialog& d) {
                ++repairs;
                // Accepts only when the dialog reports a repair is possible.
                return d.canRepair() ? int(QDialog::Accepted) : int(QDialog::Rejected);
            };
        });
        // Offered once: the table opened anew after the repair is not offered again.
        QCOMPARE(repairs, 1);
        QCOMPARE(asked.filter("looks damaged").size(), 1);
        QVERIFY(QFileInfo::exists(table + ".bak"));
        QCOMPARE(p->main->tableWindows().size(), 1);
        QVERIFY2(p->main->fncActiveChild()->warningText().isEmpty(),
                 qPrintable(p->main->fncActiveChild()->warningText()));
        // The record cut short is kept, filled up with blanks where it was cut.
        QCOMPARE(rows(table).mid(0, 2), QStringList({"Alexandra|Rome|30", "Bob|Oslo|41"}));
        QFile f(table);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The header length is the little-endian word at bytes 8 and 9. The third record starts 2
        // × 26 bytes past it.
        const int header = uchar(bytes[8]) | uchar(bytes[9]) << 8;
        // The cut tail comes back as blanks: the flag, "Cy" padded to 10, and "Lima" followed by
        // 11 blanks covering CITY's padding and the lost AGE value. The end mark is written again
        // after it. That is why rows() is only compared for the first two records.
        QCOMPARE(bytes.mid(header + 2 * 26), QByteArray(" Cy        Lima           \x1A"));
    }

    void propertiesListTheTagsOfAnNtxAndACdx() {
        const QString table = test::copySample(dir_, "customers.dbf");
        const QString ntx = dir_.filePath("custcity.ntx");
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, ntx, "--key", "UPPER(CITY)"}), 0);
        const QString cdx = dir_.filePath("customers.cdx");
        // Two tags go into one compound file. CUSTNO is filtered by ACTIVE and unique. COMPANY,
        // added by the next call, is descending.
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, cdx, "--key", "CUSTNO", "--tag", "CUSTNO",
                                         "--for", "ACTIVE", "--unique"}),
                 0);
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, cdx, "--key", "COMPANY", "--tag",
                                         "COMPANY", "--descending"}),
                 0);
        TableSource source;
        source.open(table);
        // Only the NTX is opened explicitly. The CDX is listed because the dialog reports it as
        // the table's structural index, named after the table.
        source.openIndex(ntx);
        PropertiesDialog d(source);
        QCOMPARE(d.valueText("lblStructuralValue"), QStringLiteral("customers.cdx"));
        const QStandardItemModel& tags = d.indexList();
        QStringList listed;
        for (int r = 0; r < tags.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < tags.columnCount(); ++c) cells << tags.item(r, c)->text();
            listed << cells.join(u'|');
        }
        // In the file's order: the 21 companies descending, the 17 active customers' numbers
        // once each, every city.
        QCOMPARE(listed, QStringList({"customers.cdx|COMPANY|COMPANY|||yes|C|30|21",
                                      "customers.cdx|CUSTNO|CUSTNO|ACTIVE|yes||C|8|17",
                                      "custcity.ntx|custcity.ntx|UPPER(CITY)||||C|18|21"}));
        d.show();
        // The second tab holds the index inventory being screenshotted.
        d.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
        test::screenshot(d, "properties_window_inventory");

        TableSource plain;
        plain.open(test::copySample(dir_, "products.dbf"));
        PropertiesDialog none(plain);
        // products.dbf has no structural index beside it, and the label says so.
        QCOMPARE(none.valueText("lblStructuralValue"), QStringLiteral("none claimed"));
    }
};

QTEST_MAIN(StructureTest)
#include "structure_test.moc"
