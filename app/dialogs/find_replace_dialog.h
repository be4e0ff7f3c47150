// FindReplaceDialog (TfrmFind): the options of Find and Replace over the active table
// window's grid. Made once by the main window and reused, so the look-for and replace lists
// and the options stay from one use to the next. While a search or replacement runs, the
// Cancel button reads "Stop" and asks the engine to stop.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <QElapsedTimer>
#include <QHash>
#include <QProgressBar>

#include "table/find_engine.h"

namespace voltari::app {

class TableWindow;

class FindReplaceDialog : public QDialog {
    Q_OBJECT
  public:
    explicit FindReplaceDialog(QWidget* parent = nullptr);

    // Prepares the dialog for the window in find or replace mode; `show` or `exec` follows.
    void prepareFor(TableWindow& window, bool replaceMode);
    // prepareFor, then the modal run.
    void runFor(TableWindow& window, bool replaceMode);
    bool replaceMode() const { return replaceMode_; }
    FindEngine& engine() { return engine_; }
    bool busy() const { return busy_; }
    FindEngine::Options options() const;

    QLabel* lblTable = nullptr;
    QComboBox* cbLookFor = nullptr;
    QLabel* lblReplace = nullptr;
    QComboBox* cbReplace = nullptr;
    QComboBox* cbColumns = nullptr;
    QCheckBox* cbCase = nullptr;
    QCheckBox* cbMatchword = nullptr;
    QGroupBox* rgDirection = nullptr;
    QRadioButton* rbDirection[3] = {};
    QPushButton* btnFindNext = nullptr;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnReplaceAll = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnHelp = nullptr;
    // How far a long search is; shown once it has run progressDelay milliseconds.
    QProgressBar* pbSearch = nullptr;
    int progressDelay = 300;

    // Escape or Cancel: while a loop runs it asks the loop to stop instead of closing.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    // A language change takes effect at once, also while the dialog is open.
    void changeEvent(QEvent* event) override;

  private:
    // Every caption in the current language; the mode and a running loop pick theirs.
    void retranslate();
    void setFindMode();
    void setReplaceMode();
    void updateButtons();
    void prepareEngine();
    void btnFindNextClick();
    void btnReplaceClick();
    void btnReplaceAllClick();
    void btnCloseClick();
    // The busy frame around one action: controls off, "Stop" on Cancel, all back afterwards.
    void runBusy(const std::function<void(FindEngine::Options&)>& action);
    void runReplace(bool all);
    void setDirection(int direction);

    // The walk's progress: the bar, and the events (Stop) it lets run.
    void searchProgress(long long done, long long total);
    // The column chosen for the table searched now (empty: all columns).
    void rememberColumn();

    QLabel* lblLookFor_ = nullptr;
    QLabel* lblColumn_ = nullptr;
    QLabel* lblTableCaption_ = nullptr;
    FindEngine engine_;
    // The column chosen per table: another table starts on its own choice, all columns at
    // first.
    QHash<QString, QString> columns_;
    QElapsedTimer running_;
    QButtonGroup direction_;
    bool replaceMode_ = false;
    bool busy_ = false;
};

// Adds the box's text to its list unless empty or already there (compared ignoring case).
void rememberText(QComboBox& box);

}  // namespace voltari::app
