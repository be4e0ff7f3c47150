/*
 * Shows one table in a grid and carries out the user's work on it. A TableSource opens the
 * engine's table, a TableModel over it feeds the GridView, and the tool bar, status panels and
 * warning bar show the state. Filter, order and seek requests arrive as tool bar signals; menu
 * commands go through dataModuleIo to run. Most actions first post the row in edit with commitRow,
 * note the focused record and column, change the view, then put focus back on that record.
 * Failures leave their text in the program-wide ErrorText. Before the source is closed, the model
 * is always detached, so the grid reads nothing from a closed table.
 */
#include "table/table_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/master_detail_dialog.h"
#include "dialogs/memo_dialog.h"
#include "services/busy_cursor.h"
#include "services/grid_report.h"
#include "services/settings.h"
#include "services/texts.h"
#include "storage/globals.h"
#include "table/dataset.h"
#include "table/expression_edit.h"
#include "table/filter_expression.h"
#include "table/table_exchange.h"

namespace voltari::app {

// Each "%d" is replaced in turn by the next number, and once no "%d" is left the remaining numbers
// are ignored. For example, "Row %d of %d" with {3, 10} gives "Row 3 of 10".
QString formatIds(QString text, std::initializer_list<long long> numbers) {
    for (long long n : numbers) {
        const qsizetype at = text.indexOf(QLatin1String("%d"));
        if (at < 0) break;
        text.replace(at, 2, QString::number(n));
    }
    return text;
}

// The model is made over the source before the grid gets it. Panel 0 shows the position, panel 1
// the record, panel 2 read-only, and panel 3 the filter. Panel 3 has no fixed width, so it takes
// the rest of the bar.
TableWindow::TableWindow(QWidget* parent)
    : QWidget(parent), source_(std::make_unique<TableSource>()) {
    setAttribute(Qt::WA_DeleteOnClose);
    model_ = std::make_unique<TableModel>(*source_);
    grid_ = new GridView(this);
    grid_->setObjectName(QStringLiteral("grMain"));
    grid_->setTableModel(model_.get());
    status_ = new QStatusBar(this);
    status_->setObjectName(QStringLiteral("dfsStatusBar1"));
    status_->setSizeGripEnabled(false);
    const int widths[4] = {250, 250, 90, 0};
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(status_);
        if (widths[i] > 0) panels_[i]->setFixedWidth(widths[i]);
        status_->addWidget(panels_[i]);
    }
    panels_[3]->setObjectName(QStringLiteral("filterPanel"));
    tools_ = new TableToolBar(this);
    tools_->setNames({}, TableSource::functionNames());
    bar_ = new QLabel(this);
    bar_->setObjectName(QStringLiteral("warningBar"));
    bar_->setWordWrap(true);
    bar_->setStyleSheet(QStringLiteral("background:#fff3c4;color:#5a4500;padding:4px;"));
    bar_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools_);
    layout->addWidget(bar_);
    layout->addWidget(grid_);
    layout->addWidget(status_);
    connect(grid_, &GridView::focusMoved, this, &TableWindow::refreshStatusBar);
    connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, &TableWindow::refreshStatusBar);
    connect(model_.get(), &QAbstractItemModel::rowsInserted, this, &TableWindow::refreshStatusBar);
    connect(model_.get(), &QAbstractItemModel::modelReset, this, &TableWindow::refreshStatusBar);
    // Sorting or grouping a large table builds a memory index: it shows how far it is and can
    // be stopped.
    model_->sortProgress = [this](std::int64_t done, std::int64_t total) {
        return sortProgress(done, total);
    };
    connect(model_.get(), &TableModel::orderingEnded, this, [this] { sortDialog_.reset(); });
    connect(grid_, &GridView::notice, this, &TableWindow::showWarning);
    // Outside changes that waited for an edit are taken once it ended.
    connect(grid_, &GridView::rowEditEnded, this, &TableWindow::checkOutsideChange,
            Qt::QueuedConnection);
    connect(model_.get(), &TableModel::viewChanged, this, &TableWindow::showViewState);
    connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, &TableWindow::showViewState);
    connect(model_.get(), &QAbstractItemModel::rowsInserted, this, &TableWindow::showViewState);
    connect(tools_, &TableToolBar::filterApplied, this,
            [this](const QString& text) { applyFilter(text); });
    connect(tools_, &TableToolBar::filterBySelection, this, [this] { filterBySelection(); });
    connect(tools_, &TableToolBar::orderChosen, this, [this](const QString& tag) {
        if (!setIndexOrder(tag)) showWarning(ErrorText);
        grid_->setFocus();
    });
    connect(tools_, &TableToolBar::seekTyped, this, [this](const QString& prefix) {
        // An empty prefix counts as found, so clearing the box also clears its red look.
        tools_->showSeekResult(prefix.isEmpty() || seek(prefix));
    });
    connect(grid_, &GridView::memoRequested, this, &TableWindow::openMemo);
    model_->resolveConflict = [this](const QStringList& names, const QStringList& now,
                                     const QStringList& theirs) {
        return conflict(names, now, theirs);
    };
}

