/*
 * Shows a TableModel through a QTreeView that holds only a window of the grid's rows. GridRows
 * maps positions to grouping rows and table rows, and GridWindowModel lists the positions from top
 * for span rows. A separate scroll bar drives setTop, which moves the window. GridTree sends key
 * moves past the window's edges, the wheel and resizes back to GridView. GridView keeps the focus
 * as a table index (current_) or a group number (currentGroup_), because the tree's own indexes
 * die with each window reset. windowReset restores spans, expansions and the focus, and
 * leaveEditRow or commitRow post a row's edit before the focus leaves it.
 */
#include "table/grid_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWheelEvent>

#include "services/busy_cursor.h"
#include "services/texts.h"
#include "table/grid_rows.h"
#include "table/grid_window_model.h"
#include "table/master_detail_chain.h"
#include "table/table_model.h"

namespace voltari::app {
namespace {

// Every row has the same height, so the window's size follows from the view's height alone.
// An editor takes no more characters than its field holds, and says so when a paste is cut.
class RowDelegate : public QStyledItemDelegate {
  public:
    RowDelegate(GridView& grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}
    // Set by GridView from the font on each layout. Every row returns this height, which pageRows
    // and layoutWindow divide by.
    int height = 20;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height);
        return s;
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        const TableModel* table = grid_.tableModel();
        if (!line || !table || index.column() >= table->columnCount()) return editor;
        const FieldInfo& f = table->fieldAt(index.column());
        // A string field or one of type 'N' or 'F' gets a length cap. Any other field, or one
        // without a positive length, keeps the plain editor.
        const bool fixed = f.kind == FieldKind::String || f.type == 'N' || f.type == 'F';
        if (!fixed || f.length <= 0) return editor;
        line->setMaxLength(f.length);
        GridView* grid = &grid_;
        const QString text = Texts::text("frmChild", "tooLong").arg(f.name).arg(f.length);
        // inputRejected fires when the line edit refuses input past its maximum length, for
        // example on a long paste, and the grid passes the notice on.
        QObject::connect(line, &QLineEdit::inputRejected, grid,
                         [grid, text] { Q_EMIT grid->notice(text); });
        return editor;
    }

  private:
    GridView& grid_;
};

}  // namespace

// The tree inside the grid: moves past the window's edges and the wheel go to the grid, which
// moves the window over the table.
class GridTree : public QTreeView {
  public:
    GridTree(GridView& grid) : QTreeView(&grid), grid_(grid) {}

