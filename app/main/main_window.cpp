#include "main/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "dialogs/about_dialog.h"
#include "dialogs/find_replace_dialog.h"
#include "dialogs/goto_dialog.h"
#include "dialogs/indexes_dialog.h"
#include "dialogs/options_dialog.h"
#include "dialogs/properties_dialog.h"
#include "services/busy_cursor.h"
#include "services/grid_report.h"
#include "services/texts.h"
#include "storage/globals.h"
#include "table/table_window.h"

namespace voltari::app {
namespace {

const WindowTexts T("frmMain");
constexpr int kMaxRecent = 10;

enum Navigate { NavFirst, NavPrior, NavNext, NavLast };

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdiMain"));
    setCentralWidget(mdi_);
    buildActions();
    buildMenus();
    buildToolBars();
    hint_ = new QLabel(this);
    hint_->setFixedWidth(250);
    statusBar()->setObjectName(QStringLiteral("sbMain"));
    statusBar()->addWidget(hint_);
    goto_ = new GotoDialog(this);
    find_ = new FindReplaceDialog(this);
    loadProperties();
    // FormCreate: nothing saved means the design values.
    if (bcFontSize_->currentText().isEmpty()) bcFontSize_->setEditText(QStringLiteral("8"));
    if (fncFontName_->currentText().isEmpty()) fncFontName_->setEditText(font().family());
    setWindowTitle(T("Caption"));
    QApplication::setApplicationDisplayName(QString());
    fncEnableCommands();
    fncShowHints();
    Settings::onOptionsApplied() = [this] { fncShowHints(); };
    tmrMain_.setInterval(50);
    connect(&tmrMain_, &QTimer::timeout, this, &MainWindow::onTimer);
    tmrMain_.start();
    tmrSplash_.setInterval(2000);
    tmrSplash_.setSingleShot(true);
    connect(&tmrSplash_, &QTimer::timeout, this, [this] {
        if (splash_) splash_->deleteLater();
        splash_ = nullptr;
    });
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        fncEnableCommands();
        fncShowHints();
    });
    resize(1000, 700);
}

MainWindow::~MainWindow() {
    // Children signal while the window goes; nothing of this window may answer then.
    disconnect(mdi_, nullptr, this, nullptr);
    tmrMain_.stop();
    Settings::onOptionsApplied() = nullptr;
}

QAction* MainWindow::makeAction(const char* name, const QKeySequence& key) {
    auto* a = new QAction(T(name), this);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    actions_.insert(QString::fromLatin1(name), a);
    return a;
}

QAction* MainWindow::action(const QString& name) const {
    return actions_.value(name);
}