// Empty text brings back the table's standing warning; the bar hides when both are empty.
void TableWindow::showWarning(const QString& text) {
    bar_->setText(text.isEmpty() ? tableWarning_ : text);
    bar_->setVisible(!bar_->text().isEmpty());
}

QString TableWindow::warningText() const {
    return bar_->isVisible() ? bar_->text() : QString();
}

// This rebuilds the standing warning from three sources: the read-only reason, a short file, and
// the engine's open warnings. A file is short when its header counts more records than the file
// holds, for example 1,000 against 980. The open warnings are added only once in the window's
// life, since `openWarningsShown_` is never cleared.
void TableWindow::describeTable() {
    const WindowTexts T("frmChild");
    tableWarning_.clear();
    const bool readOnly = source_->isOpen() && source_->readOnly();
    baseTitle_ = readOnly ? T("readOnlyTitle").arg(DbfPath) : DbfPath;
    setWindowTitle(baseTitle_);
    panels_[2]->setText(readOnly ? T("readOnly") : QString());
    grid_->setReadOnlyReason(readOnly ? T("readOnlyWhy") : QString());
    if (readOnly) tableWarning_ = T("readOnlyWhy");
    if (source_->isOpen() && source_->headerRecordCount() > source_->recordCount()) {
        const QString cut =
            T("shortFile")
                .arg(QLocale().toString(static_cast<qlonglong>(source_->recordCount())),
                     QLocale().toString(static_cast<qlonglong>(source_->headerRecordCount())));
        tableWarning_ = tableWarning_.isEmpty() ? cut : tableWarning_ + u'\n' + cut;
    }
    // Shown once, with the table: the window keeps working without what they name.
    if (source_->isOpen() && !openWarningsShown_) {
        openWarningsShown_ = true;
        for (const QString& warning : source_->openWarnings())
            tableWarning_ = tableWarning_.isEmpty() ? warning : tableWarning_ + u'\n' + warning;
    }
    showWarning(QString());
    grid_->setEnterMovesDown(Settings::readGeneralOptions().enterMovesDown);
    tools_->setNames(source_->fieldNames(), TableSource::functionNames());
    showTags();
    showViewState();
}

// A closed table gives an empty tag list, which turns the order combo and the seek box off.
void TableWindow::showTags() {
    tools_->setTags(source_->isOpen() ? source_->indexTags() : std::vector<TableSource::IndexTag>{},
                    model_->indexOrder());
}

// An appended row still in edit is not counted: 51 model rows with a new one gives 50.
void TableWindow::showViewState() {
    const WindowTexts T("frmChild");
    const bool on = model_->filtered();
    if (!baseTitle_.isEmpty()) setWindowTitle(on ? T("filteredTitle").arg(baseTitle_) : baseTitle_);
    const long long rows = model_->rowCount() - (model_->editIsNew() ? 1 : 0);
    const long long records = source_->recordCount();
    panels_[3]->setText(on ? T("filterPanel").arg(QLocale().toString(rows)) : QString());
    panels_[3]->setToolTip(on ? model_->filterText() : QString());
    tools_->showFilter(model_->filterText(), on, rows, records);
    tools_->showOrder(model_->indexOrder(), model_->sortColumn() >= 0);
}