    // Scrolls the tree's first row out of sight (the grouping row above a window that begins
    // inside a group) or back.
    void hideFirstRow(bool hide) {
        // The layout runs first so that the scroll range already counts the rows. With one row per
        // scroll step, a value of 1 hides exactly the first row.
        if (hide) doItemsLayout();
        verticalScrollBar()->setValue(hide ? 1 : 0);
    }

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const QModelIndex current = currentIndex();
        GridWindowModel& window = *grid_.window_;
        // Detail rows (level above 0), no current cell, or no table use the tree's own moves
        // inside the window.
        if (!current.isValid() || window.level(current) > 0 || !grid_.table_)
            return QTreeView::moveCursor(action, modifiers);
        const int at = window.positionOf(current);
        // On a grouping row (level below 0) the remembered column_ is used, so a move onto a table
        // row lands in the column used last.
        const int column =
            window.level(current) < 0 ? std::max(0, grid_.column_) : current.column();
        const int page = grid_.pageRows();
        const int last = grid_.rows_->count() - 1;
        switch (action) {
            case MoveUp:
            case MoveDown: {
                const QModelIndex next = QTreeView::moveCursor(action, modifiers);
                // Only a move onto a detail row stays with the tree. Other moves go by grid
                // position, and showPosition may scroll the window to reach it.
                if (next.isValid() && next != current && window.level(next) > 0) return next;
                return grid_.showPosition(at + (action == MoveUp ? -1 : 1), column);
            }
            case MovePageUp:
                // Example: a page of 20 rows at position 5 goes to position 0 and not below.
                return grid_.showPosition(std::max(0, at - page), column);
            case MovePageDown:
                return grid_.showPosition(std::min(last, at + page), column);
            case MoveHome:
                return grid_.showPosition(0, column);
            case MoveEnd:
                return grid_.showPosition(last, column);
            case MoveNext:
            case MovePrevious: {
                // Tab and Shift+Tab walk the fields of the record; only past its last (or
                // first) field do they go on to the next (or previous) record.
                if (window.level(current) < 0) return current;
                const bool forward = action == MoveNext;
                const int columns = grid_.table_->columnCount();
                const auto shown = [&](int c) { return !isColumnHidden(c); };
                for (int c = current.column() + (forward ? 1 : -1); c >= 0 && c < columns;
                     c += forward ? 1 : -1)
                    if (shown(c)) return current.siblingAtColumn(c);
                const int to = at + (forward ? 1 : -1);
                // Past the first or last record the cursor stays where it is.
                if (to < 0 || to > last) return current;
                // The next record starts at its first shown column, and the previous one at its
                // last. If every column is hidden, the cursor stays.
                int c = forward ? 0 : columns - 1;
                while (c >= 0 && c < columns && !shown(c)) c += forward ? 1 : -1;
                if (c < 0 || c >= columns) return current;
                return grid_.showPosition(to, c);
            }
            default:
                return QTreeView::moveCursor(action, modifiers);
        }
    }

  public:
    using QTreeView::edit;
    bool editing() const { return state() == EditingState; }
    // Ends the open editor: its text goes into the model (keep) or is dropped.
    void endEditor(bool keep) {
        QWidget* editor = indexWidget(currentIndex());
        if (!editor) return;
        // commitData writes the editor's text into the model before the close. RevertModelCache
        // closes without writing.
        if (keep) commitData(editor);
        closeEditor(editor,
                    keep ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache);
    }

  protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        // A typed key counts only when it types visible text, so arrows or whitespace do not raise
        // the read-only notice.
        const bool tries = trigger == DoubleClicked || trigger == EditKeyPressed ||
                           (trigger == AnyKeyPressed && event &&
                            !static_cast<QKeyEvent*>(event)->text().trimmed().isEmpty());
        // A memo or blob opens in its own window on a double click (F2 and typing still edit a
        // memo in the cell).
        if (trigger == DoubleClicked && index.isValid() && grid_.window_->level(index) == 0 &&
            grid_.isMemoColumn(index.column())) {
            Q_EMIT grid_.memoRequested(
                grid_.table_->index(grid_.window_->tableRow(index), index.column()));
            return false;
        }
        // A non-empty read-only reason blocks editing of table rows (level 0) and shows the reason
        // at the cell.
        if (tries && !grid_.readOnlyReason_.isEmpty() && index.isValid() &&
            grid_.window_->level(index) == 0) {
            grid_.showNotice(index, grid_.readOnlyReason_);
            return false;
        }
        return QTreeView::edit(index, trigger, event);
    }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        QTreeView::closeEditor(editor, hint);
        // Enter (the delegate submits) stays on the cell unless the user chose to move down.
        if (hint == QAbstractItemDelegate::SubmitModelCache && grid_.enterMovesDown_) {
            // This is GridTree's own moveCursor, so the move down may scroll the window past its
            // bottom.
            const QModelIndex next = moveCursor(MoveDown, Qt::NoModifier);
            if (next.isValid()) setCurrentIndex(next);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Ctrl+Enter opens a memo or blob cell in its own window.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & Qt::ControlModifier) && state() != EditingState &&
            grid_.current_.isValid() && grid_.isMemoColumn(grid_.current_.column())) {
            Q_EMIT grid_.memoRequested(grid_.current_);
            return;
        }
        // Escape with no editor open drops the row's edit (a new record goes).
        if (event->key() == Qt::Key_Escape && state() != EditingState && grid_.table_ &&
            grid_.table_->editing()) {
            grid_.cancelRow();
            return;
        }
        QTreeView::keyPressEvent(event);
    }
    // The tree's scroll bar is off and covers only the window, so the wheel scrolls the grid's bar
    // over the whole list.
    void wheelEvent(QWheelEvent* event) override { QApplication::sendEvent(grid_.scroll_, event); }
    void resizeEvent(QResizeEvent* event) override {
        QTreeView::resizeEvent(event);
        // The tree resizes itself while it takes a reset of the window (its header's margins
        // follow the columns): the new window waits for the reset to end.
        if (grid_.window_->resetting())
            QMetaObject::invokeMethod(&grid_, &GridView::layoutWindow, Qt::QueuedConnection);
        else
            grid_.layoutWindow();
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QTreeView::currentChanged(current, previous);
        // The grid turns the tree's current index into a table cell or a group.
        grid_.viewCurrentChanged(current);
    }
    // A detail row lays out its own table's fields in columns of their own widths, under a
    // caption row drawn as a header; the main level's columns do not fit another table.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override {
        // The list is empty for main-level and grouping rows, which draw the tree's usual way.
        const QList<QRect> cells = grid_.detailCellRects(index);
        const bool caption = grid_.window_->isCaption(index);
        // A detail that could not be read says why across its caption row.
        const bool failed = caption && !cells.isEmpty() &&
                            index.data().toString() !=
                                grid_.chain_->fields(grid_.window_->level(index)).front().name;
        if (cells.isEmpty() || failed) {
            QTreeView::drawRow(painter, option, index);
            return;
        }
        const QModelIndex current = currentIndex();
        // Every cell of the focused detail row is drawn selected, whichever cell is current.
        const bool focused =
            current.isValid() && current.parent() == index.parent() && current.row() == index.row();
        // The band across the viewport is filled first, so no main-level cell shows through
        // between the detail's cells.
        const QRect row(0, cells.front().top(), viewport()->width(), cells.front().height());
        painter->fillRect(row, option.palette.base());
        // The branch area runs from column 0's left edge up to the detail's first cell.
        const int left = header()->sectionViewportPosition(0);
        drawBranches(painter, QRect(left, row.top(), cells.front().left() - left, row.height()),
                     index);
        for (int c = 0; c < cells.size(); ++c) {
            const QModelIndex cell = index.siblingAtColumn(c);
            if (caption) {
                QStyleOptionHeader header;
                header.initFrom(this);
                header.rect = cells[c];
                header.text = cell.data().toString();
                header.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
                header.position = QStyleOptionHeader::Middle;
                // The style may leave its clip and pens behind: the rows below need none.
                painter->save();
                style()->drawControl(QStyle::CE_Header, &header, painter, this);
                painter->restore();
                continue;
            }
            QStyleOptionViewItem item = option;
            item.rect = cells[c];
            // Only the focused row shows as selected, and no cell draws the focus frame.
            item.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            if (focused) item.state |= QStyle::State_Selected;
            painter->save();
            itemDelegate()->paint(painter, item, cell);
            painter->restore();
        }
    }

  private:
    GridView& grid_;
};

