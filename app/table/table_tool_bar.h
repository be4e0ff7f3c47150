// TableToolBar: the table window's own bar above the grid: the filter line (an xBase
// expression with completion, its error shown under it with the column, the count of the
// rows it takes), Filter by Selection, the order combo over the open indexes' tags and the
// incremental seek box. It only shows and asks; the table window applies what is asked.
#pragma once

#include <QWidget>
#include <vector>

#include "table/table_source.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace voltari::app {

class ExpressionEdit;

class TableToolBar : public QWidget {
    Q_OBJECT
  public:
    explicit TableToolBar(QWidget* parent = nullptr);

    ExpressionEdit* filterEdit() const { return filter_; }
    QComboBox* orderBox() const { return order_; }
    QLineEdit* seekEdit() const { return seek_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* countLabel() const { return count_; }
    QToolButton* bySelectionButton() const { return bySelection_; }
    QToolButton* clearButton() const { return clear_; }

    // The names the filter line completes.
    void setNames(const QStringList& fields, const QStringList& functions);
    // The order combo: natural order, then the tags; `current` ("" natural) selected. Without
    // a tag the combo and the seek box are off.
    void setTags(const std::vector<TableSource::IndexTag>& tags, const QString& current);
    // The order shown: a tag, "" natural, or a column's sort (the combo shows none).
    void showOrder(const QString& tag, bool columnSort);
    // The filter in force (shown in the line unless the user is typing another) and the
    // count of rows it takes out of the table's; no filter: the count goes.
    void showFilter(const QString& expression, bool on, long long rows, long long records);
    // An expression the engine refused: the message and column under the line.
    void showError(const QString& message, int column);
    void clearError();
    // The seek box's look: found or not.
    void showSeekResult(bool found);

  Q_SIGNALS:
    void filterApplied(const QString& expression);
    void filterBySelection();
    void orderChosen(const QString& tag);
    void seekTyped(const QString& prefix);

  private:
    ExpressionEdit* filter_ = nullptr;
    QToolButton* apply_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* bySelection_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* error_ = nullptr;
    QComboBox* order_ = nullptr;
    QLineEdit* seek_ = nullptr;
    bool filling_ = false;
};

}  // namespace voltari::app
