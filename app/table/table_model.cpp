/*
 * Presents a table's records as the rows of a flat Qt model. Rows map to physical records either
 * by arithmetic around a sorted list of deleted records (deleted_) or through an explicit order
 * (order_) built by sorting, grouping, a filter or an index tag. Decoded rows come from a small
 * least-recently-used cache, while passText reads long runs of rows in blocks that are marked
 * stale when rows change. After a reload of a large table, a timer-driven scan finds deleted
 * records slice by slice and removes their rows; work that needs exact positions calls finishScan
 * first. Edits gather in one pending row that post writes with conflict handling, and every posted
 * edit, insert, deletion and recall goes onto the undo list.
 */
#include "table/table_model.h"

#include <QColor>
#include <QFont>
#include <algorithm>
#include <cstdlib>

#include "services/texts.h"
#include "storage/globals.h"

namespace voltari::app {

TableModel::TableModel(TableSource& source, QObject* parent)
    : QAbstractTableModel(parent), source_(source) {
    // With a zero interval the scan runs one slice each time the event loop turns, so the window
    // stays responsive during it.
    scanTimer_.setInterval(0);
    connect(&scanTimer_, &QTimer::timeout, this, &TableModel::scanStep);
    // Every change of the rows reaches the views through these signals; passText's rows
    // follow them too.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { dropPass(); });
    connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { dropPass(); });
    connect(this, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { dropPass(); });
    connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { dropPass(); });
    // A change of values only marks rows of the current block as stale. The range is cut to the
    // block: with a block of rows 100..355, a change of rows 350..400 marks 350..355, and a range
    // outside the block leaves the loop empty.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                const int first = std::max(from.row(), passFirst_);
                const int last =
                    std::min(to.row(), passFirst_ + static_cast<int>(passStale_.size()) - 1);
                for (int r = first; r <= last; ++r)
                    passStale_[static_cast<std::size_t>(r - passFirst_)] = true;
            });
}

// Starts over from the table inside one reset: cached rows, the order, the deleted list and any
// pending edit are all dropped. A table of at most kScanStep records is scanned for deletions at
// once; a larger one first shows every record and loses deleted rows as the timer scan finds them.
// The filter and the index tag are kept and applied again.
void TableModel::reload() {
    beginResetModel();
    pending_.reset();
    scanTimer_.stop();
    cache_.clear();
    uses_.clear();
    deleted_.clear();
    clearOrder();
    lastError_.clear();
    records_ = source_.isOpen() ? static_cast<std::int32_t>(source_.recordCount()) : 0;
    // scanNext_ is the next record to scan, and 0 means no scan is running.
    scanNext_ = records_ > 0 ? 1 : 0;
    if (records_ <= kScanStep) {
        if (scanNext_) source_.collectDeleted(1, records_, deleted_);
        scanNext_ = 0;
    }
    endResetModel();
    if (scanNext_) scanTimer_.start();
    applyView();
}

void TableModel::applyView() {
    // Does nothing without a filter or tag; a filter or tag the source now refuses is dropped
    // rather than kept.
    if (!source_.isOpen() || (filter_.isEmpty() && tag_.isEmpty())) return;
    try {
        source_.setFilter(filter_);
    } catch (const EXbaseException&) {
        filter_.clear();
    }
    try {
        source_.setOrder(tag_);
    } catch (const EXbaseException&) {
        tag_.clear();
    }
    // arrange with no column builds the filtered or tag order.
    if (!filter_.isEmpty() || !tag_.isEmpty()) arrange(-1, Qt::AscendingOrder, -1);
    Q_EMIT viewChanged();
}

namespace {

// The column an expression's compile error names in its where() ("column 7 near ..."); 0
// when it names none.
int errorColumn(const EXbaseException& e) {
    const std::string& where = e.where();
    const std::string mark = "column ";
    // A where() that does not start with the mark gives 0; atoi also gives 0 when no digits
    // follow.
    if (where.rfind(mark, 0) != 0) return 0;
    return std::atoi(where.c_str() + mark.size());
}

}  // namespace

// The source gets the trimmed text, so its error column counts from there. On a compile error or a
// failed arrange, the previous filter goes back to the source, and if even that fails no filter is
// kept. Refused while a new record is in edit.
bool TableModel::setFilter(const QString& expression) {
    filterErrorColumn_ = 0;
    if (editIsNew() || !source_.isOpen()) return false;
    const QString text = expression.trimmed();
    const QString before = filter_;
    try {
        source_.setFilter(text);
    } catch (const EXbaseException& e) {
        lastError_ = QString::fromStdString(e.message());
        // The column counts from the text as typed, blanks in front included.
        const int column = errorColumn(e);
        if (column > 0) {
            qsizetype lead = 0;
            while (lead < expression.size() && expression[lead].isSpace()) ++lead;
            // Typed "  a =" with an error at column 3 of the trimmed text gives 2 leading blanks
            // plus 3, which is column 5.
            filterErrorColumn_ = column + static_cast<int>(lead);
        }
        try {
            source_.setFilter(before);
        } catch (const EXbaseException&) {
            filter_.clear();
        }
        return false;
    }
    filter_ = text;
    // The current sort and grouping are rebuilt over the rows the new filter keeps.
    if (!arrange(sortColumn_, sortOrder_, groupColumn_)) {
        filter_ = before;
        try {
            source_.setFilter(before);
        } catch (const EXbaseException&) {
            filter_.clear();
        }
        return false;
    }
    lastError_.clear();
    Q_EMIT viewChanged();
    return true;
}