GridView::GridView(QWidget* parent) : QWidget(parent) {
    rows_ = new GridRows(this);
    window_ = new GridWindowModel(this);
    tree_ = new GridTree(*this);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    auto* delegate = new RowDelegate(*this, tree_);
    // Row height follows the font. layoutWindow sets it again on every layout so that a font
    // change takes effect.
    delegate->height = fontMetrics().height() + 6;
    tree_->setItemDelegate(delegate);
    // With uniform heights and one row per scroll step, hideFirstRow can hide one row with scroll
    // value 1.
    tree_->setUniformRowHeights(true);
    tree_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    tree_->setRootIsDecorated(false);
    // The grid's own scroll_ ranges over the whole row list, while the tree holds only the window.
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectItems);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    tree_->setAllColumnsShowFocus(false);
    // Tab walks the cells (the grid's own order) instead of leaving the grid.
    tree_->setTabKeyNavigation(true);
    // Header clicks go to sortByHeader, which sorts the table model and not the window.
    tree_->setSortingEnabled(false);
    tree_->setModel(window_);
    QHeaderView* header = tree_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tree_);
    layout->addWidget(scroll_);
    setFocusProxy(tree_);
    connect(scroll_, &QScrollBar::valueChanged, this, &GridView::setTop);
    connect(window_, &QAbstractItemModel::modelReset, this, &GridView::windowReset);
    // A new window (a scroll, rows coming or going) drops the tree's editors: what the open
    // one holds goes into the row's edit first, so no keystroke is lost.
    connect(window_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (isEditing()) tree_->endEditor(true);
    });
    connect(rows_, &GridRows::changed, this, &GridView::rowsChanged);
    connect(tree_, &QTreeView::expanded, this,
            [this](const QModelIndex& i) { treeExpanded(i, true); });
    connect(tree_, &QTreeView::collapsed, this,
            [this](const QModelIndex& i) { treeExpanded(i, false); });
    connect(header, &QHeaderView::sectionClicked, this, &GridView::sortByHeader);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is owned by the unique_ptr, so it is deleted once exec returns and the lambda ends.
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QHeaderView* h = horizontalHeader();
        const std::unique_ptr<QMenu> menu = headerMenu(h->logicalIndexAt(at), this);
        menu->exec(h->mapToGlobal(at));
    });
}

void GridView::sortByHeader(int section) {
    // The header turns its arrow on the click itself; the model's order decides what shows.
    if (!table_ || !commitRow() || !table_->canOrderBy(section)) {
        syncSortIndicator();
        return;
    }
    // Ascending, descending, then the order the rows had without a column's sort.
    if (table_->sortColumn() != section)
        table_->sort(section, Qt::AscendingOrder);
    else if (table_->sortOrder() == Qt::AscendingOrder)
        table_->sort(section, Qt::DescendingOrder);
    else
        table_->sort(-1);
    syncSortIndicator();
    // The focused record stays in view in its new place.
    if (current_.isValid()) bringIntoView(current_.row(), current_.column());
    Q_EMIT focusMoved();
}

bool GridView::isMemoColumn(int column) const {
    if (!table_ || column < 0 || column >= table_->columnCount()) return false;
    const FieldKind kind = table_->fieldAt(column).kind;
    return kind == FieldKind::Memo || kind == FieldKind::Blob;
}

void GridView::syncSortIndicator() {
    QHeaderView* h = horizontalHeader();
    const int column = table_ ? table_->sortColumn() : -1;
    const Qt::SortOrder order = table_ ? table_->sortOrder() : Qt::AscendingOrder;
    // A sort column of -1 clears the arrow, and the order matters only when a column is set.
    if (h->sortIndicatorSection() != column || (column >= 0 && h->sortIndicatorOrder() != order))
        h->setSortIndicator(column, order);
}

GridView::~GridView() {
    // The tree lets go of window_ before the children, window_ among them, are destroyed.
    tree_->setModel(nullptr);
}

QTreeView* GridView::view() const {
    return tree_;
}

