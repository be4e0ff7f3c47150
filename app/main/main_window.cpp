/*
 * Runs the main window. A stacked central area shows the start page while no sub-window is open
 * and an MDI area of TableWindow children otherwise. Named actions are built once and placed in
 * menus and two tool bars, with a recent list that remembers each table's index files. Commands
 * act on the active child. Optional function members such as askUser, askOpenPath and
 * structureAnswer stand in for the modal boxes and dialogs when set. A 50 ms timer polls the
 * active table and recomputes which commands are enabled. Structure change and repair close the
 * table's windows, work on its files, then open the table again.
 */
#include "main/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "dialogs/about_dialog.h"
#include "dialogs/export_dialog.h"
#include "dialogs/find_replace_dialog.h"
#include "dialogs/goto_dialog.h"
#include "dialogs/help_window.h"
#include "dialogs/import_dialog.h"
#include "dialogs/indexes_dialog.h"
#include "dialogs/options_dialog.h"
#include "dialogs/properties_dialog.h"
#include "dialogs/repair_dialog.h"
#include "dialogs/structure_dialog.h"
#include "main/start_page.h"
#include "services/busy_cursor.h"
#include "services/grid_report.h"
#include "services/icons.h"
#include "services/texts.h"
#include "storage/globals.h"
#include "table/table_structure.h"
#include "table/table_window.h"

namespace voltari::app {
namespace {

// This window's texts come from the frmMain section; the action and menu names are also their text
// keys.
const WindowTexts T("frmMain");
// The recent list keeps at most this many paths; older ones fall off its end.
constexpr int kMaxRecent = 10;

// The steps navigate() takes, from the navigator actions.
enum Navigate { NavFirst, NavPrior, NavNext, NavLast };

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(Icons::application());
    // No table open: the start page; else the table windows.
    pages_ = new QStackedWidget(this);
    startPage_ = new StartPage(pages_);
    mdi_ = new QMdiArea(pages_);
    mdi_->setObjectName(QStringLiteral("mdiMain"));
    pages_->addWidget(startPage_);
    pages_->addWidget(mdi_);
    setCentralWidget(pages_);
    // The start page's buttons lead to the same handlers as the menu commands.
    connect(startPage_, &StartPage::openRequested, this, &MainWindow::btnOpenClick);
    connect(startPage_, &StartPage::recentChosen, this, &MainWindow::openRecent);
    setAcceptDrops(true);
    buildActions();
    buildMenus();
    buildToolBars();
    // The left status panel holds the hint text set by fncShowHints.
    hint_ = new QLabel(this);
    hint_->setFixedWidth(250);
    statusBar()->setObjectName(QStringLiteral("sbMain"));
    statusBar()->addWidget(hint_);
    // Go To and Find are made once and reused; retranslate remakes Go To when it is hidden.
    goto_ = new GotoDialog(this);
    find_ = new FindReplaceDialog(this);
    // Needs the font boxes, the recent menu and the status bar action made above; restoreState
    // also matches the tool bars by the object names they got.
    loadProperties();
    // FormCreate: nothing saved means the design values.
    if (bcFontSize_->currentText().isEmpty()) bcFontSize_->setEditText(QStringLiteral("8"));
    if (fncFontName_->currentText().isEmpty()) fncFontName_->setEditText(font().family());
    setWindowTitle(T("Caption"));
    QApplication::setApplicationDisplayName(QString());
    fncEnableCommands();
    fncShowHints();
    // Saving the options refreshes the hint; the destructor clears this hook, so it never reaches
    // a destroyed window.
    Settings::onOptionsApplied() = [this] { fncShowHints(); };
    // Every 50 ms onTimer checks the active table for outside changes and recomputes which
    // commands are enabled.
    tmrMain_.setInterval(50);
    connect(&tmrMain_, &QTimer::timeout, this, &MainWindow::onTimer);
    tmrMain_.start();
    // The splash is removed once, 2 seconds after startUp starts this timer.
    tmrSplash_.setInterval(2000);
    tmrSplash_.setSingleShot(true);
    connect(&tmrSplash_, &QTimer::timeout, this, [this] {
        // deleteLater lets the destroyed connection made in startUp clear splash_ as well.
        if (splash_) splash_->deleteLater();
        splash_ = nullptr;
    });
    // Activation changes the active child, so enabling, hints and the checked window entry are
    // redone.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        fncEnableCommands();
        fncShowHints();
        rebuildWindowMenu();
    });
    resize(1000, 700);
}

MainWindow::~MainWindow() {
    // Children signal while the window goes; nothing of this window may answer then.
    disconnect(mdi_, nullptr, this, nullptr);
    // Stopped so onTimer cannot run while the window is being torn down.
    tmrMain_.stop();
    // The hook captured this window and must not outlive it.
    Settings::onOptionsApplied() = nullptr;
}

// The name serves as text key, object name (icons and saved layout look it up) and key in actions_
// for action() and retranslate. An empty sequence sets no shortcut.
QAction* MainWindow::makeAction(const char* name, const QKeySequence& key) {
    auto* a = new QAction(T(name), this);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    const QString icon = Icons::nameFor(a->objectName());
    if (!icon.isEmpty()) a->setIcon(Icons::themed(icon));
    actions_.insert(QString::fromLatin1(name), a);
    return a;
}

void MainWindow::describeShortcut(QAction* a) {
    // The tip names the key, as a well-made tool bar's tips do.
    QString tip = a->text().remove(QLatin1String("...")).remove(u'&');
    if (!a->shortcut().isEmpty())
        tip += QStringLiteral(" (%1)").arg(a->shortcut().toString(QKeySequence::NativeText));
    a->setToolTip(tip);
}

// An unknown name gives null, and callers use the result at once, so every name asked for must
// have been made.
QAction* MainWindow::action(const QString& name) const {
    return actions_.value(name);
}

