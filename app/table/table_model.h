// TableModel: the grid's rows as positions over a table, never a copy of it.
//
// Row r maps to a record number: in physical order it is the r-th record that is not deleted
// (the deleted ones are kept as a sorted list, found by a pass that runs in steps while the
// window is already shown); in a sorted order it is the r-th entry of an array of record
// numbers from the engine's memory index. Rows are read from the table only when the view
// asks for them, through a small cache of decoded rows, so memory is the cache plus the
// deleted list plus, when sorted, 4 bytes a row.
//
// setData writes a cell at once through TableSource::writeField under the record lock; a
// value the engine refuses is not written, setData returns false and editRefused carries the
// engine's message. The grid edits a row instead (editCell): its changes, and a new record,
// wait in a buffer until post, which writes them in one go; cancel leaves the file as it was.
// Each post, delete and recall of the row edits can be taken back (undo) for as long as the
// record still holds what this window wrote.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <vector>

#include "table/table_source.h"

namespace voltari::app {

class TableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kCacheRows = 512;
    // Tables up to this many records are scanned for deleted records at once; larger ones
    // after the first screen showed, kScanSlice records between two turns of the event loop
    // (about 2 MB of a typical table), so the grid answers the user while the pass goes on.
    static constexpr std::int32_t kScanStep = 262144;
    static constexpr std::int32_t kScanSlice = 32768;

    explicit TableModel(TableSource& source, QObject* parent = nullptr);

    // Takes the table as it is now (after an open or refresh): physical order, cache dropped.
    void reload();
    // Drops everything; the table is closing.
    void detach();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Orders the rows by a column through the engine's memory index; a cancelled sort keeps
    // the order as it was. Progress goes to sortProgress. Grouped, the rows are sorted within
    // their groups (by the grouped column itself: the groups' order turns).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Groups the rows by a column (-1: no grouping): the rows of one value of the column come
    // together, the groups in the column's order and the rows of a group in the current sort
    // order. A memory index on the column gives the order and its runs of equal keys the
    // groups, so no row is read; a group is its first row and its size. False when the
    // column cannot be grouped or the work was stopped; the rows stay as they were.
    bool groupBy(int column);
    int groupColumn() const { return groupColumn_; }
    bool grouped() const { return groupColumn_ >= 0; }
    int groupCount() const { return static_cast<int>(groupStarts_.size()); }
    // First row of group g, and one past its last row.
    int groupStart(int group) const { return groupStarts_[static_cast<std::size_t>(group)]; }
    int groupEnd(int group) const;
    // The group of a row, -1 when not grouped or outside.
    int groupOfRow(int row) const;
    // The grouped column's value of a group, as its first row holds it.
    QString groupValue(int group) const;
    // Counts the arrangements (sorts and groupings) made since the model was made, so that
    // what was derived from the groups can tell it is stale.
    std::uint64_t arrangement() const { return arrangement_; }
    // Whether the groups run in descending order of their values.
    bool groupsDescending() const { return groupsDescending_; }
    // Whether a column can order or group the rows (memos and blobs have no key).
    bool canOrderBy(int column) const;

    const FieldInfo& fieldAt(int column) const {
        return source_.fields()[static_cast<std::size_t>(column)];
    }
    // Record number of a row, 0 outside (and for a new record's row).
    std::int32_t recordAt(int row) const;
    // Row of a record, -1 when it is not shown.
    int rowOf(std::int32_t record) const;
    bool scanDone() const { return scanNext_ == 0; }
    // Deleted records found so far (all of them once the pass is done).
    std::int32_t deletedCount() const { return static_cast<std::int32_t>(deleted_.size()); }
    // Runs the deleted-record pass to its end (tests and small tables).
    void finishScan();
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    // The rows' filter (an xBase expression; empty: none) and index order (a tag of the open
    // index files; empty: natural order). Both stay across reloads (refresh, pack) and under
    // a column's sort, which orders the rows the filter takes. False, with lastError and the
    // rows as they were, when the engine refuses the expression or the tag, or the user
    // stopped the work; filterErrorColumn is then the 1-based column of the fault in the
    // expression (0 unknown).
    bool setFilter(const QString& expression);
    const QString& filterText() const { return filter_; }
    bool filtered() const { return !filter_.isEmpty(); }
    int filterErrorColumn() const { return filterErrorColumn_; }
    bool setIndexOrder(const QString& tag);
    const QString& indexOrder() const { return tag_; }
    const QString& lastError() const { return lastError_; }
    // Reads what another program changed: a new record count inserts or removes rows, and
    // every cached row is read again.
    void refreshFromTable();
    int cachedRows() const { return static_cast<int>(cache_.size()); }
    // What a cell shows (data() under Qt::DisplayRole) for a pass over many rows, a search:
    // the records of tens of thousands of rows on from `row` (or up to it, when the pass came
    // from the row below) are read in runs and kept until the rows change. The cache of rows
    // the grid paints stays as it was.
    QString passText(int row, int column) const;

    std::function<bool(std::int64_t, std::int64_t)> sortProgress;
    // The column whose order is being built while sortProgress is called; -1 otherwise.
    int orderingColumn() const { return orderingColumn_; }