QHeaderView* GridView::horizontalHeader() const {
    return tree_->header();
}

void GridView::setTableModel(TableModel* model) {
    // Signals from the previous table no longer reach this grid.
    if (table_) disconnect(table_, nullptr, this, nullptr);
    table_ = model;
    current_ = QPersistentModelIndex();
    currentGroup_ = -1;
    column_ = -1;
    allExpanded_ = false;
    // Groups, records and expansion state of the previous table do not carry over.
    toggled_.clear();
    rows_->setTableModel(model);
    window_->setTableModel(model, rows_);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    layoutWindow();
    if (!model) return;
    connect(model, &TableModel::editRefused, this, &GridView::showRefusal);
    // Any accepted change clears refusal_, and editRefused sets it. commitRow reads this pair
    // after ending an editor to tell whether the value was refused.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { refusal_.clear(); });
    // A new row count moves the scroll bar's end; a new order or a reload the focused row.
    connect(model, &QAbstractItemModel::modelReset, this, &GridView::layoutWindow);
    connect(model, &QAbstractItemModel::rowsInserted, this, &GridView::layoutWindow);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &GridView::layoutWindow);
    connect(model, &QAbstractItemModel::layoutChanged, this, &GridView::layoutWindow);
    connect(model, &QAbstractItemModel::layoutChanged, this, &GridView::updateDecoration);
    connect(model, &QAbstractItemModel::layoutChanged, this, &GridView::syncSortIndicator);
    connect(model, &QAbstractItemModel::modelReset, this, &GridView::syncSortIndicator);
    connect(model, &TableModel::viewChanged, this, &GridView::syncSortIndicator);
    // After a reset, the groups and records behind the expansion state and the focused group are
    // gone.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        allExpanded_ = false;
        toggled_.clear();
        currentGroup_ = -1;
        updateDecoration();
    });
}

void GridView::setChain(MasterDetailChain* chain) {
    chain_ = chain;
    window_->setChain(chain);
    updateDecoration();
}

void GridView::updateDecoration() {
    const bool grouped = table_ && table_->grouped();
    tree_->setRootIsDecorated(chain_ != nullptr || grouped);
    // The table rows' first cell gives up a step of indentation to the expander and one to
    // the grouping row above: the first column grows by as much, so its values still show.
    const int indent =
        tree_->indentation() * ((tree_->rootIsDecorated() ? 1 : 0) + (grouped ? 1 : 0));
    // With no columns there is nothing to widen, and indentAdded_ stays as it was.
    if (indent != indentAdded_ && tree_->header()->count() > 0) {
        tree_->setColumnWidth(0, std::max(0, tree_->columnWidth(0) - indentAdded_ + indent));
        indentAdded_ = indent;
    }
}

int GridView::rowHeight() const {
    return static_cast<const RowDelegate*>(tree_->itemDelegate())->height;
}

int GridView::pageRows() const {
    // At least one row, so page moves always move on a very short view.
    return std::max(1, tree_->viewport()->height() / rowHeight());
}

int GridView::topRow() const {
    return window_->top();
}

void GridView::layoutWindow() {
    static_cast<RowDelegate*>(tree_->itemDelegate())->height = fontMetrics().height() + 6;
    const int rows = table_ ? rows_->count() : 0;
    const int page = pageRows();
    // The bottom row may show in part; it is in the window, but the scroll bar ends where the
    // last row shows whole.
    const int span = tree_->viewport()->height() / rowHeight() + 1;
    // The blocker keeps setValue from calling setTop, because the window is set at most once
    // below.
    const QSignalBlocker block(scroll_);
    scroll_->setRange(0, std::max(0, rows - page));
    scroll_->setPageStep(page);
    scroll_->setSingleStep(1);
    const int top = std::clamp(window_->top(), 0, scroll_->maximum());
    scroll_->setValue(top);
    // The window is reset only when top, span or the number of listed rows would change, so a
    // layout that changes nothing keeps the tree and its open editor. Example: 500 rows at top 495
    // with a span of 11 list 5.
    if (top != window_->top() || span != window_->span() ||
        window_->listed() != std::clamp(rows - top, 0, span))
        window_->setWindow(top, span);
}

void GridView::setTop(int top) {
    // An unchanged top leaves the window as it is.
    if (top == window_->top()) return;
    window_->setWindow(top, window_->span());
}

QModelIndex GridView::bringIntoView(int row, int column) {
    if (!table_ || table_->rowCount() == 0) return {};
    window_->flush();
    row = std::clamp(row, 0, table_->rowCount() - 1);
    // A row in a collapsed group has no position, so its group is expanded first. That emits
    // changed, and rowsChanged lays out the window again.
    if (rows_->positionOfRow(row) < 0) rows_->setExpanded(table_->groupOfRow(row), true);
    return showPosition(rows_->positionOfRow(row), column);
}