bool TableModel::setIndexOrder(const QString& tag) {
    if (editIsNew() || !source_.isOpen()) return false;
    const QString before = tag_;
    try {
        source_.setOrder(tag);
    } catch (const EXbaseException& e) {
        lastError_ = QString::fromStdString(e.message());
        // The dataset goes back to the order the rows are in.
        try {
            source_.setOrder(before);
        } catch (const EXbaseException&) {
        }
        return false;
    }
    // tag_ is read back from the source once the order is set, so it holds the name the source
    // settled on.
    tag_ = source_.order();
    // An index order replaces a column's sort; grouping keeps its groups.
    if (!arrange(-1, Qt::AscendingOrder, groupColumn_)) {
        tag_ = before;
        try {
            source_.setOrder(before);
        } catch (const EXbaseException&) {
            tag_.clear();
        }
        return false;
    }
    lastError_.clear();
    Q_EMIT viewChanged();
    return true;
}

// Compacts `order` in place to the records the filter accepts (and, with dropDeleted, those not in
// deleted_), keeping their relative order. `starts`, when given, holds group start positions: a
// group's new start is the position of its first kept record, and a group with none kept
// disappears. With order {4, 9, 2, 7}, starts {0, 2} and 4 and 9 dropped, the result is order {2,
// 7} and starts {0}.
void TableModel::keepViewed(std::vector<std::int32_t>& order, std::vector<std::int32_t>* starts,
                            bool dropDeleted) const {
    const bool filtering = source_.filtered();
    if (!filtering && !dropDeleted) return;
    const auto taken = [&](std::int32_t r) {
        if (dropDeleted && std::binary_search(deleted_.begin(), deleted_.end(), r)) return false;
        return !filtering || source_.accepts(r);
    };
    std::vector<std::int32_t> keptStarts;
    std::size_t group = 0;
    bool opening = false;
    std::size_t out = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // `opening` stays set across dropped records, so a group whose first records are dropped
        // starts at its first kept one.
        if (starts && group < starts->size() && static_cast<std::size_t>((*starts)[group]) == i) {
            opening = true;
            ++group;
        }
        if (!taken(order[i])) continue;
        if (opening) {
            keptStarts.push_back(static_cast<std::int32_t>(out));
            opening = false;
        }
        order[out++] = order[i];
    }
    order.resize(out);
    if (starts) *starts = std::move(keptStarts);
}

// Unlike reload, this also clears the undo list and reads nothing from the source; the model is
// left with no rows.
void TableModel::detach() {
    beginResetModel();
    pending_.reset();
    undo_.clear();
    scanTimer_.stop();
    cache_.clear();
    uses_.clear();
    deleted_.clear();
    clearOrder();
    records_ = 0;
    scanNext_ = 0;
    endResetModel();
}

// shrink_to_fit gives back the memory of a large order; arrangement_ goes up on every clear.
void TableModel::clearOrder() {
    order_.clear();
    order_.shrink_to_fit();
    sorted_ = false;
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    groupColumn_ = -1;
    groupsDescending_ = false;
    groupStarts_.clear();
    groupStarts_.shrink_to_fit();
    ++arrangement_;
}

// While the scan is still running, deleted_ is incomplete, so this count is above the final one.
std::int32_t TableModel::physicalRows() const {
    return records_ - static_cast<std::int32_t>(deleted_.size());
}

// With an order, this is the order's length; otherwise it is all records or the live ones.
// rowCount adds the row of a new record in edit.
std::int32_t TableModel::baseRows() const {
    if (sorted_) return static_cast<std::int32_t>(order_.size());
    return showDeleted_ ? records_ : physicalRows();
}

int TableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return baseRows() + (editIsNew() ? 1 : 0);
}

int TableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(source_.fields().size());
}

