// PropertiesDialog (TfrmProperties): the table file's path, size and times; the table's kind,
// code page, memo file, record count with the deleted ones, record size and field count; the
// fields with their kinds, DBF types, widths and decimals; and the open indexes' tags.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdint>

namespace voltari::app {

class TableSource;

class PropertiesDialog : public QDialog {
    Q_OBJECT
  public:
    // `deleted` is the count of deleted records when the caller knows it; -1 counts them.
    PropertiesDialog(TableSource& source, QWidget* parent = nullptr, std::int64_t deleted = -1);
    QString valueText(const QString& name) const;
    const QStandardItemModel& fieldList() const { return fields_; }
    const QStandardItemModel& indexList() const { return indexes_; }

    // A file time as the window shows it: time only before day 1, date only at midnight,
    // else date and time, in the locale's short formats.
    static QString timeText(const QDateTime& when);
    // A size in the largest unit that keeps it above 1 ("12.3 KB"), with the exact bytes.
    static QString sizeText(std::int64_t bytes);

  private:
    QStandardItemModel fields_;
    QStandardItemModel indexes_;
};

}  // namespace voltari::app
