#include "table/grid_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWheelEvent>

#include "table/grid_window_model.h"
#include "table/table_model.h"

namespace voltari::app {
namespace {

// Every row has the same height, so the window's size follows from the view's height alone.
class RowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 20;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height);
        return s;
    }
};

}  // namespace

// The tree inside the grid: moves past the window's edges and the wheel go to the grid, which
// moves the window over the table.
class GridTree : public QTreeView {
  public:
    GridTree(GridView& grid) : QTreeView(&grid), grid_(grid) {}

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const QModelIndex current = currentIndex();
        GridWindowModel& window = *grid_.window_;
        if (!current.isValid() || window.level(current) > 0 || !grid_.table_)
            return QTreeView::moveCursor(action, modifiers);
        const int row = grid_.currentRow();
        const int column = current.column();
        const int page = grid_.pageRows();
        switch (action) {
            case MoveUp:
            case MoveDown: {
                const QModelIndex next = QTreeView::moveCursor(action, modifiers);
                if (next.isValid() && next != current && window.level(next) > 0) return next;
                return grid_.bringIntoView(row + (action == MoveUp ? -1 : 1), column);
            }
            case MovePageUp:
                return grid_.bringIntoView(std::max(0, row - page), column);
            case MovePageDown:
                return grid_.bringIntoView(std::min(grid_.table_->rowCount() - 1, row + page),
                                           column);
            case MoveHome:
                return grid_.bringIntoView(0, column);
            case MoveEnd:
                return grid_.bringIntoView(grid_.table_->rowCount() - 1, column);
            default:
                return QTreeView::moveCursor(action, modifiers);
        }
    }
    void wheelEvent(QWheelEvent* event) override { QApplication::sendEvent(grid_.scroll_, event); }
    void resizeEvent(QResizeEvent* event) override {
        QTreeView::resizeEvent(event);
        grid_.layoutWindow();
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QTreeView::currentChanged(current, previous);
        grid_.viewCurrentChanged(current);
    }

  private:
    GridView& grid_;
};

GridView::GridView(QWidget* parent) : QWidget(parent) {
    window_ = new GridWindowModel(this);
    tree_ = new GridTree(*this);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    auto* delegate = new RowDelegate(tree_);
    delegate->height = fontMetrics().height() + 6;
    tree_->setItemDelegate(delegate);
    tree_->setUniformRowHeights(true);
    tree_->setRootIsDecorated(false);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectItems);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    tree_->setAllColumnsShowFocus(false);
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
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (window_->level(i) == 0) expanded_.insert(window_->recordOf(i));
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (window_->level(i) == 0) expanded_.erase(window_->recordOf(i));
    });
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (!table_) return;
        QHeaderView* h = horizontalHeader();
        const Qt::SortOrder order =
            table_->sortColumn() == section && h->sortIndicatorOrder() == Qt::AscendingOrder
                ? Qt::DescendingOrder
                : Qt::AscendingOrder;
        table_->sort(section, order);
        if (table_->sortColumn() == section) h->setSortIndicator(section, order);
        Q_EMIT focusMoved();
    });
}

GridView::~GridView() {
    tree_->setModel(nullptr);
}

QTreeView* GridView::view() const {
    return tree_;
}

QHeaderView* GridView::horizontalHeader() const {
    return tree_->header();
}

void GridView::setTableModel(TableModel* model) {
    if (table_) disconnect(table_, nullptr, this, nullptr);
    table_ = model;
    current_ = QPersistentModelIndex();
    expanded_.clear();
    window_->setTableModel(model);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    layoutWindow();
    if (!model) return;
    connect(model, &TableModel::editRefused, this, &GridView::showRefusal);
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { refusal_.clear(); });
    // A new row count moves the scroll bar's end; a new order or a reload the focused row.
    connect(model, &QAbstractItemModel::modelReset, this, &GridView::layoutWindow);
    connect(model, &QAbstractItemModel::rowsInserted, this, &GridView::layoutWindow);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &GridView::layoutWindow);
    connect(model, &QAbstractItemModel::layoutChanged, this, &GridView::layoutWindow);
    connect(model, &QAbstractItemModel::modelReset, this, [this] { expanded_.clear(); });
}

void GridView::setChain(MasterDetailChain* chain) {
    window_->setChain(chain);
    tree_->setRootIsDecorated(chain != nullptr);
}