void MainWindow::buildActions() {
    connect(makeAction("btnOpen", QKeySequence(Qt::CTRL | Qt::Key_O)), &QAction::triggered, this,
            &MainWindow::btnOpenClick);
    connect(makeAction("btnClose"), &QAction::triggered, this, &MainWindow::btnCloseClick);
    // Close takes two keys; setShortcuts replaces the none that makeAction gave it.
    action(QStringLiteral("btnClose"))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)});
    connect(makeAction("btnCloseAll"), &QAction::triggered, this, &MainWindow::btnCloseAllClick);
    connect(makeAction("btnPrint", QKeySequence(Qt::CTRL | Qt::Key_P)), &QAction::triggered, this,
            &MainWindow::btnPrintClick);
    connect(makeAction("btnExport"), &QAction::triggered, this, &MainWindow::btnExportClick);
    connect(makeAction("btnImport"), &QAction::triggered, this, &MainWindow::btnImportClick);
    connect(makeAction("btnOptions"), &QAction::triggered, this, &MainWindow::btnOptionsClick);
    connect(makeAction("btnExit"), &QAction::triggered, this, &QWidget::close);
    connect(makeAction("btnFind", QKeySequence(Qt::CTRL | Qt::Key_F)), &QAction::triggered, this,
            &MainWindow::btnFindClick);
    connect(makeAction("btnReplace", QKeySequence(Qt::CTRL | Qt::Key_R)), &QAction::triggered, this,
            &MainWindow::btnReplaceClick);
    connect(makeAction("btnGoto", QKeySequence(Qt::CTRL | Qt::Key_G)), &QAction::triggered, this,
            &MainWindow::btnGotoClick);
    // Checked by default; loadProperties then sets the saved state.
    QAction* status = makeAction("btnStatusBar");
    status->setCheckable(true);
    status->setChecked(true);
    connect(status, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    connect(makeAction("btnExpand"), &QAction::triggered, this, [this] {
        if (TableWindow* w = fncActiveChild()) w->grid()->expandAll();
    });
    connect(makeAction("btnColapse"), &QAction::triggered, this, [this] {
        if (TableWindow* w = fncActiveChild()) w->grid()->collapseAll();
    });
    connect(makeAction("btnRefresh", QKeySequence(Qt::Key_F5)), &QAction::triggered, this,
            &MainWindow::btnRefreshClick);
    connect(makeAction("btnPackTable", QKeySequence(Qt::CTRL | Qt::Key_F8)), &QAction::triggered,
            this, &MainWindow::btnPackTableClick);
    connect(makeAction("btnAddLevel"), &QAction::triggered, this, [this] {
        TableWindow* w = fncActiveChild();
        if (!w) return;
        // The detail table is chosen as a table to open is.
        const QString path =
            askOpenPath ? askOpenPath()
                        : QFileDialog::getOpenFileName(this, QString(), openFolder_, T("odFilter"));
        if (path.isEmpty()) return;
        // Stored absolute, so the command sees one path whatever the current folder.
        w->DetailPath = QFileInfo(path).absoluteFilePath();
        // The window's own error text follows the IDS_13 text.
        if (!w->dataModuleIo(TableWindow::CmdAddLevel)) box(Box::Error, T("IDS_13") + w->ErrorText);
    });
    connect(makeAction("btnColumns"), &QAction::triggered, this, [this] {
        TableWindow* w = fncActiveChild();
        if (!w) return;
        // The field chooser: every column with a check of whether it shows.
        QMenu chooser(this);
        auto* header = w->grid()->horizontalHeader();
        for (int c = 0; c < w->model()->columnCount(); ++c) {
            QAction* a = chooser.addAction(w->model()->headerData(c, Qt::Horizontal).toString());
            a->setCheckable(true);
            a->setChecked(!header->isSectionHidden(c));
            // Each entry holds its column number and hides or shows that section at once, while
            // the menu stays open.
            connect(a, &QAction::toggled, header,
                    [header, c](bool on) { header->setSectionHidden(c, !on); });
        }
        // The chooser opens at a point 20 pixels into the grid and lives only while it is shown.
        chooser.exec(w->grid()->mapToGlobal(QPoint(20, 20)));
    });
    connect(makeAction("btnIndexes"), &QAction::triggered, this, &MainWindow::btnIndexesClick);
    connect(makeAction("btnProperties"), &QAction::triggered, this,
            &MainWindow::btnPropertiesClick);
    connect(makeAction("btnNewTable"), &QAction::triggered, this, &MainWindow::btnNewTableClick);
    connect(makeAction("btnModifyStructure"), &QAction::triggered, this,
            &MainWindow::btnModifyStructureClick);
    connect(makeAction("btnRepair"), &QAction::triggered, this, &MainWindow::btnRepairClick);
    connect(makeAction("btnCascade"), &QAction::triggered, mdi_, &QMdiArea::cascadeSubWindows);
    // Stacks the windows top to bottom at full width with equal heights: three windows in a
    // 600-pixel viewport get 200 pixels each at y 0, 200 and 400; integer division can leave a few
    // pixels unused below.
    connect(makeAction("btnHorizontal"), &QAction::triggered, this, [this] {
        const auto windows = mdi_->subWindowList();
        if (windows.isEmpty()) return;
        const QRect area = mdi_->viewport()->rect();
        const int h = area.height() / static_cast<int>(windows.size());
        int y = 0;
        for (QMdiSubWindow* s : windows) {
            // A maximized window leaves that state first, so the geometry set next takes hold.
            s->showNormal();
            s->setGeometry(0, y, area.width(), h);
            y += h;
        }
    });
    connect(makeAction("btnVertical"), &QAction::triggered, mdi_, &QMdiArea::tileSubWindows);
    connect(makeAction("btnNextWindow"), &QAction::triggered, mdi_,
            &QMdiArea::activateNextSubWindow);
    // Next window answers both Ctrl+Tab and Ctrl+F6; Previous, below, answers their Shift forms.
    action(QStringLiteral("btnNextWindow"))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_F6)});
    connect(makeAction("btnPreviousWindow"), &QAction::triggered, mdi_,
            &QMdiArea::activatePreviousSubWindow);
    action(QStringLiteral("btnPreviousWindow"))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    connect(makeAction("btnHelp", QKeySequence(Qt::Key_F1)), &QAction::triggered, this,
            &MainWindow::btnHelpClick);
    // Opens the program's home page in the default browser.
    connect(makeAction("btnInternetHomepage"), &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://voltari.invalid/"))); });
    // Starts a message to support in the default mail program.
    connect(makeAction("btnEmailSupport"), &QAction::triggered, this, [] {
        QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:support@voltari.invalid")));
    });
    connect(makeAction("btnAbout"), &QAction::triggered, this, &MainWindow::btnAboutClick);
    connect(makeAction("navFirst"), &QAction::triggered, this, [this] { navigate(NavFirst); });
    connect(makeAction("navPrior"), &QAction::triggered, this, [this] { navigate(NavPrior); });
    connect(makeAction("navNext"), &QAction::triggered, this, [this] { navigate(NavNext); });
    connect(makeAction("navLast"), &QAction::triggered, this, [this] { navigate(NavLast); });
    connect(makeAction("navInsert", QKeySequence(Qt::Key_Insert)), &QAction::triggered, this,
            [this] {
                TableWindow* w = fncActiveChild();
                if (!w) return;
                // A read-only table gets an information box instead of a new row.
                if (w->source().readOnly()) {
                    box(Box::Information, T("readOnlyAction"));
                    return;
                }
                w->insertRecord();
            });
    connect(makeAction("navDelete", QKeySequence(Qt::CTRL | Qt::Key_Delete)), &QAction::triggered,
            this, &MainWindow::btnDeleteClick);
    connect(makeAction("navRecall"), &QAction::triggered, this, [this] {
        TableWindow* w = fncActiveChild();
        if (!w) return;
        // recallFocused can fail without a message; a box appears only when ErrorText says why.
        if (!w->recallFocused() && !w->ErrorText.isEmpty()) box(Box::Error, w->ErrorText);
    });
    connect(makeAction("navPost"), &QAction::triggered, this, [this] {
        if (TableWindow* w = fncActiveChild()) w->postEdit();
    });
    connect(makeAction("navCancel"), &QAction::triggered, this, [this] {
        if (TableWindow* w = fncActiveChild()) w->cancelEdit();
    });
    connect(makeAction("btnUndo", QKeySequence::Undo), &QAction::triggered, this,
            &MainWindow::btnUndoClick);
    QAction* deleted = makeAction("btnShowDeleted");
    deleted->setCheckable(true);
    // triggered, not toggled: fncEnableCommands calls setChecked every tick, which emits no
    // triggered, so syncing the check never reapplies the setting.
    connect(deleted, &QAction::triggered, this, [this](bool on) {
        if (TableWindow* w = fncActiveChild()) w->setShowDeleted(on);
    });
    // Runs after every setShortcuts above, so each tip names the action's final first key.
    for (QAction* a : std::as_const(actions_)) describeShortcut(a);
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(T("mnuFile"));
    file->setObjectName(QStringLiteral("mnuFile"));
    // Each menu is registered under its text key, so retranslate can retitle it.
    menus_.insert(QStringLiteral("mnuFile"), file);
    for (const char* n : {"btnNewTable", "btnOpen", "btnClose", "btnCloseAll", "btnPrint",
                          "btnExport", "btnImport", "btnOptions"})
        file->addAction(action(QString::fromLatin1(n)));
    file->addSeparator();
    recentMenu_ = file->addMenu(T("mnuRecent"));
    // The object name matches the MRUli keys under which the list is saved.
    recentMenu_->setObjectName(QStringLiteral("MRUli"));
    menus_.insert(QStringLiteral("mnuRecent"), recentMenu_);
    file->addSeparator();
    file->addAction(action(QStringLiteral("btnExit")));
    QMenu* edit = menuBar()->addMenu(T("mnuEdit"));
    edit->setObjectName(QStringLiteral("mnuEdit"));
    menus_.insert(QStringLiteral("mnuEdit"), edit);
    edit->addAction(action(QStringLiteral("btnUndo")));
    edit->addSeparator();
    for (const char* n : {"navInsert", "navDelete", "navRecall", "navPost", "navCancel"})
        edit->addAction(action(QString::fromLatin1(n)));
    edit->addSeparator();
    for (const char* n : {"btnFind", "btnReplace", "btnGoto"})
        edit->addAction(action(QString::fromLatin1(n)));
    QMenu* view = menuBar()->addMenu(T("mnuView"));
    view->setObjectName(QStringLiteral("mnuView"));
    menus_.insert(QStringLiteral("mnuView"), view);
    for (const char* n :
         {"btnStatusBar", "btnShowDeleted", "btnExpand", "btnColapse", "btnRefresh"})
        view->addAction(action(QString::fromLatin1(n)));
    QMenu* table = menuBar()->addMenu(T("mnuTable"));
    table->setObjectName(QStringLiteral("mnuTable"));
    menus_.insert(QStringLiteral("mnuTable"), table);
    for (const char* n : {"btnPackTable", "btnModifyStructure", "btnRepair", "btnAddLevel",
                          "btnColumns", "btnIndexes", "btnProperties"})
        table->addAction(action(QString::fromLatin1(n)));
    // The active table's order and filter.
    table->addSeparator();
    QMenu* order = table->addMenu(T("mnuOrder"));
    order->setObjectName(QStringLiteral("mnuOrder"));
    // Filled anew on each opening from the table active then, so it never lists a closed table's
    // orders.
    connect(order, &QMenu::aboutToShow, this, [this, order] {
        order->clear();
        if (TableWindow* w = fncActiveChild()) w->fillOrderMenu(*order);
    });
    connect(makeAction("btnFilterBySelection"), &QAction::triggered, this, [this] {
        if (TableWindow* w = fncActiveChild()) w->filterBySelection();
    });
    connect(makeAction("btnFilterClear"), &QAction::triggered, this, [this] {
        // An empty filter text clears the filter.
        if (TableWindow* w = fncActiveChild()) w->applyFilter(QString());
    });
    table->addAction(action(QStringLiteral("btnFilterBySelection")));
    table->addAction(action(QStringLiteral("btnFilterClear")));
    windowMenu_ = menuBar()->addMenu(T("mnuWindow"));
    windowMenu_->setObjectName(QStringLiteral("mnuWindow"));
    menus_.insert(QStringLiteral("mnuWindow"), windowMenu_);
    // Rebuilt on each opening as well as on activation, so titles and the check are current.
    connect(windowMenu_, &QMenu::aboutToShow, this, &MainWindow::rebuildWindowMenu);
    // Built once now so the menu has its commands before the first opening.
    rebuildWindowMenu();
    QMenu* help = menuBar()->addMenu(T("mnuHelp"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    menus_.insert(QStringLiteral("mnuHelp"), help);
    for (const char* n : {"btnHelp", "btnInternetHomepage", "btnEmailSupport", "btnAbout"})
        help->addAction(action(QString::fromLatin1(n)));
}

void MainWindow::buildToolBars() {
    // Icons only, so that both bars fit a 1280-pixel screen; Open keeps its word beside the
    // icon, the first thing a new user looks for. The tips name the keys.
    QToolBar* standard = addToolBar(T("tbStandart"));
    standard->setObjectName(QStringLiteral("Standart"));
    standard->setMovable(false);
    standard->setIconSize(QSize(20, 20));
    standard->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // retranslate finds the bars by these two slots.
    toolBars_[0] = standard;
    // Each row is one group, padded with nulls to four entries; the nulls are skipped.
    const char* const groups[][4] = {{"btnOpen", "btnClose", nullptr, nullptr},
                                     {"btnRefresh", "btnPrint", nullptr, nullptr},
                                     {"btnFind", "btnReplace", "btnGoto", nullptr},
                                     {"btnPackTable", "btnAddLevel", "btnColumns", nullptr},
                                     {"btnCascade", "btnHorizontal", nullptr, nullptr},
                                     {"btnExpand", "btnColapse", nullptr, nullptr},
                                     {"btnOptions", nullptr, nullptr, nullptr}};
    for (const auto& group : groups) {
        // Compared by address: a separator goes before every group but the first.
        if (&group != &groups[0]) standard->addSeparator();
        for (const char* n : group)
            if (n) standard->addAction(action(QString::fromLatin1(n)));
    }
    // The cast guards against a widget that is not a tool button.
    if (auto* open = qobject_cast<QToolButton*>(
            standard->widgetForAction(action(QStringLiteral("btnOpen")))))
        open->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    standard->addSeparator();
    fncFontName_ = new QFontComboBox(standard);
    fncFontName_->setObjectName(QStringLiteral("fncFontName"));
    fncFontName_->setToolTip(T("lblFont"));
    fncFontName_->setMaximumWidth(170);
    standard->addWidget(fncFontName_);
    bcFontSize_ = new QComboBox(standard);
    bcFontSize_->setObjectName(QStringLiteral("bcFontSize"));
    // Editable, so any size can be typed; the text is checked where it is used.
    bcFontSize_->setEditable(true);
    bcFontSize_->setToolTip(T("lblFontSize"));
    bcFontSize_->setMaximumWidth(64);
    for (const char* s : {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26",
                          "28", "36", "48", "72"})
        bcFontSize_->addItem(QString::fromLatin1(s));
    standard->addWidget(bcFontSize_);
    standard->addSeparator();
    standard->addAction(action(QStringLiteral("btnHelp")));
    // Either box changing re-fonts every open grid; text that is not yet an integer is ignored
    // there.
    connect(fncFontName_, &QFontComboBox::currentFontChanged, this, [this] { applyFontToAll(); });
    connect(bcFontSize_, &QComboBox::currentTextChanged, this, [this] { applyFontToAll(); });

    QToolBar* nav = addToolBar(T("tbNavigator"));
    nav->setObjectName(QStringLiteral("Database Navigator"));
    nav->setMovable(false);
    nav->setIconSize(QSize(20, 20));
    nav->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBars_[1] = nav;
    // A null entry stands for a separator.
    for (const char* n : std::initializer_list<const char*>{
             "navFirst", "navPrior", "navNext", "navLast", nullptr, "navInsert", "navDelete",
             "navRecall", nullptr, "navPost", "navCancel"}) {
        if (n)
            nav->addAction(action(QString::fromLatin1(n)));
        else
            nav->addSeparator();
    }
}

void MainWindow::rebuildWindowMenu() {
    // The arrangement commands, the switching commands, then one checkable entry per open
    // table (the active one checked), numbered for the keyboard.
    windowMenu_->clear();
    for (const char* n :
         std::initializer_list<const char*>{"btnCascade", "btnHorizontal", "btnVertical", nullptr,
                                            "btnNextWindow", "btnPreviousWindow"}) {
        if (n)
            windowMenu_->addAction(action(QString::fromLatin1(n)));
        else
            windowMenu_->addSeparator();
    }
    // Creation order keeps each table's number steady while activation moves around.
    const QList<QMdiSubWindow*> subs = mdi_->subWindowList(QMdiArea::CreationOrder);
    // With no windows the list and its separator are left out.
    if (subs.isEmpty()) return;
    windowMenu_->addSeparator();
    // clear() above leaves the group alive as a child of the menu, so the previous one is deleted
    // here.
    delete windowGroup_;
    windowGroup_ = new QActionGroup(windowMenu_);
    QActionGroup* group = windowGroup_;
    QMdiSubWindow* active = mdi_->activeSubWindow();
    // activeSubWindow is null while the main window itself is not active; the current sub-window
    // stands in, as in fncActiveChild.
    if (!active) active = mdi_->currentSubWindow();
    int n = 0;
    for (QMdiSubWindow* sub : subs) {
        auto* w = qobject_cast<TableWindow*>(sub->widget());
        // Sub-windows without a table are skipped and take no number.
        if (!w) continue;
        ++n;
        QString title = sub->windowTitle();
        // A title like "A&B.dbf" shows its ampersand instead of making a mnemonic.
        title.replace(u'&', QStringLiteral("&&"));
        // Entries 1 to 9 get their digit as mnemonic; from 10 on the number is plain text.
        QAction* a = windowMenu_->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(title)
                                                   : QStringLiteral("%1 %2").arg(n).arg(title));
        a->setObjectName(QStringLiteral("windowEntry"));
        a->setCheckable(true);
        a->setChecked(sub == active);
        // The status tip shows the full path of the table.
        a->setStatusTip(QDir::toNativeSeparators(w->DbfPath));
        a->setData(QVariant::fromValue(static_cast<QObject*>(sub)));
        // The group makes the checks exclusive: checking one unchecks the rest.
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, sub] {
            // The window may have closed since the menu was built.
            if (mdi_->subWindowList().contains(sub)) mdi_->setActiveSubWindow(sub);
        });
    }
}

