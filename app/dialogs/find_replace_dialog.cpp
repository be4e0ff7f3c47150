/*
 * Runs the Find/Replace dialog over a FindEngine. prepareFor points the engine at a window's grid
 * and table path. It rebuilds the column list and restores the column chosen before for that table
 * from columns_. Every search or replace goes through runBusy: it disables the controls, turns
 * Close into a stop button and runs the engine action. Guard objects restore the controls even
 * when the action throws. The engine's progress callback shows the bar after progressDelay and
 * processes events, so Close or Escape can reach requestStop while the engine runs.
 */
#include "dialogs/find_replace_dialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include "services/busy_cursor.h"
#include "services/texts.h"
#include "table/table_window.h"

namespace voltari::app {
namespace {

// One set of "frmFind" texts, shared by every method in this file.
const WindowTexts T("frmFind");

QComboBox* historyBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Enter adds nothing to the list. Entries are added only through rememberText.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(28);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

}  // namespace

// Keeps a typed text as a list entry. MatchFixedString compares without case, so "abc" is not
// added when "ABC" is already there. An empty text is never added.
void rememberText(QComboBox& box) {
    const QString text = box.currentText();
    if (text.isEmpty() || box.findText(text, Qt::MatchFixedString) >= 0) return;
    // The list must not pick up the new item as its text: the edit keeps what was typed.
    const QSignalBlocker quiet(&box);
    box.addItem(text);
    box.setCurrentText(text);
}

FindReplaceDialog::FindReplaceDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFind"));
    lblTable = new QLabel(this);
    lblTable->setObjectName(QStringLiteral("lblTable"));
    cbLookFor = historyBox(this);
    cbLookFor->setObjectName(QStringLiteral("cbLookFor"));
    cbReplace = historyBox(this);
    cbReplace->setObjectName(QStringLiteral("cbReplace"));
    cbColumns = new QComboBox(this);
    cbColumns->setObjectName(QStringLiteral("cbColumns"));
    cbCase = new QCheckBox(this);
    cbCase->setObjectName(QStringLiteral("cbCase"));
    cbMatchword = new QCheckBox(this);
    cbMatchword->setObjectName(QStringLiteral("cbMatchword"));
    rgDirection = new QGroupBox(this);
    rgDirection->setObjectName(QStringLiteral("rgDirection"));
    auto* directions = new QVBoxLayout(rgDirection);
    // The button ids 0..2 are the direction numbers that options() passes to the engine.
    // rbDirection is indexed by those same numbers, as with EntireScope below.
    for (int i = 0; i < 3; ++i) {
        rbDirection[i] = new QRadioButton(rgDirection);
        direction_.addButton(rbDirection[i], i);
        directions->addWidget(rbDirection[i]);
    }
    rbDirection[FindEngine::EntireScope]->setChecked(true);

    lblLookFor_ = new QLabel(this);
    lblLookFor_->setBuddy(cbLookFor);
    lblReplace = new QLabel(this);
    lblReplace->setBuddy(cbReplace);
    lblColumn_ = new QLabel(this);
    lblColumn_->setBuddy(cbColumns);
    lblTableCaption_ = new QLabel(this);
    auto* fields = new QGridLayout;
    fields->addWidget(lblTableCaption_, 0, 0);
    fields->addWidget(lblTable, 0, 1);
    fields->addWidget(lblLookFor_, 1, 0);
    fields->addWidget(cbLookFor, 1, 1);
    fields->addWidget(lblReplace, 2, 0);
    fields->addWidget(cbReplace, 2, 1);
    fields->addWidget(lblColumn_, 3, 0);
    fields->addWidget(cbColumns, 3, 1);
    auto* checks = new QVBoxLayout;
    checks->addWidget(cbCase);
    checks->addWidget(cbMatchword);
    checks->addStretch();
    auto* options = new QHBoxLayout;
    options->addLayout(checks);
    options->addWidget(rgDirection);
    fields->addLayout(options, 4, 0, 1, 2);
    pbSearch = new QProgressBar(this);
    pbSearch->setObjectName(QStringLiteral("pbSearch"));
    pbSearch->setTextVisible(true);
    // Hidden until searchProgress finds a search running past the delay.
    pbSearch->hide();
    fields->addWidget(pbSearch, 5, 0, 1, 2);

