#include "table/grid_view.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QToolTip>

#include "table/table_model.h"

namespace voltari::app {

GridView::GridView(QWidget* parent) : QTableView(parent) {
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSortingEnabled(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setStretchLastSection(false);
}

void GridView::setTableModel(TableModel* model) {
    setModel(model);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(model, &TableModel::editRefused, this, &GridView::showRefusal);
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { refusal_.clear(); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this, model](int section) {
        const Qt::SortOrder order =
            model->sortColumn() == section && horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder
                ? Qt::DescendingOrder
                : Qt::AscendingOrder;
        model->sort(section, order);
        if (model->sortColumn() == section) horizontalHeader()->setSortIndicator(section, order);
        Q_EMIT focusMoved();
    });
}

void GridView::fitColumns() {
    if (!model()) return;
    const int columns = model()->columnCount();
    const int rows = std::min(model()->rowCount(), 50);
    const QFontMetrics fm(font());
    const QFontMetrics hfm(horizontalHeader()->font());
    for (int c = 0; c < columns; ++c) {
        int width = hfm.horizontalAdvance(model()->headerData(c, Qt::Horizontal).toString()) + 24;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex i = model()->index(r, c);
            if (i.data(Qt::CheckStateRole).isValid()) {
                width = std::max(width, 40);
                continue;
            }
            width = std::max(width, fm.horizontalAdvance(i.data().toString()) + 16);
        }
        setColumnWidth(c, std::min(width, 400));
    }
}

void GridView::focusRow(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex i = model()->index(row, column);
    setCurrentIndex(i);
    scrollTo(i);
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    Q_EMIT focusMoved();
}

void GridView::showRefusal(const QModelIndex& index, const QString& text, const QString& message) {
    refusal_ = message;
    // The editor has closed by the time the model refuses; open it again on the same text so
    // the user can correct it, with the engine's message beside the cell.
    QTimer::singleShot(0, this, [this, index = QPersistentModelIndex(index), text, message] {
        if (!index.isValid() || !(index.flags() & Qt::ItemIsEditable)) return;
        setCurrentIndex(index);
        edit(index);
        if (auto* editor =
                qobject_cast<QLineEdit*>(indexWidget(index) ? indexWidget(index) : focusWidget())) {
            editor->setText(text);
            editor->setToolTip(message);
        }
        const QRect cell = visualRect(index);
        QToolTip::showText(viewport()->mapToGlobal(cell.bottomLeft()), message, viewport(), cell);
    });
}

}  // namespace voltari::app