QModelIndex GridView::showPosition(int position, int column) {
    if (!table_ || rows_->count() == 0) return {};
    window_->flush();
    position = std::clamp(position, 0, rows_->count() - 1);
    int top = window_->top();
    // The window moves as little as it can. Example: top 10, a page of 20 and position 35 give a
    // new top of 16.
    if (position < top) top = position;
    if (position >= top + pageRows()) top = position - pageRows() + 1;
    if (top != window_->top()) scroll_->setValue(top);  // moves the window through setTop
    return window_->indexAt(position, column);
}

void GridView::rowsChanged() {
    layoutWindow();
    // The window is reset even at the same top, because the rows behind those positions have
    // changed.
    window_->setWindow(window_->top(), window_->span());
    // The focused row's position and the row count moved.
    Q_EMIT focusMoved();
}

void GridView::settleFocus() {
    if (!table_ || !table_->grouped()) {
        currentGroup_ = -1;
        return;
    }
    // A group number left over from an earlier grouping is dropped.
    if (currentGroup_ >= table_->groupCount()) currentGroup_ = -1;
    // A focused row that vanished into a collapsed group gives the focus to its grouping row and
    // remembers its column.
    if (current_.isValid() && rows_->positionOfRow(current_.row()) < 0) {
        currentGroup_ = table_->groupOfRow(current_.row());
        column_ = current_.column();
        current_ = QPersistentModelIndex();
    }
}

void GridView::windowReset() {
    const QSignalBlocker block(scroll_);
    scroll_->setValue(window_->top());
    // syncing_ keeps viewCurrentChanged and treeExpanded from acting on the expands and the
    // current index set here.
    syncing_ = true;
    settleFocus();
    // Grouping rows span the row; the expanded ones and the table rows whose detail levels
    // show open again.
    const auto openDetails = [this](const QModelIndex& i) {
        if (!chain_ || !detailsExpanded(window_->recordOf(i))) return;
        // With everything expanded, all detail levels below the record open as well.
        if (allExpanded_)
            tree_->expandRecursively(i);
        else
            tree_->expand(i);
    };
    for (int r = 0; r < window_->rowCount(); ++r) {
        const QModelIndex i = window_->index(r, 0);
        if (window_->level(i) == 0) {
            openDetails(i);
            continue;
        }
        tree_->setFirstColumnSpanned(r, {}, true);
        // A collapsed grouping row stays closed, and its table rows are not in the window.
        if (!rows_->isExpanded(window_->groupOf(i))) continue;
        tree_->expand(i);
        for (int c = 0; c < window_->rowCount(i); ++c) openDetails(window_->index(c, 0, i));
    }
    // The focus is restored as a grouping row or a table cell. If it lies outside the window, the
    // index is invalid and the selection is cleared.
    const QModelIndex current = currentGroup_ >= 0
                                    ? window_->indexAt(rows_->positionOfGroup(currentGroup_), 0)
                                    : window_->windowIndex(currentRow(), current_.column());
    if (current.isValid())
        tree_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    else
        tree_->selectionModel()->clear();
    tree_->hideFirstRow(window_->startsInsideGroup());
    syncing_ = false;
}

void GridView::viewCurrentChanged(const QModelIndex& current) {
    if (syncing_ || !current.isValid()) return;
    const int group = window_->groupOf(current);
    if (group >= 0) {
        // The same grouping row again is not a move.
        if (group == currentGroup_) return;
        // The column of the last focused cell is kept for when the focus returns to a table row.
        if (current_.isValid()) column_ = current_.column();
        currentGroup_ = group;
        current_ = QPersistentModelIndex();
        Q_EMIT focusMoved();
        return;
    }
    // The window's row is turned into the table's row, which stays valid across window resets.
    const QModelIndex cell = table_->index(window_->tableRow(current), current.column());
    if (cell == current_ && currentGroup_ < 0) return;
    // Leaving a row under edit posts it first. If the post fails, current_ stays on that row, and
    // leaveEditRow has already queued the return to it.
    if (!leaveEditRow(cell.row())) return;
    current_ = cell;
    currentGroup_ = -1;
    column_ = cell.column();
    Q_EMIT focusMoved();
}

void GridView::treeExpanded(const QModelIndex& index, bool expanded) {
    if (syncing_) return;
    const int group = window_->groupOf(index);
    if (group >= 0) {
        // The row list changes under the tree: not while the tree is still in its expand.
        QMetaObject::invokeMethod(
            this, [this, group, expanded] { setGroupExpanded(group, expanded); },
            Qt::QueuedConnection);
        return;
    }
    if (window_->level(index) != 0) return;
    const std::int32_t record = window_->recordOf(index);
    // toggled_ holds only the records whose detail state differs from allExpanded_.
    if (expanded != allExpanded_)
        toggled_.insert(record);
    else
        toggled_.erase(record);
}