void MainWindow::adoptSubWindow(QMdiSubWindow* sub) {
    // The window's own system menu binds Close to the platform's keys (Ctrl+W among them):
    // with the main window's Close on the same keys neither would fire. The main window's
    // commands keep their keys; the system menu keeps its entries without them.
    QSet<QKeySequence> taken;
    // Every key of the main window's actions, including second shortcuts.
    for (QAction* a : std::as_const(actions_))
        for (const QKeySequence& k : a->shortcuts()) taken.insert(k);
    if (QMenu* system = sub->systemMenu()) {
        for (QAction* a : system->actions()) {
            QList<QKeySequence> kept;
            for (const QKeySequence& k : a->shortcuts())
                if (!taken.contains(k)) kept << k;
            // Only entries that lost a key are reset; a system entry bound to Ctrl+F4, which
            // btnClose holds, is left without it.
            if (kept.size() != a->shortcuts().size()) a->setShortcuts(kept);
        }
    }
}

QWidget* MainWindow::centralPage() const {
    return pages_->currentWidget();
}

void MainWindow::showCentralPage() {
    // The choice follows whether any sub-window exists, table or not; the page changes only when
    // it differs.
    const bool tables = !mdi_->subWindowList().isEmpty();
    QWidget* want = tables ? static_cast<QWidget*>(mdi_) : static_cast<QWidget*>(startPage_);
    if (pages_->currentWidget() != want) pages_->setCurrentWidget(want);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only when its data names at least one table path; the start page then
    // lights up.
    if (event->mimeData() && !StartPage::tablePaths(*event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        startPage_->setDropHighlight(true);
        return;
    }
    event->ignore();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    // The highlight goes off before the base class handles the event.
    startPage_->setDropHighlight(false);
    QMainWindow::dragLeaveEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    // The highlight goes off whatever was dropped.
    startPage_->setDropHighlight(false);
    const QStringList paths =
        event->mimeData() ? StartPage::tablePaths(*event->mimeData()) : QStringList();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Dropped tables count as chosen by the user, as the Open dialog's are.
    for (const QString& path : paths) {
        // Each path joins the recent list before its open, so a table that fails to open stays
        // listed.
        addRecent(QFileInfo(path).absoluteFilePath());
        fncOpenTable(path);
    }
}

void MainWindow::changeEvent(QEvent* event) {
    // installLanguage sends this event to every top-level window.
    if (event->type() == QEvent::LanguageChange) retranslate();
    QMainWindow::changeEvent(event);
}

void MainWindow::retranslate() {
    // pages_ is the constructor's first creation; without it none of the parts retitled below
    // exist yet.
    if (!pages_) return;
    setWindowTitle(T("Caption"));
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
        // The action's name is its text key, so the new language's text is found by it.
        it.value()->setText(T(it.key().toLatin1().constData()));
        describeShortcut(it.value());
    }
    for (auto it = menus_.cbegin(); it != menus_.cend(); ++it)
        it.value()->setTitle(T(it.key().toLatin1().constData()));
    toolBars_[0]->setWindowTitle(T("tbStandart"));
    toolBars_[1]->setWindowTitle(T("tbNavigator"));
    fncFontName_->setToolTip(T("lblFont"));
    bcFontSize_->setToolTip(T("lblFontSize"));
    startPage_->retranslate();
    // Titles and status panels of the table windows come from the window texts too.
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
        if (auto* w = qobject_cast<TableWindow*>(sub->widget())) {
            if (w->source().isOpen() && w->source().readOnly())
                w->setWindowTitle(Texts::text("frmChild", "readOnlyTitle").arg(w->DbfPath));
            // The frame's title follows the table window's.
            sub->setWindowTitle(w->windowTitle());
            w->refreshStatusBar();
        }
    }
    // The small dialogs are made again in the new language when nothing is open in them.
    if (goto_ && !goto_->isVisible()) {
        // A visible Go To dialog keeps the old language until the next change.
        delete goto_;
        goto_ = new GotoDialog(this);
    }
    // The window menu, enabling and hints are redone in the new texts.
    rebuildWindowMenu();
    fncEnableCommands();
    fncShowHints();
}