    btnFindNext = new QPushButton(this);
    btnFindNext->setObjectName(QStringLiteral("btnFindNext"));
    btnFindNext->setDefault(true);
    btnReplace = new QPushButton(this);
    btnReplace->setObjectName(QStringLiteral("btnReplace"));
    btnReplaceAll = new QPushButton(this);
    btnReplaceAll->setObjectName(QStringLiteral("btnReplaceAll"));
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnHelp = new QPushButton(this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->hide();
    // Without autoDefault, focusing these buttons does not take Enter away from Find Next.
    for (QPushButton* b : {btnReplace, btnReplaceAll, btnClose}) b->setAutoDefault(false);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnFindNext, btnReplace, btnReplaceAll, btnClose, btnHelp})
        buttons->addWidget(b);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    connect(cbLookFor, &QComboBox::editTextChanged, this, &FindReplaceDialog::updateButtons);
    connect(cbReplace, &QComboBox::editTextChanged, this, &FindReplaceDialog::updateButtons);
    connect(btnFindNext, &QPushButton::clicked, this, &FindReplaceDialog::btnFindNextClick);
    connect(btnReplace, &QPushButton::clicked, this, &FindReplaceDialog::btnReplaceClick);
    connect(btnReplaceAll, &QPushButton::clicked, this, &FindReplaceDialog::btnReplaceAllClick);
    connect(btnClose, &QPushButton::clicked, this, &FindReplaceDialog::btnCloseClick);
    engine_.boxParent = this;
    // Engine progress reports go to searchProgress.
    engine_.onProgress = [this](long long done, long long total) { searchProgress(done, total); };
    // activated fires only on the user's choice, not on the clear() and addItems() in
    // prepareEngine, so rebuilding the list does not overwrite the remembered column.
    connect(cbColumns, qOverload<int>(&QComboBox::activated), this,
            &FindReplaceDialog::rememberColumn);
    retranslate();
    setFindMode();
}

void FindReplaceDialog::retranslate() {
    setWindowTitle(T("Caption"));
    lblTableCaption_->setText(T("lblTableCaption"));
    lblLookFor_->setText(T("lblLookFor"));
    lblReplace->setText(T("lblReplace"));
    lblColumn_->setText(T("lblColumn"));
    cbCase->setText(T("cbCase"));
    cbMatchword->setText(T("cbMatchword"));
    rgDirection->setTitle(T("rgDirection"));
    // The three direction buttons take the texts "IDS_2", "IDS_3" and "IDS_4", in id order.
    for (int i = 0; i < 3; ++i)
        rbDirection[i]->setText(T(i == 0 ? "IDS_2" : i == 1 ? "IDS_3" : "IDS_4"));
    btnFindNext->setText(T("btnFindNext"));
    // The Replace and Close labels depend on replaceMode_ and busy_, so a language change during a
    // run keeps the right state.
    btnReplace->setText(T(replaceMode_ ? "IDS_1" : "IDS_0"));
    btnReplaceAll->setText(T("btnReplaceAll"));
    btnClose->setText(T(busy_ ? "IDS_5" : "IDS_6"));
    btnHelp->setText(T("btnHelp"));
    // Item 0 is the dmFind text for no single column. options() leaves the column empty for it.
    if (cbColumns->count() > 0) cbColumns->setItemText(0, Texts::text("dmFind", "IDS_0"));
    // Longer texts of another language get their room in an open dialog too.
    if (isVisible()) {
        layout()->activate();
        // The dialog only grows to fit new texts; it never shrinks.
        resize(size().expandedTo(sizeHint()));
    }
}

void FindReplaceDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QDialog::changeEvent(event);
}

void FindReplaceDialog::setFindMode() {
    replaceMode_ = false;
    lblReplace->hide();
    cbReplace->hide();
    btnReplaceAll->hide();
    btnReplace->setEnabled(true);
    btnReplace->setText(T("IDS_0"));
    updateButtons();
}

void FindReplaceDialog::setReplaceMode() {
    replaceMode_ = true;
    lblReplace->show();
    cbReplace->show();
    btnReplaceAll->show();
    btnReplace->setText(T("IDS_1"));
    updateButtons();
}

void FindReplaceDialog::updateButtons() {
    // During a run every control stays disabled. runBusy's restore clears busy_ first, then calls
    // this.
    if (busy_) return;
    btnFindNext->setEnabled(!cbLookFor->currentText().isEmpty());
    const bool replaceText = !cbReplace->currentText().isEmpty();
    btnReplaceAll->setEnabled(replaceText);
    // In find mode this button switches to replace mode, so it stays enabled. In replace mode it
    // needs a replacement text.
    btnReplace->setEnabled(replaceText || !replaceMode_);
}

void FindReplaceDialog::prepareEngine() {
    lblTable->setText(engine_.tableLabel());
    // Empty when this table has no remembered column, or when "all" was the choice.
    const QString kept = columns_.value(engine_.tablePath());
    cbColumns->clear();
    cbColumns->addItem(Texts::text("dmFind", "IDS_0"));
    cbColumns->addItems(engine_.columnNames());
    // The column chosen before for this table stays chosen when the grid still has it; an
    // item that went away is reported by the next search (its name is kept in the list until
    // then).
    if (!kept.isEmpty()) {
        const int at = cbColumns->findText(kept, Qt::MatchExactly);
        // Index 0 is the no-column item, so only a match past it counts. A name the grid no longer
        // has is added back, so the search reports it.
        if (at > 0) {
            cbColumns->setCurrentIndex(at);
        } else {
            cbColumns->addItem(kept);
            cbColumns->setCurrentIndex(cbColumns->count() - 1);
        }
    } else {
        cbColumns->setCurrentIndex(0);
    }
}

