// PropertiesDialog (TfrmProperties): the table file's path, size and times, the record
// count, record size and field count, and the fields with their kinds.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QStandardItemModel>
#include <QTreeView>

namespace voltari::app {

class TableSource;

class PropertiesDialog : public QDialog {
    Q_OBJECT
  public:
    PropertiesDialog(TableSource& source, QWidget* parent = nullptr);
    QString valueText(const QString& name) const;
    const QStandardItemModel& fieldList() const { return fields_; }

    // A file time as the window shows it: time only before day 1, date only at midnight,
    // else date and time, in the locale's short formats.
    static QString timeText(const QDateTime& when);

  private:
    QStandardItemModel fields_;
    QTreeView* grid_ = nullptr;
};

}  // namespace voltari::app