// The busy cursor covers only the engine's filtering. On failure, the line is set to the refused
// text so the error column points into it. On success, focus returns to the same record and
// column, or to row 0 when the filter dropped that record.
bool TableWindow::applyFilter(const QString& expression) {
    if (!source_->isOpen() || !grid_->commitRow()) return false;
    const std::int32_t record = recNo();
    const int column = std::max(0, grid_->currentColumn());
    bool done = false;
    {
        BusyCursor busy;
        done = model_->setFilter(expression);
    }
    if (!done) {
        ErrorText = model_->lastError();
        // The error is shown on the text it was found in.
        if (tools_->filterEdit()->text() != expression) tools_->filterEdit()->setText(expression);
        if (!ErrorText.isEmpty()) tools_->showError(ErrorText, model_->filterErrorColumn());
        return false;
    }
    tools_->clearError();
    const int row = model_->rowOf(record);
    if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(row < 0 ? 0 : row, column));
    showViewState();
    refreshStatusBar();
    return true;
}

// Grouping rows have record 0 and are refused. The condition built from the cell's stored text is
// joined to the filter in force through narrowFilter, and it is then applied like a typed filter.
// A field that gives no condition is named in the warning bar.
bool TableWindow::filterBySelection() {
    const QModelIndex at = grid_->currentIndex();
    if (!at.isValid() || !model_->recordAt(at.row())) return false;
    QString condition;
    try {
        condition = selectionFilter(model_->fieldAt(at.column()),
                                    source_->storedText(model_->recordAt(at.row()), at.column()));
    } catch (const EXbaseException& e) {
        ErrorText = QString::fromStdString(e.message());
        return false;
    }
    if (condition.isEmpty()) {
        ErrorText =
            Texts::text("frmChild", "noSelectionFilter").arg(model_->fieldAt(at.column()).name);
        showWarning(ErrorText);
        return false;
    }
    const QString expression = narrowFilter(model_->filterText(), condition);
    tools_->filterEdit()->setText(expression);
    return applyFilter(expression);
}

// On failure the view state is shown again, so the combo goes back to the order still in force.
bool TableWindow::setIndexOrder(const QString& tag) {
    if (!source_->isOpen() || !grid_->commitRow()) return false;
    const std::int32_t record = recNo();
    const int column = std::max(0, grid_->currentColumn());
    bool done = false;
    {
        BusyCursor busy;
        done = model_->setIndexOrder(tag);
    }
    if (!done) {
        ErrorText = model_->lastError();
        showViewState();
        return false;
    }
    const int row = model_->rowOf(record);
    if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(row < 0 ? 0 : row, column));
    showViewState();
    refreshStatusBar();
    return true;
}

// The actions belong to an exclusive group owned by the menu. An action is checked only when no
// column sort is in force and its tag matches the model's, ignoring case. The tab puts each key
// where a menu shows shortcut text. Natural order is listed even while the table is closed.
void TableWindow::fillOrderMenu(QMenu& menu) {
    const WindowTexts T("frmChild");
    auto* group = new QActionGroup(&menu);
    const auto add = [&](const QString& text, const QString& tag) {
        QAction* a = menu.addAction(text);
        a->setObjectName(tag.isEmpty() ? QStringLiteral("orderNatural")
                                       : QStringLiteral("order_") + tag);
        a->setCheckable(true);
        a->setChecked(model_->sortColumn() < 0 &&
                      model_->indexOrder().compare(tag, Qt::CaseInsensitive) == 0);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] {
            if (!setIndexOrder(tag)) showWarning(ErrorText);
        });
    };
    add(T("naturalOrder"), QString());
    if (!source_->isOpen()) return;
    const std::vector<TableSource::IndexTag> tags = source_->indexTags();
    if (!tags.empty()) menu.addSeparator();
    for (const TableSource::IndexTag& t : tags)
        add(QStringLiteral("%1\t%2").arg(t.tag, t.expression), t.tag);
}