namespace {

// A column's width from its field's width in the grid's font and the header's name.
int fieldWidth(const FieldInfo& f, const QFontMetrics& fm, const QFontMetrics& hfm) {
    // The header's name with room for the sort arrow, and the field's width in characters of
    // the grid's font: digits for numbers, an average letter for texts.
    const int header = hfm.horizontalAdvance(f.name) + 28;
    // The average letter width is never narrower than a digit.
    const int digit = fm.horizontalAdvance(QLatin1Char('0'));
    const int letter = std::max(fm.averageCharWidth(), digit);
    int content = 0;
    switch (f.kind) {
        case FieldKind::Boolean:
            content = 24;
            break;
        case FieldKind::Date:
            content = fm.horizontalAdvance(QStringLiteral("00/00/0000"));
            break;
        case FieldKind::DateTime:
            content = fm.horizontalAdvance(QStringLiteral("00/00/0000 00:00:00"));
            break;
        case FieldKind::Memo:
            content = 30 * letter;
            break;
        case FieldKind::Blob:
            content = fm.horizontalAdvance(QStringLiteral("--BINARY--"));
            break;
        case FieldKind::String:
            // Example: a 10-character string with a 7-pixel letter gives 70, plus 16 makes 86. A
            // header of 50 plus 28 is 78, so the width is 86, within the limits of 40 to 400.
            content = std::max(1, f.length) * letter;
            break;
        default:
            // Numbers take one digit per length, plus one more when they have decimals.
            content = std::max(1, f.length) * digit + (f.decimals > 0 ? digit : 0);
            break;
    }
    return std::clamp(std::max(header, content + 16), 40, 400);
}

}  // namespace

int GridView::fieldColumnWidth(int column) const {
    return fieldWidth(table_->fieldAt(column), QFontMetrics(font()),
                      QFontMetrics(horizontalHeader()->font()));
}

QList<int> GridView::detailColumnWidths(int level) const {
    QList<int> widths;
    // Detail levels run from 1 to chain_->levels(), and any other level has no columns.
    if (!chain_ || level < 1 || level > chain_->levels()) return widths;
    const QFontMetrics fm(font());
    const QFontMetrics hfm(horizontalHeader()->font());
    for (const FieldInfo& f : chain_->fields(level)) widths.push_back(fieldWidth(f, fm, hfm));
    return widths;
}

QList<QRect> GridView::detailCellRects(const QModelIndex& index) const {
    QList<QRect> cells;
    const int level = window_->level(index);
    if (!index.isValid() || level < 1) return cells;
    const QRect row = tree_->visualRect(index.siblingAtColumn(0));
    if (!row.isValid()) return cells;
    // The detail's columns begin where its level's indentation ends.
    int depth = 0;
    // Each ancestor adds one step of indentation.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ++depth;
    int x = tree_->header()->sectionViewportPosition(0) +
            tree_->indentation() * (depth + (tree_->rootIsDecorated() ? 1 : 0));
    for (const int w : detailColumnWidths(level)) {
        cells.push_back(QRect(x, row.y(), w, row.height()));
        x += w;
    }
    return cells;
}

void GridView::fitColumns() {
    if (!table_) return;
    for (int c = 0; c < table_->columnCount(); ++c) tree_->setColumnWidth(c, fieldColumnWidth(c));
    // The fitted widths hold no indentation, so updateDecoration adds it again from zero.
    indentAdded_ = 0;
    updateDecoration();
}

QStringList GridView::columnLayout() const {
    QStringList layout;
    if (!table_) return layout;
    // Each entry is name:width:hidden. Column 0's width leaves out the added indentation, so a
    // layout saved while grouped loads the same way ungrouped.
    for (int c = 0; c < table_->columnCount(); ++c)
        layout << QStringLiteral("%1:%2:%3")
                      .arg(table_->fieldAt(c).name)
                      .arg(tree_->columnWidth(c) - (c == 0 ? indentAdded_ : 0))
                      .arg(tree_->isColumnHidden(c) ? 1 : 0);
    return layout;
}

void GridView::setColumnLayout(const QStringList& layout) {
    if (!table_) return;
    for (const QString& item : layout) {
        // Entries that do not split into three parts are skipped.
        const QStringList parts = item.split(u':');
        if (parts.size() != 3) continue;
        for (int c = 0; c < table_->columnCount(); ++c) {
            // Names match without regard to case, and every column with that name takes the entry.
            if (table_->fieldAt(c).name.compare(parts[0], Qt::CaseInsensitive) != 0) continue;
            const int width = parts[1].toInt();
            // A width of zero or below, including text that does not read as a number, keeps the
            // current width. Larger values are capped at 2000.
            if (width > 0) tree_->setColumnWidth(c, std::min(width, 2000));
            tree_->setColumnHidden(c, parts[2] == QLatin1String("1"));
        }
    }
    // The saved widths hold no indentation, so it is added again from zero.
    indentAdded_ = 0;
    updateDecoration();
}

void GridView::focusRow(int row) {
    if (!table_ || row < 0 || row >= table_->rowCount()) return;
    // While a grouping row holds the focus, currentColumn returns the remembered column_.
    setCurrentIndex(table_->index(row, std::max(0, currentColumn())));
}

QModelIndex GridView::currentIndex() const {
    return current_;
}

int GridView::rowCount() const {
    return table_ ? rows_->count() : 0;
}