// Turns a row into a 1-based record number; 0 for a row outside the base rows, which includes the
// row of a new record.
std::int32_t TableModel::recordAt(int r) const {
    if (r < 0 || r >= baseRows()) return 0;
    if (sorted_) return order_[static_cast<std::size_t>(r)];
    if (deleted_.empty() || showDeleted_) return r + 1;
    // The smallest record n with n - (deleted records up to n) == r + 1.
    const std::int32_t target = r + 1;
    // The answer lies between the target and the target plus the number of deleted records. With
    // deleted {2, 3} and r = 1: lo 2, hi 4; mid 3 leaves 3 − 2 = 1 visible record, below 2, so lo
    // becomes 4, the answer.
    std::int32_t lo = target, hi = target + static_cast<std::int32_t>(deleted_.size());
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const auto hidden =
            std::upper_bound(deleted_.begin(), deleted_.end(), mid) - deleted_.begin();
        if (mid - hidden < target)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The inverse of recordAt: -1 for a number out of range, a record not in the order, or a hidden
// deleted record. An order is searched linearly; physical order subtracts the deleted records
// before it, so with deleted {2, 3} record 5 is row 5 − 1 − 2 = 2.
int TableModel::rowOf(std::int32_t record) const {
    if (record < 1 || record > records_) return -1;
    if (sorted_) {
        const auto it = std::find(order_.begin(), order_.end(), record);
        return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
    }
    if (showDeleted_) return record - 1;
    const auto it = std::lower_bound(deleted_.begin(), deleted_.end(), record);
    if (it != deleted_.end() && *it == record) return -1;
    return record - 1 - static_cast<int>(it - deleted_.begin());
}

// uses_ lists records from most to least recently used, and each cache entry keeps its place in
// that list. A hit moves the entry to the front without searching; a miss with kCacheRows entries
// already held evicts the least recently used one first.
const TableSource::Row& TableModel::row(std::int32_t record) const {
    auto it = cache_.find(record);
    if (it != cache_.end()) {
        uses_.splice(uses_.begin(), uses_, it->use);
        return it->row;
    }
    if (static_cast<int>(cache_.size()) >= kCacheRows) {
        cache_.remove(uses_.back());
        uses_.pop_back();
    }
    TableSource::Row fresh;
    try {
        // readRow is not const, hence the cast.
        fresh = const_cast<TableSource&>(source_).readRow(record);
    } catch (const EXbaseException& e) {
        // A damaged record shows its message in its first cell instead of ending the program.
        fresh.values.fill(QString(), static_cast<int>(source_.fields().size()));
        if (!fresh.values.isEmpty()) fresh.values[0] = QString::fromStdString(e.message());
    }
    uses_.push_front(record);
    return cache_.insert(record, Cached{std::move(fresh), uses_.begin()})->row;
}

// The row in edit answers from the pending values and every other row from the cache. Booleans
// show only a check box, and memos show only their first line.
QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const FieldInfo& f = source_.fields()[static_cast<std::size_t>(index.column())];
    const std::int32_t record = recordAt(index.row());
    if (pending_ && index.row() == editRow()) {
        // The row in edit shows what the user typed.
        const QString& v = pending_->values.value(index.column());
        switch (role) {
            case Qt::DisplayRole:
                if (f.kind == FieldKind::Boolean) return {};
                if (f.kind == FieldKind::Memo) return v.section(u'\n', 0, 0).remove(u'\r');
                return v;
            case Qt::EditRole:
                return v;
            case Qt::CheckStateRole:
                if (f.kind != FieldKind::Boolean) return {};
                return v == QLatin1String("T") ? Qt::Checked : Qt::Unchecked;
            case Qt::TextAlignmentRole:
                if (f.numeric()) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
            default:
                return {};
        }
    }
    if (showDeleted_ && (role == Qt::FontRole || role == Qt::ForegroundRole) &&
        row(record).deleted) {
        // A deleted record shows struck out and greyed.
        if (role == Qt::ForegroundRole) return QColor(Qt::gray);
        QFont font;
        font.setStrikeOut(true);
        return font;
    }
    switch (role) {
        case Qt::DisplayRole: {
            if (f.kind == FieldKind::Boolean) return {};
            const QString& v = row(record).values.value(index.column());
            if (f.kind == FieldKind::Memo) return v.section(u'\n', 0, 0).remove(u'\r');
            return v;
        }
        case Qt::EditRole:
            // A cached memo holds only the start of its text, so editing reads the whole text from
            // the source; an unreadable memo gives no value.
            if (f.kind == FieldKind::Memo) {
                try {
                    return const_cast<TableSource&>(source_).fieldText(record, index.column());
                } catch (const EXbaseException&) {
                    return {};
                }
            }
            return row(record).values.value(index.column());
        case Qt::CheckStateRole:
            if (f.kind != FieldKind::Boolean) return {};
            return row(record).values.value(index.column()) == QLatin1String("T") ? Qt::Checked
                                                                                  : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (f.numeric()) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            if (f.kind == FieldKind::Memo) return row(record).values.value(index.column());
            return {};
        default:
            return {};
    }
}

// Forgetting the block makes the next passText read it again; every change of row positions calls
// this, because the block is indexed by row.
void TableModel::dropPass() const {
    pass_ = {};
    passStale_.clear();
    passFirst_ = 0;
}

// Reads one block of consecutive rows starting at `row`. When a walk upward asks for the row just
// above the block, the new block ends at that row instead: with the block starting at 1000, row
// 999 and a span of 256, it covers rows 744..999.
void TableModel::readPass(int row) const {
    const std::int32_t rows = baseRows();
    // About 8 MB of records at a time, at most 65,536 rows.
    const auto stride = static_cast<std::int64_t>(source_.recordSize()) + 1;
    // A 1,000-byte record (stride 1,001) gives 8,388,608 / 1,001 = 8,380 rows; the clamp keeps the
    // span between 256 and 65,536.
    const int span =
        static_cast<int>(std::clamp<std::int64_t>((std::int64_t{8} << 20) / stride, 256, 65536));
    int first = row;
    if (!passStale_.empty() && row == passFirst_ - 1) first = std::max(0, row - span + 1);
    const int count = std::min(span, rows - first);
    std::vector<std::int32_t> records;
    records.reserve(static_cast<std::size_t>(count));
    if (sorted_) {
        records.assign(order_.begin() + first, order_.begin() + first + count);
    } else {
        // Physical order: the records after the first row's, the deleted ones passed over
        // unless they show.
        std::int32_t record = recordAt(first);
        // `hidden` starts at the first deleted record after the first row's record; each deleted
        // number met is skipped, and so is each one in a run.
        auto hidden = std::upper_bound(deleted_.begin(), deleted_.end(), record);
        for (int i = 0; i < count; ++i, ++record) {
            if (!showDeleted_)
                for (; hidden != deleted_.end() && *hidden == record; ++hidden) ++record;
            records.push_back(record);
        }
    }
    try {
        // pass_.read says for each record whether it was read; after a failure none counts as
        // read, so every row falls back to data().
        source_.readRecords(records, pass_);
    } catch (const EXbaseException&) {
        // Rows that cannot be read in runs are read one at a time through the cache.
        pass_.read.assign(records.size(), false);
    }
    passFirst_ = first;
    passStale_.assign(records.size(), false);
}