void MainWindow::buildActions() {
    connect(makeAction("btnOpen", QKeySequence(Qt::CTRL | Qt::Key_O)), &QAction::triggered, this,
            &MainWindow::btnOpenClick);
    connect(makeAction("btnClose", QKeySequence(Qt::CTRL | Qt::Key_W)), &QAction::triggered, this,
            &MainWindow::btnCloseClick);
    connect(makeAction("btnCloseAll"), &QAction::triggered, this, &MainWindow::btnCloseAllClick);
    connect(makeAction("btnPrint", QKeySequence(Qt::CTRL | Qt::Key_P)), &QAction::triggered, this,
            &MainWindow::btnPrintClick);
    connect(makeAction("btnOptions"), &QAction::triggered, this, &MainWindow::btnOptionsClick);
    connect(makeAction("btnExit"), &QAction::triggered, this, &QWidget::close);
    connect(makeAction("btnFind", QKeySequence(Qt::CTRL | Qt::Key_F)), &QAction::triggered, this,
            &MainWindow::btnFindClick);
    connect(makeAction("btnReplace", QKeySequence(Qt::CTRL | Qt::Key_R)), &QAction::triggered, this,
            &MainWindow::btnReplaceClick);
    connect(makeAction("btnGoto", QKeySequence(Qt::CTRL | Qt::Key_G)), &QAction::triggered, this,
            &MainWindow::btnGotoClick);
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
        w->DetailPath = QFileInfo(path).absoluteFilePath();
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
            connect(a, &QAction::toggled, header,
                    [header, c](bool on) { header->setSectionHidden(c, !on); });
        }
        chooser.exec(w->grid()->mapToGlobal(QPoint(20, 20)));
    });
    connect(makeAction("btnIndexes"), &QAction::triggered, this, &MainWindow::btnIndexesClick);
    connect(makeAction("btnProperties"), &QAction::triggered, this,
            &MainWindow::btnPropertiesClick);
    connect(makeAction("btnCascade"), &QAction::triggered, mdi_, &QMdiArea::cascadeSubWindows);
    connect(makeAction("btnHorizontal"), &QAction::triggered, this, [this] {
        const auto windows = mdi_->subWindowList();
        if (windows.isEmpty()) return;
        const QRect area = mdi_->viewport()->rect();
        const int h = area.height() / static_cast<int>(windows.size());
        int y = 0;
        for (QMdiSubWindow* s : windows) {
            s->showNormal();
            s->setGeometry(0, y, area.width(), h);
            y += h;
        }
    });
    connect(makeAction("btnVertical"), &QAction::triggered, mdi_, &QMdiArea::tileSubWindows);
    connect(makeAction("btnHelp", QKeySequence(Qt::Key_F1)), &QAction::triggered, this,
            &MainWindow::btnHelpClick);
    connect(makeAction("btnInternetHomepage"), &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://voltari.invalid/"))); });
    connect(makeAction("btnEmailSupport"), &QAction::triggered, this, [] {
        QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:support@voltari.invalid")));
    });
    connect(makeAction("btnAbout"), &QAction::triggered, this, &MainWindow::btnAboutClick);
    connect(makeAction("navFirst"), &QAction::triggered, this, [this] { navigate(NavFirst); });
    connect(makeAction("navPrior"), &QAction::triggered, this, [this] { navigate(NavPrior); });
    connect(makeAction("navNext"), &QAction::triggered, this, [this] { navigate(NavNext); });
    connect(makeAction("navLast"), &QAction::triggered, this, [this] { navigate(NavLast); });
    connect(makeAction("navInsert"), &QAction::triggered, this, [this] {
        TableWindow* w = fncActiveChild();
        if (!w) return;
        if (w->source().readOnly()) {
            box(Box::Information, T("readOnlyAction"));
            return;
        }
        w->insertRecord();
    });
    connect(makeAction("navDelete"), &QAction::triggered, this, &MainWindow::btnDeleteClick);
    connect(makeAction("navRecall"), &QAction::triggered, this, [this] {
        TableWindow* w = fncActiveChild();
        if (!w) return;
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
    connect(deleted, &QAction::triggered, this, [this](bool on) {
        if (TableWindow* w = fncActiveChild()) w->setShowDeleted(on);
    });
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(T("mnuFile"));
    file->setObjectName(QStringLiteral("mnuFile"));
    for (const char* n : {"btnOpen", "btnClose", "btnCloseAll", "btnPrint", "btnOptions"})
        file->addAction(action(QString::fromLatin1(n)));
    file->addSeparator();
    recentMenu_ = file->addMenu(T("mnuRecent"));
    recentMenu_->setObjectName(QStringLiteral("MRUli"));
    file->addSeparator();
    file->addAction(action(QStringLiteral("btnExit")));
    QMenu* edit = menuBar()->addMenu(T("mnuEdit"));
    edit->setObjectName(QStringLiteral("mnuEdit"));
    edit->addAction(action(QStringLiteral("btnUndo")));
    edit->addSeparator();
    for (const char* n : {"navInsert", "navDelete", "navRecall", "navPost", "navCancel"})
        edit->addAction(action(QString::fromLatin1(n)));
    edit->addSeparator();
    for (const char* n : {"btnFind", "btnReplace", "btnGoto"})
        edit->addAction(action(QString::fromLatin1(n)));
    QMenu* view = menuBar()->addMenu(T("mnuView"));
    for (const char* n :
         {"btnStatusBar", "btnShowDeleted", "btnExpand", "btnColapse", "btnRefresh"})
        view->addAction(action(QString::fromLatin1(n)));
    QMenu* table = menuBar()->addMenu(T("mnuTable"));
    for (const char* n :
         {"btnPackTable", "btnAddLevel", "btnColumns", "btnIndexes", "btnProperties"})
        table->addAction(action(QString::fromLatin1(n)));
    // The active table's order and filter.
    table->addSeparator();
    QMenu* order = table->addMenu(T("mnuOrder"));
    order->setObjectName(QStringLiteral("mnuOrder"));
    connect(order, &QMenu::aboutToShow, this, [this, order] {
        order->clear();
        if (TableWindow* w = fncActiveChild()) w->fillOrderMenu(*order);
    });
    connect(makeAction("btnFilterBySelection"), &QAction::triggered, this, [this] {
        if (TableWindow* w = fncActiveChild()) w->filterBySelection();
    });
    connect(makeAction("btnFilterClear"), &QAction::triggered, this, [this] {
        if (TableWindow* w = fncActiveChild()) w->applyFilter(QString());
    });
    table->addAction(action(QStringLiteral("btnFilterBySelection")));
    table->addAction(action(QStringLiteral("btnFilterClear")));
    QMenu* window = menuBar()->addMenu(T("mnuWindow"));
    for (const char* n : {"btnCascade", "btnHorizontal", "btnVertical"})
        window->addAction(action(QString::fromLatin1(n)));
    QMenu* help = menuBar()->addMenu(T("mnuHelp"));
    for (const char* n : {"btnHelp", "btnInternetHomepage", "btnEmailSupport", "btnAbout"})
        help->addAction(action(QString::fromLatin1(n)));
}

void MainWindow::buildToolBars() {
    QToolBar* standard = addToolBar(T("tbStandart"));
    standard->setObjectName(QStringLiteral("Standart"));
    standard->setMovable(false);
    for (const char* n : {"btnOpen", "btnClose", "btnRefresh", "btnPrint", "btnFind", "btnReplace",
                          "btnGoto", "btnPackTable", "btnAddLevel", "btnColumns", "btnCascade",
                          "btnHorizontal", "btnExpand", "btnColapse", "btnOptions"})
        standard->addAction(action(QString::fromLatin1(n)));
    fncFontName_ = new QFontComboBox(standard);
    fncFontName_->setObjectName(QStringLiteral("fncFontName"));
    fncFontName_->setToolTip(T("lblFont"));
    standard->addWidget(fncFontName_);
    bcFontSize_ = new QComboBox(standard);
    bcFontSize_->setObjectName(QStringLiteral("bcFontSize"));
    bcFontSize_->setEditable(true);
    bcFontSize_->setToolTip(T("lblFontSize"));
    for (const char* s : {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26",
                          "28", "36", "48", "72"})
        bcFontSize_->addItem(QString::fromLatin1(s));
    standard->addWidget(bcFontSize_);
    standard->addAction(action(QStringLiteral("btnHelp")));
    connect(fncFontName_, &QFontComboBox::currentFontChanged, this, [this] { applyFontToAll(); });
    connect(bcFontSize_, &QComboBox::currentTextChanged, this, [this] { applyFontToAll(); });

    QToolBar* nav = addToolBar(T("tbNavigator"));
    nav->setObjectName(QStringLiteral("Database Navigator"));
    nav->setMovable(false);
    for (const char* n : {"navFirst", "navPrior", "navNext", "navLast", "navInsert", "navDelete",
                          "navPost", "navCancel"})
        nav->addAction(action(QString::fromLatin1(n)));
}

void MainWindow::loadProperties() {
    PropertySaver ps(QStringLiteral("frmMainProps"));
    const QString family = ps.load(QStringLiteral("fncFontName.Text")).toString();
    if (!family.isEmpty()) fncFontName_->setCurrentFont(QFont(family));
    const QString size = ps.load(QStringLiteral("bcFontSize.Text")).toString();
    if (!size.isEmpty()) bcFontSize_->setEditText(size);
    mru_ = ps.load(QStringLiteral("MRUli.Items")).toStringList();
    mruIndexes_ = ps.load(QStringLiteral("MRUli.Indexes")).toMap();
    while (mru_.size() > kMaxRecent) mru_.removeLast();
    const bool down = ps.load(QStringLiteral("btnStatusBar.Down"), true).toBool();
    action(QStringLiteral("btnStatusBar"))->setChecked(down);
    statusBar()->setVisible(ps.load(QStringLiteral("sbMain.Visible"), down).toBool());
    openFolder_ = ps.load(QStringLiteral("odMain.InitialDir")).toString();
    const QByteArray layout = ps.load(QStringLiteral("bmMain.Layout")).toByteArray();
    if (!layout.isEmpty()) restoreState(layout);
    rebuildRecentMenu();
}

void MainWindow::saveProperties() {
    PropertySaver ps(QStringLiteral("frmMainProps"));
    ps.save(QStringLiteral("fncFontName.Text"), fncFontName_->currentText());
    ps.save(QStringLiteral("bcFontSize.Text"), bcFontSize_->currentText());
    ps.save(QStringLiteral("MRUli.Items"), mru_);
    QVariantMap kept;
    for (const QString& path : mru_)
        if (mruIndexes_.contains(path)) kept.insert(path, mruIndexes_.value(path));
    ps.save(QStringLiteral("MRUli.Indexes"), kept);
    ps.save(QStringLiteral("btnStatusBar.Down"),
            action(QStringLiteral("btnStatusBar"))->isChecked());
    ps.save(QStringLiteral("sbMain.Visible"), !statusBar()->isHidden());
    ps.save(QStringLiteral("odMain.InitialDir"), openFolder_);
    ps.save(QStringLiteral("bmMain.Layout"), saveState());
}

void MainWindow::addRecent(const QString& path) {
    mru_.removeAll(path);
    mru_.prepend(path);
    while (mru_.size() > kMaxRecent) mru_.removeLast();
    rebuildRecentMenu();
}

void MainWindow::rebuildRecentMenu() {
    recentMenu_->clear();
    for (const QString& path : mru_) {
        QAction* a = recentMenu_->addAction(path);
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    recentMenu_->setEnabled(!mru_.isEmpty());
}

void MainWindow::openRecent(const QString& path) {
    fncOpenTable(path);
}

bool MainWindow::box(Box kind, const QString& text) {
    if (askUser) return askUser(kind, text);
    switch (kind) {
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
    if (!options.dontShowSplash) {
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
        QCoreApplication::processEvents();
        tmrSplash_.start();
    }
    if (!arguments.isEmpty()) {
        if (arguments.first() == QLatin1String("/e")) {
            for (const QString& path : pendingShellPaths) fncOpenFromShell(path);
            return;
        }
        fncOpenTable(arguments.first());
        return;
    }
    if (options.startMode != 0) return;
    auto s = Settings::store();
    const QStringList last = s->value(QStringLiteral("Options/DBFs")).toStringList();
    for (const QString& path : last) fncOpenTable(path);
}

bool MainWindow::fncOpenTable(const QString& path) {
    auto* window = new TableWindow;
    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->showMaximized();
    QCoreApplication::processEvents();
    window->DbfPath = QFileInfo(path).absoluteFilePath();
    bool ok = false;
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
        BusyCursor busy;
        opened = window->dataModuleIo(TableWindow::CmdOpen);
    }
    if (!opened) {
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
    const QStringList beside = window->source().indexFilesBeside();
    if (!beside.isEmpty() && !window->source().readOnly()) {
        QStringList names;
        for (const QString& f : beside) names << QFileInfo(f).fileName();
        if (box(Box::Question, Texts::text("frmChild", "indexOffer").arg(names.join(u'\n'))))
            for (const QString& f : beside) window->openIndex(f);
    }
    connect(window, &TableWindow::indexFilesChanged, this,
            [this, path = window->DbfPath](const QStringList& files) {
                mruIndexes_.insert(path, files);
            });
    window->show();
    mdi_->setActiveSubWindow(sub);
    fncEnableCommands();
    fncShowHints();
    return true;
}

QList<TableWindow*> MainWindow::tableWindows() const {
    QList<TableWindow*> out;
    // Topmost (most recently activated) first, as the MDI order runs.
    for (QMdiSubWindow* s : mdi_->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        if (auto* w = qobject_cast<TableWindow*>(s->widget())) out.prepend(w);
    }
    return out;
}

TableWindow* MainWindow::fncActiveChild() const {
    QMdiSubWindow* s = mdi_->activeSubWindow();
    if (!s) s = mdi_->currentSubWindow();
    return s ? qobject_cast<TableWindow*>(s->widget()) : nullptr;
}

void MainWindow::fncEnableCommands() {
    const auto count = tableWindows().size();
    TableWindow* active = fncActiveChild();
    for (const char* n :
         {"btnClose",   "btnPrint",      "btnFind",    "btnReplace",    "btnGoto",
          "btnExpand",  "btnColapse",    "btnRefresh", "btnPackTable",  "btnAddLevel",
          "btnColumns", "btnProperties", "btnCascade", "btnHorizontal", "btnVertical",
          "btnIndexes", "navFirst",      "navPrior",   "navNext",       "navLast",
          "navInsert",  "navDelete",     "navPost",    "navCancel"})
        action(QString::fromLatin1(n))->setEnabled(count >= 1);
    action(QStringLiteral("btnCloseAll"))->setEnabled(count >= 2);
    // A read-only table offers nothing that writes; the actions say why in their tip.
    const bool writable = active && active->source().isOpen() && !active->source().readOnly();
    for (const char* n : {"navInsert", "navDelete", "navRecall", "navPost", "navCancel",
                          "btnPackTable", "btnUndo"}) {
        QAction* a = action(QString::fromLatin1(n));
        a->setEnabled(writable);
        a->setStatusTip(active && !writable ? T("readOnlyAction") : QString());
    }
    QAction* deleted = action(QStringLiteral("btnShowDeleted"));
    deleted->setEnabled(active != nullptr);
    deleted->setChecked(active && active->model()->showDeleted());
    QAction* undo = action(QStringLiteral("btnUndo"));
    QString undoText = T("btnUndo");
    if (writable && active->model()->canUndo()) {
        const char* names[] = {"undoEdit", "undoInsert", "undoDelete", "undoRecall"};
        undoText = T(names[static_cast<int>(active->model()->undoKind())])
                       .arg(active->model()->undoRecord());
    } else {
        undo->setEnabled(false);
    }
    if (undo->text() != undoText) undo->setText(undoText);
}

QString MainWindow::plainError(MessageId id, const QString& text, bool exclusive) {
    // The exclusive open of pack and zap meets another holder of a file it may write as a
    // denied access; a file whose header is no table's says so in the engine's terms.
    if (exclusive)
        for (const MessageId busy : {_xbErrResetFailed, _xbErrAccessDenied, _xbErrFileAlreadyOpen,
                                     _xbErrLockFailed, _xbErrLockViolated})
            if (id == busy) return T("inUse");
    if (id == _xbErrDBFHeader) return T("notATable");
    return text;
}

void MainWindow::btnDeleteClick() {
    TableWindow* w = fncActiveChild();
    // A grouping row stands for no one record; a new record's row is cancelled, not deleted.
    if (!w) return;
    if (w->model()->editIsNew() && w->grid()->currentIndex().row() == w->model()->editRow()) {
        w->cancelEdit();
        return;
    }
    if (!w->recNo() || !w->grid()->currentIndex().isValid()) return;
    if (w->model()->isDeletedRow(w->grid()->currentIndex().row())) return;
    if (Settings::readGeneralOptions().confirmDelete) {
        const QString question = T("deleteQuestion").arg(w->recNo());
        bool dontAsk = false;
        bool yes = false;
        if (askWithOption) {
            yes = askWithOption(question, &dontAsk);
        } else {
            QMessageBox ask(QMessageBox::Question, windowTitle(), question,
                            QMessageBox::Yes | QMessageBox::No, this);
            ask.setDefaultButton(QMessageBox::No);
            auto* check = new QCheckBox(T("dontAskAgain"), &ask);
            ask.setCheckBox(check);
            yes = ask.exec() == QMessageBox::Yes;
            dontAsk = check->isChecked();
        }
        if (!yes) return;
        if (dontAsk) {
            PropertySaver ps(QStringLiteral("Options"));
            ps.save(QStringLiteral("cbConfirmDelete.Checked"), false);
        }
    }
    w->ErrorText.clear();
    if (!w->deleteFocused() && !w->ErrorText.isEmpty()) box(Box::Error, w->ErrorText);
}

QStringList MainWindow::recentIndexes(const QString& path) const {
    return mruIndexes_.value(path).toStringList();
}

void MainWindow::btnIndexesClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    IndexesDialog dialog(*w, this);
    if (indexesAnswer)
        indexesAnswer(dialog);
    else
        dialog.exec();
}

void MainWindow::btnUndoClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    w->ErrorText.clear();
    if (!w->undo() && !w->ErrorText.isEmpty()) box(Box::Error, w->ErrorText);
    fncEnableCommands();
}

void MainWindow::fncShowHints() {
    hint_->setText(T("IDS_19"));
    if (TableWindow* w = fncActiveChild()) w->refreshStatusBar();
}

void MainWindow::onTimer() {
    if (TableWindow* w = fncActiveChild()) w->checkOutsideChange();
    fncEnableCommands();
    if (splash_ && tmrSplash_.isActive()) splash_->raise();
}

void MainWindow::applyFontToAll() {
    bool ok = false;
    const int size = bcFontSize_->currentText().toInt(&ok);
    if (!ok) return;  // typing is not finished; the open path reports a bad size
    for (TableWindow* w : tableWindows()) w->setGridFont(fncFontName_->currentText(), size);
}

void MainWindow::navigate(int how) {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    const int rows = w->model()->rowCount();
    if (rows == 0) return;
    // The navigator steps through the table rows; from a grouping row, from its first row.
    const QModelIndex current = w->grid()->currentIndex();
    const int at = current.isValid() ? current.row() : std::max(0, w->model()->rowOf(w->recNo()));
    int to = at;
    if (how == NavFirst) to = 0;
    if (how == NavPrior) to = std::max(0, at - 1);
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
    openFolder_ = QFileInfo(path).absolutePath();
    addRecent(QFileInfo(path).absoluteFilePath());
    fncOpenTable(path);
}

void MainWindow::btnCloseClick() {
    QMdiSubWindow* s = mdi_->activeSubWindow();
    if (!s) s = mdi_->currentSubWindow();
    if (!s) return;
    s->close();
    QCoreApplication::processEvents();
    fncEnableCommands();
}

void MainWindow::btnCloseAllClick() {
    mdi_->closeAllSubWindows();
    QCoreApplication::processEvents();
    fncEnableCommands();
}

void MainWindow::btnPrintClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    QPrinter printer(QPrinter::HighResolution);
    GridReport::setupPage(printer);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [w](QPrinter* p) { w->print(*p); });
    preview.exec();
}