void MainWindow::loadProperties() {
    // Keys reuse control names with a property suffix under the frmMainProps section.
    PropertySaver ps(QStringLiteral("frmMainProps"));
    const QString family = ps.load(QStringLiteral("fncFontName.Text")).toString();
    // An empty saved name leaves the box as it is; the constructor then fills in a default.
    if (!family.isEmpty()) fncFontName_->setCurrentFont(QFont(family));
    const QString size = ps.load(QStringLiteral("bcFontSize.Text")).toString();
    if (!size.isEmpty()) bcFontSize_->setEditText(size);
    // The recent paths, and a map from each table path to its remembered index files.
    mru_ = ps.load(QStringLiteral("MRUli.Items")).toStringList();
    mruIndexes_ = ps.load(QStringLiteral("MRUli.Indexes")).toMap();
    while (mru_.size() > kMaxRecent) mru_.removeLast();
    // The status bar shows by default; its own saved visibility falls back to the check's state.
    const bool down = ps.load(QStringLiteral("btnStatusBar.Down"), true).toBool();
    action(QStringLiteral("btnStatusBar"))->setChecked(down);
    statusBar()->setVisible(ps.load(QStringLiteral("sbMain.Visible"), down).toBool());
    openFolder_ = ps.load(QStringLiteral("odMain.InitialDir")).toString();
    const QByteArray layout = ps.load(QStringLiteral("bmMain.Layout")).toByteArray();
    // Restores the tool bars' saved layout when one exists.
    if (!layout.isEmpty()) restoreState(layout);
    // The start page and recent menu show the loaded list.
    rebuildRecentMenu();
}

