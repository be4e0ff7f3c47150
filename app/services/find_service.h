// FindService (the search of TdmFind): finds text in the cells of a grid as the grid shows
// them, and replaces inside cells. The search takes the look-for text literally; the
// replacement takes it as a regular expression and puts the replace text in literally.
//
// The service knows no widget: it walks a SearchGrid (the rows in display order, grouping
// rows included) and puts every question and message to the caller through its hooks, which
// the table window's find controller answers with message boxes. A stop request is honoured
// at each check of the walk, which also reports its progress, and after each replaced cell.
#pragma once

#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

namespace voltari::app {

// What the search walks: positions are rows of the grid's row list, columns the model's.
class SearchGrid {
  public:
    virtual ~SearchGrid() = default;
    virtual bool ready() const = 0;
    // The visible columns in the order the grid shows them, and a column's bound field name.
    virtual std::vector<int> visibleColumns() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual int rowCount() const = 0;
    // The focused row's position and column (-1 none).
    virtual int currentPosition() const = 0;
    virtual int currentColumn() const = 0;
    // A grouping row has no cells, only its value.
    virtual bool isGroupRow(int position) const = 0;
    virtual QString groupValue(int position) const = 0;
    virtual QString cellText(int position, int column) const = 0;
    virtual void focus(int position, int column) = 0;
    // The focused cell: whether there is one (not a grouping row), its text as shown and
    // whole (a memo's every line), and a write of a new text into it (false when refused).
    virtual bool hasCurrentCell() const = 0;
    virtual QString currentShown() const = 0;
    virtual QString currentWhole() const = 0;
    virtual bool writeCurrent(const QString& text) = 0;
    // A Replace All with every cell confirmed begins and ends (the grid may paint less), and
    // a cell was replaced (the grid may paint, pending events run).
    virtual void bulkBegins() {}
    virtual void bulkEnds() {}
    virtual void cellWritten() {}
};

class FindService : public QObject {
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

    // A failure the caller shows as an error (unknown column or direction).
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    enum class Answer { Yes, No, Cancel, All };
    // The questions: a replacement to confirm (with All offered in Replace All), a note (not
    // found, the summary), a value the table refused.
    std::function<Answer(const QString& question, bool offerAll)> confirm;
    std::function<void(const QString& text)> inform;
    std::function<void(const QString& text)> refused;
    // The walk's progress (rows examined, rows), now and then; where pending events may run.
    std::function<void(long long done, long long total)> progress;

    explicit FindService(QObject* parent = nullptr);

    void setGrid(SearchGrid* grid) { grid_ = grid; }
    SearchGrid* grid() const { return grid_; }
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

    // Rows between two progress reports.
    static constexpr int kProgressRows = 2048;

  Q_SIGNALS:
    // After each replaced cell, before pending events are processed; `count` so far.
    void cellReplaced(int count);

  private:
    // Whether `text` holds `pattern` (lowered in the locale unless case counts); asciiLower:
    // the locale lowers ASCII letters as ASCII does.
    bool matches(const QString& text, const QString& pattern, const Options& options,
                 bool asciiLower) const;

    SearchGrid* grid_ = nullptr;
    QLocale locale_;
    bool stop_ = false;
};

// Every match of `pattern` (a regular expression) in `text` replaced by `replacement` taken
// literally; `ok` false when the pattern is not a valid expression (the text comes back).
QString replaceMatches(const QString& text, const QString& pattern, const QString& replacement,
                       bool caseSensitive, bool* ok = nullptr);
// The same with the expression compiled (an invalid one leaves the text as it is).
QString replaceMatches(const QString& text, const QRegularExpression& re,
                       const QString& replacement);
// The summary of a Replace All: "3 values replaced", in the language's plural form.
QString replacedSummary(int count);

}  // namespace voltari::app
