// GridRows: the grid's row list, the rows as the grid shows them one under the other.
//
// Without grouping it is the TableModel's rows. Grouped, every group of the TableModel is a
// grouping row followed, when the group is expanded, by the group's table rows. Positions in
// this list are what the status bar counts, Go to numbers and Find walks. Only a flag and a
// position per group are kept (the groups themselves are runs of the TableModel's rows), so
// the list costs O(groups) whatever the number of rows.
#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

namespace voltari::app {

class TableModel;

class GridRows : public QObject {
    Q_OBJECT
  public:
    // One row of the list: a grouping row (group >= 0, row -1) or a table row (row >= 0,
    // group its group or -1 when not grouped). Both -1 outside the list.
    struct Ref {
        int group = -1;
        int row = -1;
        bool isGroup() const { return group >= 0 && row < 0; }
        bool valid() const { return group >= 0 || row >= 0; }
    };

    explicit GridRows(QObject* parent = nullptr);

    void setTableModel(TableModel* table);
    TableModel* tableModel() const { return table_; }
    bool grouped() const;

    int count() const;
    Ref at(int position) const;
    // Position of a table row, -1 when its group is collapsed or it is outside.
    int positionOfRow(int row) const;
    int positionOfGroup(int group) const;

    bool isExpanded(int group) const;
    void setExpanded(int group, bool expanded);
    // Every group expanded or collapsed.
    void setAllExpanded(bool expanded);

  Q_SIGNALS:
    // Groups were expanded or collapsed.
    void changed();

  private:
    // Takes a new grouping of the table: collapsed groups, or the flags kept when the groups
    // are the same ones (a sort inside them) or the same in the other order.
    void sync() const;
    void recount() const;

    TableModel* table_ = nullptr;
    mutable std::uint64_t arrangement_ = ~std::uint64_t{0};
    mutable int column_ = -1;
    mutable bool descending_ = false;
    mutable std::vector<bool> expanded_;
    // Position of each group's grouping row.
    mutable std::vector<int> positions_;
    mutable int count_ = 0;
};

}  // namespace voltari::app