    // Row editing. The row of the record in edit (-1 none), whether it is a new record, and
    // whether any of its cells changed.
    bool editing() const { return pending_.has_value(); }
    int editRow() const;
    bool editIsNew() const { return pending_ && pending_->record == 0; }
    bool editModified() const;
    // A new record's row at the end of the rows, a buffer until post (every field blank);
    // its row, -1 while another row is in edit or the rows are grouped.
    int insertRecord();
    // Puts a cell's value into the row's edit, opening one on the row (false while another
    // row is in edit). A value the field cannot take is refused as setData refuses it.
    bool editCell(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole);
    enum class PostResult { Nothing, Posted, Refused, Reopened, Dropped };
    // Writes the row in edit. When its record changed elsewhere since the edit began,
    // resolveConflict decides: overwrite with the edit's values, reopen the edit on the
    // record's values now with the edit's changes on top (Reopened), or drop the edit.
    PostResult post();
    // Drops the row in edit; a new record's row goes.
    void cancelEdit();
    enum class ConflictChoice { Overwrite, Merge, Drop };
    // (field names, values now, the edit's values); without it the edit is reopened.
    std::function<ConflictChoice(const QStringList&, const QStringList&, const QStringList&)>
        resolveConflict;

    // Deleted records shown (marked) among the rows in physical order, or hidden.
    void setShowDeleted(bool show);
    bool showDeleted() const { return showDeleted_; }
    bool isDeletedRow(int row) const;
    // Marks a row's record deleted, or clears the mark; undoable. False with lastError set
    // when the engine refused.
    bool deleteRow(int row);
    bool recallRow(int row);

    // The stack of posted changes this window can take back, newest last.
    enum class StepKind { Edit, Insert, Delete, Recall };
    bool canUndo() const { return !undo_.empty(); }
    StepKind undoKind() const { return undo_.back().kind; }
    std::int32_t undoRecord() const { return undo_.back().record; }
    // Takes back the newest step; false with lastError set when the record changed since
    // (the step stays) or the engine refused.
    bool undo();

  Q_SIGNALS:
    // A post the engine refused (the edit stays open).
    void postRefused(int row, const QString& message);
    // The undo stack changed.
    void undoChanged();
    void editRefused(const QModelIndex& index, const QString& text, const QString& message);
    void scanFinished();
    // An order that reported through sortProgress is done, stopped or refused.
    void orderingEnded();
    // The filter, the index order or the column sort changed.
    void viewChanged();

  private:
    const TableSource::Row& row(std::int32_t record) const;
    std::int32_t baseRows() const;
    void dropCached(std::int32_t record);
    void emitRowChanged(int row);
    // The record's row as the file holds it now, memos whole.
    TableSource::Row freshRow(std::int32_t record);
    // Takes a new order of the rows by sort column and grouping, keeping persistent indexes
    // on their records; false (nothing changed) when stopped or refused by the engine.
    bool arrange(int sortColumn, Qt::SortOrder sortOrder, int groupColumn);
    void clearOrder();
    // Takes the filter and index order into the dataset again (after the table was opened
    // anew); what it refuses now is dropped.
    void applyView();
    // Drops the records the filter does not take (and, for a tag's walk, deleted records the
    // rows hide) from an order and its group starts.
    void keepViewed(std::vector<std::int32_t>& order, std::vector<std::int32_t>* starts,
                    bool dropDeleted) const;
    void scanStep();
    std::int32_t physicalRows() const;

    TableSource& source_;
    struct Pending {
        std::int32_t record = 0;  // 0: a new record
        TableSource::Row original;
        QStringList values;
        std::vector<bool> changed;
    };
    std::optional<Pending> pending_;
    bool showDeleted_ = false;
    struct Step {
        StepKind kind = StepKind::Edit;
        std::int32_t record = 0;
        std::vector<TableSource::Change> back;  // the fields' texts before
        TableSource::Row after;                 // the record as this window left it
    };
    std::vector<Step> undo_;
    void pushStep(Step step);
    // Deletes or recalls the record of `row` in the file; the step that takes it back, or
    // none (lastError_ says why).
    std::optional<Step> markRecord(int row, StepKind kind);
    // The text an edit of `index` by `role` puts into the field; none when the cell takes no
    // such edit.
    std::optional<QString> cellText(const QModelIndex& index, const QVariant& value,
                                    int role) const;
    int orderingColumn_ = -1;
    QString filter_;
    QString tag_;
    int filterErrorColumn_ = 0;
    std::int32_t records_ = 0;
    std::vector<std::int32_t> deleted_;  // ascending
    std::vector<std::int32_t> order_;    // sorted order; empty: physical
    bool sorted_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int groupColumn_ = -1;
    bool groupsDescending_ = false;
    std::vector<std::int32_t> groupStarts_;  // first row of each group, ascending
    std::uint64_t arrangement_ = 0;
    std::int32_t scanNext_ = 0;  // next record of the deleted pass; 0 when done
    QTimer scanTimer_;
    QString lastError_;
    // The cache: rows by record number with their place in the use list (front: newest).
    struct Cached {
        TableSource::Row row;
        std::list<std::int32_t>::iterator use;
    };
    mutable QHash<std::int32_t, Cached> cache_;
    mutable std::list<std::int32_t> uses_;
    // passText's rows: the records of rows passFirst_ on; a row changed since it was read
    // is stale and read through the cache.
    void readPass(int row) const;
    void dropPass() const;
    mutable int passFirst_ = 0;
    mutable TableSource::RecordBlock pass_;
    mutable std::vector<bool> passStale_;
};

}  // namespace voltari::app
