// Detail levels of the table window: a detail table hung under a field of the sample
// customers, its child rows read through the datasets' master-detail link, a third level under
// the second, a cancelled dialog, a detail that cannot be opened, the grid's window model
// under QAbstractItemModelTester, and a screenshot with expanded levels.
#include <QAbstractItemModelTester>
#include <QFile>
#include <QTreeView>
#include <QtTest>

#include "app_test_support.h"
#include "dialogs/master_detail_dialog.h"
#include "table/grid_view.h"
#include "table/grid_window_model.h"
#include "table/table_window.h"

using namespace voltari::app;

class MasterDetailTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Builds orders.dbf with the test tool: customer 1005 has orders 1, 3 and 6, customer 1001 has
    // 2 and 5, and order 4 uses 9999. Each field is given as NAME:type:width, and an empty path
    // means the build failed.
    QString orders() {
        return test::makeCliTable(dir_, "orders.dbf",
                                  {"ORDERNO:N:5", "CUSTNO:N:6", "ITEM:C:16", "QTY:N:4"},
                                  {{"ORDERNO=1", "CUSTNO=1005", "ITEM=Rioja", "QTY=12"},
                                   {"ORDERNO=2", "CUSTNO=1001", "ITEM=Rope", "QTY=3"},
                                   {"ORDERNO=3", "CUSTNO=1005", "ITEM=Sherry", "QTY=6"},
                                   {"ORDERNO=4", "CUSTNO=9999", "ITEM=Nobody", "QTY=1"},
                                   {"ORDERNO=5", "CUSTNO=1001", "ITEM=Lanterns", "QTY=2"},
                                   {"ORDERNO=6", "CUSTNO=1005", "ITEM=Olives", "QTY=4"}});
    }
    std::unique_ptr<TableWindow> open(const QString& path) {
        auto w = std::make_unique<TableWindow>();
        // The returned unique_ptr owns the window, so closing it must not delete it as well.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->DbfPath = path;
        // A failed open only warns; callers find it through their own checks on the window.
        if (!w->dataModuleIo(TableWindow::CmdOpen)) qWarning() << w->ErrorText;
        w->resize(1000, 600);
        w->show();
        return w;
    }
    // Adds a level keyed by the named fields; false with the window's error when it failed.
    bool addLevel(TableWindow& w, const QString& detail, const QString& masterField,
                  const QString& detailField, QStringList* masterList = nullptr) {
        // DetailPath must be set before CmdAddLevel; levelAnswer then plays the level dialog,
        // choosing the two key fields and returning Accepted.
        w.DetailPath = detail;
        w.levelAnswer = [&](MasterDetailDialog& d) {
            // Copies the master fields the dialog offers before the choice is made, for tests that
            // check which level the new one hangs under.
            if (masterList)
                for (int i = 0; i < d.cbMaster->count(); ++i)
                    masterList->push_back(d.cbMaster->itemText(i));
            d.cbMaster->setCurrentText(masterField);
            d.cbDetail->setCurrentText(detailField);
            return int(QDialog::Accepted);
        };
        return w.dataModuleIo(TableWindow::CmdAddLevel);
    }
    // The texts of a column of the rows under a window index (the caption row first).
    QStringList children(const QModelIndex& parent, int column) {
        // parent must be a valid index, since its model is read through it.
        const QAbstractItemModel& m = *parent.model();
        QStringList texts;
        for (int r = 0; r < m.rowCount(parent); ++r)
            texts.push_back(m.index(r, column, parent).data().toString().trimmed());
        return texts;
    }

  private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(dir_); }

    void detailRowsShowValuesAsTheMainLevelDoes() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        const QString payments = test::makeCliTable(
            dir_, "payments.dbf", {"CUSTNO:N:6", "PAID:D:8", "AMOUNT:N:10:2", "OK:L:1"},
            {{"CUSTNO=1001", "PAID=2024-05-17", "AMOUNT=12.5", "OK=T"}});
        // An empty path means the table tool failed.
        QVERIFY(!payments.isEmpty());
        QVERIFY2(addLevel(*w, payments, "CUSTNO", "CUSTNO"), qPrintable(w->ErrorText));
        GridWindowModel& m = *w->grid()->windowModel();
        const QModelIndex customer = m.windowIndex(0, 0);
        QCOMPARE(m.rowCount(customer), 2);  // the caption row, then the payment
        // The same table as a main level: its cells' texts are what the detail row shows.
        auto main = open(payments);
        // Columns 0 to 2 only: the logical field at 3 shows a check state rather than text.
        for (int c = 0; c < 3; ++c)
            QCOMPARE(m.index(1, c, customer).data().toString(),
                     main->model()->index(0, c).data().toString());
        // AMOUNT has 2 decimals, so 12.5 is shown as 12.50, as on the main level.
        QCOMPARE(m.index(1, 2, customer).data().toString().trimmed(), QStringLiteral("12.50"));
    }

    void detailRowsHaveTheirOwnColumnsAndTheMainLevelsFormats() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        const QString receipts = test::makeCliTable(
            dir_, "receipts.dbf",
            {"CUSTNO:N:6", "PAID:D:8", "AMOUNT:N:12:2", "OK:L:1", "REMARK:C:40"},
            {{"CUSTNO=1001", "PAID=2024-05-17", "AMOUNT=12.5", "OK=T", "REMARK=first"},
             {"CUSTNO=1001", "PAID=2023-12-31", "AMOUNT=-3", "OK=F", "REMARK=second"}});
        QVERIFY(!receipts.isEmpty());
        QVERIFY2(addLevel(*w, receipts, "CUSTNO", "CUSTNO"), qPrintable(w->ErrorText));
        GridView& grid = *w->grid();
        GridWindowModel& m = *grid.windowModel();
        // The same table as a main level: its columns, alignment and texts are the measure.
        auto main = open(receipts);
        QTreeView& mainView = *main->grid()->view();
        // Five widths, one per receipts field, each equal to the width the same table's columns
        // get as a main level.
        const QList<int> widths = grid.detailColumnWidths(1);
        QCOMPARE(widths.size(), 5);
        for (int c = 0; c < widths.size(); ++c) QCOMPARE(widths[c], mainView.columnWidth(c));
        // Not the master's: the long remark gets the room of its 40 characters.
        QVERIFY(widths[4] > widths[0] * 3);
        // The detail's fifth column does not take the master's fifth column width.
        QVERIFY(widths[4] != grid.view()->columnWidth(4));

        // Customer row 0 is 1001, who has both receipts.
        grid.setExpanded(0, true);
        const QModelIndex customer = m.windowIndex(0, 0);
        QVERIFY(grid.view()->isExpanded(customer));
        for (int r = 1; r <= 2; ++r) {
            const QModelIndex row = m.index(r, 0, customer);
            const QList<QRect> cells = grid.detailCellRects(row);
            QCOMPARE(cells.size(), widths.size());
            for (int c = 0; c < cells.size(); ++c) {
                QCOMPARE(cells[c].width(), widths[c]);
                // No gaps: a QRect's right is left + width - 1, so with left 0 and width 50 the
                // next cell starts at 50.
                if (c > 0) QCOMPARE(cells[c].left(), cells[c - 1].right() + 1);
                const QModelIndex detail = m.index(r, c, customer);
                // Detail row r counts the caption row as 0, so it matches main-level row r - 1.
                const QModelIndex same = main->model()->index(r - 1, c);
                QCOMPARE(detail.data().toString(), same.data().toString());
                QCOMPARE(detail.data(Qt::TextAlignmentRole), same.data(Qt::TextAlignmentRole));
                QCOMPARE(detail.data(Qt::CheckStateRole), same.data(Qt::CheckStateRole));
            }
            // The caption row lays out its names over the same columns.
            QCOMPARE(grid.detailCellRects(m.index(0, 0, customer)).front().left(),
                     cells.front().left());
        }
        const QModelIndex amount = m.index(1, 2, customer);
        QCOMPARE(amount.data().toString().trimmed(), QStringLiteral("12.50"));
        QCOMPARE(amount.data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(m.index(1, 4, customer).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(m.index(1, 3, customer).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The logical cell shows only its check box, with no text.
        QVERIFY(m.index(1, 3, customer).data().toString().isEmpty());
        QCOMPARE(m.index(2, 3, customer).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(m.index(1, 1, customer).data().toString(),
                 main->model()->index(0, 1).data().toString());
        // Painted: the detail's cells in their own places, and the table rows below them.
        const QImage shot = grid.view()->viewport()->grab().toImage();
        // True when a pixel inside r, within the image, has gray below 100 of 255, meaning
        // something dark was painted there.
        const auto inked = [&](const QRect& r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (shot.rect().contains(x, y) && qGray(shot.pixel(x, y)) < 100) return true;
            return false;
        };
        const QList<QRect> firstRow = grid.detailCellRects(m.index(1, 0, customer));
        QVERIFY(inked(firstRow[2]));  // 12.50
        QVERIFY(inked(firstRow[4]));  // first
        // A master row below the expanded rows is still painted in its cell.
        QVERIFY(inked(grid.view()->visualRect(m.windowIndex(1, 1))));
        test::screenshot(*w, "table_window_detail_columns");
    }

    void aDetailLevelShowsTheMatchingRowsUnderEachCustomer() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        const QString detail = orders();
        QVERIFY(!detail.isEmpty());
        QVERIFY2(addLevel(*w, detail, "CUSTNO", "CUSTNO"), qPrintable(w->ErrorText));
        // Adding the level writes a CDX index beside the detail; the cancel test checks that none
        // is made.
        QVERIFY(QFile::exists(dir_.filePath("orders.dbf.CDX")));
        GridWindowModel& m = *w->grid()->windowModel();
        // Checks the model's consistency while the test runs and reports faults as QtTest
        // failures.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        struct Case {
            int row;
            QStringList items;  // caption first
        };
        // Window row 0 is customer 1001 and row 4 is 1005, with orders in ORDERNO order; row 1 has
        // no orders and shows only the caption row.
        const Case cases[] = {{0, {"ITEM", "Rope", "Lanterns"}},
                              {1, {"ITEM"}},
                              {4, {"ITEM", "Rioja", "Sherry", "Olives"}}};
        for (const Case& c : cases) {
            const QModelIndex row = m.windowIndex(c.row, 0);
            QVERIFY(m.hasChildren(row));
            QCOMPARE(children(row, 2), c.items);
            // Detail column 1 is CUSTNO, which must equal column 0 of the master row it hangs
            // under.
            for (int r = 1; r < m.rowCount(row); ++r)
                QCOMPARE(m.index(r, 1, row).data().toString().trimmed(),
                         m.index(c.row, 0).data().toString().trimmed());
        }
        // A record of the detail's own: its record number stays with the row.
        QCOMPARE(m.recordOf(m.index(1, 0, m.windowIndex(0, 0))), 2);

        w->grid()->setExpanded(0, true);
        w->grid()->setExpanded(4, true);
        QVERIFY(w->grid()->view()->isExpanded(m.windowIndex(4, 0)));
        test::screenshot(*w, "table_window_detail_level");
        // The focused child row counts as the customer it hangs under.
        w->grid()->view()->setCurrentIndex(m.index(2, 2, m.windowIndex(4, 0)));
        QCOMPARE(w->recNo(), 5);
    }

    void aThirdLevelHangsUnderTheSecond() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        QVERIFY(addLevel(*w, orders(), "CUSTNO", "CUSTNO"));
        const QString lines = test::makeCliTable(dir_, "lines.dbf", {"ORDERNO:N:5", "NOTE:C:20"},
                                                 {{"ORDERNO=3", "NOTE=Fino"},
                                                  {"ORDERNO=1", "NOTE=Reserva"},
                                                  {"ORDERNO=3", "NOTE=Amontillado"}});
        QStringList masters;
        // The dialog offers the orders fields in file order, so the third level keys on the second
        // level's fields and not on the customers'.
        QVERIFY2(addLevel(*w, lines, "ORDERNO", "ORDERNO", &masters), qPrintable(w->ErrorText));
        QCOMPARE(masters, (QStringList{"ORDERNO", "CUSTNO", "ITEM", "QTY"}));
        GridWindowModel& m = *w->grid()->windowModel();
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Window row 4 is customer 1005, whose order rows 1 to 3 are orders 1, 3 and 6.
        const QModelIndex bodega = m.windowIndex(4, 0);
        // Orders of 1005 in key order: 1 Rioja, 3 Sherry, 6 Olives.
        QCOMPARE(children(m.index(1, 0, bodega), 1), (QStringList{"NOTE", "Reserva"}));
        // Two notes for order 3, in the order they were written to lines.dbf.
        QCOMPARE(children(m.index(2, 0, bodega), 1), (QStringList{"NOTE", "Fino", "Amontillado"}));
        QCOMPARE(children(m.index(3, 0, bodega), 1), (QStringList{"NOTE"}));
        // A level-3 row has no level below it.
        QVERIFY(!m.hasChildren(m.index(1, 0, m.index(2, 0, bodega))));
    }

    void aCancelledDialogOrABadDetailLeavesTheGridAsItWas() {
        auto w = open(test::copySample(dir_, "customers.dbf"));
        // Removes any index left by an earlier test in the same directory, so the check after the
        // cancel means something.
        QDir(dir_.path()).remove("orders.dbf.CDX");
        w->DetailPath = orders();
        w->levelAnswer = [](MasterDetailDialog&) { return int(QDialog::Rejected); };
        // A cancelled dialog is not an error: the call still returns true, with no index written
        // and no level added.
        QVERIFY(w->dataModuleIo(TableWindow::CmdAddLevel));
        QVERIFY(!QFile::exists(dir_.filePath("orders.dbf.CDX")));
        GridWindowModel& m = *w->grid()->windowModel();
        QVERIFY(!m.hasChildren(m.windowIndex(0, 0)));

        w->DetailPath = dir_.filePath("missing.dbf");
        // A detail that cannot be opened returns false with ErrorText naming the file, and the
        // grid gets no level.
        QVERIFY(!w->dataModuleIo(TableWindow::CmdAddLevel));
        QVERIFY2(w->ErrorText.contains("missing"), qPrintable(w->ErrorText));
        QVERIFY(!m.hasChildren(m.windowIndex(0, 0)));
    }
};

QTEST_MAIN(MasterDetailTest)
#include "master_detail_test.moc"