// Takes a cell's display text from the block when the row is fresh and its record was read. Rows
// out of range, the row in edit, stale rows and unread records go through data() instead. Booleans
// give empty text, as in data().
QString TableModel::passText(int r, int column) const {
    const auto shown = [&] { return data(index(r, column), Qt::DisplayRole).toString(); };
    if (r < 0 || r >= baseRows() || column < 0 || column >= columnCount() ||
        (pending_ && r == editRow()))
        return shown();
    if (r < passFirst_ || r >= passFirst_ + static_cast<int>(passStale_.size())) readPass(r);
    const auto i = static_cast<std::size_t>(r - passFirst_);
    if (i >= passStale_.size() || passStale_[i] || !pass_.read[i]) return shown();
    const FieldInfo& f = source_.fields()[static_cast<std::size_t>(column)];
    if (f.kind == FieldKind::Boolean) return {};
    try {
        QString v = source_.blockText(pass_, i, column);
        if (f.kind == FieldKind::Memo) return v.section(u'\n', 0, 0).remove(u'\r');
        return v;
    } catch (const EXbaseException&) {
        return shown();
    }
}

// Vertical headers number rows from 1 by position in the view, not by record number.
QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount()) return {};
        return source_.fields()[static_cast<std::size_t>(section)].name;
    }
    return section + 1;
}

// A cell takes edits only when the source is writable and the field editable; a deleted row shown
// struck out takes none unless it is the row in edit. Booleans are checked rather than typed.
Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const FieldInfo& field = source_.fields()[static_cast<std::size_t>(index.column())];
    if (source_.readOnly() || !field.editable()) return f;
    if (showDeleted_ && index.row() != editRow() && isDeletedRow(index.row())) return f;
    if (field.kind == FieldKind::Boolean) return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

// Turns what a view hands over into the text the table stores: a check state becomes T or F and an
// edit its string. Other roles, and cells that take no edits, give nothing.
std::optional<QString> TableModel::cellText(const QModelIndex& index, const QVariant& value,
                                            int role) const {
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return std::nullopt;
    if (role == Qt::CheckStateRole)
        return value.value<Qt::CheckState>() == Qt::Checked ? QStringLiteral("T")
                                                            : QStringLiteral("F");
    if (role == Qt::EditRole) return value.toString();
    return std::nullopt;
}

// Writes the cell straight to the table, past the pending row. On refusal the cached row is
// dropped, so the cell shows the record's stored value again.
bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const std::optional<QString> cell = cellText(index, value, role);
    if (!cell) return false;
    const QString& text = *cell;
    const std::int32_t record = recordAt(index.row());
    try {
        source_.writeField(record, index.column(), text);
    } catch (const EXbaseException& e) {
        lastError_ = QString::fromStdString(e.message());
        cache_.remove(record);
        Q_EMIT editRefused(index, text, lastError_);
        return false;
    }
    lastError_.clear();
    dropCached(record);
    // Also when the caller holds the signal back: a search goes on over the rows.
    const int inPass = index.row() - passFirst_;
    if (inPass >= 0 && inPass < static_cast<int>(passStale_.size()))
        passStale_[static_cast<std::size_t>(inPass)] = true;
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

// Memos and blobs give no key to order or group by.
bool TableModel::canOrderBy(int column) const {
    if (column < 0 || column >= columnCount()) return false;
    const FieldKind kind = source_.fields()[static_cast<std::size_t>(column)].kind;
    return kind != FieldKind::Memo && kind != FieldKind::Blob;
}

// A column out of range removes the column sort, if one is set, and keeps the grouping.
void TableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) {
        if (sortColumn_ < 0) return;
        if (arrange(-1, Qt::AscendingOrder, groupColumn_)) Q_EMIT viewChanged();
        return;
    }
    if (arrange(column, order, groupColumn_)) Q_EMIT viewChanged();
}

// A column out of range ends grouping and gives true when there was nothing to end; the column
// sort is kept either way.
bool TableModel::groupBy(int column) {
    if (column < 0 || column >= columnCount()) {
        if (!grouped()) return true;
        return arrange(sortColumn_, sortOrder_, -1);
    }
    return arrange(sortColumn_, sortOrder_, column);
}

// The row after the group's last one; for the last group, the row count.
int TableModel::groupEnd(int group) const {
    const auto next = static_cast<std::size_t>(group) + 1;
    return next < groupStarts_.size() ? groupStarts_[next] : rowCount();
}

// upper_bound finds the first start after the row, so the group is the one before it: starts {0,
// 5, 9} and row 6 give group 1.
int TableModel::groupOfRow(int row) const {
    if (!grouped() || row < 0 || row >= rowCount()) return -1;
    return static_cast<int>(std::upper_bound(groupStarts_.begin(), groupStarts_.end(), row) -
                            groupStarts_.begin()) -
           1;
}

// A group's value is its first row's grouping cell, trimmed.
QString TableModel::groupValue(int group) const {
    if (!grouped() || group < 0 || group >= groupCount()) return {};
    return row(recordAt(groupStart(group))).values.value(groupColumn_).trimmed();
}

