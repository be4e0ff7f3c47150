// GotoDialog (TfrmGoto): top, bottom, a grid row or a physical record of the active table
// window. Made once by the main window and reused, so it keeps the last choice.
#pragma once

#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>

namespace voltari::app {

class TableWindow;

class GotoDialog : public QDialog {
    Q_OBJECT
  public:
    explicit GotoDialog(QWidget* parent = nullptr);
    // Sets the boxes from the window, shows the dialog and moves the window when it is
    // confirmed. `answer` replaces the modal run in tests (it gets the prepared dialog).
    void runFor(TableWindow& window);
    // Moves the window as the checked button says, with the box values.
    void apply(TableWindow& window);
    std::function<int(GotoDialog&)> answer;

    QRadioButton* rbTop = nullptr;
    QRadioButton* rbBottom = nullptr;
    QRadioButton* rbRow = nullptr;
    QRadioButton* rbRecord = nullptr;
    QSpinBox* seRow = nullptr;
    QSpinBox* seRecord = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rbTopClick();
};

}  // namespace voltari::app