void MainWindow::saveProperties() {
    PropertySaver ps(QStringLiteral("frmMainProps"));
    ps.save(QStringLiteral("fncFontName.Text"), fncFontName_->currentText());
    ps.save(QStringLiteral("bcFontSize.Text"), bcFontSize_->currentText());
    ps.save(QStringLiteral("MRUli.Items"), mru_);
    // Only index lists of paths still in the recent list are saved, so tables that fell off it are
    // forgotten.
    QVariantMap kept;
    for (const QString& path : mru_)
        if (mruIndexes_.contains(path)) kept.insert(path, mruIndexes_.value(path));
    ps.save(QStringLiteral("MRUli.Indexes"), kept);
    ps.save(QStringLiteral("btnStatusBar.Down"),
            action(QStringLiteral("btnStatusBar"))->isChecked());
    // isHidden tells the bar's own state; isVisible would read false while the main window itself
    // is hidden.
    ps.save(QStringLiteral("sbMain.Visible"), !statusBar()->isHidden());
    ps.save(QStringLiteral("odMain.InitialDir"), openFolder_);
    ps.save(QStringLiteral("bmMain.Layout"), saveState());
}

void MainWindow::addRecent(const QString& path) {
    // A listed path moves to the front, never twice: [a, b, c] with b gives [b, a, c]; an eleventh
    // path pushes out the oldest.
    mru_.removeAll(path);
    mru_.prepend(path);
    while (mru_.size() > kMaxRecent) mru_.removeLast();
    rebuildRecentMenu();
}

