// RepairDialog (TfrmRepair): what a dry run of the repair found (what, where, the old and the
// new value, and whether it can be mended), and the question whether to write it. The table
// is kept beside itself as "<file>.bak" with its memo.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <vector>

#include "table/table_structure.h"

namespace voltari::app {

class RepairDialog : public QDialog {
    Q_OBJECT
  public:
    RepairDialog(const QString& tablePath, const std::vector<RepairItem>& fixes,
                 QWidget* parent = nullptr);

    const QStandardItemModel& fixList() const { return fixes_; }
    QString questionText() const { return question_->text(); }
    // Whether anything found can be mended (else the dialog only reports).
    bool canRepair() const { return canRepair_; }

    // A fix's kind in words ("The header's record count").
    static QString kindText(const QString& kind);

    QPushButton* btnRepair = nullptr;

  private:
    QStandardItemModel fixes_;
    QLabel* question_ = nullptr;
    bool canRepair_ = false;
};

}  // namespace voltari::app
