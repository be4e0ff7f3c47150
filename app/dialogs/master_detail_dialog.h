// MasterDetailDialog (TfrmMasterDetailR): the key fields of a new detail level, a field of the
// master level and a field of the detail table, each from a fixed list.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QStringList>

namespace voltari::app {

class MasterDetailDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MasterDetailDialog(QWidget* parent = nullptr);
    // Fills both lists and selects their first entries.
    void setFields(const QStringList& master, const QStringList& detail);

    QComboBox* cbMaster = nullptr;
    QComboBox* cbDetail = nullptr;
};

}  // namespace voltari::app