int GridView::rowHeight() const {
    return static_cast<const RowDelegate*>(tree_->itemDelegate())->height;
}

int GridView::pageRows() const {
    return std::max(1, tree_->viewport()->height() / rowHeight());
}

int GridView::topRow() const {
    return window_->top();
}

void GridView::layoutWindow() {
    static_cast<RowDelegate*>(tree_->itemDelegate())->height = fontMetrics().height() + 6;
    const int rows = table_ ? table_->rowCount() : 0;
    const int page = pageRows();
    // The bottom row may show in part; it is in the window, but the scroll bar ends where the
    // last row shows whole.
    const int span = tree_->viewport()->height() / rowHeight() + 1;
    const QSignalBlocker block(scroll_);
    scroll_->setRange(0, std::max(0, rows - page));
    scroll_->setPageStep(page);
    scroll_->setSingleStep(1);
    const int top = std::clamp(window_->top(), 0, scroll_->maximum());
    scroll_->setValue(top);
    if (top != window_->top() || span != window_->span() ||
        window_->rowCount() != std::clamp(rows - top, 0, span))
        window_->setWindow(top, span);
}

void GridView::setTop(int top) {
    if (top == window_->top()) return;
    window_->setWindow(top, window_->span());
}

QModelIndex GridView::bringIntoView(int row, int column) {
    if (!table_ || table_->rowCount() == 0) return {};
    window_->flush();
    row = std::clamp(row, 0, table_->rowCount() - 1);
    int top = window_->top();
    if (row < top) top = row;
    if (row >= top + pageRows()) top = row - pageRows() + 1;
    if (top != window_->top()) scroll_->setValue(top);  // moves the window through setTop
    return window_->windowIndex(row, column);
}

void GridView::windowReset() {
    const QSignalBlocker block(scroll_);
    scroll_->setValue(window_->top());
    syncing_ = true;
    for (int r = 0; r < window_->rowCount(); ++r) {
        const QModelIndex i = window_->index(r, 0);
        if (expanded_.count(window_->recordOf(i))) tree_->expand(i);
    }
    const QModelIndex current = window_->windowIndex(currentRow(), current_.column());
    if (current.isValid())
        tree_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    else
        tree_->selectionModel()->clear();
    syncing_ = false;
}

void GridView::viewCurrentChanged(const QModelIndex& current) {
    if (syncing_ || !current.isValid()) return;
    const QModelIndex cell = table_->index(window_->tableRow(current), current.column());
    if (cell == current_) return;
    current_ = cell;
    Q_EMIT focusMoved();
}

void GridView::fitColumns() {
    if (!table_) return;
    const int columns = table_->columnCount();
    const int rows = std::min(table_->rowCount(), 50);
    const QFontMetrics fm(font());
    const QFontMetrics hfm(horizontalHeader()->font());
    for (int c = 0; c < columns; ++c) {
        int width = hfm.horizontalAdvance(table_->headerData(c, Qt::Horizontal).toString()) + 24;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex i = table_->index(r, c);
            if (i.data(Qt::CheckStateRole).isValid()) {
                width = std::max(width, 40);
                continue;
            }
            width = std::max(width, fm.horizontalAdvance(i.data().toString()) + 16);
        }
        tree_->setColumnWidth(c, std::min(width, 400));
    }
}

void GridView::focusRow(int row) {
    if (!table_ || row < 0 || row >= table_->rowCount()) return;
    const int column = current_.isValid() ? current_.column() : 0;
    setCurrentIndex(table_->index(row, column));
}

QModelIndex GridView::currentIndex() const {
    return current_;
}

void GridView::setCurrentIndex(const QModelIndex& index) {
    if (!table_ || !index.isValid() || index.model() != table_) return;
    const QModelIndex cell = bringIntoView(index.row(), index.column());
    const bool moved = index != current_;
    current_ = index;
    syncing_ = true;
    tree_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    if (moved) Q_EMIT focusMoved();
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
    return tree_->indexWidget(window_->windowIndex(index.row(), index.column()));
}

void GridView::reset() {
    tree_->reset();
    windowReset();
}

void GridView::setExpanded(int row, bool expanded) {
    const QModelIndex cell = bringIntoView(row, 0);
    if (cell.isValid()) tree_->setExpanded(cell, expanded);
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
