// GridWindowModel: what the grid's tree view holds, one screen of the table at a time.
//
// A view keeps an entry per row of its model (a header section, or a tree item), so a view
// bound to a table of ten million rows holds ten million entries and walks them on every
// layout. The grid's view is bound to this model instead: its top-level rows are the rows
// top .. top + span - 1 of the TableModel, span being what fits on the screen, and the grid's
// own scroll bar moves `top`. Under a top-level row hang the rows of the detail levels
// (MasterDetailChain), read only when the row is expanded: a caption row with the detail
// table's field names, then the detail rows whose key matches.
//
// Grouped, the window is rows top .. top + span - 1 of the grid's row list (GridRows): the
// grouping rows are the top-level rows and the table rows of an expanded group hang under its
// grouping row. A window that begins inside a group starts with that group's grouping row as
// the parent of its first rows (the grid scrolls it out of sight).
#pragma once

#include <QAbstractItemModel>
#include <cstdint>
#include <memory>
#include <vector>

namespace voltari::app {

class TableModel;
class MasterDetailChain;
class GridRows;

class GridWindowModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit GridWindowModel(QObject* parent = nullptr);
    ~GridWindowModel() override;

    // Either may be null; the window is emptied. The row list is the grid's and follows the
    // table model.
    void setTableModel(TableModel* table, GridRows* rows);
    void setChain(MasterDetailChain* chain);
    TableModel* tableModel() const { return table_; }

    // Takes a change of the table's rows that is still waiting (see tableRowsChanged).
    void flush();
    // Shows the row list's rows top .. top + span - 1 (clamped to the list).
    void setWindow(int top, int span);
    int top() const { return top_; }
    int span() const { return span_; }

    // The table row of a table row's index (or of the table row above a detail row); -1 for
    // a grouping row or none.
    int tableRow(const QModelIndex& index) const;
    // The group of a grouping row's index, -1 for any other.
    int groupOf(const QModelIndex& index) const;
    // The index of table row `row` in the window, invalid when it is not in it.
    QModelIndex windowIndex(int row, int column) const;
    // The index of the row list's row `position` (a grouping row's cell is column 0),
    // invalid when it is not in the window.
    QModelIndex indexAt(int position, int column) const;
    // The row list's position of a grouping or table row's index (of the table row above a
    // detail row), -1 none.
    int positionOf(const QModelIndex& index) const;
    // Whether the window begins inside a group: its first tree row is then the grouping row
    // above the window.
    bool startsInsideGroup() const { return inside_; }
    // From the start of a reset until its signal was handled: a new window must wait.
    bool resetting() const { return resetting_; }
    // How many rows of the row list the window holds.
    int listed() const { return static_cast<int>(listed_.size()); }
    // Depth of an index: -1 for a grouping row, 0 for a table row, n for a row of the n-th
    // detail level.
    int level(const QModelIndex& index) const;
    // Whether the index is a detail level's caption row (its field names).
    bool isCaption(const QModelIndex& index) const;
    // The record a row stands for (a table row's physical record, a detail row's record).
    std::int32_t recordOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    void loadChildren(Node& node) const;
    // Takes the table's new shape: row count, order or values changed.
    void tableChanged();
    // Rows come and go one at a time while the deleted-record pass runs: the window is taken
    // afresh once when the event loop turns, not once a row.
    void tableRowsChanged();
    void rebuild();

    TableModel* table_ = nullptr;
    GridRows* rows_ = nullptr;
    MasterDetailChain* chain_ = nullptr;
    bool inside_ = false;
    bool resetting_ = false;
    // The window's grouping and table rows in list order (position top_ + i).
    std::vector<Node*> listed_;
    int top_ = 0;
    int span_ = 0;
    bool pending_ = false;
    std::vector<std::unique_ptr<Node>> roots_;
};

}  // namespace voltari::app