void MainWindow::rebuildRecentMenu() {
    // The start page and the menu are kept in step.
    startPage_->setRecent(mru_);
    recentMenu_->clear();
    for (const QString& path : mru_) {
        QAction* a = recentMenu_->addAction(path);
        // The entry holds its own copy of the path.
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    // An empty list leaves the submenu disabled.
    recentMenu_->setEnabled(!mru_.isEmpty());
}

void MainWindow::openRecent(const QString& path) {
    fncOpenTable(path);
}

bool MainWindow::box(Box kind, const QString& text) {
    // When askUser is set it answers every box.
    if (askUser) return askUser(kind, text);
    switch (kind) {
        // Error and Information always return true; only a Question answered No returns false.
        case Box::Error:
            QMessageBox::critical(this, windowTitle(), text);
            return true;
        case Box::Information:
            QMessageBox::information(this, windowTitle(), text);
            return true;
        case Box::Question:
            return QMessageBox::question(this, windowTitle(), text,
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

void MainWindow::startUp(const QStringList& arguments, const QStringList& pendingShellPaths) {
    const GeneralOptions options = Settings::readGeneralOptions();
    // The splash shows unless the options turn it off.
    if (!options.dontShowSplash) {
        // No parent, and deleted on close.
        auto* splash = new QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
        splash->setAttribute(Qt::WA_DeleteOnClose);
        splash->setFixedSize(400, 250);
        splash->setAlignment(Qt::AlignCenter);
        splash->setText(
            QStringLiteral("<h1>VOLTARI</h1><p>%1</p>").arg(Texts::text("frmAbout", "lblLine")));
        splash->setStyleSheet(QStringLiteral("background:#24476b;color:white;"));
        splash->show();
        splash_ = splash;
        connect(splash, &QObject::destroyed, this, [this] { splash_ = nullptr; });
        // Lets the splash paint before the opens below block the event loop.
        QCoreApplication::processEvents();
        tmrSplash_.start();
    }
    if (!arguments.isEmpty()) {
        // A shell start opens only the queued shell paths.
        if (arguments.first() == QLatin1String("/e")) {
            for (const QString& path : pendingShellPaths) fncOpenFromShell(path);
            return;
        }
        // Otherwise only the first argument is opened as a table.
        fncOpenTable(arguments.first());
        return;
    }
    // startMode 0 reopens the tables closeEvent saved under Options/DBFs; any other mode starts
    // with none.
    if (options.startMode != 0) return;
    auto s = Settings::store();
    const QStringList last = s->value(QStringLiteral("Options/DBFs")).toStringList();
    for (const QString& path : last) fncOpenTable(path);
}

// The sub-window is shown maximized before the table is read, and a failure closes it again; each
// exit refreshes the commands so the page and buttons match what is left.
bool MainWindow::fncOpenTable(const QString& path) {
    auto* window = new TableWindow;
    pages_->setCurrentWidget(mdi_);
    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    // Closing the frame deletes it with the table window inside.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(Icons::themed(QStringLiteral("x-office-spreadsheet")));
    adoptSubWindow(sub);
    sub->showMaximized();
    // Lets the new window paint before the open blocks.
    QCoreApplication::processEvents();
    window->DbfPath = QFileInfo(path).absoluteFilePath();
    bool ok = false;
    // The size is checked at each open: "9a" fails the parse, the error shows, and the new window
    // closes before any file is read.
    const int size = bcFontSize_->currentText().toInt(&ok);
    if (!ok) {
        box(Box::Error,
            QStringLiteral("'%1' is not a valid integer value").arg(bcFontSize_->currentText()));
        sub->close();
        fncEnableCommands();
        return false;
    }
    window->setGridFont(fncFontName_->currentText(), size);
    bool opened;
    {
        // The busy cursor lasts only for the open, not the boxes after it.
        BusyCursor busy;
        opened = window->dataModuleIo(TableWindow::CmdOpen);
    }
    if (!opened) {
        // ErrorId and ErrorText are read before the window is closed.
        const QString message = T("IDS_3") + plainError(window->ErrorId, window->ErrorText, false);
        sub->close();
        box(Box::Error, message);
        fncEnableCommands();
        return false;
    }
    sub->setWindowTitle(window->windowTitle());
    // The index files remembered with the table open again; others named after it in its
    // folder are offered, so that edits keep them current.
    for (const QString& file : recentIndexes(window->DbfPath))
        if (QFileInfo::exists(file)) window->openIndex(file);
    // Files named after the table in its folder, offered only for writable tables.
    const QStringList beside = window->source().indexFilesBeside();
    if (!beside.isEmpty() && !window->source().readOnly()) {
        QStringList names;
        for (const QString& f : beside) names << QFileInfo(f).fileName();
        // The offer lists the file names one per line.
        if (box(Box::Question, Texts::text("frmChild", "indexOffer").arg(names.join(u'\n'))))
            for (const QString& f : beside) window->openIndex(f);
    }
    // The remembered index list follows the window's changes; the lambda holds its own copy of the
    // path.
    connect(window, &TableWindow::indexFilesChanged, this,
            [this, path = window->DbfPath](const QStringList& files) {
                mruIndexes_.insert(path, files);
            });
    window->show();
    mdi_->setActiveSubWindow(sub);
    fncEnableCommands();
    fncShowHints();
    // What the open found wrong can often be mended: repair is offered (its dry run then
    // shows what it would do).
    const TableSource& source = window->source();
    // Repair is offered when the open left warnings or the header's record count differs from the
    // count found; never while repairTable reopens the table itself.
    if (!repairing_ && !source.readOnly() &&
        (!source.openWarnings().isEmpty() || source.headerRecordCount() != source.recordCount())) {
        // Copied before the box, since repairTable closes this window.
        const QString table = window->DbfPath;
        const QStringList indexes = window->indexFiles();
        if (box(Box::Question, T("offerRepair").arg(QFileInfo(table).fileName())))
            repairTable(table, indexes);
    }
    return true;
}

QList<TableWindow*> MainWindow::tableWindows() const {
    QList<TableWindow*> out;
    // Topmost (most recently activated) first, as the MDI order runs.
    for (QMdiSubWindow* s : mdi_->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        // Activation history runs oldest first; prepend turns it around: activating a, b, c gives
        // [c, b, a].
        if (auto* w = qobject_cast<TableWindow*>(s->widget())) out.prepend(w);
    }
    return out;
}

TableWindow* MainWindow::fncActiveChild() const {
    QMdiSubWindow* s = mdi_->activeSubWindow();
    // The same fallback as rebuildWindowMenu uses when the main window is inactive.
    if (!s) s = mdi_->currentSubWindow();
    return s ? qobject_cast<TableWindow*>(s->widget()) : nullptr;
}

void MainWindow::fncEnableCommands() {
    // The central page is set first, so the start page shows when the last window closes.
    showCentralPage();
    const auto count = tableWindows().size();
    TableWindow* active = fncActiveChild();
    // These need at least one table; Close All and window switching, below, need two.
    for (const char* n :
         {"btnClose",   "btnPrint",      "btnFind",    "btnReplace",    "btnGoto",
          "btnExpand",  "btnColapse",    "btnRefresh", "btnPackTable",  "btnAddLevel",
          "btnColumns", "btnProperties", "btnCascade", "btnHorizontal", "btnVertical",
          "btnIndexes", "navFirst",      "navPrior",   "navNext",       "navLast",
          "navInsert",  "navDelete",     "navPost",    "navCancel",     "btnExport"})
        action(QString::fromLatin1(n))->setEnabled(count >= 1);
    action(QStringLiteral("btnCloseAll"))->setEnabled(count >= 2);
    action(QStringLiteral("btnNextWindow"))->setEnabled(count >= 2);
    action(QStringLiteral("btnPreviousWindow"))->setEnabled(count >= 2);
    // A read-only table offers nothing that writes; the actions say why in their tip.
    const bool writable = active && active->source().isOpen() && !active->source().readOnly();
    for (const char* n :
         {"navInsert", "navDelete", "navRecall", "navPost", "navCancel", "btnPackTable", "btnUndo",
          "btnImport", "btnModifyStructure", "btnRepair"}) {
        QAction* a = action(QString::fromLatin1(n));
        a->setEnabled(writable);
        // The tip says why only when a table is active but read-only.
        a->setStatusTip(active && !writable ? T("readOnlyAction") : QString());
    }
    QAction* deleted = action(QStringLiteral("btnShowDeleted"));
    deleted->setEnabled(active != nullptr);
    // The check follows the active table; with none it is cleared.
    deleted->setChecked(active && active->model()->showDeleted());
    QAction* undo = action(QStringLiteral("btnUndo"));
    QString undoText = T("btnUndo");
    // The text names what would be undone and its record, e.g. undoDelete with record 12; the
    // names array follows the order of undoKind's values.
    if (writable && active->model()->canUndo()) {
        const char* names[] = {"undoEdit", "undoInsert", "undoDelete", "undoRecall"};
        undoText = T(names[static_cast<int>(active->model()->undoKind())])
                       .arg(active->model()->undoRecord());
    } else {
        // Nothing to undo, or not writable: disabled, with the plain text.
        undo->setEnabled(false);
    }
    // Set only on a change, since this runs every 50 ms.
    if (undo->text() != undoText) undo->setText(undoText);
}

QString MainWindow::plainError(MessageId id, const QString& text, bool exclusive) {
    // The exclusive open of pack and zap meets another holder of a file it may write as a
    // denied access; a file whose header is no table's says so in the engine's terms.
    if (exclusive)
        for (const MessageId busy : {_xbErrResetFailed, _xbErrAccessDenied, _xbErrFileAlreadyOpen,
                                     _xbErrLockFailed, _xbErrLockViolated})
            if (id == busy) return T("inUse");
    // Outside the busy cases of an exclusive open, the engine's message is returned as it is.
    if (id == _xbErrDBFHeader) return T("notATable");
    return text;
}

void MainWindow::btnDeleteClick() {
    TableWindow* w = fncActiveChild();
    // A grouping row stands for no one record; a new record's row is cancelled, not deleted.
    if (!w) return;
    // The row being inserted is not yet a record: Delete cancels it.
    if (w->model()->editIsNew() && w->grid()->currentIndex().row() == w->model()->editRow()) {
        w->cancelEdit();
        return;
    }
    // No record number or no current cell: nothing to delete.
    if (!w->recNo() || !w->grid()->currentIndex().isValid()) return;
    // A row already deleted is left alone.
    if (w->model()->isDeletedRow(w->grid()->currentIndex().row())) return;
    if (Settings::readGeneralOptions().confirmDelete) {
        const QString question = T("deleteQuestion").arg(w->recNo());
        bool dontAsk = false;
        bool yes = false;
        // When set, askWithOption answers the question and the don't-ask check together.
        if (askWithOption) {
            yes = askWithOption(question, &dontAsk);
        } else {
            QMessageBox ask(QMessageBox::Question, windowTitle(), question,
                            QMessageBox::Yes | QMessageBox::No, this);
            // The default button is No, so Enter keeps the record.
            ask.setDefaultButton(QMessageBox::No);
            auto* check = new QCheckBox(T("dontAskAgain"), &ask);
            ask.setCheckBox(check);
            yes = ask.exec() == QMessageBox::Yes;
            dontAsk = check->isChecked();
        }
        if (!yes) return;
        // The tick turns off the saved confirmation, so later deletes skip the question.
        if (dontAsk) {
            PropertySaver ps(QStringLiteral("Options"));
            ps.save(QStringLiteral("cbConfirmDelete.Checked"), false);
        }
    }
    // Cleared so a message left from an earlier command is not shown when deleteFocused fails
    // silently.
    w->ErrorText.clear();
    if (!w->deleteFocused() && !w->ErrorText.isEmpty()) box(Box::Error, w->ErrorText);
}

QStringList MainWindow::recentIndexes(const QString& path) const {
    // An unknown path gives an empty list.
    return mruIndexes_.value(path).toStringList();
}

void MainWindow::btnIndexesClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    IndexesDialog dialog(*w, this);
    // When set, indexesAnswer drives the dialog instead of exec.
    if (indexesAnswer)
        indexesAnswer(dialog);
    else
        dialog.exec();
}

void MainWindow::btnUndoClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    // Cleared so only this undo's own message can show.
    w->ErrorText.clear();
    if (!w->undo() && !w->ErrorText.isEmpty()) box(Box::Error, w->ErrorText);
    // The undo state changed, so the Undo text and enabling are redone.
    fncEnableCommands();
}

void MainWindow::fncShowHints() {
    hint_->setText(T("IDS_19"));
    // The active table redraws its status panels too.
    if (TableWindow* w = fncActiveChild()) w->refreshStatusBar();
}

void MainWindow::onTimer() {
    if (TableWindow* w = fncActiveChild()) w->checkOutsideChange();
    fncEnableCommands();
    // Keeps the splash above windows opened while it shows.
    if (splash_ && tmrSplash_.isActive()) splash_->raise();
}

void MainWindow::applyFontToAll() {
    bool ok = false;
    const int size = bcFontSize_->currentText().toInt(&ok);
    if (!ok) return;  // typing is not finished; the open path reports a bad size
    // Every table window takes the font, not only the active one.
    for (TableWindow* w : tableWindows()) w->setGridFont(fncFontName_->currentText(), size);
}

void MainWindow::navigate(int how) {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    const int rows = w->model()->rowCount();
    // An empty grid has nowhere to go.
    if (rows == 0) return;
    // The navigator steps through the table rows; from a grouping row, from its first row.
    const QModelIndex current = w->grid()->currentIndex();
    // Without a current cell the record number gives the row; a negative rowOf is clamped to 0.
    const int at = current.isValid() ? current.row() : std::max(0, w->model()->rowOf(w->recNo()));
    int to = at;
    if (how == NavFirst) to = 0;
    if (how == NavPrior) to = std::max(0, at - 1);
    // Steps are clamped to the ends: with 5 rows at row 4, Next stays at 4 and Prior gives 3.
    if (how == NavNext) to = std::min(rows - 1, at + 1);
    if (how == NavLast) to = rows - 1;
    w->grid()->focusRow(to);
}

void MainWindow::btnOpenClick() {
    QString path;
    if (askOpenPath) {
        path = askOpenPath();
    } else {
        path = QFileDialog::getOpenFileName(this, QString(), openFolder_, T("odFilter"));
    }
    if (path.isEmpty()) return;
    // The next Open dialog starts in this folder.
    openFolder_ = QFileInfo(path).absolutePath();
    // Listed before the open, so a failed open still leaves it in the list.
    addRecent(QFileInfo(path).absoluteFilePath());
    fncOpenTable(path);
}

void MainWindow::btnCloseClick() {
    QMdiSubWindow* s = mdi_->activeSubWindow();
    if (!s) s = mdi_->currentSubWindow();
    if (!s) return;
    s->close();
    // Lets the close's pending events run before the commands are counted again.
    QCoreApplication::processEvents();
    fncEnableCommands();
}

void MainWindow::btnCloseAllClick() {
    mdi_->closeAllSubWindows();
    QCoreApplication::processEvents();
    fncEnableCommands();
}

QString MainWindow::defaultPdfPath(const QString& tablePath) {
    // Beside the table, named after it; the home folder only when its folder takes no file.
    const QFileInfo table(tablePath);
    // /data/sales.dbf gives /data/sales.pdf; if /data takes no file, sales.pdf goes to the home
    // folder.
    const QString name = table.completeBaseName() + QStringLiteral(".pdf");
    const QFileInfo folder(table.absolutePath());
    if (folder.isDir() && folder.isWritable()) return table.absoluteDir().filePath(name);
    return QDir::home().filePath(name);
}

void MainWindow::preparePrinter(QPrinter& printer, TableWindow& w) {
    // The page is set up before the report picks its orientation from it.
    GridReport::setupPage(printer);
    GridReport report(*w.model(), w.reportTitle());
    report.setColumns(w.reportColumns());
    report.chooseOrientation(printer);
    // The document is named after the table without its extension.
    printer.setDocName(QFileInfo(w.DbfPath).completeBaseName());
    // Without a printer the print goes to a PDF file; its name is offered beside the table.
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        printer.setOutputFileName(defaultPdfPath(w.DbfPath));
}

void MainWindow::btnPrintClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, *w);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(T("printPreview").arg(w->reportTitle()));
    // The preview asks the window to draw each time it refreshes.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [w](QPrinter* p) { w->print(*p); });
    // When set, previewShown takes the dialog in place of exec.
    if (previewShown) {
        previewShown(preview);
        return;
    }
    preview.exec();
}

