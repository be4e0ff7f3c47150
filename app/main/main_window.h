// MainWindow (TfrmMain): the MDI frame with its menus, the "Standart" and "Database
// Navigator" tool bars, the recently-used list, the font boxes, the status bar and the 50 ms
// command timer. Every table command works on the active table window and does nothing
// without one.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVariantMap>
#include <functional>

class QPrinter;
class QPrintPreviewDialog;
class QProgressDialog;

#include "services/settings.h"
#include "storage/globals.h"

namespace voltari::app {

class TableWindow;
class GotoDialog;
class FindReplaceDialog;
class IndexesDialog;
class ExportDialog;
class ImportDialog;
class StartPage;
class HelpWindow;
class StructureDialog;
class RepairDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // FormShow's opening of tables: the command line (argument 1 a table, or "/e" with the
    // shell's pending paths), else the tables of the last run when StartMode is 0.
    void startUp(const QStringList& arguments, const QStringList& pendingShellPaths);

    // fncOpenTable: one table in a new window; false (after the error box) when it failed.
    bool fncOpenTable(const QString& path);
    void fncOpenFromShell(const QString& path) { fncOpenTable(QString(path)); }
    TableWindow* fncActiveChild() const;
    QList<TableWindow*> tableWindows() const;
    void fncEnableCommands();
    void fncShowHints();

    // Commands, public so that tests and the shell can run them as the menus do.
    void btnOpenClick();
    void openRecent(const QString& path);
    void btnCloseClick();
    void btnCloseAllClick();
    void btnPrintClick();
    bool printActiveToPdf(const QString& pdfPath);
    // The page, orientation, document name and default PDF file of a table's report.
    static void preparePrinter(QPrinter& printer, TableWindow& w);
    // The PDF file a report of the table is offered as: beside it, named after it.
    static QString defaultPdfPath(const QString& tablePath);
    // Replaces the modal run of the print preview (tests); gets the prepared dialog.
    std::function<void(QPrintPreviewDialog&)> previewShown;
    void btnExportClick();
    void btnImportClick();
    // Get the export and import dialogs made for the active window before they run (tests
    // answer them).
    std::function<void(ExportDialog&)> exportPrepared;
    std::function<void(ImportDialog&)> importPrepared;
    void btnOptionsClick();
    void btnFindClick();
    void btnReplaceClick();
    void btnGotoClick();
    void btnRefreshClick();
    void btnPackTableClick();
    void btnDeleteClick();
    void btnUndoClick();
    void btnPropertiesClick();
    // File > New Table: the field editor, then the file name; the new table opens.
    void btnNewTableClick();
    // Table > Modify Structure: the field editor with the engine's preview of what would be
    // lost; the change runs with progress and Cancel, and the window opens the table anew.
    void btnModifyStructureClick();
    // Table > Repair: the dry run's list, then (when the user says so) the repair; the window
    // opens the table anew.
    void btnRepairClick();
    void btnHelpClick();
    void btnAboutClick();

    QStringList recentFiles() const { return mru_; }
    void addRecent(const QString& path);
    QAction* action(const QString& name) const;
    QFontComboBox* fontNameBox() const { return fncFontName_; }
    QComboBox* fontSizeBox() const { return bcFontSize_; }
    GotoDialog* gotoDialog() const { return goto_; }
    FindReplaceDialog* findDialog() const { return find_; }
    QMdiArea* mdiArea() const { return mdi_; }
    QString hintText() const { return hint_->text(); }
    StartPage* startPage() const { return startPage_; }
    // The page in front: the start page while no table is open, else the table windows.
    QWidget* centralPage() const;
    QMenu* windowMenu() const { return windowMenu_; }
    HelpWindow* helpWindow() const { return help_; }
    // Every text of the window again, in the current language.
    void retranslate();

    // Message boxes go through here so that tests can answer them. Returns true for Yes/OK.
    enum class Box { Error, Information, Question };
    std::function<bool(Box, const QString&)> askUser;
    // A question with a "do not ask again" box: returns Yes and sets *dontAsk. Tests replace it.
    std::function<bool(const QString&, bool* dontAsk)> askWithOption;
    // The open dialog; tests replace it.
    std::function<QString()> askOpenPath;
    // Runs the indexes dialog (modal); tests replace the run and get the prepared dialog.
    std::function<void(IndexesDialog&)> indexesAnswer;
    // Runs the structure dialog (modal); tests replace the run and return its result.
    std::function<int(StructureDialog&)> structureAnswer;
    // Runs the repair dialog (modal); tests replace the run and return its result.
    std::function<int(RepairDialog&)> repairAnswer;
    // The save dialog of a new table; tests replace it.
    std::function<QString()> askSavePath;
    // Called with the progress window of long work at each step (tests press its Cancel).
    std::function<void(QProgressDialog&)> progressShown;
    // The index files remembered with a table of the recently-used list.
    QStringList recentIndexes(const QString& path) const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildActions();
    void buildMenus();
    void buildToolBars();
    void loadProperties();
    void saveProperties();
    void rebuildRecentMenu();
    void applyFontToAll();
    void onTimer();
    bool box(Box kind, const QString& text);
    // A failure of the engine in words a user understands.
    static QString plainError(MessageId id, const QString& text, bool exclusive);
    QAction* makeAction(const char* name, const QKeySequence& key = {});
    static void describeShortcut(QAction* a);
    void rebuildWindowMenu();
    // Takes a new table window's keys that the main window's commands own from its system
    // menu.
    void adoptSubWindow(QMdiSubWindow* sub);
    void showCentralPage();
    void navigate(int how);
    // Runs `work` with a progress window whose Cancel stops it (the work then raises
    // TableSource::Cancelled).
    void withProgress(
        const QString& label,
        const std::function<void(const std::function<bool(std::int64_t, std::int64_t)>&)>& work);
    // Closes every window on the table, so that whole-table work has it to itself.
    void closeWindowsOn(const QString& path);
    // The repair's dry run, the question, the repair and the table opened anew.
    void repairTable(QString path, QStringList indexFiles);

    QMdiArea* mdi_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    StartPage* startPage_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QActionGroup* windowGroup_ = nullptr;
    QHash<QString, QMenu*> menus_;
    QToolBar* toolBars_[2] = {};
    QMenu* recentMenu_ = nullptr;
    QFontComboBox* fncFontName_ = nullptr;
    QComboBox* bcFontSize_ = nullptr;
    QLabel* hint_ = nullptr;
    QTimer tmrMain_;
    QTimer tmrSplash_;
    QWidget* splash_ = nullptr;
    QStringList mru_;
    QVariantMap mruIndexes_;
    void btnIndexesClick();
    QString openFolder_;
    GotoDialog* goto_ = nullptr;
    FindReplaceDialog* find_ = nullptr;
    HelpWindow* help_ = nullptr;
    QHash<QString, QAction*> actions_;
    bool exitConfirmed_ = false;
    // Set while a repair runs, so that the table it opens anew is not offered one again.
    bool repairing_ = false;
};

}  // namespace voltari::app
