// GridView: the table window's grid, a table view over TableModel (a tree view keeps an item
// per row and cannot hold ten million rows). A refused edit opens
// the editor again on the refused text and shows the engine's message at the cell.
#pragma once

#include <QTableView>

namespace voltari::app {

class TableModel;

class GridView : public QTableView {
    Q_OBJECT
  public:
    explicit GridView(QWidget* parent = nullptr);
    void setTableModel(TableModel* model);
    // Fits the columns to the header and the rows on the first screen (never the table).
    void fitColumns();
    // Focuses a row (keeps the focused column, the first when none).
    void focusRow(int row);
    // The message of the last refused edit, empty after a good one.
    const QString& refusal() const { return refusal_; }

  Q_SIGNALS:
    void focusMoved();

  protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    void showRefusal(const QModelIndex& index, const QString& text, const QString& message);
    QString refusal_;
};

}  // namespace voltari::app
