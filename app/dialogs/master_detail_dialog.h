// MasterDetailDialog (TfrmMasterDetailR): the key fields of a new detail level, a field of the
// master level and a field of the detail table, each from a fixed list under its own label.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QStringList>

namespace voltari::app {

class MasterDetailDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MasterDetailDialog(QWidget* parent = nullptr);
    // Names the two tables in the fields' labels.
    void setTables(const QString& master, const QString& detail);
    // Fills both lists and selects the first master field and the detail field of the same
    // name (else the first); choosing another master field follows it the same way.
    void setFields(const QStringList& master, const QStringList& detail);

    QComboBox* cbMaster = nullptr;
    QComboBox* cbDetail = nullptr;

  private:
    void followMaster();
    QLabel* lblMaster_ = nullptr;
    QLabel* lblDetail_ = nullptr;
};

}  // namespace voltari::app
