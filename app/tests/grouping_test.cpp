// Grouping rows of the table window's grid: grouping by a column through the header's menu, the
// grouping rows with their counts and their table rows in the sort order, Expand All and
// Collapse All of the main window (grouping rows and detail levels), the status bar, Go to and
// Find over the row list with its grouping rows, removing the grouping, a window that begins
// inside a group, a large table grouped without reading its rows, and a screenshot.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTreeView>
#include <QtTest>

#include "../../bench/bench_table.h"
#include "app_test_support.h"
#include "dialogs/find_replace_dialog.h"
#include "dialogs/goto_dialog.h"
#include "dialogs/master_detail_dialog.h"
#include "main/application.h"
#include "main/main_window.h"
#include "table/find_engine.h"
#include "table/grid_rows.h"
#include "table/grid_window_model.h"
#include "table/table_window.h"

using namespace voltari::app;

class GroupingTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Records 1..6; by city: Aalborg {4}, Bergen {2, 5}, Oslo {1, 3, 6}.
    QString people() {
        return test::makeCliTable(dir_, "people.dbf", {"NAME:C:10", "CITY:C:12", "QTY:N:4"},
                                  {{"NAME=Bo", "CITY=Oslo", "QTY=5"},
                                   {"NAME=Al", "CITY=Bergen", "QTY=3"},
                                   {"NAME=Cy", "CITY=Oslo", "QTY=1"},
                                   {"NAME=Di", "CITY=Aalborg", "QTY=7"},
                                   {"NAME=Ed", "CITY=Bergen", "QTY=2"},
                                   {"NAME=Fi", "CITY=Oslo", "QTY=4"}});
    }
    static int columnOf(TableWindow& w, const char* name) {
        for (int c = 0; c < w.model()->columnCount(); ++c)
            if (w.model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(name))
                return c;
        return -1;
    }
    // Triggers an action of the header's menu of a column; false when it is disabled.
    static bool headerMenu(TableWindow& w, int column, const char* action) {
        const std::unique_ptr<QMenu> menu = w.grid()->headerMenu(column);
        auto* a = menu->findChild<QAction*>(QLatin1String(action));
        if (!a || !a->isEnabled()) return false;
        a->trigger();
        return true;
    }
    // The grid's row list as the window shows it from its top: grouping rows by their caption,
    // table rows by their NAME.
    static QStringList shown(TableWindow& w) {
        GridWindowModel& m = *w.grid()->windowModel();
        QStringList out;
        for (int p = m.top(); p < m.top() + m.listed(); ++p) {
            const QModelIndex i = m.indexAt(p, 0);
            out << (m.level(i) < 0 ? i.data().toString() : "  " + i.data().toString().trimmed());
        }
        return out;
    }

  private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(dir_); }

    void groupingRowsHoldTheirRowsInTheSortOrder() {
        auto w = test::openWindow(people());
        GridView& g = *w->grid();
        QAbstractItemModelTester tester(g.windowModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int city = columnOf(*w, "CITY");
        const int qty = columnOf(*w, "QTY");
        QVERIFY(!headerMenu(*w, city, "ungroup"));  // nothing grouped yet
        QVERIFY(headerMenu(*w, city, "groupBy"));
        QVERIFY(!headerMenu(*w, city, "groupBy"));  // grouped by it already
        QCOMPARE(w->model()->groupColumn(), city);
        // Groups start collapsed; every grouping row is a top-level row of the tree.
        QCOMPARE(g.rowCount(), 3);
        QCOMPARE(shown(*w),
                 (QStringList{"CITY : Aalborg (1)", "CITY : Bergen (2)", "CITY : Oslo (3)"}));
        QVERIFY(g.view()->rootIsDecorated());
        QVERIFY(g.windowModel()->hasChildren(g.windowModel()->indexAt(0, 0)));

        g.expandAll();
        QCOMPARE(g.rowCount(), 9);
        QCOMPARE(shown(*w), (QStringList{"CITY : Aalborg (1)", "  Di", "CITY : Bergen (2)", "  Al",
                                         "  Ed", "CITY : Oslo (3)", "  Bo", "  Cy", "  Fi"}));
        // The table rows are the grouping row's children in the tree.
        GridWindowModel& m = *g.windowModel();
        const QModelIndex oslo = m.indexAt(5, 0);
        QCOMPARE(m.rowCount(oslo), 3);
        QCOMPARE(m.index(1, 0, oslo).data().toString().trimmed(), QStringLiteral("Cy"));
        QCOMPARE(m.parent(m.indexAt(7, 0)), oslo);
        QVERIFY(g.view()->isExpanded(oslo));

        // Sorted by another column, each group follows that order and the groups stay.
        g.horizontalHeader()->sectionClicked(qty);
        QCOMPARE(shown(*w), (QStringList{"CITY : Aalborg (1)", "  Di", "CITY : Bergen (2)", "  Ed",
                                         "  Al", "CITY : Oslo (3)", "  Cy", "  Fi", "  Bo"}));
        // Sorted by the grouped column descending, the groups turn and keep their state; the
        // rows of a group come as the descending order has them.
        g.setGroupExpanded(1, false);
        g.horizontalHeader()->sectionClicked(city);
        g.horizontalHeader()->sectionClicked(city);
        QCOMPARE(w->model()->sortColumn(), city);
        QCOMPARE(shown(*w), (QStringList{"CITY : Oslo (3)", "  Fi", "  Cy", "  Bo",
                                         "CITY : Bergen (2)", "CITY : Aalborg (1)", "  Di"}));

        // Removing the grouping gives the table rows back in the sort order.
        QVERIFY(headerMenu(*w, qty, "ungroup"));
        QVERIFY(!w->model()->grouped());
        QCOMPARE(g.rowCount(), 6);
        QCOMPARE(shown(*w), (QStringList{"  Fi", "  Cy", "  Bo", "  Ed", "  Al", "  Di"}));
        QVERIFY(!g.view()->rootIsDecorated());
    }

    void aMemoCannotGroupAndTheFocusFollowsItsRecord() {
        auto w = test::openWindow(test::copySample(dir_, "customers.dbf"));
        GridView& g = *w->grid();
        QVERIFY(!headerMenu(*w, columnOf(*w, "NOTES"), "groupBy"));
        QVERIFY(!g.groupBy(columnOf(*w, "NOTES")));
        const int country = columnOf(*w, "COUNTRY");
        QVERIFY(country >= 0);
        g.setCurrentIndex(w->model()->index(5, 2));
        QCOMPARE(w->recNo(), 6);
        // Grouped, the record's group is collapsed: its grouping row takes the focus, the
        // column stays.
        QVERIFY(g.groupBy(country));
        QVERIFY(!g.currentIndex().isValid());
        const int group = g.rows()->at(g.currentPosition()).group;
        QVERIFY(group >= 0);
        QCOMPARE(w->model()->groupValue(group),
                 w->model()->index(w->model()->rowOf(6), country).data().toString().trimmed());
        QCOMPARE(g.currentColumn(), 2);
        // Back to the table rows: the focus returns to a record of that group.
        g.setGroupExpanded(group, true);
        QCOMPARE(g.rows()->at(g.currentPosition()).group, group);
        QVERIFY(g.groupBy(-1));
        QVERIFY(g.currentIndex().isValid());
        QCOMPARE(g.currentIndex().column(), 2);
        QCOMPARE(g.currentIndex().data().isValid(), true);
    }

    void statusBarAndGoToCountGroupingRows() {
        auto w = test::openWindow(people());
        GridView& g = *w->grid();
        g.setCurrentIndex(w->model()->index(0, 1));
        QVERIFY(g.groupBy(columnOf(*w, "CITY")));
        g.setGroupExpanded(1, true);  // Aalborg, Bergen, Al, Ed, Oslo
        QCOMPARE(g.rowCount(), 5);
        g.focusPosition(3);
        QCOMPARE(w->panelText(0), QStringLiteral("Row 4 of 5, Column 2 of 3"));
        QCOMPARE(w->panelText(1), QStringLiteral("Record 5 of 6"));
        // A grouping row has no record of its own: the record is its group's first.
        g.focusPosition(4);
        QCOMPARE(w->panelText(0), QStringLiteral("Row 5 of 5, Column 2 of 3"));
        QCOMPARE(w->panelText(1), QStringLiteral("Record 1 of 6"));
        // Collapsing the group above moves the focused row up.
        g.setGroupExpanded(1, false);
        QCOMPARE(w->panelText(0), QStringLiteral("Row 3 of 3, Column 2 of 3"));

        GotoDialog dialog;
        int seenRowMax = 0, seenRow = 0;
        auto choose = [&](QRadioButton* GotoDialog::*button, int value) {
            dialog.answer = [&, button, value](GotoDialog& d) {
                seenRowMax = d.seRow->maximum();
                seenRow = d.seRow->value();
                (d.*button)->setChecked(true);
                d.seRow->setValue(value);
                d.seRecord->setValue(value);
                return int(QDialog::Accepted);
            };
            dialog.runFor(*w);
        };
        choose(&GotoDialog::rbRow, 2);
        QCOMPARE(seenRowMax, 3);
        QCOMPARE(seenRow, 3);
        QCOMPARE(g.currentPosition(), 1);
        QCOMPARE(g.rows()->at(1).group, 1);  // Bergen's grouping row
        QCOMPARE(w->panelText(0), QStringLiteral("Row 2 of 3, Column 2 of 3"));
        // A record in a collapsed group opens its group.
        choose(&GotoDialog::rbRecord, 6);
        QCOMPARE(w->recNo(), 6);
        QCOMPARE(g.rowCount(), 6);
        QCOMPARE(w->panelText(0), QStringLiteral("Row 6 of 6, Column 2 of 3"));
        choose(&GotoDialog::rbTop, 0);
        QCOMPARE(g.currentPosition(), 0);
        QVERIFY(!g.currentIndex().isValid());
        choose(&GotoDialog::rbBottom, 0);
        QCOMPARE(g.currentPosition(), 5);
        QCOMPARE(w->recNo(), 6);
    }

    void findWalksTheRowListWithItsGroupingRows() {
        auto w = test::openWindow(people());
        GridView& g = *w->grid();
        QVERIFY(g.groupBy(columnOf(*w, "CITY")));
        g.expandAll();
        FindEngine engine;
        QStringList boxes;
        engine.ask = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons b) {
            boxes << text;
            return b.testFlag(QMessageBox::YesToAll) ? QMessageBox::YesToAll : QMessageBox::Ok;
        };
        engine.setTarget(&g, w->DbfPath);
        FindEngine::Options o;
        o.lookFor = "oslo";
        // Aalborg, Di, Bergen, Al, Ed, Oslo, Bo, Cy, Fi: the grouping row matches on its value
        // at position 0, then the cells of the group's rows.
        struct Step {
            int direction;
            int position;
            int column;  // focused column, -1 on a grouping row
        };
        const Step steps[] = {{FindEngine::EntireScope, 5, -1},
                              {FindEngine::Forward, 6, 1},
                              {FindEngine::Forward, 7, 1},
                              {FindEngine::Backward, 6, 1},
                              {FindEngine::Backward, 5, -1}};
        for (const Step& s : steps) {
            if (s.direction != FindEngine::Forward) o.direction = s.direction;
            QVERIFY(engine.findNext(o, false, false));
            QCOMPARE(g.currentPosition(), s.position);
            QCOMPARE(g.currentIndex().isValid() ? g.currentIndex().column() : -1, s.column);
        }
        QVERIFY(boxes.isEmpty());
        // From a grouping row the walk goes on past its value, in either direction.
        QVERIFY(!engine.findNext(o, false, false));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(g.currentPosition(), 5);
        g.focusPosition(2);  // Bergen's grouping row
        o.direction = FindEngine::Forward;
        QVERIFY(engine.findNext(o, false, false));
        QCOMPARE(g.currentPosition(), 5);
        // Only a grouping row's value is examined, never its caption.
        o.lookFor = "CITY";
        o.direction = FindEngine::EntireScope;
        QVERIFY(!engine.findNext(o, true, false));
        QCOMPARE(boxes.size(), 2);
        // A column filter other than the first position passes the grouping rows by.
        o.lookFor = "Bergen";
        o.column = "CITY";
        QVERIFY(engine.findNext(o, true, true));
        QCOMPARE(g.currentPosition(), 3);
        // Replace All skips the grouping rows it meets and replaces in the cells.
        boxes.clear();
        o.column.clear();
        o.lookFor = "Oslo";
        o.replaceWith = "Kiel";
        o.direction = FindEngine::EntireScope;
        QCOMPARE(engine.replace(o, true), 3);
        QCOMPARE(boxes.size(), 2);  // the question answered All, and the summary
        QVERIFY2(boxes.last().contains("3"), qPrintable(boxes.last()));
        for (int r = 0; r < w->model()->rowCount(); ++r)
            QVERIFY(!w->model()->index(r, 1).data().toString().contains("Oslo"));
    }

    void expandAndCollapseAllReachGroupsAndDetailLevels() {
        const QString orders =
            test::makeCliTable(dir_, "orders.dbf", {"ORDERNO:N:5", "NAME:C:10", "ITEM:C:16"},
                               {{"ORDERNO=1", "NAME=Bo", "ITEM=Rope"},
                                {"ORDERNO=2", "NAME=Di", "ITEM=Tar"},
                                {"ORDERNO=3", "NAME=Bo", "ITEM=Sails"}});
        auto p = startProgram({people()}, false);
        MainWindow& main = *p->main;
        TableWindow* w = main.fncActiveChild();
        QVERIFY(w);
        QVERIFY(main.action("btnExpand")->isEnabled());
        QVERIFY(main.action("btnColapse")->isEnabled());
        w->DetailPath = orders;
        w->levelAnswer = [](MasterDetailDialog& d) {
            d.cbMaster->setCurrentText("NAME");
            d.cbDetail->setCurrentText("NAME");
            return int(QDialog::Accepted);
        };
        QVERIFY2(w->dataModuleIo(TableWindow::CmdAddLevel), qPrintable(w->ErrorText));
        GridView& g = *w->grid();
        QVERIFY(g.groupBy(columnOf(*w, "CITY")));
        GridWindowModel& m = *g.windowModel();
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);

        main.action("btnExpand")->trigger();
        QCOMPARE(g.rowCount(), 9);
        for (int p = 0; p < 9; ++p)
            QVERIFY2(g.view()->isExpanded(m.indexAt(p, 0)), qPrintable(QString::number(p)));
        // Bo's orders hang under Bo, under Oslo's grouping row.
        const QModelIndex bo = m.indexAt(6, 0);
        QCOMPARE(m.level(bo), 0);
        QCOMPARE(m.rowCount(bo), 3);  // the caption and two orders
        QCOMPARE(m.index(2, 2, bo).data().toString().trimmed(), QStringLiteral("Sails"));
        test::screenshot(*w, "table_window_grouped_expanded");

        main.action("btnColapse")->trigger();
        QCOMPARE(g.rowCount(), 3);
        for (int p = 0; p < 3; ++p) QVERIFY(!g.view()->isExpanded(m.indexAt(p, 0)));
        // One group opened by hand shows its rows with their details collapsed.
        g.setGroupExpanded(2, true);
        QCOMPARE(g.rowCount(), 6);
        QVERIFY(!g.view()->isExpanded(m.indexAt(3, 0)));

        // The tree's own expander works the same way, once the event loop turns.
        g.view()->collapse(m.indexAt(2, 0));
        QTRY_COMPARE(g.rowCount(), 3);
        g.view()->expand(m.indexAt(0, 0));
        QTRY_COMPARE(g.rowCount(), 4);

        // Without a table window the commands are off.
        main.btnCloseAllClick();
        QVERIFY(!main.action("btnExpand")->isEnabled());
        QVERIFY(!main.action("btnColapse")->isEnabled());
    }

    void aWindowThatBeginsInsideAGroupHidesItsGroupingRow() {
        auto w = test::openWindow(people());
        GridView& g = *w->grid();
        QAbstractItemModelTester tester(g.windowModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(g.groupBy(columnOf(*w, "CITY")));
        g.expandAll();
        // A screen of about three rows.
        w->resize(500, g.view()->header()->height() + 4 * (g.fontMetrics().height() + 6) +
                           w->statusBar()->sizeHint().height());
        QTRY_VERIFY(g.pageRows() <= 4);
        const int page = g.pageRows();
        g.focusPosition(8);  // Fi, the last row
        QCOMPARE(g.topRow(), 9 - page);
        GridWindowModel& m = *g.windowModel();
        QVERIFY(m.startsInsideGroup());
        // The first row on the screen is the window's first row, not the grouping row above.
        const QModelIndex first = g.view()->indexAt(QPoint(4, 2));
        QCOMPARE(m.positionOf(first), g.topRow());
        QCOMPARE(m.level(first), 0);
        test::screenshot(*w, "table_window_grouped_scrolled");
        // Up from the window's first row reaches the grouping row, which then shows.
        g.focusPosition(g.topRow());
        for (int i = 0; i < 9; ++i) QTest::keyClick(g.view(), Qt::Key_Up);
        QCOMPARE(g.currentPosition(), 0);
        QCOMPARE(g.topRow(), 0);
        QVERIFY(!m.startsInsideGroup());
        QCOMPARE(m.positionOf(g.view()->indexAt(QPoint(4, 2))), 0);
        QTest::keyClick(g.view(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(g.currentPosition(), 8);
        QCOMPARE(g.view()->currentIndex().data().toString().trimmed(), QStringLiteral("Fi"));
    }

    void aLargeTableGroupsWithoutReadingItsRows() {
        const int records = 60000;
        const std::string path = voltari::bench::writeBenchTable(
            "voltari-app-groups", voltari::bench::kPeopleFields, records,
            [](int n, char* b, std::size_t size) {
                char name[16];
                std::snprintf(name, sizeof name, "GROUP%03d", (n * 7) % 250);
                std::snprintf(b, size, " %10d%-30s%04d%02d%02d%c%12.2f", n, name, 1960, 1, 1, 'T',
                              1.5);
            });
        auto w = test::openWindow(QString::fromStdString(path));
        GridView& g = *w->grid();
        const int before = w->model()->cachedRows();
        QVERIFY(g.groupBy(columnOf(*w, "NAME")));
        QCOMPARE(w->model()->groupCount(), 250);
        QCOMPARE(g.rowCount(), 250);
        // The grouping rows on the screen read one row each, no more.
        QVERIFY2(w->model()->cachedRows() <= before + g.pageRows() + 1,
                 qPrintable(QString::number(w->model()->cachedRows())));
        for (int gr = 0; gr < 250; gr += 83)
            QCOMPARE(w->model()->groupEnd(gr) - w->model()->groupStart(gr), 240);
        g.expandAll();
        QCOMPARE(g.rowCount(), 250 + records);
        g.focusPosition(g.rowCount() - 1);
        QCOMPARE(w->panelText(0), QStringLiteral("Row 60250 of 60250, Column 1 of 5"));
        // The last group's last row, in record order within the group.
        // The last group (GROUP249, records 107 + 250k) ends with its highest record: rows of
        // a group keep the record order.
        QCOMPARE(w->recNo(), 59857);
        QVERIFY(w->model()->cachedRows() <= TableModel::kCacheRows);
        QVERIFY(g.windowModel()->listed() <= g.pageRows() + 1);
    }
};

QTEST_MAIN(GroupingTest)
#include "grouping_test.moc"