// Seeking needs a tag order, no column sort and no row in edit. The source returns record 0 when
// nothing matches, and a record the filter hides has no row; both give false.
bool TableWindow::seek(const QString& prefix) {
    if (!source_->isOpen() || model_->indexOrder().isEmpty() || model_->sortColumn() >= 0)
        return false;
    if (model_->editing()) return false;
    const std::int32_t record = source_->seek(prefix);
    const int row = record ? model_->rowOf(record) : -1;
    if (row < 0) return false;
    grid_->focusRow(row);
    return true;
}

// The row is posted first, and group rows (record 0) are skipped. Bytes count as binary when the
// field is a blob, when QImageReader recognises an image format in them, or when any byte is zero.
// `memoAnswer`, when set, answers in place of the modal run. The row is looked up again after the
// dialog, and the edit goes through editCell and commitRow like a typed one.
void TableWindow::openMemo(const QModelIndex& index) {
    if (!index.isValid() || index.model() != model_.get() || !grid_->commitRow()) return;
    const int column = index.column();
    const std::int32_t record = model_->recordAt(index.row());
    if (!record) return;
    const FieldInfo field = model_->fieldAt(column);
    const WindowTexts T("frmMemo");
    MemoDialog dialog(this);
    const QString title = T("title").arg(field.name).arg(record);
    try {
        const QByteArray bytes = source_->fieldBytes(record, column);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // A memo that holds a picture or other bytes than text is shown as a blob is.
        const bool binary = field.kind == FieldKind::Blob ||
                            !QImageReader::imageFormat(&buffer).isEmpty() || bytes.contains('\0');
        if (binary)
            dialog.showBinary(title, bytes);
        else
            dialog.showText(title, source_->fieldText(record, column), bytes,
                            source_->codePageName(), source_->readOnly());
    } catch (const EXbaseException& e) {
        showWarning(QString::fromStdString(e.message()));
        return;
    }
    const int result = memoAnswer ? memoAnswer(dialog) : dialog.exec();
    if (result != QDialog::Accepted || !dialog.modified() || source_->readOnly()) return;
    const int row = model_->rowOf(record);
    if (row < 0) return;
    // The edit goes the way a typed one goes: the row's edit, then its post under the lock.
    if (!model_->editCell(model_->index(row, column), dialog.text())) {
        showWarning(model_->lastError());
        return;
    }
    grid_->commitRow();
}

// The key is the SHA-1 hex (40 characters) of the absolute path, so reaching the same file by
// different relative paths gives the same saved layout.
QString TableWindow::layoutKey() const {
    const QByteArray path = QFileInfo(DbfPath).absoluteFilePath().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex());
}

void TableWindow::saveColumnLayout() {
    if (DbfPath.isEmpty() || model_->columnCount() == 0) return;
    PropertySaver(QStringLiteral("TableColumns")).save(layoutKey(), grid_->columnLayout());
}

// Only fields whose two values differ are listed, as "NAME: mine / theirs" with trimmed values; a
// missing value reads as empty. `askConflict`, when set, answers instead of the box. Any button
// other than overwrite or drop gives Merge, which is also the default.
TableModel::ConflictChoice TableWindow::conflict(const QStringList& names, const QStringList& now,
                                                 const QStringList& theirs) {
    const WindowTexts T("frmChild");
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (now.value(i) != theirs.value(i))
            lines << QStringLiteral("%1: %2 / %3")
                         .arg(names[i], now.value(i).trimmed(), theirs.value(i).trimmed());
    const QString text = T("conflict").arg(recNo()).arg(lines.join(u'\n'));
    if (askConflict) return askConflict(text);
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::NoButton, this);
    QPushButton* overwrite = box.addButton(T("overwrite"), QMessageBox::DestructiveRole);
    QPushButton* merge = box.addButton(T("merge"), QMessageBox::AcceptRole);
    QPushButton* drop = box.addButton(T("drop"), QMessageBox::RejectRole);
    box.setDefaultButton(merge);
    box.exec();
    if (box.clickedButton() == overwrite) return TableModel::ConflictChoice::Overwrite;
    if (box.clickedButton() == drop) return TableModel::ConflictChoice::Drop;
    return TableModel::ConflictChoice::Merge;
}