bool MainWindow::printActiveToPdf(const QString& pdfPath) {
    TableWindow* w = fncActiveChild();
    if (!w) return false;
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, *w);
    // Always PDF, whatever printers there are; the result is whether the window printed.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    return w->print(printer);
}

void MainWindow::btnExportClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    ExportDialog dialog(this);
    // The hook sees the dialog before it runs.
    if (exportPrepared) exportPrepared(dialog);
    dialog.runFor(*w);
}

void MainWindow::btnImportClick() {
    TableWindow* w = fncActiveChild();
    // A read-only table gets no import, and no message.
    if (!w || w->source().readOnly()) return;
    ImportDialog dialog(this);
    if (importPrepared) importPrepared(dialog);
    dialog.runFor(*w);
    // Import may change the table, so enabling and Undo are redone.
    fncEnableCommands();
}

void MainWindow::btnOptionsClick() {
    OptionsDialog dialog(this);
    dialog.exec();
}

void MainWindow::btnFindClick() {
    // Find and Replace share one dialog; the flag picks replace.
    if (TableWindow* w = fncActiveChild()) find_->runFor(*w, false);
}

void MainWindow::btnReplaceClick() {
    if (TableWindow* w = fncActiveChild()) find_->runFor(*w, true);
}

void MainWindow::btnGotoClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    goto_->runFor(*w);
}

void MainWindow::btnRefreshClick() {
    if (TableWindow* w = fncActiveChild()) w->dataModuleIo(TableWindow::CmdRefresh);
}

void MainWindow::btnPackTableClick() {
    TableWindow* w = fncActiveChild();
    // What the user typed is posted before the table is packed; a refused post stops here.
    if (w && !w->postEdit()) return;
    std::int32_t removable = 0;
    if (w) {
        // finishScan completes the model's scan, so the count is final: 3 deleted rows make the
        // question name 3.
        w->model()->finishScan();
        removable = w->model()->deletedCount();
    }
    // With no active table the generic question is still asked, and Yes then does nothing.
    const QString question = w ? T("packQuestion").arg(QLocale().toString(removable)) : T("IDS_10");
    // The question defaults to No: records go for good.
    if (askUser) {
        if (!askUser(Box::Question, question)) return;
    } else if (QMessageBox::question(this, windowTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    if (!w) return;
    const std::int64_t before = w->source().recordCount();
    if (w->dataModuleIo(TableWindow::CmdPack)) {
        // The difference of counts: 100 before and 97 after reports 3.
        const std::int64_t removed = before - w->source().recordCount();
        box(Box::Information,
            T("packedCount").arg(QLocale().toString(static_cast<qlonglong>(removed))));
        return;
    }
    box(Box::Error,
        T("IDS_11") + plainError(w->ErrorId, w->ErrorText, QFileInfo(w->DbfPath).isWritable()));
    // After a failed pack the window on that table is closed.
    for (QMdiSubWindow* s : mdi_->subWindowList())
        if (s->widget() == w) s->close();
    fncEnableCommands();
}

void MainWindow::btnPropertiesClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    // The model knows the deleted records once its scan is through; no second pass.
    w->model()->finishScan();
    PropertiesDialog dialog(w->source(), this, w->model()->deletedCount());
    dialog.exec();
}

void MainWindow::withProgress(
    const QString& label,
    const std::function<void(const std::function<bool(std::int64_t, std::int64_t)>&)>& work) {
    // A range of 0 to 1000 steps, with the Stop text on its button.
    QProgressDialog progress(label, T("btnStopWork"), 0, 1000, this);
    progress.setObjectName(QStringLiteral("dlgProgress"));
    progress.setWindowModality(Qt::WindowModal);
    // The box appears only if the work lasts over 300 ms.
    progress.setMinimumDuration(300);
    // Reaching 1000 neither closes nor resets the box while the work still runs.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    work([&](std::int64_t done, std::int64_t total) {
        // A step per thousandth: each step turns the event loop.
        const int step =
            total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 1000 / total, 1000)) : 0;
        if (step != progress.value()) progress.setValue(step);
        // When set, progressShown sees the box at each callback.
        if (progressShown) progressShown(progress);
        // The work goes on while this returns true; Stop makes it false.
        return !progress.wasCanceled();
    });
}

void MainWindow::closeWindowsOn(const QString& path) {
    // Paths are compared absolute, so relative and full forms match.
    const QString target = QFileInfo(path).absoluteFilePath();
    for (QMdiSubWindow* s : mdi_->subWindowList()) {
        auto* w = qobject_cast<TableWindow*>(s->widget());
        if (!w || QFileInfo(w->DbfPath).absoluteFilePath() != target) continue;
        // The window's index files open again with the table.
        mruIndexes_.insert(w->DbfPath, w->indexFiles());
        s->close();
    }
    // Lets the closes take effect before the commands are redone.
    QCoreApplication::processEvents();
    fncEnableCommands();
}

