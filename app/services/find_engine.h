// FindEngine (TdmFind): finds text in the cells of a table window's grid as the grid shows
// them, and replaces inside cells. The search takes the look-for text literally; the
// replacement takes it as a regular expression and puts the replace text in literally.
// Writes go through the grid's model, that is through the table's record lock and the
// engine's index upkeep. A stop request is honoured at each check of the walk and after each
// replaced cell, where pending events are processed.
#pragma once

#include <QLocale>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include "table/grid_view.h"
#include <functional>
#include <stdexcept>
#include <vector>

namespace voltari::app {

class FindEngine : public QObject {
    Q_OBJECT
  public:
    // The direction items in the dialog's order.
    enum Direction { Forward = 0, Backward = 1, EntireScope = 2 };

    struct Options {
        QString lookFor;
        QString replaceWith;
        // Empty: all columns; else the bound field name of the one column searched.
        QString column;
        bool caseSensitive = false;
        bool wholeCell = false;
        int direction = EntireScope;
    };

    // A failure the dialog shows in an error box (unknown column or direction).
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit FindEngine(QObject* parent = nullptr);

    // The grid searched from now on and the table it shows ("folder" + separator + "file").
    void setTarget(GridView* view, const QString& tablePath);
    GridView* view() const { return view_; }
    QString tableLabel() const;
    // The bound field names of the visible columns, in the order the grid shows them.
    QStringList columnNames() const;

    // Focuses the next matching cell; true when one was found. A match under EntireScope
    // turns the direction to Forward, so that the next search goes on after it.
    bool findNext(Options& options, bool includeCurrent, bool silent);
    // Replace (single, or all after the user's confirmations); returns the cells replaced.
    int replace(Options& options, bool all);

    void requestStop() { stop_ = true; }
    void clearStop() { stop_ = false; }
    bool stopRequested() const { return stop_; }

    // Message boxes go through here so that tests can answer them; shows a QMessageBox by
    // default and returns the button pressed.
    std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&,
                                              QMessageBox::StandardButtons)>
        ask;
    // Parent of the message boxes.
    QPointer<QWidget> boxParent;

  Q_SIGNALS:
    // After each replaced cell, before pending events are processed; `count` so far.
    void cellReplaced(int count);

  private:
    std::vector<int> visibleColumns() const;
    int columnOfField(const QString& name) const;
    bool matches(QString text, const QString& pattern, const Options& options) const;
    bool writeCell(const QModelIndex& index, const QString& text);

    QPointer<GridView> view_;
    QString tablePath_;
    QLocale locale_;
    bool stop_ = false;
};

// Every match of `pattern` (a regular expression) in `text` replaced by `replacement` taken
// literally; nullopt-like `ok` false when the pattern is not a valid expression.
QString replaceMatches(const QString& text, const QString& pattern, const QString& replacement,
                       bool caseSensitive, bool* ok = nullptr);

}  // namespace voltari::app
