// OptionsDialog (TfrmOptionsSPT): language, start mode, splash and exit confirmation, and
// the .dbf file association. Values are loaded when the window is made and saved on Apply
// or Ok (when Apply is enabled).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <functional>

namespace voltari::app {

class OptionsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit OptionsDialog(QWidget* parent = nullptr);

    void btnApplyClick();
    void btnOkClick();
    // Information boxes go through here so that tests can see them.
    std::function<void(const QString&)> inform;

    QComboBox* cbLanguage = nullptr;
    QRadioButton* rgStart[2] = {};
    QCheckBox* cbDontShowSplash = nullptr;
    QCheckBox* cbConfirmExit = nullptr;
    QCheckBox* cbEnterMovesDown = nullptr;
    QCheckBox* cbConfirmDelete = nullptr;
    QCheckBox* cbDBF = nullptr;
    QPushButton* btnApply = nullptr;
    QListWidget* nbMain = nullptr;
    QStackedWidget* pages = nullptr;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void apply();
    void retranslate();
    QGroupBox* start_ = nullptr;
    QLabel* lblLanguage_ = nullptr;
    QLabel* lblAssociate_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    void fncApplyEnable() { btnApply->setEnabled(true); }
    int startIndex() const { return rgStart[1]->isChecked() ? 1 : 0; }
};

}  // namespace voltari::app
