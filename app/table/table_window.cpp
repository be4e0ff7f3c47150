#include "table/table_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QVBoxLayout>

#include "dialogs/master_detail_dialog.h"
#include "services/busy_cursor.h"
#include "services/grid_report.h"
#include "services/texts.h"
#include "storage/globals.h"
#include "table/dataset.h"

namespace voltari::app {

QString formatIds(QString text, std::initializer_list<long long> numbers) {
    for (long long n : numbers) {
        const qsizetype at = text.indexOf(QLatin1String("%d"));
        if (at < 0) break;
        text.replace(at, 2, QString::number(n));
    }
    return text;
}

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
    const int widths[3] = {250, 250, 50};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(status_);
        panels_[i]->setFixedWidth(widths[i]);
        status_->addWidget(panels_[i]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
}

bool TableWindow::sortProgress(std::int64_t done, std::int64_t total) {
    if (!sortDialog_) {
        const QString column =
            model_->headerData(model_->orderingColumn(), Qt::Horizontal, Qt::DisplayRole)
                .toString();
        sortDialog_ =
            std::make_unique<QProgressDialog>(Texts::text("frmChild", "sorting").arg(column),
                                              Texts::text("frmChild", "cancel"), 0, 1000, this);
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

TableWindow::~TableWindow() {
    disconnect(grid_, nullptr, this, nullptr);
    disconnect(model_.get(), nullptr, this, nullptr);
    grid_->setTableModel(nullptr);
    grid_->setChain(nullptr);
}

bool TableWindow::dataModuleIo(int command) {
    BusyCursor busy;
    try {
        run(command);
        return true;
    } catch (const EXbaseException& e) {
        ErrorText = QString::fromStdString(e.message());
    } catch (const std::exception& e) {
        ErrorText = QString::fromLocal8Bit(e.what());
    } catch (...) {
        ErrorText = Texts::text("frmChild", "catchAll");
    }
    return false;
}

void TableWindow::openTable() {
    source_->open(DbfPath);
    model_->reload();
}

void TableWindow::run(int command) {
    switch (command) {
        case CmdOpen:
            setWindowTitle(DbfPath);
            openTable();
            grid_->fitColumns();
            if (model_->rowCount() > 0) grid_->focusRow(0);
            break;
        case CmdRefresh: {
            const int column = grid_->currentIndex().isValid() ? grid_->currentIndex().column() : 0;
            const std::int32_t record = recNo();
            model_->detach();
            source_->close();
            openTable();
            // The columns stay; the grid keeps the record it was on when it is still there.
            const int row = model_->rowOf(record);
            if (model_->rowCount() > 0)
                grid_->setCurrentIndex(model_->index(row < 0 ? 0 : row, column));
            break;
        }
        case CmdPack: {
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
            source_->pack();
            source_->close();
            openTable();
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
    const int result = levelAnswer ? levelAnswer(dialog) : dialog.exec();
    if (result != QDialog::Accepted || dialog.cbMaster->currentIndex() < 0 ||
        dialog.cbDetail->currentIndex() < 0)
        return;
    QCoreApplication::processEvents();
    BusyCursor busy;
    chain->addLevel(std::move(detail), dialog.cbMaster->currentText(),
                    dialog.cbDetail->currentText());
    if (made) chain_ = std::move(made);
    grid_->setChain(chain_.get());
}

QString TableWindow::panelText(int panel) const {
    return panel >= 0 && panel < 3 ? panels_[panel]->text() : QString();
}

void TableWindow::setGridFont(const QString& family, int pointSize) {
    QFont f = grid_->font();
    if (!family.isEmpty()) f.setFamily(family);
    if (pointSize > 0) f.setPointSize(pointSize);
    grid_->setFont(f);
}

std::int32_t TableWindow::recNo() const {
    return grid_->focusedRecord();
}

bool TableWindow::setRecNo(std::int32_t record) {
    model_->finishScan();
    const int row = model_->rowOf(record);
    if (row < 0) return false;
    grid_->focusRow(row);
    return true;
}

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

void TableWindow::checkOutsideChange() {
    if (!source_->isOpen()) return;
    try {
        if (source_->changedOutside()) {
            model_->refreshFromTable();
            refreshStatusBar();
        }
    } catch (const EXbaseException&) {
        // A file that went away is reported by the next command on it.
    }
}

bool TableWindow::print(QPrinter& printer) {
    GridReport report(*model_, Texts::text("frmChild", "NewReport"));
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

void TableWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT closing(this);
    model_->detach();
    source_->close();
    grid_->setChain(nullptr);
    chain_.reset();
    event->accept();
}

}  // namespace voltari::app