int GridView::currentPosition() const {
    if (!table_) return -1;
    // A focused grouping row is at its own position. Otherwise the result is -1 when the row is in
    // a collapsed group.
    if (currentGroup_ >= 0) return rows_->positionOfGroup(currentGroup_);
    return rows_->positionOfRow(currentRow());
}

int GridView::currentColumn() const {
    return current_.isValid() ? current_.column() : column_;
}

void GridView::focusPosition(int position) {
    if (!table_ || position < 0 || position >= rows_->count()) return;
    const GridRows::Ref ref = rows_->at(position);
    if (!ref.isGroup()) {
        focusRow(ref.row);
        return;
    }
    // Column 0 is where the grouping row's first column spans the row.
    const QModelIndex cell = showPosition(position, 0);
    const bool moved = ref.group != currentGroup_;
    if (current_.isValid()) column_ = current_.column();
    current_ = QPersistentModelIndex();
    currentGroup_ = ref.group;
    // The tree's current change must not set current_ again through viewCurrentChanged.
    syncing_ = true;
    tree_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    if (moved) Q_EMIT focusMoved();
}

std::int32_t GridView::focusedRecord() const {
    if (!table_) return 0;
    // A grouping row stands for the first record of its group.
    if (currentGroup_ >= 0) return table_->recordAt(table_->groupStart(currentGroup_));
    return current_.isValid() ? table_->recordAt(current_.row()) : 0;
}

void GridView::setCurrentIndex(const QModelIndex& index) {
    // Only indexes of the table model are taken, never the window's indexes.
    if (!table_ || !index.isValid() || index.model() != table_) return;
    if (!leaveEditRow(index.row())) return;
    const QModelIndex cell = bringIntoView(index.row(), index.column());
    // moved is worked out before current_ is overwritten. Moving off a grouping row counts even to
    // the same cell.
    const bool moved = index != current_ || currentGroup_ >= 0;
    current_ = index;
    currentGroup_ = -1;
    column_ = index.column();
    syncing_ = true;
    tree_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    if (moved) Q_EMIT focusMoved();
}

bool GridView::groupBy(int column) {
    if (!table_) return false;
    // The record is kept by its number, because its row changes when the table regroups.
    const std::int32_t record = focusedRecord();
    const int keep = currentColumn();
    bool done = false;
    {
        BusyCursor busy;
        done = table_->groupBy(column);
    }
    if (!done) return false;
    // Grouped, the record's group starts collapsed and its grouping row takes the focus
    // (settleFocus); ungrouped, the record's row takes it back from the grouping row.
    if (currentPosition() < 0 && record) {
        const int row = table_->rowOf(record);
        if (row >= 0) {
            current_ = table_->index(row, std::max(0, keep));
            currentGroup_ = -1;
            settleFocus();
        }
    }
    layoutWindow();
    // The rows behind the same top changed, so the window is set again.
    window_->setWindow(window_->top(), window_->span());
    if (currentPosition() >= 0) showPosition(currentPosition(), 0);
    windowReset();
    Q_EMIT focusMoved();
    return true;
}

void GridView::setGroupExpanded(int group, bool expanded) {
    rows_->setExpanded(group, expanded);
}

void GridView::expandAll() {
    setAllExpanded(true);
}

void GridView::collapseAll() {
    setAllExpanded(false);
}

void GridView::setAllExpanded(bool expanded) {
    allExpanded_ = expanded;
    toggled_.clear();
    // rows_ stays quiet, so rowsChanged runs once here, even when every flag already matched and
    // GridRows would emit nothing.
    const QSignalBlocker quiet(rows_);
    rows_->setAllExpanded(expanded);
    rowsChanged();
}

std::unique_ptr<QMenu> GridView::headerMenu(int section, QWidget* parent) {
    const WindowTexts T("frmChild");
    auto menu = std::make_unique<QMenu>(parent);
    QAction* group = menu->addAction(T("groupBy"));
    group->setObjectName(QStringLiteral("groupBy"));
    // Grouping is offered only on a column the table can order by that is not already the group
    // column.
    group->setEnabled(table_ && table_->canOrderBy(section) && table_->groupColumn() != section);
    connect(group, &QAction::triggered, this, [this, section] { groupBy(section); });
    QAction* ungroup = menu->addAction(T("ungroup"));
    ungroup->setObjectName(QStringLiteral("ungroup"));
    ungroup->setEnabled(table_ && table_->grouped());
    // A column of -1 ungroups.
    connect(ungroup, &QAction::triggered, this, [this] { groupBy(-1); });
    return menu;
}

QAbstractItemModel* GridView::model() const {
    return table_;
}

void GridView::scrollTo(const QModelIndex& index) {
    if (table_ && index.model() == table_) bringIntoView(index.row(), index.column());
}

bool GridView::isColumnHidden(int column) const {
    return tree_->isColumnHidden(column);
}

void GridView::setColumnHidden(int column, bool hide) {
    tree_->setColumnHidden(column, hide);
}

