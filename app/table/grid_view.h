// GridView: the table window's grid. A tree view shows one screen of the table through a
// GridWindowModel, and the grid's own scroll bar spans the whole table: a view never holds an
// entry per table row, so ten million rows cost what one screen costs. Detail levels hang
// under the table rows as child rows, read when a row is expanded.
//
// Grouped by a column (the header's pop-up menu), the grid shows a grouping row per value and
// the table rows of an expanded group under it; the scroll bar then spans the row list
// (GridRows), grouping rows included.
//
// Cells the grid gives and takes (currentIndex, setCurrentIndex, focusRow) are in the
// TableModel's rows; a focused detail row counts as the table row it hangs under, and a
// focused grouping row has no cell. Positions (rowCount, currentPosition, focusPosition) are
// in the row list. A refused edit opens the editor again on the refused text and shows the
// engine's message at the cell.
#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <set>

class QAbstractItemModel;
class QHeaderView;
class QMenu;
class QScrollBar;
class QTreeView;

namespace voltari::app {

class TableModel;
class GridWindowModel;
class GridRows;
class GridTree;
class MasterDetailChain;

class GridView : public QWidget {
    Q_OBJECT
  public:
    explicit GridView(QWidget* parent = nullptr);
    ~GridView() override;

    // A null model detaches the grid.
    void setTableModel(TableModel* model);
    TableModel* tableModel() const { return table_; }
    // The table model, as views give their model.
    QAbstractItemModel* model() const;
    // Detail levels shown under the table rows (null: none).
    void setChain(MasterDetailChain* chain);
    GridWindowModel* windowModel() const { return window_; }
    GridRows* rows() const { return rows_; }
    QTreeView* view() const;
    QHeaderView* horizontalHeader() const;
    QScrollBar* scrollBar() const { return scroll_; }

    // Sizes the columns from their fields' widths in the grid's font and the header's names
    // (never from the data).
    void fitColumns();
    // The widths of a detail level's own columns, sized as fitColumns sizes the table's.
    QList<int> detailColumnWidths(int level) const;
    // Where the cells of a detail row (or its caption row) show in the view, one per field of
    // its level; empty for any other row.
    QList<QRect> detailCellRects(const QModelIndex& windowIndex) const;
    // A click on a column's header: ascending, descending, then the rows' order without a
    // column sort; the focused record stays in view.
    void sortByHeader(int section);
    // The header's arrow shows the column sort the model has in force, none without one.
    void syncSortIndicator();
    // Focuses a row (keeps the focused column, the first when none) and scrolls to it.
    void focusRow(int row);
    // The focused cell as an index of the table model; invalid without one and on a grouping
    // row.
    QModelIndex currentIndex() const;
    // The row list: its length, the focused row's position (-1 none), the focused column
    // (kept on a grouping row; -1 none), and focusing a position (a table row keeps the
    // focused column).
    int rowCount() const;
    int currentPosition() const;
    int currentColumn() const;
    void focusPosition(int position);
    // The record of the focused row: a table row's, a grouping row's first; 0 none.
    std::int32_t focusedRecord() const;

    // Groups the rows by a column (-1 removes the grouping); the focus stays on its record,
    // on the grouping row while the record's group is collapsed. False when the column cannot
    // group or the work was stopped.
    bool groupBy(int column);
    void setGroupExpanded(int group, bool expanded);
    // Expands or collapses every grouping row and every table row's detail levels, down to
    // the deepest level.
    void expandAll();
    void collapseAll();
    // The header's pop-up menu for a column: "Group By This Column" and "Remove grouping".
    std::unique_ptr<QMenu> headerMenu(int section, QWidget* parent = nullptr);
    // Focuses the cell of the table model's `index`.
    void setCurrentIndex(const QModelIndex& index);
    // Scrolls so that the row of a cell of the table model shows whole.
    void scrollTo(const QModelIndex& index);
    bool isColumnHidden(int column) const;
    // Whether a column holds memos or blobs.
    bool isMemoColumn(int column) const;
    // The columns' widths and hidden state by field name ("NAME:width:0|1"), to keep them
    // across a reload and in the settings; a name the table no longer has is passed over.
    QStringList columnLayout() const;
    void setColumnLayout(const QStringList& layout);
    void setColumnHidden(int column, bool hide);
    // The open editor of a cell of the table model, null when none.
    QWidget* indexWidget(const QModelIndex& index) const;
    // Drops an editor in progress without writing it.
    void reset();
    // Expands or collapses the detail rows under a table row.
    void setExpanded(int row, bool expanded);
    // The first table row on the screen, and how many rows fit on it whole.
    int topRow() const;
    int pageRows() const;
    // The message of the last refused edit, empty after a good one.
    const QString& refusal() const { return refusal_; }

