// GridView: the table window's grid. A tree view shows one screen of the table through a
// GridWindowModel, and the grid's own scroll bar spans the whole table: a view never holds an
// entry per table row, so ten million rows cost what one screen costs. Detail levels hang
// under the table rows as child rows, read when a row is expanded.
//
// Positions the grid gives and takes (currentIndex, setCurrentIndex, focusRow) are in the
// TableModel's rows; a focused detail row counts as the table row it hangs under. A refused
// edit opens the editor again on the refused text and shows the engine's message at the cell.
#pragma once

#include <QPersistentModelIndex>
#include <QWidget>
#include <cstdint>
#include <set>

class QAbstractItemModel;
class QHeaderView;
class QScrollBar;
class QTreeView;

namespace voltari::app {

class TableModel;
class GridWindowModel;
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
    QTreeView* view() const;
    QHeaderView* horizontalHeader() const;
    QScrollBar* scrollBar() const { return scroll_; }

    // Fits the columns to the header and the rows on the first screen (never the table).
    void fitColumns();
    // Focuses a row (keeps the focused column, the first when none) and scrolls to it.
    void focusRow(int row);
    // The focused cell as an index of the table model; invalid without one.
    QModelIndex currentIndex() const;
    // Focuses the cell of the table model's `index`.
    void setCurrentIndex(const QModelIndex& index);
    // Scrolls so that the row of a cell of the table model shows whole.
    void scrollTo(const QModelIndex& index);
    bool isColumnHidden(int column) const;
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

  Q_SIGNALS:
    void focusMoved();

  private:
    friend class GridTree;
    // Scrolls so that the table row is on the screen whole; returns its cell in the window.
    QModelIndex bringIntoView(int row, int column);
    void setTop(int top);
    // Sizes the window to the view's height and the scroll bar to the table.
    void layoutWindow();
    // After the window changed: the focused row and the expanded rows again.
    void windowReset();
    void viewCurrentChanged(const QModelIndex& current);
    void showRefusal(const QModelIndex& index, const QString& text, const QString& message);
    int rowHeight() const;

    TableModel* table_ = nullptr;
    GridWindowModel* window_ = nullptr;
    GridTree* tree_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    // The focused cell of the table model: it follows its record through sorts, inserts and
    // the removal of rows found deleted.
    QPersistentModelIndex current_;
    int currentRow() const { return current_.isValid() ? current_.row() : -1; }
    bool syncing_ = false;
    std::set<std::int32_t> expanded_;  // records of the expanded table rows
    QString refusal_;
};

}  // namespace voltari::app
