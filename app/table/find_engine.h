// FindEngine (TdmFind): the table window's find-and-replace controller. It lets the search
// service (FindService, which knows no widget) walk a table window's grid, and answers the
// service's questions with message boxes (through `ask`, which tests replace). Writes go
// through the grid's model, that is through the table's record lock and the engine's index
// upkeep.
#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "services/find_service.h"
#include "table/grid_view.h"

namespace voltari::app {

class FindEngine : public QObject, public SearchGrid {
    Q_OBJECT
  public:
    using Options = FindService::Options;
    using Error = FindService::Error;
    enum Direction {
        Forward = FindService::Forward,
        Backward = FindService::Backward,
        EntireScope = FindService::EntireScope
    };

    explicit FindEngine(QObject* parent = nullptr);

    // The grid searched from now on and the table it shows ("folder" + separator + "file").
    void setTarget(GridView* view, const QString& tablePath);
    GridView* view() const { return view_; }
    const QString& tablePath() const { return tablePath_; }
    QString tableLabel() const;
    QStringList columnNames() const { return service_.columnNames(); }
    FindService& service() { return service_; }

    bool findNext(Options& options, bool includeCurrent, bool silent) {
        return service_.findNext(options, includeCurrent, silent);
    }
    int replace(Options& options, bool all) { return service_.replace(options, all); }
    void requestStop() { service_.requestStop(); }
    void clearStop() { service_.clearStop(); }
    bool stopRequested() const { return service_.stopRequested(); }

    // Message boxes go through here so that tests can answer them; shows a QMessageBox by
    // default and returns the button pressed.
    std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&,
                                              QMessageBox::StandardButtons)>
        ask;
    // Parent of the message boxes.
    QPointer<QWidget> boxParent;
    // The walk's progress (rows examined, rows); the dialog shows it and lets the Stop
    // button work.
    std::function<void(long long, long long)> onProgress;

    // SearchGrid over the grid.
    bool ready() const override;
    std::vector<int> visibleColumns() const override;
    QString columnName(int column) const override;
    int rowCount() const override;
    int currentPosition() const override;
    int currentColumn() const override;
    bool isGroupRow(int position) const override;
    QString groupValue(int position) const override;
    QString cellText(int position, int column) const override;
    void focus(int position, int column) override;
    bool hasCurrentCell() const override;
    QString currentShown() const override;
    QString currentWhole() const override;
    bool writeCurrent(const QString& text) override;
    void bulkBegins() override;
    void bulkEnds() override;
    void cellWritten() override;

  Q_SIGNALS:
    // After each replaced cell, before pending events are processed; `count` so far.
    void cellReplaced(int count);

  private:
    // The window painted while a confirmed Replace All runs: a few times a second instead of
    // after each cell, since painting would otherwise take most of its time.
    QWidget* paintedWindow() const;
    // The grid's focus on a cell, scrolled into view.
    void focusGrid(int position, int column);
    // While a confirmed Replace All runs, the cell it stands on is kept here and the grid
    // hears of it, and of the rows written, only when the window is painted: moving the
    // grid's focus and re-laying out its rows after each cell cost more than the writes.
    void showBulk();
    // The cell the search stands on: the grid's, or the one held.
    QModelIndex currentCell() const;

    FindService service_;
    QPointer<GridView> view_;
    QString tablePath_;
    QPointer<QWidget> frozen_;
    QElapsedTimer since_;
    QElapsedTimer events_;
    bool held_ = false;  // the focus below stands for the grid's
    int heldPosition_ = -1;
    int heldColumn_ = -1;
    int writtenFirst_ = -1;  // rows written since the grid last heard of them
    int writtenLast_ = -1;
};

}  // namespace voltari::app
