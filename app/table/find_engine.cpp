/*
 * Connects the search service to a grid view and to message boxes. The service reads rows, cells
 * and focus through the SearchGrid overrides. It asks its questions through the callbacks set
 * here, and those all go through `ask`. During a bulk replace, bulkBegins freezes painting and
 * holds the current cell in fields of this object, and writeCurrent gathers the range of rows
 * written. cellWritten lets painting and events through at intervals. bulkEnds shows the final
 * state and must follow every bulkBegins.
 */
#include "table/find_engine.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QSignalBlocker>

#include "services/texts.h"
#include "table/grid_rows.h"
#include "table/table_model.h"

namespace voltari::app {

FindEngine::FindEngine(QObject* parent) : QObject(parent) {
    // The service walks the grid through this object's SearchGrid overrides.
    service_.setGrid(this);
    ask = [this](QMessageBox::Icon icon, const QString& text,
                 QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, Texts::text("frmMain", "Caption"), text, buttons, boxParent);
        // The YesToAll button exists only when it was asked for, and it then gets the window's own
        // label.
        if (QAbstractButton* all = box.button(QMessageBox::YesToAll))
            all->setText(Texts::text("dmFind", "btnAll"));
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    service_.confirm = [this](const QString& question, bool offerAll) {
        const QMessageBox::StandardButtons buttons =
            offerAll
                ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll
                : QMessageBox::Yes | QMessageBox::No;
        switch (ask(QMessageBox::Question, question, buttons)) {
            case QMessageBox::Yes:
                return FindService::Answer::Yes;
            case QMessageBox::YesToAll:
                return FindService::Answer::All;
            case QMessageBox::Cancel:
                return FindService::Answer::Cancel;
            // No, and any other button or a closed box, count as No.
            default:
                return FindService::Answer::No;
        }
    };
    service_.inform = [this](const QString& text) {
        ask(QMessageBox::Information, text, QMessageBox::Ok);
    };
    service_.refused = [this](const QString& text) {
        ask(QMessageBox::Critical, text, QMessageBox::Ok);
    };
    service_.progress = [this](long long done, long long total) {
        // The callback is optional, and with none set progress is dropped.
        if (onProgress) onProgress(done, total);
    };
    connect(&service_, &FindService::cellReplaced, this, &FindEngine::cellReplaced);
}

void FindEngine::setTarget(GridView* view, const QString& tablePath) {
    view_ = view;
    tablePath_ = tablePath;
}

QString FindEngine::tableLabel() const {
    return QDir::toNativeSeparators(tablePath_);
}

bool FindEngine::ready() const {
    return view_ && view_->model();
}

std::vector<int> FindEngine::visibleColumns() const {
    std::vector<int> columns;
    if (!ready()) return columns;
    const QHeaderView* header = view_->horizontalHeader();
    // Columns come in the order shown on screen, not the model's, and hidden ones are skipped.
    for (int p = 0; p < header->count(); ++p) {
        const int logical = header->logicalIndex(p);
        if (!view_->isColumnHidden(logical)) columns.push_back(logical);
    }
    return columns;
}

QString FindEngine::columnName(int column) const {
    return view_->model()->headerData(column, Qt::Horizontal).toString();
}

int FindEngine::rowCount() const {
    return view_->rowCount();
}

int FindEngine::currentPosition() const {
    return held_ ? heldPosition_ : view_->currentPosition();
}

int FindEngine::currentColumn() const {
    return held_ ? heldColumn_ : view_->currentColumn();
}

bool FindEngine::isGroupRow(int position) const {
    return view_->rows()->at(position).isGroup();
}

QString FindEngine::groupValue(int position) const {
    return view_->tableModel()->groupValue(view_->rows()->at(position).group);
}

QString FindEngine::cellText(int position, int column) const {
    // A walk through every row reads the records in runs, not row by row.
    return view_->tableModel()->passText(view_->rows()->at(position).row, column);
}

void FindEngine::focus(int position, int column) {
    // While painting is frozen, the target is only recorded; showBulk moves the grid there later.
    if (frozen_) {
        held_ = true;
        heldPosition_ = position;
        heldColumn_ = column;
        return;
    }
    focusGrid(position, column);
}

void FindEngine::focusGrid(int position, int column) {
    const GridRows::Ref ref = view_->rows()->at(position);
    if (ref.isGroup()) {
        // A group row has no model index, so it is focused by its position.
        view_->focusPosition(position);
        return;
    }
    const QModelIndex i = view_->model()->index(ref.row, column);
    view_->setCurrentIndex(i);
    view_->scrollTo(i);
}

QModelIndex FindEngine::currentCell() const {
    if (!held_) return view_->currentIndex();
    const GridRows::Ref ref = view_->rows()->at(heldPosition_);
    // A held group row has no record, so no cell is current.
    if (ref.row < 0) return {};
    return view_->model()->index(ref.row, heldColumn_);
}

bool FindEngine::hasCurrentCell() const {
    return currentCell().isValid();
}

QString FindEngine::currentShown() const {
    const QModelIndex cell = currentCell();
    // During a bulk pass the text is read from the record runs the walk already loaded, not
    // through the display role.
    if (held_) return view_->tableModel()->passText(cell.row(), cell.column());
    return cell.data(Qt::DisplayRole).toString();
}

QString FindEngine::currentWhole() const {
    const QModelIndex cell = currentCell();
    // A text or number shows whole: the run of records the search read holds it.
    const FieldKind kind =
        cell.isValid() ? view_->tableModel()->fieldAt(cell.column()).kind : FieldKind::Memo;
    // An invalid cell counts as a memo, so it falls through to the edit-role path.
    if (held_ && kind != FieldKind::Memo && kind != FieldKind::Boolean) return currentShown();
    const QVariant whole = cell.data(Qt::EditRole);
    // When the edit role does not hold a string, the shown text is used instead.
    return whole.typeId() == QMetaType::QString ? whole.toString() : currentShown();
}

bool FindEngine::writeCurrent(const QString& text) {
    QAbstractItemModel& m = *view_->model();
    const QModelIndex index = currentCell();
    bool written = false;
    {
        // The grid answers a refused edit by opening an editor on the cell; here the refusal
        // is the search's to report, so the model's signals wait until the write is done.
        const QSignalBlocker quiet(&m);
        written = m.setData(index, text, Qt::EditRole);
    }
    if (written && held_) {
        // Because the blocked model sent no dataChanged, the written rows are gathered here:
        // writing rows 7 and then 3 leaves the range 3 to 7.
        writtenFirst_ = writtenFirst_ < 0 ? index.row() : std::min(writtenFirst_, index.row());
        writtenLast_ = std::max(writtenLast_, index.row());
    } else if (written) {
        // Outside a bulk pass, the row is announced at once in place of the signal that was
        // blocked.
        Q_EMIT m.dataChanged(m.index(index.row(), 0), m.index(index.row(), m.columnCount() - 1));
    }
    return written;
}

void FindEngine::showBulk() {
    if (!view_ || !view_->model()) return;
    QAbstractItemModel& m = *view_->model();
    // A range that runs past a row count which has since shrunk is dropped, not announced.
    if (writtenFirst_ >= 0 && writtenLast_ < m.rowCount())
        Q_EMIT m.dataChanged(m.index(writtenFirst_, 0), m.index(writtenLast_, m.columnCount() - 1));
    writtenFirst_ = writtenLast_ = -1;
    if (held_ && heldPosition_ >= 0 && heldPosition_ < view_->rowCount())
        focusGrid(heldPosition_, heldColumn_);
}

QWidget* FindEngine::paintedWindow() const {
    if (!view_) return nullptr;
    return view_->parentWidget() ? view_->parentWidget() : view_.data();
}

void FindEngine::bulkBegins() {
    QWidget* window = paintedWindow();
    // A second bulkBegins while already frozen is ignored, so the first frozen window and held
    // cell are kept.
    if (!window || frozen_) return;
    window->setUpdatesEnabled(false);
    frozen_ = window;
    held_ = true;
    // The held cell starts at the grid's own focus, so the search continues from where the user
    // stood.
    heldPosition_ = view_->currentPosition();
    heldColumn_ = view_->currentColumn();
    writtenFirst_ = writtenLast_ = -1;
    since_.start();
    events_.start();
}

void FindEngine::bulkEnds() {
    if (held_) showBulk();
    held_ = false;
    // Held state is cleared before painting is enabled, so later reads go back to the grid.
    if (frozen_) frozen_->setUpdatesEnabled(true);
    frozen_ = nullptr;
}

void FindEngine::cellWritten() {
    // At most every 200 ms the gathered rows and the held focus are shown, and one round of events
    // paints them.
    if (frozen_ && since_.elapsed() >= 200) {
        showBulk();
        frozen_->setUpdatesEnabled(true);
        QCoreApplication::processEvents();
        // frozen_ is checked again because it may have been cleared while the events ran.
        if (frozen_) frozen_->setUpdatesEnabled(false);
        since_.start();
        events_.start();
        return;
    }
    // Pending events (the Stop button among them) are processed after every cell, in a
    // confirmed Replace All every 20 ms.
    if (frozen_ && events_.elapsed() < 20) return;
    QCoreApplication::processEvents();
    events_.start();
}

}  // namespace voltari::app