    // Row editing (the table model's row edit). Whether a cell editor is open.
    bool isEditing() const;
    // Commits an open cell editor and posts the row in edit; false when the row is still in
    // edit afterwards (refused, or reopened after someone else's change).
    bool commitRow();
    // Closes an open cell editor without its text and drops the row's edit.
    void cancelRow();
    // Enter commits the cell and moves to the row below (else it stays on the cell).
    void setEnterMovesDown(bool down) { enterMovesDown_ = down; }
    // Why the table cannot be edited (read-only); said when the user tries. Empty: editable.
    void setReadOnlyReason(const QString& reason) { readOnlyReason_ = reason; }

  Q_SIGNALS:
    void focusMoved();
    // Something the user should read: a refused try, a cut paste.
    void notice(const QString& text);
    // A row's edit was posted, dropped or cancelled: the window may take outside changes.
    void rowEditEnded();
    // A memo or blob cell (of the table model) asked to open in its own window: a double
    // click or Ctrl+Enter.
    void memoRequested(const QModelIndex& index);

  private:
    void setAllExpanded(bool expanded);
    friend class GridTree;
    // Scrolls so that the table row is on the screen whole (expanding its group first);
    // returns its cell in the window.
    QModelIndex bringIntoView(int row, int column);
    // Scrolls so that the row list's row is on the screen whole; its cell in the window.
    QModelIndex showPosition(int position, int column);
    void rowsChanged();
    // A focus the grouping made stale: a table row in a collapsed group moves to its grouping
    // row, a grouping row that went goes.
    void settleFocus();
    void updateDecoration();
    void treeExpanded(const QModelIndex& index, bool expanded);
    // Whether a table row's detail levels show, by its record.
    bool detailsExpanded(std::int32_t record) const {
        return allExpanded_ != (toggled_.count(record) > 0);
    }
    void setTop(int top);
    // Sizes the window to the view's height and the scroll bar to the table.
    void layoutWindow();
    // After the window changed: the focused row and the expanded rows again.
    void windowReset();
    void viewCurrentChanged(const QModelIndex& current);
    void showRefusal(const QModelIndex& index, const QString& text, const QString& message);
    int rowHeight() const;
    // A column's width from its field's width in the grid's font and the header's name.
    int fieldColumnWidth(int column) const;
    // The focus moves to table row `row`: a row in edit that is left is posted first; false
    // (the focus goes back to it) when that post did not end its edit.
    bool leaveEditRow(int row);
    void showNotice(const QModelIndex& cell, const QString& text);

    TableModel* table_ = nullptr;
    GridRows* rows_ = nullptr;
    GridWindowModel* window_ = nullptr;
    MasterDetailChain* chain_ = nullptr;
    GridTree* tree_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    // The focused cell of the table model: it follows its record through sorts, inserts and
    // the removal of rows found deleted.
    QPersistentModelIndex current_;
    int currentRow() const { return current_.isValid() ? current_.row() : -1; }
    // The focused grouping row's group, -1 when the focus is not on one.
    int currentGroup_ = -1;
    // The focused column, kept while a grouping row has the focus.
    int column_ = -1;
    bool syncing_ = false;
    // Detail levels: every table row's shown (after Expand All) or none, but for the records
    // the user turned the other way.
    bool allExpanded_ = false;
    // Width the first column was given for the indentation of the table rows.
    int indentAdded_ = 0;
    std::set<std::int32_t> toggled_;
    QString refusal_;
    bool enterMovesDown_ = false;
    bool posting_ = false;
    QString readOnlyReason_;
};

}  // namespace voltari::app
