/*
 * Keeps one expanded flag per group of the TableModel, plus the position of each group's grouping
 * row, so that a grid position maps to a grouping row or a table row and back. Each query first
 * calls sync, which compares the table's arrangement stamp with the cached one and then keeps,
 * reverses or resets the flags. recount turns the flags into positions and a total count. Changes
 * made through setExpanded or setAllExpanded emit changed.
 */
#include "table/grid_rows.h"

#include <algorithm>

#include "table/table_model.h"

namespace voltari::app {

GridRows::GridRows(QObject* parent) : QObject(parent) {}

void GridRows::setTableModel(TableModel* table) {
    table_ = table;
    // An all-ones stamp differs from the table's stamp, so the next sync rebuilds the flags for
    // the new table.
    arrangement_ = ~std::uint64_t{0};
    column_ = -1;
    expanded_.clear();
    positions_.clear();
}

bool GridRows::grouped() const {
    return table_ && table_->grouped();
}

void GridRows::sync() const {
    if (!table_ || table_->arrangement() == arrangement_) return;
    // The same group column and group count are taken to mean the same groups, so the flags
    // survive a sort inside the groups.
    const bool same = table_->groupColumn() == column_ &&
                      table_->groupCount() == static_cast<int>(expanded_.size());
    if (!same)
        expanded_.assign(static_cast<std::size_t>(table_->groupCount()), false);
    else if (table_->groupsDescending() != descending_)
        std::reverse(expanded_.begin(), expanded_.end());
    arrangement_ = table_->arrangement();
    column_ = table_->groupColumn();
    descending_ = table_->groupsDescending();
    recount();
}

void GridRows::recount() const {
    positions_.resize(expanded_.size());
    int at = 0;
    // Example: three groups where only group 1 is expanded, with 4 rows, give positions 0, 1, 6
    // and a count of 7.
    for (std::size_t g = 0; g < expanded_.size(); ++g) {
        positions_[g] = at;
        at += 1;
        if (expanded_[g])
            at += table_->groupEnd(static_cast<int>(g)) - table_->groupStart(static_cast<int>(g));
    }
    count_ = at;
}

int GridRows::count() const {
    if (!table_) return 0;
    if (!table_->grouped()) return table_->rowCount();
    sync();
    return count_;
}

GridRows::Ref GridRows::at(int position) const {
    if (position < 0 || position >= count()) return {};
    if (!table_->grouped()) return Ref{-1, position};
    // upper_bound finds the last grouping row at or before the position. With positions 0, 1, 6,
    // position 3 gives group 1 and offset 2, which is table row groupStart(1) + 1.
    const auto g = static_cast<int>(
        std::upper_bound(positions_.begin(), positions_.end(), position) - positions_.begin() - 1);
    const int offset = position - positions_[static_cast<std::size_t>(g)];
    if (offset == 0) return Ref{g, -1};
    return Ref{g, table_->groupStart(g) + offset - 1};
}

int GridRows::positionOfRow(int row) const {
    if (!table_ || row < 0 || row >= table_->rowCount()) return -1;
    if (!table_->grouped()) return row;
    sync();
    const int g = table_->groupOfRow(row);
    // A row inside a collapsed group is not in the list.
    if (g < 0 || !expanded_[static_cast<std::size_t>(g)]) return -1;
    return positions_[static_cast<std::size_t>(g)] + 1 + row - table_->groupStart(g);
}

int GridRows::positionOfGroup(int group) const {
    if (!grouped()) return -1;
    sync();
    if (group < 0 || group >= static_cast<int>(positions_.size())) return -1;
    return positions_[static_cast<std::size_t>(group)];
}

bool GridRows::isExpanded(int group) const {
    if (!grouped()) return false;
    sync();
    return group >= 0 && group < static_cast<int>(expanded_.size()) &&
           expanded_[static_cast<std::size_t>(group)];
}

void GridRows::setExpanded(int group, bool expanded) {
    if (!grouped()) return;
    sync();
    if (group < 0 || group >= static_cast<int>(expanded_.size()) ||
        expanded_[static_cast<std::size_t>(group)] == expanded)
        return;
    expanded_[static_cast<std::size_t>(group)] = expanded;
    recount();
    Q_EMIT changed();
}

void GridRows::setAllExpanded(bool expanded) {
    if (!grouped()) return;
    sync();
    if (std::all_of(expanded_.begin(), expanded_.end(),
                    [expanded](bool e) { return e == expanded; }))
        return;
    expanded_.assign(expanded_.size(), expanded);
    recount();
    Q_EMIT changed();
}

}  // namespace voltari::app