QWidget* GridView::indexWidget(const QModelIndex& index) const {
    if (!table_ || index.model() != table_) return nullptr;
    // Only cells inside the window have a tree index and so an editor widget.
    return tree_->indexWidget(window_->windowIndex(index.row(), index.column()));
}

void GridView::reset() {
    tree_->reset();
    windowReset();
}

void GridView::setExpanded(int row, bool expanded) {
    // Bringing the row into view gives the window index that the tree can expand.
    const QModelIndex cell = bringIntoView(row, 0);
    if (cell.isValid()) tree_->setExpanded(cell, expanded);
}

bool GridView::isEditing() const {
    return tree_->editing();
}

bool GridView::leaveEditRow(int row) {
    // posting_ stops a re-entry while a post is in progress, for example a focus move caused by
    // the post itself.
    if (!table_ || !table_->editing() || posting_) return true;
    const int editing = table_->editRow();
    // Moving within the row under edit keeps the edit open.
    if (row == editing) return true;
    posting_ = true;
    const TableModel::PostResult result = table_->post();
    posting_ = false;
    // Both results keep the edit. Only a refusal also shows the table's error.
    if (result == TableModel::PostResult::Refused || result == TableModel::PostResult::Reopened) {
        // The row keeps its edit and the focus: back to it once the tree's move is over.
        const int column = std::max(0, currentColumn());
        QTimer::singleShot(0, this, [this, column] {
            if (!table_ || !table_->editing()) return;
            const QModelIndex cell = bringIntoView(table_->editRow(), column);
            current_ = table_->index(table_->editRow(), column);
            currentGroup_ = -1;
            syncing_ = true;
            if (cell.isValid())
                tree_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
            syncing_ = false;
            Q_EMIT focusMoved();
        });
        if (result == TableModel::PostResult::Refused) {
            const QModelIndex at = table_->index(editing, std::max(0, currentColumn()));
            showNotice(at, table_->lastError());
        }
        return false;
    }
    Q_EMIT rowEditEnded();
    return true;
}

bool GridView::commitRow() {
    if (!table_) return true;
    if (isEditing()) {
        // The open editor's text goes into the row first, as Enter would put it.
        refusal_.clear();
        tree_->endEditor(true);
        // The model refused the value. showRefusal has queued the editor to reopen on it, so the
        // row is not posted.
        if (!refusal_.isEmpty()) return false;  // refused: its editor opens again on the text
    }
    if (!table_->editing()) return true;
    const TableModel::PostResult result = table_->post();
    if (result == TableModel::PostResult::Refused) {
        showNotice(table_->index(std::max(0, table_->editRow()), std::max(0, currentColumn())),
                   table_->lastError());
        return false;
    }
    // A reopened edit stays open, so the focus must not leave the row.
    if (result == TableModel::PostResult::Reopened) return false;
    Q_EMIT rowEditEnded();
    return true;
}

void GridView::cancelRow() {
    if (!table_) return;
    if (isEditing()) tree_->endEditor(false);
    if (!table_->editing()) return;
    const bool wasNew = table_->editIsNew();
    const int column = std::max(0, currentColumn());
    table_->cancelEdit();
    // A cancelled new record leaves the table, and the focus goes to the last row in the same
    // column.
    if (wasNew && table_->rowCount() > 0)
        setCurrentIndex(table_->index(table_->rowCount() - 1, column));
    Q_EMIT rowEditEnded();
}

void GridView::showNotice(const QModelIndex& index, const QString& text) {
    Q_EMIT notice(text);
    if (!table_ || !index.isValid()) return;
    // Only a cell inside the window has a rect, so the tooltip appears beside it.
    const QModelIndex cell = window_->windowIndex(index.row(), index.column());
    const QRect rect = cell.isValid() ? tree_->visualRect(cell) : QRect();
    QToolTip::showText(tree_->viewport()->mapToGlobal(rect.bottomLeft()), text, tree_->viewport(),
                       rect);
}

void GridView::showRefusal(const QModelIndex& index, const QString& text, const QString& message) {
    refusal_ = message;
    // The editor has closed by the time the model refuses; open it again on the same text so
    // the user can correct it, with the engine's message beside the cell.
    QTimer::singleShot(0, this, [this, row = index.row(), column = index.column(), text, message] {
        const QModelIndex cell = bringIntoView(row, column);
        if (!cell.isValid() || !(cell.flags() & Qt::ItemIsEditable)) return;
        tree_->setCurrentIndex(cell);
        tree_->edit(cell);
        QWidget* widget = tree_->indexWidget(cell);
        // The editor may not be registered as an index widget, so the focused widget is tried too.
        if (auto* editor = qobject_cast<QLineEdit*>(widget ? widget : focusWidget())) {
            editor->setText(text);
            editor->setToolTip(message);
        }
        const QRect rect = tree_->visualRect(cell);
        QToolTip::showText(tree_->viewport()->mapToGlobal(rect.bottomLeft()), message,
                           tree_->viewport(), rect);
    });
}

}  // namespace voltari::app
