// What the table window's bar and grid give a user over real tables: a filter typed as an
// xBase expression (its count, its refusal with the column, Filter by Selection, completion),
// the index orders of open index files with the seek box, the header's sort cycle and arrow,
// column sizes from the fields kept across refresh, pack and runs, and the memo window (text
// edited and posted, a picture, a hex view, Save As).
#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include "../../bench/bench_table.h"
#include "app_test_support.h"
#include "dialogs/memo_dialog.h"
#include "main/application.h"
#include "main/main_window.h"
#include "table/dataset.h"
#include "table/expression_edit.h"
#include "table/filter_expression.h"
#include "table/grid_window_model.h"
#include "table/table_tool_bar.h"
#include "table/table_window.h"

using namespace voltari::app;

namespace {

// The records of the rows, in row order.
QList<int> records(TableWindow& w) {
    // Row order is kept, so comparing this list checks both which records a filter or order keeps
    // and the sequence they show in; an empty grid gives an empty list.
    QList<int> out;
    for (int r = 0; r < w.model()->rowCount(); ++r) out << w.model()->recordAt(r);
    return out;
}

// Writes bytes into a memo field of a record through the engine's dataset (Edit, Post).
bool putMemoBytes(const QString& table, int record, int field, const QByteArray& bytes) {
    // The window is bypassed: the dataset is opened on its own, one record is rewritten and the
    // table is closed again before any window opens it.
    try {
        voltari::TXbaseDataSet d;
        const QFileInfo info(table);
        // The dataset takes the directory, ending in a slash, as its database name and the bare
        // file name as its table name.
        d.SetDatabaseName((info.absolutePath() + u'/').toStdString());
        d.SetTableName(info.fileName().toStdString());
        d.TranslateASCII = false;
        d.Open();
        // The record must be positioned before Edit; record numbers start at 1, as the calls with
        // 1 and 2 show.
        d.SetRecNo(record);
        d.Edit();
        // Field numbers start at 1 too: in the pictures table NAME is field 1, so the caller's
        // field 2 is the memo PIC.
        d.MemoSaveN(field,
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        d.Post();
        d.Close();
        return true;
    } catch (const voltari::EXbaseException& e) {
        qWarning() << e.what();
        return false;
    }
}

// A 40 × 30 picture of one colour is encoded as PNG in memory; those sizes come back later in the
// memo window's picture and its info text.
QByteArray pngBytes() {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The point is in viewport coordinates, 6 pixels inside the section's left edge and halfway down,
// so the press lands on that section and not on the boundary with the one before it, where the
// header would start a resize.
void clickHeader(GridView& g, int section) {
    QHeaderView* h = g.horizontalHeader();
    const QPoint at(h->sectionViewportPosition(section) + 6, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

// dir_ lives for the whole run, and every table the tests copy or build is placed in it.
class TableViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Columns are found by exact, case-sensitive header text; -1 means no header matched.
    int columnOf(TableWindow& w, const char* name) {
        for (int c = 0; c < w.model()->columnCount(); ++c)
            if (w.model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(name))
                return c;
        return -1;
    }
    // customers.dbf with an index file of two tags (not the structural one) opened.
    std::unique_ptr<TableWindow> indexedCustomers(const QString& name) {
        // The sample is copied first, and then its .dbf and .dbt are copied again under the given
        // name, so each caller gets its own table and memo file.
        test::copySample(dir_, "customers.dbf");
        const QString table = dir_.filePath(name + QStringLiteral(".dbf"));
        for (const char* ext : {".dbf", ".dbt"}) {
            // QFile::copy does not overwrite an existing file, so any earlier copy under this name
            // is removed first.
            QFile::remove(dir_.filePath(name + QLatin1String(ext)));
            QFile::copy(dir_.filePath(QStringLiteral("customers") + QLatin1String(ext)),
                        dir_.filePath(name + QLatin1String(ext)));
        }
        // The tags go into a separate index file named after the table, so the window only sees
        // them through openIndex.
        const QString cdx = dir_.filePath(name + QStringLiteral("_order.cdx"));
        // Each pair is a key expression and a tag name: the COMPANY tag is keyed on
        // UPPER(COMPANY), which the seek tests depend on, while CITY is keyed on itself.
        for (const QStringList& tag :
             {QStringList{"UPPER(COMPANY)", "COMPANY"}, QStringList{"CITY", "CITY"}})
            if (test::run(VOLTARI_CLI, {"index", table, cdx, "--key", tag[0], "--tag", tag[1]}) !=
                0)
                qWarning() << "index failed";
        // A failed index or openIndex only logs a warning; the calling test then fails on its own
        // checks of the order box and tags.
        auto w = test::openWindow(table);
        if (!w->openIndex(cdx)) qWarning() << w->ErrorText;
        return w;
    }

  private Q_SLOTS:
    // Runs once before any test, setting up the environment inside dir_.
    void initTestCase() { test::prepareEnvironment(dir_); }

    // Each row pairs a filter expression with the records it keeps, in natural order; "none" keeps
    // nothing, so the grid must show an empty list rather than its old rows.
    void aFilterTakesTheRowsItsExpressionHolds_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QList<int>>("taken");
        QTest::newRow("number") << "CREDIT > 15000" << QList<int>{6, 7, 13, 16};
        QTest::newRow("text") << "COUNTRY = \"UK\"" << QList<int>{4, 18};
        QTest::newRow("logical and a text's order")
            << "ACTIVE .AND. CITY < \"C\"" << QList<int>{6, 8, 12, 20};
        QTest::newRow("function") << "\"CAPE\" $ UPPER(CITY)" << QList<int>{19};
        QTest::newRow("none") << "CREDIT < 0" << QList<int>{};
    }
    void aFilterTakesTheRowsItsExpressionHolds() {
        QFETCH(QString, expression);
        QFETCH(QList<int>, taken);
        auto w = test::openWindow(test::copySample(dir_, "customers.dbf"));
        const QString title = w->windowTitle();
        TableToolBar& bar = *w->toolBar();
        bar.filterEdit()->setText(expression);
        // Setting the text alone applies nothing; Return in the filter line is what applies it.
        QTest::keyClick(bar.filterEdit(), Qt::Key_Return);
        QCOMPARE(records(*w), taken);
        QVERIFY(!bar.errorLabel()->isVisible());
        QCOMPARE(w->windowTitle(), title + QStringLiteral(" (filtered)"));
        QCOMPARE(w->panelText(3), QStringLiteral("Filter on: %1 rows").arg(taken.size()));
        // The count compares with 21 records although the unfiltered grid shows 20 rows; for
        // "number" the label reads "4 of 21 rows".
        QCOMPARE(bar.countLabel()->text(), QStringLiteral("%1 of 21 rows").arg(taken.size()));
        // The filter stays through a refresh; Clear takes it away.
        QVERIFY(w->dataModuleIo(TableWindow::CmdRefresh));
        QCOMPARE(records(*w), taken);
        QTest::mouseClick(bar.clearButton(), Qt::LeftButton);
        // Clearing brings back all 20 rows, and the title, status panel and count label go back to
        // their unfiltered state.
        QCOMPARE(w->model()->rowCount(), 20);
        QCOMPARE(w->windowTitle(), title);
        QCOMPARE(w->panelText(3), QString());
        QVERIFY(bar.countLabel()->isHidden());
    }

    // column is the 1-based place of the error in the text, or 0 when the error has no place; an
    // empty message means any error text is accepted.
    void aRefusedFilterShowsWhyAndWhereAndKeepsTheRows_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("column");
        QTest::newRow("open quote") << "CITY = \"Cork"
                                    << "" << 8;
        // The same open quote behind two blanks moves the column from 8 to 10, so leading blanks
        // are counted and not trimmed.
        QTest::newRow("blanks in front count") << "  CITY = \"Cork"
                                               << "" << 10;
        QTest::newRow("not logical") << "CREDIT + 1"
                                     << "Filter expression must return boolean result" << 0;
    }
    void aRefusedFilterShowsWhyAndWhereAndKeepsTheRows() {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        QFETCH(int, column);
        auto w = test::openWindow(test::copySample(dir_, "customers.dbf"));
        // A working filter comes first so the test can see that a refused one leaves its rows,
        // records 4 and 18, in place.
        QVERIFY(w->applyFilter("COUNTRY = \"UK\""));
        TableToolBar& bar = *w->toolBar();
        QVERIFY(!w->applyFilter(expression));
        QCOMPARE(records(*w), (QList<int>{4, 18}));
        QVERIFY(!w->ErrorText.isEmpty());
        if (!message.isEmpty()) QCOMPARE(w->ErrorText, message);
        QCOMPARE(w->model()->filterErrorColumn(), column);
        QVERIFY(bar.errorLabel()->isVisible());
        QVERIFY(bar.errorLabel()->text().startsWith(w->ErrorText));
        if (column > 0) {
            QVERIFY(
                bar.errorLabel()->text().endsWith(QStringLiteral("(at column %1)").arg(column)));
            // The 1-based column becomes a 0-based cursor position: for "open quote" column 8
            // selects from position 7.
            QCOMPARE(bar.filterEdit()->selectionStart(), column - 1);
        }
        QCOMPARE(bar.filterEdit()->toolTip(), w->ErrorText);
        QVERIFY(w->windowTitle().endsWith(" (filtered)"));
        // Only one data row takes the screenshot, so the image is written once per run.
        if (QTest::currentDataTag() == QLatin1String("open quote")) {
            w->resize(1000, 420);
            test::screenshot(*w, "filter_bar_error");
        }
        // Typing takes the error's marks away.
        QTest::keyClick(bar.filterEdit(), Qt::Key_End);
        QTest::keyClicks(bar.filterEdit(), "\"");
        QVERIFY(!bar.errorLabel()->isVisible());
        QVERIFY(!bar.filterEdit()->hasError());
    }

    // Each step focuses a record's cell and clicks Filter by Selection; the second step narrows
    // the first, so the earlier expression is put in parentheses and ANDed with the new term.
    void filterBySelectionNarrowsToTheFocusedValue() {
        auto w = test::openWindow(test::copySample(dir_, "customers.dbf"));
        struct Step {
            int record;
            const char* field;
            QString expression;
            QList<int> taken;
        };
        const Step steps[] = {
            {4, "COUNTRY", "TRIM(COUNTRY) == \"UK\"", {4, 18}},
            {4, "ACTIVE", "(TRIM(COUNTRY) == \"UK\") .AND. .NOT. ACTIVE", {4}},
        };
        for (const Step& s : steps) {
            w->grid()->setCurrentIndex(
                w->model()->index(w->model()->rowOf(s.record), columnOf(*w, s.field)));
            QTest::mouseClick(w->toolBar()->bySelectionButton(), Qt::LeftButton);
            QCOMPARE(w->model()->filterText(), s.expression);
            QCOMPARE(records(*w), s.taken);
        }
        // An empty filter clears the one in force, so the date step starts over from all rows
        // instead of narrowing.
        QVERIFY(w->applyFilter(QString()));
        w->grid()->setCurrentIndex(w->model()->index(0, columnOf(*w, "SINCE")));
        QVERIFY(w->filterBySelection());
        // A date is compared through DTOS, as an eight-digit text, and keeps only record 1.
        QCOMPARE(w->model()->filterText(), QStringLiteral("DTOS(SINCE) = \"19890314\""));
        QCOMPARE(records(*w), QList<int>{1});
        // A memo is no value to compare: the filter stays and the bar says why.
        w->grid()->setCurrentIndex(w->model()->index(0, columnOf(*w, "NOTES")));
        // A memo cell is refused: the filter of record 1 stays and the warning names the field.
        QVERIFY(!w->filterBySelection());
        QCOMPARE(records(*w), QList<int>{1});
        QCOMPARE(w->warningText(),
                 QStringLiteral("The field NOTES cannot be filtered by its value."));
    }

    // The stored texts are raw field values; the expression shows how each type is quoted and
    // typed.
    void selectionFiltersQuoteAndTypeTheValue_data() {
        QTest::addColumn<char>("type");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expression");
        QTest::newRow("text") << 'C' << 0 << "Bath  "
                              << "TRIM(F) == \"Bath\"";
        // When the value holds a double quote it is quoted with single quotes, and when it holds
        // both kinds it goes in square brackets.
        QTest::newRow("double quote") << 'C' << 0 << "a \"b\""
                                      << "TRIM(F) == 'a \"b\"'";
        QTest::newRow("both quotes") << 'C' << 0 << "a'\""
                                     << "TRIM(F) == [a'\"]";
        // Blank text and a blank number both become EMPTY(F) and are not compared with a value.
        QTest::newRow("blank text") << 'C' << 0 << "   "
                                    << "EMPTY(F)";
        // The number keeps its two decimals and loses its leading blanks: "  12.50" becomes "F =
        // 12.50".
        QTest::newRow("number") << 'N' << 2 << "  12.50"
                                << "F = 12.50";
        QTest::newRow("blank number") << 'N' << 0 << ""
                                      << "EMPTY(F)";
        QTest::newRow("date") << 'D' << 0 << "20010315"
                              << "DTOS(F) = \"20010315\"";
        QTest::newRow("true") << 'L' << 0 << "T"
                              << "F";
        QTest::newRow("false") << 'L' << 0 << "F"
                               << ".NOT. F";
        // A memo gives an empty expression, the same refusal that filterBySelection shows as a
        // warning.
        QTest::newRow("memo") << 'M' << 0 << "x"
                              << "";
    }
    // No table is opened: a FieldInfo is built by hand and passed straight to selectionFilter.
    void selectionFiltersQuoteAndTypeTheValue() {
        QFETCH(char, type);
        QFETCH(int, decimals);
        QFETCH(QString, stored);
        QFETCH(QString, expression);
        FieldInfo f;
        f.name = "F";
        f.type = type;
        f.decimals = decimals;
        f.length = 8;
        // The kind follows the type letter, and any letter not listed, here only 'M', falls to
        // Memo.
        f.kind = type == 'C'   ? FieldKind::String
                 : type == 'N' ? FieldKind::Float
                 : type == 'D' ? FieldKind::Date
                 : type == 'L' ? FieldKind::Boolean
                               : FieldKind::Memo;
        QCOMPARE(selectionFilter(f, stored), expression);
        // narrowFilter puts the filter in force in parentheses before .AND.; with nothing in force
        // it gives the new term alone.
        QCOMPARE(narrowFilter("A", "B"), QStringLiteral("(A) .AND. B"));
        QCOMPARE(narrowFilter("", "B"), QStringLiteral("B"));
    }

    void theFilterLineCompletesNamesAtTheCursor() {
        auto w = test::openWindow(test::copySample(dir_, "customers.dbf"));
        ExpressionEdit& edit = *w->toolBar()->filterEdit();
        edit.setFocus();
        // The completer is fed the word before the cursor, and lower-case "cr" still completes to
        // the upper-case field name CREDIT.
        QTest::keyClicks(&edit, "cr");
        QCOMPARE(edit.wordAtCursor(), QStringLiteral("cr"));
        QCOMPARE(edit.completer()->completionPrefix(), QStringLiteral("cr"));
        QCOMPARE(edit.completer()->currentCompletion(), QStringLiteral("CREDIT"));
        // Emitting activated makes the same choice as picking CREDIT in the popup, without driving
        // the popup.
        Q_EMIT edit.completer()->activated(QStringLiteral("CREDIT"));
        QCOMPARE(edit.text(), QStringLiteral("CREDIT"));
        QTest::keyClicks(&edit, " > 1 .AND. UPPE");
        // Function names complete with their opening parenthesis.
        QCOMPARE(edit.completer()->currentCompletion(), QStringLiteral("UPPER("));
        Q_EMIT edit.completer()->activated(QStringLiteral("UPPER("));
        // Only the word at the cursor is replaced; the text typed before it stays as it was.
        QCOMPARE(edit.text(), QStringLiteral("CREDIT > 1 .AND. UPPER("));
        // A number is not a name.
        edit.clear();
        QTest::keyClicks(&edit, "12");
        // A run of digits is not taken as the start of a name, so no popup opens.
        QVERIFY(!edit.completer()->popup()->isVisible());
    }

    void theOrderComboAndMenuOrderTheRowsByATagAndSeekFindsKeys() {
        auto w = indexedCustomers("ordered");
        TableToolBar& bar = *w->toolBar();
        QComboBox& order = *bar.orderBox();
        // Three items: the natural order first, then one for each tag in the index file.
        QCOMPARE(order.count(), 3);
        QCOMPARE(order.itemText(0), QStringLiteral("Natural order"));
        const int cityItem = order.findData(QStringLiteral("CITY"));
        const int companyItem = order.findData(QStringLiteral("COMPANY"));
        QVERIFY(cityItem > 0 && companyItem > 0);
        // The item data is the tag name; when the key differs from the name the text adds the key
        // after a dash, and CITY, keyed on itself, shows its name only.
        QCOMPARE(order.itemText(companyItem), QString::fromUtf8("COMPANY \u2013 UPPER(COMPANY)"));
        QCOMPARE(order.itemText(cityItem), QStringLiteral("CITY"));
        // Seeking needs an index order, so the box is disabled while the natural order is in
        // force.
        QVERIFY(!bar.seekEdit()->isEnabled());
        order.setCurrentIndex(cityItem);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to apply the
        // order as a user's choice would.
        Q_EMIT order.activated(cityItem);
        QCOMPARE(w->model()->indexOrder(), QStringLiteral("CITY"));
        QStringList cities;
        for (int r = 0; r < w->model()->rowCount(); ++r)
            cities << w->model()->index(r, columnOf(*w, "CITY")).data().toString();
        QStringList sorted = cities;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(cities, sorted);
        QCOMPARE(cities.size(), 20);  // the deleted record's key is passed over
        // Ordering by a tag leaves no column sort, so the header shows no arrow.
        QCOMPARE(w->grid()->horizontalHeader()->sortIndicatorSection(), -1);

        // The seek box jumps to the first key starting with what is typed.
        QVERIFY(bar.seekEdit()->isEnabled());
        struct Seek {
            const char* typed;
            int record;  // 0: not found, the focus stays
        };
        // Each typed text is a prefix sought in the CITY order: "Bern" moves past record 6, found
        // by "Be", to record 12; "Zz" finds nothing.
        const Seek seeks[] = {{"Be", 6}, {"Bern", 12}, {"Bo", 8}, {"Zz", 0}, {"C", 19}};
        int at = w->recNo();
        for (const Seek& s : seeks) {
            bar.seekEdit()->clear();
            QTest::keyClicks(bar.seekEdit(), s.typed);
            // at holds the expected record: it moves with each find and stays put on a miss, since
            // the focus does not move.
            if (s.record) at = s.record;
            QCOMPARE(w->recNo(), at);
            // A miss gives the seek box a style sheet to mark it, and a find leaves it empty.
            QCOMPARE(bar.seekEdit()->styleSheet().isEmpty(), s.record != 0);
        }
        w->resize(1000, 420);
        test::screenshot(*w, "order_combo");

        // A filter keeps the order; the order stays through a refresh.
        QVERIFY(w->applyFilter(".NOT. ACTIVE"));
        // The unfiltered rows stay in CITY order, so the three inactive records show as Bath,
        // Kalamata and Perth, not 4, 10, 17.
        QCOMPARE(records(*w), (QList<int>{4, 17, 10}));  // Bath, Kalamata, Perth
        QVERIFY(w->dataModuleIo(TableWindow::CmdRefresh));
        QCOMPARE(records(*w), (QList<int>{4, 17, 10}));
        QCOMPARE(order.currentIndex(), cityItem);

        // Table > Order lists the same choices; the upper-cased tag seeks in upper case.
        QMenu menu;
        w->fillOrderMenu(menu);
        QStringList checked;
        int choices = 0;
        // Separators are skipped; a checked action's objectName is "order_" followed by its tag.
        for (QAction* a : menu.actions()) {
            if (a->isSeparator()) continue;
            ++choices;
            if (a->isChecked()) checked << a->objectName();
        }
        QCOMPARE(choices, 3);
        QCOMPARE(checked, QStringList{"order_CITY"});
        menu.findChild<QAction*>("order_COMPANY")->trigger();
        QCOMPARE(w->model()->indexOrder(), QStringLiteral("COMPANY"));
        // Choosing from the menu also moves the combo to the same tag.
        QCOMPARE(order.currentIndex(), companyItem);
        QVERIFY(w->applyFilter(QString()));
        bar.seekEdit()->clear();
        // Lower-case "cop" finds Copper Kettle because the COMPANY key is UPPER(COMPANY).
        QTest::keyClicks(bar.seekEdit(), "cop");
        QCOMPARE(w->recNo(), 4);  // Copper Kettle Tea Rooms
        // A tag no open file has is refused and the order in force stays.
        QVERIFY(!w->setIndexOrder("NOPE"));
        QCOMPARE(w->ErrorText, QStringLiteral("Cannot find index tag NOPE"));
        QCOMPARE(w->model()->indexOrder(), QStringLiteral("COMPANY"));
        QCOMPARE(w->recNo(), 4);
        // Back in natural order the first row is record 1 and seeking is disabled again.
        menu.findChild<QAction*>("orderNatural")->trigger();
        QCOMPARE(w->model()->indexOrder(), QString());
        QCOMPARE(records(*w).first(), 1);
        QVERIFY(!bar.seekEdit()->isEnabled());
    }

    void theTableMenuOrdersAndFiltersTheActiveTable() {
        auto w = indexedCustomers("menu");
        const QString table = w->DbfPath;
        // The table and index paths are kept, and the test's own window is destroyed before the
        // program starts and opens the table itself.
        const QString cdx = w->indexFiles().value(0);
        w.reset();
        auto p = startProgram({table}, false);
        QCOMPARE(p->main->tableWindows().size(), 1);
        TableWindow& active = *p->main->tableWindows().first();
        QVERIFY(active.openIndex(cdx));
        auto* order = p->main->findChild<QMenu*>(QStringLiteral("mnuOrder"));
        QVERIFY(order);
        // aboutToShow is emitted by hand so the menu builds its actions, as it would when opened.
        Q_EMIT order->aboutToShow();
        QAction* city = order->findChild<QAction*>(QStringLiteral("order_CITY"));
        QVERIFY(city);
        QVERIFY(order->findChild<QAction*>(QStringLiteral("orderNatural"))->isChecked());
        city->trigger();
        QCOMPARE(active.model()->indexOrder(), QStringLiteral("CITY"));
        Q_EMIT order->aboutToShow();
        QVERIFY(order->findChild<QAction*>(QStringLiteral("order_CITY"))->isChecked());
        // Filter by Selection and Remove Filter work on the focused cell of the active table.
        active.grid()->setCurrentIndex(
            active.model()->index(active.model()->rowOf(18), columnOf(active, "COUNTRY")));
        p->main->action(QStringLiteral("btnFilterBySelection"))->trigger();
        QCOMPARE(records(active), (QList<int>{4, 18}));  // Bath, Inverness
        p->main->action(QStringLiteral("btnFilterClear"))->trigger();
        QCOMPARE(active.model()->rowCount(), 20);
        QVERIFY(!active.model()->filtered());
    }

    // Each click on the same header goes one step along the cycle ascending, descending, off,
    // ascending; off sets the sort column and the arrow to -1.
    void theHeaderCyclesTheSortAndItsArrowShowsTheOrderInForce() {
        auto w = test::openWindow(test::copySample(dir_, "customers.dbf"));
        GridView& g = *w->grid();
        QHeaderView& h = *g.horizontalHeader();
        const int company = columnOf(*w, "COMPANY");
        const int city = columnOf(*w, "CITY");
        struct Step {
            int column;
            int sortColumn;
            Qt::SortOrder order;
        };
        const Step cycle[] = {{company, company, Qt::AscendingOrder},
                              {company, company, Qt::DescendingOrder},
                              {company, -1, Qt::AscendingOrder},
                              {company, company, Qt::AscendingOrder}};
        for (const Step& s : cycle) {
            clickHeader(g, s.column);
            QCOMPARE(w->model()->sortColumn(), s.sortColumn);
            QCOMPARE(h.sortIndicatorSection(), s.sortColumn);
            if (s.sortColumn >= 0) {
                QCOMPARE(w->model()->sortOrder(), s.order);
                QCOMPARE(h.sortIndicatorOrder(), s.order);
            }
        }
        // After the cycle ends ascending on COMPANY, record 12 comes first.
        QCOMPARE(records(*w).first(), 12);  // Alpine Dairy Cooperative
        // A sort cancelled in its progress keeps the order and the arrow where they were.
        const auto windowProgress = w->model()->sortProgress;
        // The wrapper calls the window's own progress callback, then cancels any progress dialog
        // under the window and returns false, so the CITY sort stops at its first report.
        w->model()->sortProgress = [&](std::int64_t done, std::int64_t total) {
            windowProgress(done, total);
            if (auto* dialog = w->findChild<QProgressDialog*>()) dialog->cancel();
            return false;
        };
        clickHeader(g, city);
        QCOMPARE(w->model()->sortColumn(), company);
        QCOMPARE(h.sortIndicatorSection(), company);
        QCOMPARE(h.sortIndicatorOrder(), Qt::AscendingOrder);
        // The window's callback goes back before the next clicks so later sorts run to the end.
        w->model()->sortProgress = windowProgress;
        // A memo has no order: its header leaves the arrow alone.
        clickHeader(g, columnOf(*w, "NOTES"));
        QCOMPARE(h.sortIndicatorSection(), company);
        // An index order chosen afterwards ends the column's sort and its arrow.
        auto ordered = indexedCustomers("arrow");
        clickHeader(*ordered->grid(), columnOf(*ordered, "CITY"));
        QVERIFY(ordered->setIndexOrder("COMPANY"));
        QCOMPARE(ordered->grid()->horizontalHeader()->sortIndicatorSection(), -1);
        QCOMPARE(ordered->toolBar()->orderBox()->currentIndex(),
                 ordered->toolBar()->orderBox()->findData(QStringLiteral("COMPANY")));
    }

    void afterASortTheFocusedRecordStaysInView() {
        const int total = 3000;
        // 3000 records are large enough for the sort to move the focused row well off the first
        // page.
        const std::string path = voltari::bench::writeBenchTable(
            "voltari-view-sort", voltari::bench::kPeopleFields, total,
            [](int n, char* b, std::size_t size) {
                // Each record starts with its number n, so sorting column 0 ascending keeps the
                // natural order and descending reverses it.
                std::snprintf(b, size, " %10d%-30s%04d%02d%02d%c%12.2f", n, "PERSON", 1960, 1, 1,
                              'T', 1.5);
            });
        auto w = test::openWindow(QString::fromStdString(path));
        GridView& g = *w->grid();
        // Rows count from 0 and record numbers from 1, so row 2499 is record 2500.
        g.focusRow(2499);
        QCOMPARE(w->recNo(), 2500);
        const int page = g.pageRows();
        // Ascending keeps the record's row, descending moves it far up, natural back down.
        for (const int expected : {2499, 500, 2499}) {
            clickHeader(g, 0);
            const int row = g.currentIndex().row();
            QCOMPARE(row, expected);
            QCOMPARE(w->recNo(), 2500);
            // The focused row must lie within the page that starts at the top row, so the sort
            // scrolled the view to it.
            QVERIFY2(g.topRow() <= row && row < g.topRow() + page,
                     qPrintable(QStringLiteral("row %1, top %2").arg(row).arg(g.topRow())));
        }
        QFile::remove(QString::fromStdString(path));
    }

    void columnsAreSizedFromTheFieldsAndKeptAcrossRefreshPackAndRuns() {
        // Short values in wide fields: the width follows the field, not the first rows.
        const QString table =
            test::makeCliTable(dir_, "widths.dbf", {"CODE:N:4", "TITLE:C:40", "NOTE:C:12"},
                               {{"CODE=1", "TITLE=x", "NOTE=y"}});
        QVERIFY(!table.isEmpty());
        QStringList layout;
        {
            auto w = test::openWindow(table);
            GridView& g = *w->grid();
            QTreeView& v = *g.view();
            const QFontMetrics fm(g.font());
            // TITLE is 40 characters wide, so its column is at least 40 average characters wide
            // even though it holds "x".
            QVERIFY(v.columnWidth(1) >= 40 * fm.averageCharWidth());
            QVERIFY(v.columnWidth(2) >= 12 * fm.averageCharWidth());
            QVERIFY(v.columnWidth(1) > v.columnWidth(2));
            // CODE, a 4-digit number, is never wider than the 12-character NOTE.
            QVERIFY(v.columnWidth(0) <= v.columnWidth(2));
            v.setColumnWidth(1, 123);
            // A width and a hidden column changed by hand must come through Refresh and Pack
            // unchanged.
            g.setColumnHidden(2, true);
            QVERIFY(w->dataModuleIo(TableWindow::CmdRefresh));
            QCOMPARE(v.columnWidth(1), 123);
            QVERIFY(g.isColumnHidden(2));
            QVERIFY2(w->dataModuleIo(TableWindow::CmdPack), qPrintable(w->ErrorText));
            QCOMPARE(v.columnWidth(1), 123);
            QVERIFY(g.isColumnHidden(2));
            // The layout is read before closing so the next window on the table can be compared
            // with it.
            layout = g.columnLayout();
            w->close();
        }
        // Per table in the settings: the next window on the table opens as this one closed.
        auto again = test::openWindow(table);
        QCOMPARE(again->grid()->view()->columnWidth(1), 123);
        QVERIFY(again->grid()->isColumnHidden(2));
        QCOMPARE(again->grid()->columnLayout(), layout);
        // Another table keeps its own sizes.
        auto other = test::openWindow(test::copySample(dir_, "customers.dbf"));
        // The customers table does not take on the hidden column of widths.dbf.
        QVERIFY(!other->grid()->isColumnHidden(2));
    }

    void aMemoOpensInItsEditorAndTheEditIsPosted() {
        const QString table = test::copySample(dir_, "customers.dbf");
        auto w = test::openWindow(table);
        const int notes = columnOf(*w, "NOTES");
        int opened = 0;
        QString info, editedInfo;
        bool edited = false;
        // The callback takes the place of the memo dialog's run: it gets the dialog and returns
        // its result, and each call after the first rejects at once.
        w->memoAnswer = [&](MemoDialog& d) {
            ++opened;
            if (opened > 1) return int(QDialog::Rejected);
            // QCOMPARE and QVERIFY return from the function they are in, which has to return void,
            // so those checks run inside their own lambda.
            [&] {
                QCOMPARE(d.mode(), MemoDialog::Mode::Text);
                QCOMPARE(d.windowTitle(), QStringLiteral("NOTES of record 1"));
                QCOMPARE(d.editor()->toPlainText(),
                         QStringLiteral("Ship supplies. Pays within 30 days.\nPrefers delivery "
                                        "on Tuesdays."));
                QVERIFY(d.wrapBox()->isChecked());
                QCOMPARE(d.editor()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
                d.wrapBox()->setChecked(false);
                QCOMPARE(d.editor()->lineWrapMode(), QPlainTextEdit::NoWrap);
                d.wrapBox()->setChecked(true);
            }();
            // Read before the edit, so the 65 characters of the stored note are kept for
            // comparison.
            info = d.infoLabel()->text();
            // As typed: the whole text replaced.
            d.editor()->selectAll();
            d.editor()->insertPlainText(QStringLiteral("Line one\nLine two, longer"));
            edited = d.modified();
            editedInfo = d.infoLabel()->text();
            d.show();
            QCoreApplication::processEvents();
            test::screenshot(d, "memo_editor");
            return int(QDialog::Accepted);
        };
        // A double click on the memo cell opens it.
        GridView& g = *w->grid();
        // The grid view shows the window model, so the cell is found there and not through the
        // table model's index.
        const QModelIndex cell = g.windowModel()->windowIndex(0, notes);
        g.view()->scrollTo(cell);
        const QRect rect = g.view()->visualRect(cell);
        // A real double click: press and release, then the double click.
        QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(g.view()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(opened, 1);
        QVERIFY(edited);
        // "Line one", a newline and "Line two, longer" make 8 + 1 + 16 = 25 characters.
        QCOMPARE(editedInfo, QStringLiteral("25 characters (edited) \u00b7 code page 437"));
        QCOMPARE(info, QStringLiteral("65 characters, 65 bytes stored \u00b7 code page 437"));
        // The table is read back by a separate reader: the new note must be stored, and the
        // record's other fields such as "Harbour Lights" kept.
        const QStringList rows = test::readWithDbfread(table);
        QVERIFY2(rows[0].contains("\"NOTES\": \"Line one\\nLine two, longer\""),
                 qPrintable(rows[0]));
        QVERIFY2(rows[0].contains("Harbour Lights"), qPrintable(rows[0]));
        QVERIFY(w->model()->canUndo());
        // Ctrl+Enter on a memo cell opens it too; cancelling writes nothing.
        const QByteArray before = test::digest(table);
        g.setCurrentIndex(w->model()->index(1, notes));
        QTest::keyClick(g.view(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(opened, 2);
        QCOMPARE(test::digest(table), before);
    }

    void aBinaryMemoShowsAsAPictureOrInHexAndSavesItsBytes() {
        // A FoxPro table with a text field and a memo field PIC, then two records to hold the
        // memos.
        QVERIFY(test::run(VOLTARI_CLI,
                          {"create", dir_.filePath("pictures.dbf"), "--overwrite", "--kind",
                           "foxpro", "--field", "NAME:C:10", "--field", "PIC:M:10"}) == 0);
        const QString path = dir_.filePath("pictures.dbf");
        for (const char* name : {"NAME=logo", "NAME=raw"})
            QCOMPARE(test::run(VOLTARI_CLI, {"append", path, name}), 0);
        const QByteArray png = pngBytes();
        QByteArray raw;
        // 40 bytes counting up by 7; values past 127 wrap when cast to char.
        for (int i = 0; i < 40; ++i) raw.append(static_cast<char>(i * 7));
        QVERIFY(putMemoBytes(path, 1, 2, png));
        // PIC is field 2; record 1 gets the PNG and record 2 the raw bytes.
        QVERIFY(putMemoBytes(path, 2, 2, raw));
        auto w = test::openWindow(path);
        struct Shown {
            MemoDialog::Mode mode;
            QString info;
            QString firstLine;
            QSize picture;
            QByteArray saved;
        };
        QList<Shown> seen;
        w->memoAnswer = [&](MemoDialog& d) {
            Shown s{d.mode(), d.infoLabel()->text(), {}, {}, {}};
            if (d.mode() == MemoDialog::Mode::Hex)
                s.firstLine = d.hexView()->toPlainText().section(u'\n', 0, 0);
            if (d.mode() == MemoDialog::Mode::Image) s.picture = d.imageLabel()->pixmap().size();
            // Each dialog saves to its own file, saved0.bin and saved1.bin, named from the count
            // seen so far.
            const QString target = dir_.filePath(QStringLiteral("saved%1.bin").arg(seen.size()));
            // askSavePath is replaced so Save As writes to the given path without a file dialog.
            d.askSavePath = [target] { return target; };
            QTest::mouseClick(d.saveAsButton(), Qt::LeftButton);
            QFile f(target);
            if (f.open(QIODevice::ReadOnly)) s.saved = f.readAll();
            d.resize(520, 300);
            d.show();
            QCoreApplication::processEvents();
            test::screenshot(d, d.mode() == MemoDialog::Mode::Image ? "memo_image" : "memo_hex");
            seen << s;
            return int(QDialog::Rejected);
        };
        // Model column 1 is PIC, since columns here count from 0.
        w->openMemo(w->model()->index(0, 1));
        w->openMemo(w->model()->index(1, 1));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].mode, MemoDialog::Mode::Image);
        QCOMPARE(seen[0].picture, QSize(40, 30));
        // The byte count is formatted with the locale, as the dialog's text is.
        QCOMPARE(seen[0].info, QStringLiteral("PNG picture, 40 \u00d7 30 pixels, %1 bytes")
                                   .arg(QLocale().toString(png.size())));
        QCOMPARE(seen[0].saved, png);
        QCOMPARE(seen[1].mode, MemoDialog::Mode::Hex);
        QCOMPARE(
            seen[1].firstLine,
            QStringLiteral(
                "00000000  00 07 0E 15 1C 23 2A 31  38 3F 46 4D 54 5B 62 69  |.....#*18?FMT[bi|"));
        QCOMPARE(seen[1].info, QStringLiteral("Binary value, 40 bytes"));
        QCOMPARE(seen[1].saved, raw);
    }

    // limit is the most bytes shown; the dump is empty when there are no bytes.
    void theHexViewListsSixteenBytesALine_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("dump");
        QTest::newRow("empty") << QByteArray() << 64 << QString();
        // A short last line is padded with blanks so its text column lines up with that of a full
        // line, and the newline byte shows as a dot.
        QTest::newRow("short line")
            << QByteArray("AB\n") << 64
            << QStringLiteral(
                   "00000000  41 42 0A                                          |AB.|\n");
        // 20 bytes with a limit of 17 give one full line and a second line at offset 10 hex, 16,
        // holding the 17th byte only.
        QTest::newRow("cut at the limit")
            << QByteArray(20, 'z') << 17
            << QStringLiteral(
                   "00000000  7A 7A 7A 7A 7A 7A 7A 7A  7A 7A 7A 7A 7A 7A 7A 7A  "
                   "|zzzzzzzzzzzzzzzz|\n00000010  7A                                               "
                   " |z|\n");
    }
    void theHexViewListsSixteenBytesALine() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, limit);
        QFETCH(QString, dump);
        // hexDump is called as a static function, so no dialog is built.
        QCOMPARE(MemoDialog::hexDump(bytes, limit), dump);
    }
};

// QTEST_MAIN supplies main, and the moc file is included because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TableViewTest)
#include "table_view_test.moc"