// Paths are compared in absolute form, so an index already open returns true without posting the
// row or reopening the file.
bool TableWindow::openIndex(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    if (indexFiles_.contains(file)) return true;
    if (!grid_->commitRow()) return false;
    try {
        source_->openIndex(file);
    } catch (const EXbaseException& e) {
        ErrorText = QString::fromStdString(e.message());
        return false;
    }
    indexFiles_ << file;
    Q_EMIT indexFilesChanged(indexFiles_);
    showTags();
    return true;
}

// Each remembered index is opened again on the reopened table. Those the engine refuses are
// dropped from the list, and their messages are joined into one warning.
void TableWindow::reopenIndexes() {
    QStringList kept;
    QStringList lost;
    for (const QString& file : indexFiles_) {
        try {
            source_->openIndex(file);
            kept << file;
        } catch (const EXbaseException& e) {
            lost << QString::fromStdString(e.message());
        }
    }
    if (kept.size() != indexFiles_.size()) {
        indexFiles_ = kept;
        Q_EMIT indexFilesChanged(indexFiles_);
        showWarning(lost.join(u'\n'));
    }
}

// A read-only table shows its reason instead. Grouping and any column sort are turned off before
// the insert. Focus goes to the first visible column, or to the last column when every earlier one
// is hidden.
bool TableWindow::insertRecord() {
    if (!source_->isOpen()) return false;
    if (source_->readOnly()) {
        showWarning(Texts::text("frmChild", "readOnlyWhy"));
        return false;
    }
    if (!grid_->commitRow()) return false;
    // A new record has no place among groups or in an order until it is posted.
    if (model_->grouped()) grid_->groupBy(-1);
    if (model_->sortColumn() >= 0) {
        model_->sort(-1);
        grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    const int row = model_->insertRecord();
    if (row < 0) return false;
    // A new record is typed from its first field on.
    int column = 0;
    while (column < model_->columnCount() - 1 && grid_->isColumnHidden(column)) ++column;
    grid_->setCurrentIndex(model_->index(row, column));
    grid_->setFocus();
    return true;
}

bool TableWindow::postEdit() {
    return grid_->commitRow();
}

// finishScan comes first so rowCount covers every row; grouping rows (record 0) are left out.
std::vector<std::int32_t> TableWindow::shownRecords() {
    model_->finishScan();
    std::vector<std::int32_t> records;
    const int rows = model_->rowCount();
    records.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row)
        if (const std::int32_t r = model_->recordAt(row)) records.push_back(r);
    return records;
}

// The position and column layout are saved before the model is detached. Any exception from the
// import is held until the table is reopened and the grid restored, so the window shows the table
// as the import left it even after a failure.
std::int64_t TableWindow::importRows(
    const ImportRequest& request,
    const std::function<bool(int, std::int64_t, std::int64_t)>& progress) {
    if (!grid_->commitRow()) throw EXbaseError(Texts::text("frmImport", "editOpen").toStdString());
    const int column = grid_->currentIndex().isValid() ? grid_->currentIndex().column() : 0;
    const std::int32_t record = recNo();
    const QStringList layout = grid_->columnLayout();
    // The grid reads nothing while the import moves the handler's record area.
    model_->detach();
    std::int64_t added = 0;
    std::exception_ptr failure;
    try {
        added = TableExchange::importRows(*source_, request, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reopened so that the window reads the table, its memo and its indexes as the import
    // left them.
    source_->close();
    openTable();
    grid_->setColumnLayout(layout);
    const int row = model_->rowOf(record);
    if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(row < 0 ? 0 : row, column));
    refreshStatusBar();
    if (failure) std::rethrow_exception(failure);
    return added;
}

void TableWindow::cancelEdit() {
    grid_->cancelRow();
}

// Focus stays on the same row number, or moves to the new last row. With 10 rows and row 9 deleted
// from view, it moves to row 8.
bool TableWindow::deleteFocused() {
    const QModelIndex at = grid_->currentIndex();
    if (!at.isValid() || !model_->recordAt(at.row())) return false;
    if (!grid_->commitRow()) return false;
    const int row = grid_->currentIndex().row();
    if (!model_->deleteRow(row)) {
        ErrorText = model_->lastError();
        return false;
    }
    if (model_->rowCount() > 0) grid_->focusRow(std::min(row, model_->rowCount() - 1));
    refreshStatusBar();
    return true;
}

bool TableWindow::recallFocused() {
    const QModelIndex at = grid_->currentIndex();
    if (!at.isValid() || !model_->isDeletedRow(at.row())) return false;
    if (!model_->recallRow(at.row())) {
        ErrorText = model_->lastError();
        return false;
    }
    refreshStatusBar();
    return true;
}

// The record is read before undoing so that focus can follow it to its row afterwards.
bool TableWindow::undo() {
    if (!grid_->commitRow() || !model_->canUndo()) return false;
    const std::int32_t record = model_->undoRecord();
    if (!model_->undo()) {
        ErrorText = model_->lastError();
        return false;
    }
    const int row = model_->rowOf(record);
    if (row >= 0) grid_->focusRow(row);
    refreshStatusBar();
    return true;
}

// Nothing happens when the setting is unchanged or the row cannot be posted; the header's sort
// indicator is cleared.
void TableWindow::setShowDeleted(bool show) {
    if (show == model_->showDeleted() || !grid_->commitRow()) return;
    const std::int32_t record = recNo();
    const int column = std::max(0, grid_->currentColumn());
    grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    model_->setShowDeleted(show);
    const int row = model_->rowOf(record);
    if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(row < 0 ? 0 : row, column));
    refreshStatusBar();
}