void MainWindow::btnNewTableClick() {
    const WindowTexts S("frmStructure");
    StructureDialog dialog(StructureDialog::Mode::NewTable, this);
    // When set, structureAnswer drives the dialog instead of exec.
    if ((structureAnswer ? structureAnswer(dialog) : dialog.exec()) != QDialog::Accepted) return;
    // No overwrite question from the file dialog; the replace question below asks instead.
    QString path = askSavePath ? askSavePath()
                               : QFileDialog::getSaveFileName(this, S("CaptionNew"), openFolder_,
                                                              T("odFilter"), nullptr,
                                                              QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return;
    // A name without an extension gets .dbf: "sales" becomes "sales.dbf", while "sales.txt" stays.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".dbf");
    path = QFileInfo(path).absoluteFilePath();
    const QFileInfo info(path);
    if (info.exists()) {
        // A table open in a window is not replaced.
        for (TableWindow* w : tableWindows()) {
            if (QFileInfo(w->DbfPath).absoluteFilePath() == path) {
                box(Box::Error, S("tableIsOpen").arg(info.fileName()));
                return;
            }
        }
        if (!box(Box::Question, S("replaceTable").arg(info.fileName()))) return;
        // A stale memo file or structural index would be taken for the new table's.
        const QStringList suffixes{QStringLiteral("dbt"), QStringLiteral("fpt"),
                                   QStringLiteral("cdx"), QStringLiteral("mdx")};
        // Removes the old table, and by stem without regard to case, its memo and index files:
        // replacing SALES.DBF removes sales.cdx too.
        for (const QFileInfo& f : info.absoluteDir().entryInfoList(QDir::Files)) {
            const bool sameStem =
                f.completeBaseName().compare(info.completeBaseName(), Qt::CaseInsensitive) == 0;
            if (f.absoluteFilePath() == path ||
                (sameStem && suffixes.contains(f.suffix().toLower())))
                QFile::remove(f.absoluteFilePath());
        }
    }
    try {
        BusyCursor busy;
        // The busy cursor lasts for the create only; its failure ends here with the engine's
        // message.
        TableStructure::create(path, dialog.plan());
    } catch (const EXbaseException& e) {
        box(Box::Error, S("createFailed") + QString::fromStdString(e.message()));
        return;
    }
    // The next Open starts in the new table's folder, and the table joins the recent list.
    openFolder_ = info.absolutePath();
    addRecent(path);
    fncOpenTable(path);
}

void MainWindow::btnModifyStructureClick() {
    const WindowTexts S("frmStructure");
    TableWindow* w = fncActiveChild();
    if (!w) return;
    if (w->source().readOnly()) {
        box(Box::Information, T("readOnlyAction"));
        return;
    }
    // What the user typed is posted first; a refused post stops here.
    if (!w->postEdit()) return;
    const QString path = w->DbfPath;
    const QStringList indexes = w->indexFiles();
    const QString name = QFileInfo(path).fileName();
    TableStructure::Current current;
    try {
        // The current structure is read from the file, not from the window.
        current = TableStructure::read(path);
    } catch (const EXbaseException& e) {
        box(Box::Error, QString::fromStdString(e.message()));
        return;
    }
    StructureDialog dialog(StructureDialog::Mode::Modify, this);
    dialog.setCurrent(current, name);
    // The previewer runs the plan over the table under a progress box and lists the values it
    // would lose; it captures locals by reference, which stay alive while the dialog runs here.
    dialog.previewer = [&](const StructurePlan& plan) {
        std::vector<ValueLoss> found;
        withProgress(S("previewing").arg(name), [&](const Progress& progress) {
            found = TableStructure::preview(path, indexes, plan, progress);
        });
        return found;
    };
    if ((structureAnswer ? structureAnswer(dialog) : dialog.exec()) != QDialog::Accepted) return;
    // Accepted, but nothing would change the table: nothing more is done.
    if (!dialog.changesTable()) return;
    const StructurePlan plan = dialog.plan();
    // The table's windows close first, and their index lists are remembered for the reopen.
    closeWindowsOn(path);
    std::vector<ValueLoss> changed;
    QString failure;
    bool stopped = false;
    try {
        withProgress(S("changing").arg(name), [&](const Progress& progress) {
            changed = TableStructure::change(path, indexes, plan, progress);
        });
    } catch (const TableSource::Cancelled&) {
        stopped = true;
    } catch (const EXbaseException& e) {
        // true picks the busy-file wording for a file another holder has open.
        failure = plainError(e.id(), QString::fromStdString(e.message()), true);
    }
    // Changed or not, the table is shown again.
    fncOpenTable(path);
    if (stopped)
        box(Box::Information, S("changeStopped"));
    else if (!failure.isEmpty())
        box(Box::Error, S("changeFailed") + failure);
    else if (!changed.empty())
        box(Box::Information,
            S("changedWithLosses").arg(QLocale().toString(static_cast<qlonglong>(changed.size()))));
}

void MainWindow::btnRepairClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    if (w->source().readOnly()) {
        box(Box::Information, T("readOnlyAction"));
        return;
    }
    // What the user typed is posted first; a refused post stops here.
    if (!w->postEdit()) return;
    repairTable(w->DbfPath, w->indexFiles());
}

void MainWindow::repairTable(QString path, QStringList indexFiles) {
    // Taken by value: the window they may come from closes on the way.
    const WindowTexts R("frmRepair");
    std::vector<RepairItem> found;
    try {
        BusyCursor busy;
        // The first pass, with true, only finds what is wrong, for the dialog to show; the second,
        // with false, mends it.
        found = TableStructure::repair(path, indexFiles, true);
    } catch (const EXbaseException& e) {
        box(Box::Error, R("failed") + QString::fromStdString(e.message()));
        return;
    }
    RepairDialog dialog(path, found, this);
    // Cancel, or a finding that cannot be repaired, ends here.
    if ((repairAnswer ? repairAnswer(dialog) : dialog.exec()) != QDialog::Accepted ||
        !dialog.canRepair())
        return;
    // repairing_ keeps the reopen from offering repair again; Done clears it on every exit,
    // exceptions included.
    repairing_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{repairing_};
    closeWindowsOn(path);
    std::vector<RepairItem> made;
    QString failure;
    try {
        BusyCursor busy;
        made = TableStructure::repair(path, indexFiles, false);
    } catch (const EXbaseException& e) {
        failure = plainError(e.id(), QString::fromStdString(e.message()), true);
    }
    // The table opens again whether or not the repair failed.
    fncOpenTable(path);
    if (!failure.isEmpty()) {
        box(Box::Error, R("failed") + failure);
        return;
    }
    const auto mended =
        std::count_if(made.begin(), made.end(), [](const RepairItem& f) { return f.mended; });
    // The message names the mended count and the backup, the table name plus .bak: sales.dbf.bak.
    box(Box::Information,
        R("repaired").arg(mended).arg(QFileInfo(path).fileName() + QStringLiteral(".bak")));
}

void MainWindow::btnHelpClick() {
    // The manual ships inside the program; one help window serves every F1.
    if (!help_) help_ = new HelpWindow(this);
    help_->showManual();
}

void MainWindow::btnAboutClick() {
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // What the user typed is posted first; a row the engine refuses keeps the program open.
    for (TableWindow* w : tableWindows()) {
        if (!w->postEdit()) {
            event->ignore();
            return;
        }
    }
    const GeneralOptions options = Settings::readGeneralOptions();
    // Confirm Exit asks first; No keeps the program open.
    if (options.confirmExit && !box(Box::Question, T("IDS_4"))) {
        event->ignore();
        return;
    }
    QStringList open;
    for (TableWindow* w : tableWindows()) open.append(w->DbfPath);
    // Only startMode 0 saves the open tables, which startUp reopens.
    if (options.startMode == 0) {
        auto s = Settings::store();
        s->setValue(QStringLiteral("Options/DBFs"), open);
        // Written at once, before the program ends.
        s->sync();
    }
    // Saved while the windows, menus and tool bars still stand.
    saveProperties();
    // The table windows close before the close is accepted.
    mdi_->closeAllSubWindows();
    event->accept();
}

}  // namespace voltari::app