// Builds the row order for a sort column, a grouping column, or neither, then swaps it in with a
// layout change that moves persistent indexes to their records' new rows. With neither column but
// a filter or tag, the order is the tag's or the physical order without deleted rows, then
// filtered; with none of these, physical order returns. On refusal, cancel or failure it returns
// false and changes nothing.
bool TableModel::arrange(int sortColumn, Qt::SortOrder sortOrder, int groupColumn) {
    // A new record has no place in an order until it is posted.
    if (editIsNew()) return false;
    if ((sortColumn >= 0 && !canOrderBy(sortColumn)) ||
        (groupColumn >= 0 && !canOrderBy(groupColumn)))
        return false;
    std::vector<std::int32_t> fresh;
    std::vector<std::int32_t> starts;
    // Groups run descending only when the sort column is the group column itself; otherwise groups
    // stay ascending and the sort works inside them.
    const bool descending =
        groupColumn >= 0 && sortColumn == groupColumn && sortOrder == Qt::DescendingOrder;
    if (sortColumn >= 0 || groupColumn >= 0) {
        finishScan();
        // Ended resets orderingColumn_ and signals the end on every way out of the block, by
        // return or by exception.
        struct Ended {
            TableModel& model;
            ~Ended() {
                model.orderingColumn_ = -1;
                Q_EMIT model.orderingEnded();
            }
        } ended{*this};
        try {
            if (groupColumn < 0) {
                orderingColumn_ = sortColumn;
                fresh =
                    source_.sortedOrder(sortColumn, sortOrder == Qt::AscendingOrder, sortProgress);
            } else {
                orderingColumn_ = groupColumn;
                fresh = source_.sortedOrder(groupColumn, !descending, sortProgress, &starts);
                if (sortColumn >= 0 && sortColumn != groupColumn) {
                    // The records in the sort column's order dealt into their groups' places:
                    // each group keeps the sort order, at 4 bytes a record for the deal.
                    std::int32_t highest = 0;
                    for (const std::int32_t r : fresh) highest = std::max(highest, r);
                    // groupOf maps a record number to its group's index, and -1 to records in no
                    // group.
                    std::vector<std::int32_t> groupOf(static_cast<std::size_t>(highest) + 1, -1);
                    for (std::size_t g = 0; g < starts.size(); ++g) {
                        const std::size_t end = g + 1 < starts.size()
                                                    ? static_cast<std::size_t>(starts[g + 1])
                                                    : fresh.size();
                        for (auto i = static_cast<std::size_t>(starts[g]); i < end; ++i)
                            groupOf[static_cast<std::size_t>(fresh[i])] =
                                static_cast<std::int32_t>(g);
                    }
                    orderingColumn_ = sortColumn;
                    const std::vector<std::int32_t> sorted = source_.sortedOrder(
                        sortColumn, sortOrder == Qt::AscendingOrder, sortProgress);
                    // Both walks see the same records; should they not, the groups keep the
                    // record order rather than lose or repeat a row.
                    if (sorted.size() == fresh.size()) {
                        // next holds each group's next free slot. With starts {0, 3}, the first
                        // record of group 1 met in sort order goes to position 3 and the next to
                        // 4.
                        std::vector<std::int32_t> next(starts.begin(), starts.end());
                        for (const std::int32_t r : sorted) {
                            const std::int32_t g =
                                r > 0 && r <= highest ? groupOf[static_cast<std::size_t>(r)] : -1;
                            if (g >= 0)
                                fresh[static_cast<std::size_t>(
                                    next[static_cast<std::size_t>(g)]++)] = r;
                        }
                    }
                }
            }
        } catch (const TableSource::Cancelled&) {
            return false;
        } catch (const EXbaseException& e) {
            lastError_ = QString::fromStdString(e.message());
            return false;
        }
    }
    // With a filter or tag active, even no column needs an explicit order.
    const bool viewed = !filter_.isEmpty() || !tag_.isEmpty();
    if (sortColumn < 0 && groupColumn < 0 && viewed) {
        finishScan();
        if (!tag_.isEmpty()) {
            struct Ended {
                TableModel& model;
                ~Ended() { Q_EMIT model.orderingEnded(); }
            } ended{*this};
            try {
                fresh = source_.indexOrder(sortProgress);
            } catch (const TableSource::Cancelled&) {
                return false;
            } catch (const EXbaseException& e) {
                lastError_ = QString::fromStdString(e.message());
                return false;
            }
            // A tag holds keys of deleted records too.
            keepViewed(fresh, nullptr, !showDeleted_);
        } else {
            fresh.reserve(static_cast<std::size_t>(baseRows()));
            for (std::int32_t r = 1; r <= records_; ++r)
                if (showDeleted_ || !std::binary_search(deleted_.begin(), deleted_.end(), r))
                    fresh.push_back(r);
        }
    }
    // Every order is filtered here; deleted records were removed only from the tag order above.
    keepViewed(fresh, groupColumn >= 0 ? &starts : nullptr, false);
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are tracked through their records, taken before the order changes; a
    // record that no longer shows gets an invalid index.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::int32_t> records;
    records.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before) records.push_back(recordAt(i.row()));
    clearOrder();
    if (sortColumn >= 0 || groupColumn >= 0 || viewed) {
        order_ = std::move(fresh);
        sorted_ = true;
        sortColumn_ = sortColumn;
        sortOrder_ = sortOrder;
        groupColumn_ = groupColumn;
        groupStarts_ = std::move(starts);
        groupsDescending_ = descending;
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int r = rowOf(records[static_cast<std::size_t>(i)]);
        after.push_back(r < 0 ? QModelIndex() : index(r, before[i].column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

// Scans up to kScanSlice records from scanNext_ for deletion marks. In physical order each record
// found is removed as its own row; with an order in place or deleted rows showing, only the list
// grows. A read failure ends the scan with what was found so far.
void TableModel::scanStep() {
    if (!scanNext_ || !source_.isOpen()) {
        scanTimer_.stop();
        scanNext_ = 0;
        return;
    }
    // With 1,000 records, scanNext_ at 801 and a larger slice, count is 1000 − 801 + 1 = 200.
    const std::int32_t count = std::min(kScanSlice, records_ - scanNext_ + 1);
    std::vector<std::int32_t> found;
    try {
        source_.collectDeleted(scanNext_, count, found);
    } catch (const EXbaseException&) {
        found.clear();
        scanNext_ = records_ + 1;  // a table that cannot be read shows what it can
    }
    scanNext_ += count;
    for (std::int32_t d : found) {
        if (sorted_ || showDeleted_) {
            deleted_.push_back(d);
            continue;
        }
        const int r = rowOf(d);
        if (r < 0) continue;
        // The row is removed before the record joins deleted_, so the views see it go from its old
        // position.
        beginRemoveRows({}, r, r);
        deleted_.push_back(d);
        endRemoveRows();
    }
    if (scanNext_ > records_) {
        scanNext_ = 0;
        scanTimer_.stop();
        Q_EMIT scanFinished();
    }
}

// Runs the remaining slices now, for work that needs every deleted record known.
void TableModel::finishScan() {
    while (scanNext_) scanStep();
}

// Takes in records that another writer appended: new rows go at the end, with their deleted
// records already left out. Any shrinking, or growth while an order is in place, reloads
// everything. All cached rows are dropped and every cell is announced as changed.
void TableModel::refreshFromTable() {
    if (!source_.isOpen()) return;
    const auto now = static_cast<std::int32_t>(source_.recordCount());
    cache_.clear();
    uses_.clear();
    if (now != records_ && !sorted_ && !showDeleted_) {
        finishScan();
        if (now > records_) {
            std::vector<std::int32_t> found;
            source_.collectDeleted(records_ + 1, now - records_, found);
            // Five new records of which two are deleted add three rows.
            const int added = (now - records_) - static_cast<int>(found.size());
            if (added > 0) beginInsertRows({}, baseRows(), baseRows() + added - 1);
            records_ = now;
            deleted_.insert(deleted_.end(), found.begin(), found.end());
            if (added > 0) endInsertRows();
        } else {
            // Records went away (a pack or truncation elsewhere): take the table afresh.
            reload();
            return;
        }
    } else if (now != records_) {
        if (showDeleted_ && now > records_) {
            beginInsertRows({}, baseRows(), now - 1);
            std::vector<std::int32_t> found;
            source_.collectDeleted(records_ + 1, now - records_, found);
            records_ = now;
            deleted_.insert(deleted_.end(), found.begin(), found.end());
            endInsertRows();
        } else {
            reload();
            return;
        }
    }
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// ---------------------------------------------------------------- row editing

int TableModel::editRow() const {
    // A new record's row is the one past the base rows; an existing record's row is -1 when it no
    // longer shows.
    if (!pending_) return -1;
    return pending_->record == 0 ? baseRows() : rowOf(pending_->record);
}

bool TableModel::editModified() const {
    if (!pending_) return false;
    return std::find(pending_->changed.begin(), pending_->changed.end(), true) !=
           pending_->changed.end();
}

// Also removes the record's place in uses_, which the cache entry's iterator points into.
void TableModel::dropCached(std::int32_t record) {
    auto it = cache_.find(record);
    if (it != cache_.end()) {
        uses_.erase(it->use);
        cache_.erase(it);
    }
}

void TableModel::emitRowChanged(int r) {
    if (r >= 0 && r < rowCount() && columnCount() > 0)
        Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
}

// readRow gives memos only by their start; this replaces each memo with its whole text, reading
// the record once plus once per memo.
TableSource::Row TableModel::freshRow(std::int32_t record) {
    TableSource::Row fresh = source_.readRow(record);
    const auto& fields = source_.fields();
    for (std::size_t c = 0; c < fields.size(); ++c)
        if (fields[c].kind == FieldKind::Memo)
            fresh.values[static_cast<int>(c)] = source_.fieldText(record, static_cast<int>(c));
    return fresh;
}

// Adds a blank row past the last one for a new record. Refused while an edit is open, while
// grouped, or when the source is closed or read-only. The record is written only on post.
int TableModel::insertRecord() {
    if (pending_ || grouped() || !source_.isOpen() || source_.readOnly()) return -1;
    const int at = baseRows();
    beginInsertRows({}, at, at);
    Pending p;
    p.values.fill(QString(), columnCount());
    p.original.values = p.values;
    p.changed.assign(static_cast<std::size_t>(columnCount()), false);
    pending_ = std::move(p);
    endInsertRows();
    return at;
}

// Gathers a cell's change in the pending row instead of writing it. The first edit of an existing
// record opens the pending row, and an edit on any other row while one is open is refused. Each
// value is checked against its field, and a value equal to the current one does not mark the field
// as changed.
bool TableModel::editCell(const QModelIndex& index, const QVariant& value, int role) {
    const std::optional<QString> cell = cellText(index, value, role);
    if (!cell) return false;
    const QString& text = *cell;
    if (pending_ && index.row() != editRow()) return false;
    if (!pending_) {
        const std::int32_t record = recordAt(index.row());
        if (!record) return false;
        Pending p;
        p.record = record;
        try {
            // The record as the post will compare it (memos by their start), and the values
            // the user edits (memos whole).
            p.original = source_.readRow(record);
            p.values = freshRow(record).values;
        } catch (const EXbaseException& e) {
            lastError_ = QString::fromStdString(e.message());
            Q_EMIT editRefused(index, text, lastError_);
            return false;
        }
        p.changed.assign(static_cast<std::size_t>(columnCount()), false);
        pending_ = std::move(p);
    }
    try {
        source_.checkField(index.column(), text);
    } catch (const EXbaseException& e) {
        lastError_ = QString::fromStdString(e.message());
        Q_EMIT editRefused(index, text, lastError_);
        return false;
    }
    lastError_.clear();
    const auto c = static_cast<std::size_t>(index.column());
    if (pending_->values[index.column()] != text) {
        pending_->values[index.column()] = text;
        pending_->changed[c] = true;
    }
    emitRowChanged(index.row());
    return true;
}

// Writes the pending row's changed fields, passing the original row so the source can see whether
// someone else changed the record. On a conflict the handler chooses: Overwrite retries with every
// field and no comparison, Drop discards the edit, and Merge reopens it on the record's current
// values. Any other failure keeps the edit open.
TableModel::PostResult TableModel::post() {
    if (!pending_) return PostResult::Nothing;
    const int at = editRow();
    // An existing record with nothing changed closes without a write; a new record is written even
    // when blank.
    if (!editModified() && pending_->record != 0) {
        pending_.reset();
        emitRowChanged(at);
        return PostResult::Nothing;
    }
    const auto& fields = source_.fields();
    std::vector<TableSource::Change> changes;
    for (std::size_t c = 0; c < pending_->changed.size(); ++c)
        if (pending_->changed[c])
            changes.push_back({static_cast<int>(c), pending_->values[static_cast<int>(c)]});
    const std::int32_t record = pending_->record;
    bool overwrite = false;
    for (;;) {
        Step step;
        step.kind = record == 0 ? StepKind::Insert : StepKind::Edit;
        try {
            if (record != 0) {
                // The values this post replaces, for undo (memos whole).
                const TableSource::Row before = freshRow(record);
                for (const TableSource::Change& c : changes)
                    step.back.push_back({c.field, before.values.value(c.field)});
            }
            step.record = source_.writeRecord(
                record, changes, record != 0 && !overwrite ? &pending_->original : nullptr);
            step.after = source_.readRow(step.record);
        } catch (const TableSource::Conflict& conflict) {
            QStringList names;
            for (const FieldInfo& f : fields) names << f.name;
            const ConflictChoice choice =
                resolveConflict ? resolveConflict(names, conflict.now.values, pending_->values)
                                : ConflictChoice::Merge;
            if (choice == ConflictChoice::Overwrite) {
                // Their values of every field, the ones they did not touch included.
                changes.clear();
                for (std::size_t c = 0; c < fields.size(); ++c)
                    if (fields[c].kind != FieldKind::Blob)
                        changes.push_back(
                            {static_cast<int>(c), pending_->values[static_cast<int>(c)]});
                overwrite = true;
                continue;
            }
            dropCached(record);
            if (choice == ConflictChoice::Drop) {
                pending_.reset();
                emitRowChanged(at);
                return PostResult::Dropped;
            }
            // Merge: the record as it is now, with the user's changes on top, still in edit.
            try {
                pending_->original = source_.readRow(record);
                QStringList merged = freshRow(record).values;
                for (std::size_t c = 0; c < pending_->changed.size(); ++c)
                    if (pending_->changed[c])
                        merged[static_cast<int>(c)] = pending_->values[static_cast<int>(c)];
                pending_->values = merged;
            } catch (const EXbaseException& e) {
                lastError_ = QString::fromStdString(e.message());
            }
            emitRowChanged(at);
            return PostResult::Reopened;
        } catch (const EXbaseException& e) {
            lastError_ = QString::fromStdString(e.message());
            Q_EMIT postRefused(at, lastError_);
            return PostResult::Refused;
        }
        lastError_.clear();
        if (record == 0) {
            // The new record takes the place of its row when nothing else was appended
            // meanwhile; otherwise the rows are taken from the table again.
            const auto now = static_cast<std::int32_t>(source_.recordCount());
            // With 100 records, the new one written as 101 and the table now at 101, the row stays
            // and records_ becomes 101; had another writer appended, the count would differ and
            // the rows would be taken again.
            if (now == records_ + 1 && step.record == now) {
                pending_.reset();
                records_ = now;
                if (sorted_) order_.push_back(now);
            } else {
                beginRemoveRows({}, at, at);
                pending_.reset();
                endRemoveRows();
                refreshFromTable();
            }
        } else {
            pending_.reset();
        }
        dropCached(step.record);
        emitRowChanged(record == 0 ? rowOf(step.record) : at);
        pushStep(std::move(step));
        return PostResult::Posted;
    }
}

// A new record's row goes away; an existing record's row shows its stored values again.
void TableModel::cancelEdit() {
    if (!pending_) return;
    const int at = editRow();
    if (pending_->record == 0) {
        beginRemoveRows({}, at, at);
        pending_.reset();
        endRemoveRows();
        return;
    }
    pending_.reset();
    emitRowChanged(at);
}

// ---------------------------------------------------------------- deleted records and undo

void TableModel::setShowDeleted(bool show) {
    // Switching drops the edit, the order, the sort and the grouping; a filter or tag is rebuilt
    // afterwards. The scan finishes first, so deleted_ is complete before the row count changes
    // meaning.
    if (show == showDeleted_) return;
    if (editIsNew()) return;
    finishScan();
    beginResetModel();
    pending_.reset();
    clearOrder();
    showDeleted_ = show;
    endResetModel();
    if (!filter_.isEmpty() || !tag_.isEmpty()) arrange(-1, Qt::AscendingOrder, -1);
    Q_EMIT viewChanged();
}

bool TableModel::isDeletedRow(int r) const {
    const std::int32_t record = recordAt(r);
    return record && row(record).deleted;
}

void TableModel::pushStep(Step step) {
    undo_.push_back(std::move(step));
    // A long session keeps the last thousand steps.
    if (undo_.size() > 1000) undo_.erase(undo_.begin());
    Q_EMIT undoChanged();
}

// Sets or clears the deletion mark and reads the record back as the state undo will expect to
// find; the model's rows are left to the caller.
std::optional<TableModel::Step> TableModel::markRecord(int r, StepKind kind) {
    const std::int32_t record = recordAt(r);
    if (!record) return std::nullopt;
    Step step;
    step.kind = kind;
    step.record = record;
    try {
        if (kind == StepKind::Delete)
            source_.deleteRecord(record);
        else
            source_.recallRecord(record);
        step.after = source_.readRow(record);
    } catch (const EXbaseException& e) {
        lastError_ = QString::fromStdString(e.message());
        return std::nullopt;
    }
    dropCached(record);
    return step;
}

bool TableModel::deleteRow(int r) {
    std::optional<Step> step = markRecord(r, StepKind::Delete);
    if (!step) return false;
    const std::int32_t record = step->record;
    // A sorted order loses the row; the physical order keeps it when deleted rows show.
    const bool rowGoes = sorted_ || !showDeleted_;
    if (rowGoes) beginRemoveRows({}, r, r);
    // The row's position in the view is also its place in order_.
    if (sorted_) order_.erase(order_.begin() + r);
    deleted_.insert(std::lower_bound(deleted_.begin(), deleted_.end(), record), record);
    if (rowGoes)
        endRemoveRows();
    else
        emitRowChanged(r);
    pushStep(std::move(*step));
    return true;
}

bool TableModel::recallRow(int r) {
    std::optional<Step> step = markRecord(r, StepKind::Recall);
    if (!step) return false;
    const std::int32_t record = step->record;
    const auto it = std::lower_bound(deleted_.begin(), deleted_.end(), record);
    // deleted_ stays sorted, so a binary search finds the record.
    if (it != deleted_.end() && *it == record) deleted_.erase(it);
    emitRowChanged(r);
    pushStep(std::move(*step));
    return true;
}

// Takes back the last step only when the record still reads exactly as that step left it, so a
// later write by someone else is not overwritten; an open edit blocks undo. An edit writes back
// the old values, which the source checks against step.after; an insert or recall deletes the
// record, and a delete recalls it.
bool TableModel::undo() {
    if (undo_.empty() || pending_) return false;
    const Step step = undo_.back();
    try {
        // A record number past the table's end means the table has shrunk since the step.
        if (step.record > source_.recordCount())
            throw EXbaseError(Texts::text("frmChild", "undoChanged").toStdString());
        // Only a record that still holds what this window wrote is taken back.
        const TableSource::Row now = source_.readRow(step.record);
        if (now.values != step.after.values || now.deleted != step.after.deleted)
            throw EXbaseError(Texts::text("frmChild", "undoChanged").toStdString());
        switch (step.kind) {
            case StepKind::Edit:
                source_.writeRecord(step.record, step.back, &step.after);
                break;
            case StepKind::Insert:
            case StepKind::Recall:
                source_.deleteRecord(step.record);
                break;
            case StepKind::Delete:
                source_.recallRecord(step.record);
                break;
        }
    } catch (const TableSource::Conflict&) {
        lastError_ = Texts::text("frmChild", "undoChanged");
        return false;
    } catch (const EXbaseException& e) {
        lastError_ = QString::fromStdString(e.message());
        return false;
    }
    undo_.pop_back();
    lastError_.clear();
    dropCached(step.record);
    // The record's deletion mark may have changed: its row comes or goes.
    const bool deleted = step.kind == StepKind::Insert || step.kind == StepKind::Recall;
    const auto it = std::lower_bound(deleted_.begin(), deleted_.end(), step.record);
    const bool listed = it != deleted_.end() && *it == step.record;
    if (step.kind != StepKind::Edit) {
        if (showDeleted_ && !sorted_) {
            if (deleted && !listed) deleted_.insert(it, step.record);
            if (!deleted && listed) deleted_.erase(it);
            emitRowChanged(rowOf(step.record));
        } else if (sorted_) {
            // The sorted order is walked again with the record in or out.
            arrange(sortColumn_, sortOrder_, groupColumn_);
        } else if (deleted && !listed) {
            const int r = rowOf(step.record);
            if (r >= 0) beginRemoveRows({}, r, r);
            deleted_.insert(it, step.record);
            if (r >= 0) endRemoveRows();
        } else if (!deleted && listed) {
            // To learn the row the record will get, it leaves deleted_ so rowOf can place it, goes
            // back in so the row count is unchanged when beginInsertRows runs, and then leaves for
            // good.
            deleted_.erase(it);
            const int r = rowOf(step.record);
            deleted_.insert(std::lower_bound(deleted_.begin(), deleted_.end(), step.record),
                            step.record);
            beginInsertRows({}, r, r);
            deleted_.erase(std::lower_bound(deleted_.begin(), deleted_.end(), step.record));
            endInsertRows();
        }
    } else {
        emitRowChanged(rowOf(step.record));
    }
    Q_EMIT undoChanged();
    return true;
}

}  // namespace voltari::app