// The dialog is made on the first call. It names the sort column, or says the order is being read
// when no column is being ordered. Progress runs in thousandths capped at 999, so 2,500 of 10,000
// gives 250. The value is set only when it changes, and a cancel returns false.
bool TableWindow::sortProgress(std::int64_t done, std::int64_t total) {
    if (!sortDialog_) {
        const QString column =
            model_->headerData(model_->orderingColumn(), Qt::Horizontal, Qt::DisplayRole)
                .toString();
        const QString label = model_->orderingColumn() >= 0
                                  ? Texts::text("frmChild", "sorting").arg(column)
                                  : Texts::text("frmChild", "readingOrder");
        sortDialog_ = std::make_unique<QProgressDialog>(label, Texts::text("frmChild", "cancel"), 0,
                                                        1000, this);
        sortDialog_->setWindowModality(Qt::WindowModal);
        sortDialog_->setMinimumDuration(500);
        sortDialog_->setValue(0);
    }
    // A step per thousandth: each step turns the event loop, too much once a record.
    const int step =
        total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 1000 / total, 999)) : 0;
    if (step != sortDialog_->value()) sortDialog_->setValue(step);
    return !sortDialog_->wasCanceled();
}

// The grid is a child widget, so it outlives `model_` and `chain_`, which are destroyed before the
// QWidget base deletes children. It is therefore disconnected and cut loose from both here.
TableWindow::~TableWindow() {
    disconnect(grid_, nullptr, this, nullptr);
    disconnect(model_.get(), nullptr, this, nullptr);
    grid_->setTableModel(nullptr);
    grid_->setChain(nullptr);
}

// ErrorId is reset first, so it stays 0 unless an engine exception set it. Each kind of failure
// leaves its text in ErrorText, and the method returns false.
bool TableWindow::dataModuleIo(int command) {
    BusyCursor busy;
    ErrorId = MessageId{0};
    try {
        run(command);
        return true;
    } catch (const EXbaseException& e) {
        ErrorText = QString::fromStdString(e.message());
        ErrorId = e.id();
    } catch (const std::exception& e) {
        ErrorText = QString::fromLocal8Bit(e.what());
    } catch (...) {
        ErrorText = Texts::text("frmChild", "catchAll");
    }
    return false;
}

// Indexes are reopened before the model reloads, so the reload sees the tags; the description then
// refreshes the title, warnings, tags and view state.
void TableWindow::openTable() {
    source_->open(DbfPath);
    reopenIndexes();
    model_->reload();
    describeTable();
}

