// The dialogs: table properties, the options window with its settings and the file
// association, and their screenshots.
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "app_test_support.h"
#include "dialogs/goto_dialog.h"
#include "dialogs/master_detail_dialog.h"
#include "dialogs/options_dialog.h"
#include "dialogs/properties_dialog.h"
#include "main/application.h"
#include "services/association.h"
#include "services/settings.h"
#include "services/shell_open.h"
#include "services/texts.h"
#include "table/table_source.h"

using namespace voltari::app;

// dir_ lives as long as the test object, so the folder set up in initTestCase serves every test
// function.
class DialogsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

  private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(dir_); }
    // Runs before each test: clearing the store and returning to English keep one test's settings
    // and language out of the next.
    void init() {
        Settings::store()->clear();
        installLanguage(QStringLiteral("English"));
    }

    // Each row pairs a language with its Cancel text; the OK text is expected to be "OK" in both.
    void okAndCancelOfTheSmallDialogs_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("English") << "English"
                                 << "Cancel";
        QTest::newRow("Russian") << "Russian"
                                 << "Отмена";
    }
    void okAndCancelOfTheSmallDialogs() {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        installLanguage(language);
        GotoDialog gotoDialog;
        MasterDetailDialog masterDetail;
        // Both dialogs get the same checks: two buttons, OK first and default, and each click
        // emitting its signal exactly once.
        for (QDialog* d : std::initializer_list<QDialog*>{&gotoDialog, &masterDetail}) {
            auto* box = d->findChild<QDialogButtonBox*>();
            QVERIFY(box);
            const QList<QAbstractButton*> buttons = box->buttons();
            QCOMPARE(buttons.size(), 2);
            auto* ok = qobject_cast<QPushButton*>(buttons[0]);
            QCOMPARE(ok->text(), QStringLiteral("OK"));
            QVERIFY(ok->isDefault());
            QCOMPARE(buttons[1]->text(), cancel);
            QSignalSpy accepted(d, &QDialog::accepted);
            QSignalSpy rejected(d, &QDialog::rejected);
            ok->click();
            buttons[1]->click();
            QCOMPARE(accepted.size(), 1);
            QCOMPARE(rejected.size(), 1);
        }
    }

    void propertiesOfASampleTable() {
        TableSource source;
        const QString table = test::copySample(dir_, "customers.dbf");
        source.open(table);
        PropertiesDialog d(source);
        QCOMPARE(d.windowTitle(), QStringLiteral("Properties"));
        QCOMPARE(d.valueText("lblFileValue"), table);
        // Compared with sizeText of the copy's actual size, so the check follows the file rather
        // than a fixed number.
        QCOMPARE(d.valueText("lblSizeValue"), PropertiesDialog::sizeText(QFileInfo(table).size()));
        QCOMPARE(d.valueText("lblRecordsValue"), QStringLiteral("21"));
        QCOMPARE(d.valueText("lblRecordSizeValue"), QStringLiteral("140 bytes"));
        QCOMPARE(d.valueText("lblFieldsValue"), QStringLiteral("10"));
        QVERIFY(!d.valueText("lblModifiedValue").isEmpty());
        const QStandardItemModel& list = d.fieldList();
        QCOMPARE(list.rowCount(), 10);
        auto row = [&](int r) {
            return QStringList{list.item(r, 0)->text(), list.item(r, 1)->text(),
                               list.item(r, 2)->text()};
        };
        QCOMPARE(row(0), QStringList({"1", "CUSTNO", "32-bit integer field"}));
        QCOMPARE(row(1), QStringList({"2", "COMPANY", "Character or string field"}));
        QCOMPARE(row(6), QStringList({"7", "SINCE", "Date field"}));
        QCOMPARE(row(7), QStringList({"8", "CREDIT", "Floating-point numeric field"}));
        QCOMPARE(row(8), QStringList({"9", "ACTIVE", "Boolean field"}));
        QCOMPARE(row(9), QStringList({"10", "NOTES", "Text memo field"}));
        // The facts beyond the field list: kind, code page, memo, deleted records, widths.
        QCOMPARE(d.valueText("lblKindValue"), QStringLiteral("dBASE III table with memo (0x83)"));
        QCOMPARE(d.valueText("lblCodePageValue"), QStringLiteral("cp437 (language driver 0x01)"));
        QCOMPARE(d.valueText("lblMemoValue"), QStringLiteral("customers.dbt"));
        QCOMPARE(d.valueText("lblDeletedValue"), QStringLiteral("1"));
        // Columns 3 to 5 hold type letter, length and decimals; CUSTNO shows N 6 0 while column 2
        // calls it a 32-bit integer field.
        auto shape = [&](int r) {
            return QStringList{list.item(r, 3)->text(), list.item(r, 4)->text(),
                               list.item(r, 5)->text()};
        };
        QCOMPARE(shape(0), QStringList({"N", "6", "0"}));
        QCOMPARE(shape(1), QStringList({"C", "30", "0"}));
        QCOMPARE(shape(7), QStringList({"N", "10", "2"}));
        QCOMPARE(shape(9), QStringList({"M", "10", "0"}));
        QCOMPARE(d.indexList().rowCount(), 0);
        QVERIFY(d.findChild<QLabel*>("lblNoIndexes"));
        d.show();
        test::screenshot(d, "properties_window");

        TableSource products;
        products.open(test::copySample(dir_, "products.dbf"));
        PropertiesDialog p(products);
        QCOMPARE(p.fieldList().item(9, 2)->text(), QStringLiteral("Binary Large OBject field"));
        QCOMPARE(p.fieldList().item(5, 2)->text(), QStringLiteral("32-bit integer field"));
        QCOMPARE(p.valueText("lblKindValue"), QStringLiteral("FoxPro 2 table with memo (0xF5)"));
        QCOMPARE(p.valueText("lblMemoValue"), QStringLiteral("products.fpt"));
        QCOMPARE(p.valueText("lblDeletedValue"), QStringLiteral("0"));

        // The open indexes and their tags; a count the caller knows is taken as it is.
        const QString ntx = dir_.filePath("custcity.ntx");
        // The command-line tool builds an NTX on UPPER(CITY) and a CDX with tag CUSTNO restricted
        // by ACTIVE; each run must exit with 0.
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, ntx, "--key", "UPPER(CITY)"}), 0);
        const QString cdx = dir_.filePath("customers.cdx");
        QCOMPARE(test::run(VOLTARI_CLI, {"index", table, cdx, "--key", "CUSTNO", "--tag", "CUSTNO",
                                         "--for", "ACTIVE"}),
                 0);
        source.openIndex(ntx);
        source.openIndex(cdx);
        // The passed count 7 is expected to replace the table's own single deleted record.
        PropertiesDialog withIndexes(source, nullptr, 7);
        QCOMPARE(withIndexes.valueText("lblDeletedValue"), QStringLiteral("7"));
        const QStandardItemModel& tags = withIndexes.indexList();
        QCOMPARE(tags.rowCount(), 2);
        // Compared in lower case, so only the name and not its letter case is checked.
        QCOMPARE(tags.item(0, 0)->text().toLower(), QStringLiteral("custcity.ntx"));
        QCOMPARE(tags.item(0, 2)->text(), QStringLiteral("UPPER(CITY)"));
        // Row 1 is the CDX: column 1 holds the tag, column 3 its FOR condition; column 2, as row 0
        // shows, holds the key expression.
        QCOMPARE(tags.item(1, 1)->text(), QStringLiteral("CUSTNO"));
        QCOMPARE(tags.item(1, 3)->text(), QStringLiteral("ACTIVE"));
        withIndexes.show();
        // The second tab is made current so the screenshot shows the index list.
        withIndexes.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
        test::screenshot(withIndexes, "properties_window_indexes");
    }

    void sizesInUnits_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // One row per unit: 512 stays in bytes; 12595 / 1024 = 12.30 gives 12.3 kB; 5542880 /
        // 1048576 = 5.29 gives 5.3 MB; each also shows the exact count with thousands separators.
        QTest::newRow("bytes") << qint64(512) << "512 bytes";
        QTest::newRow("kilobytes") << qint64(12595) << "12.3 kB (12,595 bytes)";
        QTest::newRow("megabytes")
            << qint64(5 * 1024 * 1024 + 300000) << "5.3 MB (5,542,880 bytes)";
    }
    void sizesInUnits() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // US English fixes the decimal point and the comma grouping the expected texts use; the
        // system locale is set back afterwards.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(PropertiesDialog::sizeText(bytes), text);
        QLocale::setDefault(QLocale::system());
    }

    // The detail list is expected to preselect a field named like the chosen master field, else
    // keep its first entry, and to follow a later master choice; "CITY" picking "City" shows the
    // match ignores letter case.
    void masterDetailLabelsAndPreselection_data() {
        QTest::addColumn<QStringList>("master");
        QTest::addColumn<QStringList>("detail");
        QTest::addColumn<QString>("chooseMaster");
        QTest::addColumn<QString>("expectedDetail");
        const QStringList customers{"CUSTNO", "COMPANY", "CITY"};
        QTest::newRow("first master field matches")
            << QStringList{"CUSTNO", "COMPANY"} << QStringList{"ORDERNO", "CUSTNO", "ITEM"} << ""
            << "CUSTNO";
        QTest::newRow("no match keeps the first")
            << customers << QStringList{"ORDERNO", "BUYER"} << ""
            << "ORDERNO";
        QTest::newRow("a later choice follows")
            << customers << QStringList{"ORDERNO", "CUSTNO", "City"} << "CITY"
            << "City";
    }
    void masterDetailLabelsAndPreselection() {
        QFETCH(QStringList, master);
        QFETCH(QStringList, detail);
        QFETCH(QString, chooseMaster);
        QFETCH(QString, expectedDetail);
        MasterDetailDialog d;
        d.setTables("customers.dbf", "orders.dbf");
        d.setFields(master, detail);
        if (!chooseMaster.isEmpty()) d.cbMaster->setCurrentText(chooseMaster);
        QCOMPARE(d.cbDetail->currentText(), expectedDetail);
        // Each list has its label, naming its table, tied to it for the keyboard.
        QList<QLabel*> labels;
        // Only labels with a buddy count, and their texts are sorted, so the check does not depend
        // on findChildren's order.
        for (QLabel* l : d.findChildren<QLabel*>())
            if (l->buddy()) labels << l;
        QCOMPARE(labels.size(), 2);
        QStringList texts{labels[0]->text(), labels[1]->text()};
        texts.sort();
        QCOMPARE(texts,
                 QStringList({"&Detail field (orders.dbf):", "&Master field (customers.dbf):"}));
        // Only the first data row takes the screenshot.
        if (chooseMaster.isEmpty() && expectedDetail == QLatin1String("CUSTNO")) {
            d.show();
            test::screenshot(d, "master_detail_dialog");
        }
    }

    void fileTimesByTheirParts() {
        // At midnight timeText is expected to give the date alone, otherwise date and time, both
        // in the locale's short format.
        const QDate day(2024, 5, 17);
        QCOMPARE(PropertiesDialog::timeText(QDateTime(day, QTime(0, 0))),
                 QLocale().toString(day, QLocale::ShortFormat));
        QCOMPARE(PropertiesDialog::timeText(QDateTime(day, QTime(13, 5))),
                 QLocale().toString(QDateTime(day, QTime(13, 5)), QLocale::ShortFormat));
    }

    void optionsLoadApplyAndScreenshot() {
        Settings::firstRun();
        OptionsDialog d;
        QStringList told;
        d.inform = [&](const QString& t) { told.append(t); };
        QCOMPARE(d.windowTitle(), QStringLiteral("Options"));
        // Expected after firstRun: the second start choice checked, Apply disabled and the DBF
        // association unchecked.
        QVERIFY(d.rgStart[1]->isChecked());
        QCOMPARE(d.rgStart[0]->text(), QStringLiteral("Reopen the tables open at the last exit"));
        QCOMPARE(d.cbDontShowSplash->text(), QStringLiteral("Don't show the splash screen"));
        // Each language by its own name; the store keeps the language's key.
        QCOMPARE(d.cbLanguage->itemText(0), QStringLiteral("English"));
        QCOMPARE(d.cbLanguage->itemText(1), QStringLiteral("Русский"));
        QCOMPARE(d.findChild<QDialogButtonBox*>()->buttons().first()->text(), QStringLiteral("OK"));
        QVERIFY(!d.btnApply->isEnabled());
        QVERIFY(!d.cbDBF->isChecked());
        d.show();
        test::screenshot(d, "options_window");
        // Ok with nothing changed writes nothing.
        Settings::store()->remove("Options/cbConfirmExit.Checked");
        d.btnOkClick();
        QVERIFY(!Settings::store()->contains("Options/cbConfirmExit.Checked"));

        OptionsDialog e;
        e.inform = [&](const QString& t) { told.append(t); };
        int applied = 0;
        // The hook counts applies; it is reset to nullptr at the end so later code never calls
        // into this test's local counter.
        Settings::onOptionsApplied() = [&] { ++applied; };
        e.cbConfirmExit->setChecked(true);
        e.rgStart[0]->setChecked(true);
        QVERIFY(e.btnApply->isEnabled());
        // Apply saves, disables itself again and calls the hook once; inform stays silent because
        // the language did not change.
        e.btnApplyClick();
        QVERIFY(!e.btnApply->isEnabled());
        QCOMPARE(applied, 1);
        QVERIFY(told.isEmpty());  // the same language says nothing
        const GeneralOptions o = Settings::readGeneralOptions();
        QVERIFY(o.confirmExit);
        QCOMPARE(o.startMode, 0);
        QCOMPARE(Settings::store()->value("Options/cbLanguage.Text").toString(),
                 QStringLiteral("English"));

        // The language is chosen by its stored key, not by its shown name.
        e.cbLanguage->setCurrentIndex(e.cbLanguage->findData(QStringLiteral("Russian")));
        e.btnOkClick();
        // The language takes effect at once: no restart to ask for.
        QVERIFY(told.isEmpty());
        QCOMPARE(Settings::loadLanguage(), QStringLiteral("Russian"));
        QCOMPARE(Texts::language(), QStringLiteral("Russian"));
        QCOMPARE(Settings::store()->value("Options/cbLanguage.Text").toString(),
                 QStringLiteral("Russian"));
        // The open dialog's texts switch to Russian without being rebuilt.
        QCOMPARE(e.rgStart[1]->text(), QStringLiteral("Начинать без таблиц"));
        Settings::onOptionsApplied() = nullptr;

        OptionsDialog ru;
        QCOMPARE(ru.windowTitle(), QStringLiteral("Настройки"));
        ru.show();
        test::screenshot(ru, "options_window_russian");
    }

    void theAssociationWritesTheUsersDesktopFiles() {
        // programName is expected to drop the folder and the last extension and upper-case the
        // rest.
        QCOMPARE(FileAssociation::programName("/opt/x/voltari"), QStringLiteral("VOLTARI"));
        QCOMPARE(FileAssociation::programName("/opt/x/my.tool.exe"), QStringLiteral("MY.TOOL"));
        OptionsDialog d;
        // Any message through inform fails the test, so writing the association must succeed
        // without a report.
        d.inform = [](const QString& t) { QFAIL(qPrintable(t)); };
        d.cbDBF->setChecked(true);
        d.btnApplyClick();
        QFile desktop(FileAssociation::desktopFile("dbf"));
        // The file lies under dir_ because prepareEnvironment pointed the XDG folders there.
        QVERIFY(desktop.fileName().startsWith(dir_.path()));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(desktop.readAll());
        QVERIFY2(entry.contains(" /e %F\n"), qPrintable(entry));
        QVERIFY(entry.contains("MimeType=application/x-voltari-dbf;"));
        // The entry names an icon installed in the user's hicolor theme, not the program.
        const QString name = FileAssociation::iconName();
        QVERIFY2(entry.contains("\nIcon=" + name + "\n"), qPrintable(entry));
        QCOMPARE(FileAssociation::iconFile(), qEnvironmentVariable("XDG_DATA_HOME") +
                                                  "/icons/hicolor/scalable/apps/" + name + ".svg");
        QFile icon(FileAssociation::iconFile());
        QVERIFY(icon.open(QIODevice::ReadOnly));
        QFile shipped(":/icons/voltari.svg");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        // The installed icon must match the shipped resource byte for byte.
        QCOMPARE(icon.readAll(), shipped.readAll());
        QVERIFY(!QIcon(FileAssociation::iconFile()).pixmap(32, 32).isNull());
        QFile mime(FileAssociation::mimeFile("dbf"));
        QVERIFY(mime.open(QIODevice::ReadOnly));
        QVERIFY(mime.readAll().contains("<glob pattern=\"*.dbf\"/>"));
        // An existing mimeapps.list keeps its other lines; writing twice leaves one entry.
        QFile apps(FileAssociation::mimeAppsFile());
        QVERIFY(apps.open(QIODevice::ReadOnly));
        QString list = QString::fromUtf8(apps.readAll());
        apps.close();
        QVERIFY(apps.open(QIODevice::WriteOnly));
        // An unrelated association is put first to show the rewrite keeps foreign lines; write
        // returns an empty string on success, and the program's entry must appear exactly once.
        apps.write(("[Added Associations]\ntext/plain=x.desktop\n\n" + list).toUtf8());
        apps.close();
        QCOMPARE(FileAssociation::write("dbf"), QString());
        QVERIFY(apps.open(QIODevice::ReadOnly));
        list = QString::fromUtf8(apps.readAll());
        QVERIFY(list.contains("text/plain=x.desktop"));
        QCOMPARE(list.count("application/x-voltari-dbf="), 1);
    }

    void theShellHandsPathsToTheRunningProgram() {
        const QString name =
            QStringLiteral("voltari-test-%1").arg(QCoreApplication::applicationPid());
        ShellOpenService server(name);
        QVERIFY(server.listen());
        QStringList opened;
        QTimer::singleShot(0, [&] {});
        // Before the callback: queued. After it: opened at once.
        ShellOpenService client(name);
        bool accepted = false;
        QTimer::singleShot(0, [&] { accepted = client.offer({"/a/one.dbf", "/b/two.dbf"}, 3000); });
        // Paths offered before openCallback is set wait in pending(); QTRY_COMPARE spins the event
        // loop until they arrive or a timeout fails the test.
        QTRY_COMPARE(server.pending(), QStringList({"/a/one.dbf", "/b/two.dbf"}));
        server.openCallback = [&](const QString& p) { opened.append(p); };
        QTimer::singleShot(0, [&] { client.offer({"/c/three.dbf"}, 3000); });
        // Once openCallback is set, a later offer goes straight to it instead of the queue.
        QTRY_COMPARE(opened, QStringList{"/c/three.dbf"});
    }
};

// QTEST_MAIN creates the application and runs the test slots; the moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