bool MainWindow::printActiveToPdf(const QString& pdfPath) {
    TableWindow* w = fncActiveChild();
    if (!w) return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    GridReport::setupPage(printer);
    return w->print(printer);
}

void MainWindow::btnOptionsClick() {
    OptionsDialog dialog(this);
    dialog.exec();
}

void MainWindow::btnFindClick() {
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
        w->model()->finishScan();
        removable = w->model()->deletedCount();
    }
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
        const std::int64_t removed = before - w->source().recordCount();
        box(Box::Information,
            T("packedCount").arg(QLocale().toString(static_cast<qlonglong>(removed))));
        return;
    }
    box(Box::Error,
        T("IDS_11") + plainError(w->ErrorId, w->ErrorText, QFileInfo(w->DbfPath).isWritable()));
    for (QMdiSubWindow* s : mdi_->subWindowList())
        if (s->widget() == w) s->close();
    fncEnableCommands();
}

void MainWindow::btnPropertiesClick() {
    TableWindow* w = fncActiveChild();
    if (!w) return;
    PropertiesDialog dialog(w->source(), this);
    dialog.exec();
}

void MainWindow::btnHelpClick() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/Help/");
    for (const char* name : {"voltari-english.html", "voltari-english.txt"}) {
        const QString path = dir + QString::fromLatin1(name);
        if (QFileInfo::exists(path)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return;
        }
    }
    box(Box::Information, T("helpMissing").arg(dir + QStringLiteral("voltari-english.html")));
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
    if (options.confirmExit && !box(Box::Question, T("IDS_4"))) {
        event->ignore();
        return;
    }
    QStringList open;
    for (TableWindow* w : tableWindows()) open.append(w->DbfPath);
    if (options.startMode == 0) {
        auto s = Settings::store();
        s->setValue(QStringLiteral("Options/DBFs"), open);
        s->sync();
    }
    saveProperties();
    mdi_->closeAllSubWindows();
    event->accept();
}

}  // namespace voltari::app