// Open fits the columns, then lets the saved layout override them. Refresh and pack keep the
// layout across the close and reopen. Pack opens the table exclusively after the chain's own
// dataset is closed, and it rebuilds the window's index files with the table; the progress dialog
// has no range and no cancel. Any other command throws.
void TableWindow::run(int command) {
    switch (command) {
        case CmdOpen:
            openTable();
            grid_->fitColumns();
            // The sizes and fields the user chose for this table last time.
            grid_->setColumnLayout(
                PropertySaver(QStringLiteral("TableColumns")).load(layoutKey()).toStringList());
            if (model_->rowCount() > 0) grid_->focusRow(0);
            break;
        case CmdRefresh: {
            // What the user typed is posted first; a row still in edit keeps the window as is.
            if (!grid_->commitRow()) return;
            const int column = grid_->currentIndex().isValid() ? grid_->currentIndex().column() : 0;
            const std::int32_t record = recNo();
            const QStringList layout = grid_->columnLayout();
            model_->detach();
            source_->close();
            openTable();
            grid_->setColumnLayout(layout);
            // The columns stay; the grid keeps the record it was on when it is still there.
            const int row = model_->rowOf(record);
            if (model_->rowCount() > 0)
                grid_->setCurrentIndex(model_->index(row < 0 ? 0 : row, column));
            break;
        }
        case CmdPack: {
            const QStringList layout = grid_->columnLayout();
            model_->detach();
            source_->close();
            // The levels read the table through a dataset of their own; the exclusive open
            // needs it closed.
            if (chain_) chain_->closeMain();
            QCoreApplication::processEvents();
            QProgressDialog progress(
                Texts::text("frmChild", "packing").arg(QFileInfo(DbfPath).fileName()), QString(), 0,
                0, this);
            progress.setMinimumDuration(500);
            progress.setValue(0);
            source_->open(DbfPath, true);
            // The index files the window keeps current are rebuilt with the table.
            for (const QString& file : indexFiles_) source_->openIndex(file);
            source_->pack();
            source_->close();
            openTable();
            grid_->setColumnLayout(layout);
            if (chain_) chain_->openMain();
            if (model_->rowCount() > 0) grid_->focusRow(0);
            break;
        }
        case CmdAddLevel:
            addLevel();
            break;
        default:
            throw EXbaseError(Texts::text("frmChild", "unknownCommand").arg(command).toStdString());
    }
    refreshStatusBar();
}

// The detail table is opened before the dialog. A chain made here is kept only once a level is
// added, so a cancelled dialog leaves no chain behind. The master named is the last level's file,
// or the main table when there are no levels.
void TableWindow::addLevel() {
    MasterDetailDialog dialog(parentWidget());
    auto detail = MasterDetailChain::openTable(DetailPath);
    std::unique_ptr<MasterDetailChain> made;
    MasterDetailChain* chain = chain_.get();
    if (!chain) {
        made = std::make_unique<MasterDetailChain>(DbfPath);
        chain = made.get();
    }
    dialog.setFields(chain->fieldNames(chain->levels()), MasterDetailChain::fieldNamesOf(*detail));
    dialog.setTables(QFileInfo(levelFiles_.isEmpty() ? DbfPath : levelFiles_.last()).fileName(),
                     QFileInfo(DetailPath).fileName());
    const int result = levelAnswer ? levelAnswer(dialog) : dialog.exec();
    if (result != QDialog::Accepted || dialog.cbMaster->currentIndex() < 0 ||
        dialog.cbDetail->currentIndex() < 0)
        return;
    QCoreApplication::processEvents();
    BusyCursor busy;
    chain->addLevel(std::move(detail), dialog.cbMaster->currentText(),
                    dialog.cbDetail->currentText());
    if (made) chain_ = std::move(made);
    levelFiles_ << DetailPath;
    grid_->setChain(chain_.get());
}

QString TableWindow::panelText(int panel) const {
    return panel >= 0 && panel < 4 ? panels_[panel]->text() : QString();
}

// An empty family or a size of 0 or less keeps the grid's current value.
void TableWindow::setGridFont(const QString& family, int pointSize) {
    QFont f = grid_->font();
    if (!family.isEmpty()) f.setFamily(family);
    if (pointSize > 0) f.setPointSize(pointSize);
    grid_->setFont(f);
}