void FindReplaceDialog::prepareFor(TableWindow& window, bool replace) {
    // The choice made for the table searched so far stays with that table.
    rememberColumn();
    engine_.setTarget(window.grid(), window.DbfPath);
    if (replace)
        setReplaceMode();
    else
        setFindMode();
    prepareEngine();
}

void FindReplaceDialog::runFor(TableWindow& window, bool replace) {
    prepareFor(window, replace);
    exec();
}

void FindReplaceDialog::showEvent(QShowEvent* event) {
    updateButtons();
    QDialog::showEvent(event);
}

FindEngine::Options FindReplaceDialog::options() const {
    FindEngine::Options o;
    o.lookFor = cbLookFor->currentText();
    o.replaceWith = cbReplace->currentText();
    // Index 0 leaves the column empty, meaning every column.
    if (cbColumns->currentIndex() > 0) o.column = cbColumns->currentText();
    o.caseSensitive = cbCase->isChecked();
    o.wholeCell = cbMatchword->isChecked();
    o.direction = direction_.checkedId();
    return o;
}

void FindReplaceDialog::setDirection(int direction) {
    // An unknown id gives no button, and the choice is left as it was.
    if (QAbstractButton* b = direction_.button(direction)) b->setChecked(true);
}

void FindReplaceDialog::runBusy(const std::function<void(FindEngine::Options&)>& action) {
    const std::initializer_list<QWidget*> controls = {btnFindNext, btnReplace,  btnReplaceAll,
                                                      cbLookFor,   cbReplace,   cbColumns,
                                                      cbCase,      cbMatchword, rgDirection};
    BusyCursor cursor;
    for (QWidget* w : controls) w->setEnabled(false);
    btnClose->setText(T("IDS_5"));
    busy_ = true;
    // Set up after busy_ is true. Locals are destroyed in reverse order, so on return or exception
    // the bar hides first, then the controls come back, then the cursor.
    struct Idle {
        std::function<void()> restore;
        ~Idle() { restore(); }
    } idle{[this, controls] {
        for (QWidget* w : controls) w->setEnabled(true);
        busy_ = false;
        updateButtons();
        btnClose->setText(T("IDS_6"));
    }};
    // A stop asked during the previous run must not end this one.
    engine_.clearStop();
    rememberColumn();
    // Timer that searchProgress checks against progressDelay.
    running_.start();
    struct Bar {
        QProgressBar* bar;
        ~Bar() { bar->hide(); }
    } bar{pbSearch};
    FindEngine::Options o = options();
    try {
        action(o);
        // A match under "Entire scope" turns the search forward.
        setDirection(o.direction);
    } catch (const FindEngine::Error& e) {
        // Engine errors are shown through the engine's ask hook as a critical box.
        engine_.ask(QMessageBox::Critical, QString::fromStdString(e.what()), QMessageBox::Ok);
    }
}

void FindReplaceDialog::rememberColumn() {
    if (engine_.tablePath().isEmpty()) return;
    columns_.insert(engine_.tablePath(),
                    cbColumns->currentIndex() > 0 ? cbColumns->currentText() : QString());
}

void FindReplaceDialog::searchProgress(long long done, long long total) {
    // A short search ends before anything shows; a long one shows how far it is and lets
    // the Stop button through.
    if (running_.elapsed() < progressDelay) return;
    // The range is set once, when the bar first appears.
    if (pbSearch->isHidden()) {
        pbSearch->setRange(0, 1000);
        pbSearch->show();
    }
    pbSearch->setFormat(Texts::text("frmFind", "searching")
                            .arg(QLocale().toString(done), QLocale().toString(total)));
    // Scales onto 0..1000: done 300 of total 1200 gives 250. A total of 0 gives 0.
    pbSearch->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
    // Lets clicks on Close and the Escape key through, which call requestStop.
    QCoreApplication::processEvents();
}

void FindReplaceDialog::btnFindNextClick() {
    rememberText(*cbLookFor);
    runBusy([this](FindEngine::Options& o) { engine_.findNext(o, false, false); });
}

// In find mode the button only opens the replace part; it does not replace.
void FindReplaceDialog::btnReplaceClick() {
    if (replaceMode_)
        runReplace(false);
    else
        setReplaceMode();
}

void FindReplaceDialog::btnReplaceAllClick() {
    runReplace(true);
}

void FindReplaceDialog::runReplace(bool all) {
    rememberText(*cbLookFor);
    rememberText(*cbReplace);
    runBusy([this, all](FindEngine::Options& o) { engine_.replace(o, all); });
}

void FindReplaceDialog::btnCloseClick() {
    // While a run is going the button is Stop, and closing waits until the run ends.
    if (busy_)
        engine_.requestStop();
    else
        QDialog::reject();
}

void FindReplaceDialog::reject() {
    // Escape while a loop runs asks it to stop, as the Stop button does.
    if (busy_)
        engine_.requestStop();
    else
        QDialog::reject();
}

}  // namespace voltari::app
