// TableWindow (TfrmChild): one open table in an MDI child, its grid, a three-panel status
// bar, and the command dispatcher the main window drives it with.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "services/grid_report.h"
#include "storage/globals.h"
#include "table/grid_view.h"
#include "table/master_detail_chain.h"
#include "table/table_model.h"
#include "table/table_source.h"
#include "table/table_tool_bar.h"

class QMenu;
class QPrinter;

class QProgressDialog;

namespace voltari::app {

class MasterDetailDialog;
class MemoDialog;
struct ImportRequest;

class TableWindow : public QWidget {
    Q_OBJECT
  public:
    enum Command { CmdOpen = 0, CmdRefresh = 1, CmdPack = 2, CmdAddLevel = 3 };

    explicit TableWindow(QWidget* parent = nullptr);
    ~TableWindow() override;

    // fncDataModuleIo: runs a command; false with ErrorText set when it failed.
    bool dataModuleIo(int command);

    QString DbfPath;
    // The detail table command 3 hangs under the deepest level.
    QString DetailPath;
    QString ErrorText;
    // The engine's message id of the last failure (number 0 for other failures).
    MessageId ErrorId{0};
    // Replaces the modal run of the key-field dialog of command 3 (tests); gets the filled
    // dialog and returns its result.
    std::function<int(MasterDetailDialog&)> levelAnswer;

    GridView* grid() const { return grid_; }
    TableModel* model() const { return model_.get(); }
    TableSource& source() { return *source_; }
    QStatusBar* statusBar() const { return status_; }
    QString panelText(int panel) const;

    void setGridFont(const QString& family, int pointSize);
    // Refreshes the two status panels from the focused cell.
    void refreshStatusBar();
    // RecNo: the physical record number of the focused row (of a grouping row, its first
    // row's), 0 without one.
    std::int32_t recNo() const;
    // Moves to a physical record; the grid follows. False when the record is not shown.
    bool setRecNo(std::int32_t record);
    // Picks up what another program changed in the table (new records, changed values).
    void checkOutsideChange();
    // Draws the grid's report on the printer; false when the user cancelled.
    bool print(QPrinter& printer);
    // The report's title (the table's file name) and what it must know of each column.
    QString reportTitle() const;
    std::vector<GridReport::Column> reportColumns() const;

    // Editing commands of the window. Insert opens a new record's row (a buffer until post);
    // Post writes the row in edit (false when it is still in edit); Cancel drops it.
    bool insertRecord();
    bool postEdit();
    void cancelEdit();
    // Deletes or recalls the focused row's record; false with the message in ErrorText.
    bool deleteFocused();
    bool recallFocused();
    bool undo();
    void setShowDeleted(bool show);
    // Opens an index file with the table (kept current by every edit of the window, and
    // opened again after a refresh or pack); false with ErrorText set when it failed.
    bool openIndex(const QString& path);
    // The index files the user opened, in order.
    const QStringList& indexFiles() const { return indexFiles_; }
    // The warning bar's text (a short file, a read-only table, a cut paste); empty: hidden.
    QString warningText() const;
    // The bar above the grid: filter, order, seek.
    TableToolBar* toolBar() const { return tools_; }
    // Filters the rows by an xBase expression (empty: all rows); false, with ErrorText and
    // the error shown under the filter line, when the engine refuses it. The focused record
    // stays focused when the filter takes it.
    bool applyFilter(const QString& expression);
    // Narrows the filter to the focused cell's value; false when the cell's field cannot be
    // compared (a memo) or there is no cell.
    bool filterBySelection();
    // Orders the rows by a tag of the open index files ("" natural order).
    bool setIndexOrder(const QString& tag);
    // Fills a menu with the orders to choose: natural order and the open indexes' tags, the
    // one in force checked.
    void fillOrderMenu(QMenu& menu);
    // Focuses the first row whose key in the order's tag starts with `prefix`; false when
    // none does (the focus stays).
    bool seek(const QString& prefix);
    // Opens a memo or blob cell of the table model in the memo window; an edited text is
    // posted as the row's edit.
    void openMemo(const QModelIndex& index);
    // Replaces the modal run of the memo window (tests): gets the filled dialog, returns its
    // result.
    std::function<int(MemoDialog&)> memoAnswer;
    // Decides about an edit whose record another program changed meanwhile: gets the
    // explanation and returns the choice. Tests replace it; by default a question box.
    std::function<TableModel::ConflictChoice(const QString&)> askConflict;

    // The records of the rows the window shows, in their order (its filter, index order,
    // sort and grouping; deleted records while they show).
    std::vector<std::int32_t> shownRecords();
    // Appends the rows of a CSV or JSON Lines file through the window's table, keeping the
    // indexes it has open current, all or nothing, then shows the table afresh; the records
    // added. A failure (the user's cancel among them) is raised again once the table, its
    // memo and its indexes are as they were. The row in edit is posted first; false from
    // postEdit() beforehand is the caller's to check.
    std::int64_t importRows(const ImportRequest& request,
                            const std::function<bool(int, std::int64_t, std::int64_t)>& progress);

  Q_SIGNALS:
    void closing(TableWindow* window);
    // The list of index files the user opened changed.
    void indexFilesChanged(const QStringList& files);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void run(int command);
    void showWarning(const QString& text);
    // Title, status panel and tool bar after the filter or order changed.
    void showViewState();
    void showTags();
    // The settings' name for this table's column layout.
    QString layoutKey() const;
    void saveColumnLayout();
    // After open: read-only and short-file warnings, the title.
    void describeTable();
    TableModel::ConflictChoice conflict(const QStringList& names, const QStringList& now,
                                        const QStringList& theirs);
    void openTable();
    void addLevel();
    // The model's sortProgress: a dialog (shown when the build takes a while) whose Cancel
    // stops it.
    bool sortProgress(std::int64_t done, std::int64_t total);

    std::unique_ptr<TableSource> source_;
    std::unique_ptr<TableModel> model_;
    // The detail levels, made by the first Add level; they stay until the window closes.
    std::unique_ptr<MasterDetailChain> chain_;
    GridView* grid_ = nullptr;
    QStatusBar* status_ = nullptr;
    QLabel* panels_[4] = {};
    TableToolBar* tools_ = nullptr;
    QString baseTitle_;
    std::unique_ptr<QProgressDialog> sortDialog_;
    QLabel* bar_ = nullptr;
    QString tableWarning_;
    bool openWarningsShown_ = false;
    // Another program changed the table while an edit was open: taken once the edit ends.
    bool outsideWaiting_ = false;
    QStringList indexFiles_;
    // The tables of the added levels, in order (the next level hangs under the last).
    QStringList levelFiles_;
    // Opens indexFiles_ with the table again; one that cannot be opened any more is dropped
    // and named on the warning bar.
    void reopenIndexes();
};

// Formats a text whose "%d" marks take the numbers in order (the string tables' form).
QString formatIds(QString text, std::initializer_list<long long> numbers);

}  // namespace voltari::app