std::int32_t TableWindow::recNo() const {
    return grid_->focusedRecord();
}

// A hidden deleted record, for example record 42, is reached by switching to showing deleted
// records. This is done only in physical order with no grouping and no row in edit.
bool TableWindow::setRecNo(std::int32_t record) {
    model_->finishScan();
    int row = model_->rowOf(record);
    // A deleted record is reached by showing the deleted records (marked) in physical order.
    if (row < 0 && record >= 1 && record <= source_->recordCount() && !model_->showDeleted() &&
        model_->sortColumn() < 0 && !model_->grouped() && !model_->editing()) {
        setShowDeleted(true);
        row = model_->rowOf(record);
    }
    if (row < 0) return false;
    grid_->focusRow(row);
    return true;
}

// Both panels show 1-based numbers: the position, rows, column and columns, then the record and
// the record count. With no current cell or no open table, both are cleared.
void TableWindow::refreshStatusBar() {
    // Positions in the grid's row list: grouping rows count as rows.
    const int position = grid_->currentPosition();
    const int column = grid_->currentColumn();
    if (position < 0 || column < 0 || !source_->isOpen()) {
        panels_[0]->clear();
        panels_[1]->clear();
        return;
    }
    panels_[0]->setText(
        formatIds(Texts::text("frmChild", "IDS_3"),
                  {position + 1, grid_->rowCount(), column + 1, model_->columnCount()}));
    panels_[1]->setText(
        formatIds(Texts::text("frmChild", "IDS_4"), {recNo(), source_->recordCount()}));
}

// `outsideWaiting_` remembers a change seen during an edit, so the reload happens once the edit
// ends even if the source no longer reports that change.
void TableWindow::checkOutsideChange() {
    if (!source_->isOpen()) return;
    try {
        // An open editor or a row in edit is never taken from the user: the change waits.
        if (grid_->isEditing() || model_->editing()) {
            if (source_->changedOutside()) outsideWaiting_ = true;
            return;
        }
        if (source_->changedOutside() || outsideWaiting_) {
            outsideWaiting_ = false;
            model_->refreshFromTable();
            refreshStatusBar();
        }
    } catch (const EXbaseException&) {
        // A file that went away is reported by the next command on it.
    }
}

QString TableWindow::reportTitle() const {
    return QFileInfo(DbfPath).fileName();
}

// Each column's width comes from the field length; numeric, date, date-time and logical fields are
// marked whole.
std::vector<GridReport::Column> TableWindow::reportColumns() const {
    std::vector<GridReport::Column> columns;
    for (int c = 0; c < model_->columnCount(); ++c) {
        const FieldInfo& f = model_->fieldAt(c);
        const bool whole = f.numeric() || f.kind == FieldKind::Date ||
                           f.kind == FieldKind::DateTime || f.kind == FieldKind::Boolean;
        columns.push_back({f.length, whole});
    }
    return columns;
}

// The dialog has no range until the first callback gives the page count. Each page turns the event
// loop, and a cancel makes the callback return false.
bool TableWindow::print(QPrinter& printer) {
    GridReport report(*model_, reportTitle());
    report.setColumns(reportColumns());
    QProgressDialog progress(this);
    progress.setMinimumDuration(300);
    progress.setRange(0, 0);
    const bool done = report.print(printer, [&](int page, int pages) {
        progress.setMaximum(pages);
        progress.setValue(page);
        progress.setLabelText(Texts::text("frmChild", "printing").arg(page + 1));
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    return done;
}

// The row is posted before anything else. After that come the saved layout and the closing signal,
// then the detach, the close and the chain's release, in that order.
void TableWindow::closeEvent(QCloseEvent* event) {
    // What the user typed is posted as leaving the row would; a row the engine refuses keeps
    // the window open with the reason shown.
    if (source_->isOpen() && !grid_->commitRow()) {
        event->ignore();
        return;
    }
    saveColumnLayout();
    Q_EMIT closing(this);
    model_->detach();
    source_->close();
    grid_->setChain(nullptr);
    chain_.reset();
    event->accept();
}

}  // namespace voltari::app
