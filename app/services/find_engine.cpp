/*
 * Runs find and replace over a GridView's rows in display order, searching only the visible
 * columns in header order. findNext walks from the current cell in the chosen direction, treating
 * a grouping row as a single cell at position 0 that is matched on its value, and moves the grid's
 * current cell to the hit. replace builds on findNext: it confirms each hit through the ask
 * callback, writes the rewritten full text of the cell, and searches on. setTarget must have given
 * a view before searching, and the stop_ flag ends the row walk and the replace loop.
 * PaintThrottle keeps a long Replace All responsive by processing events after each cell.
 */
#include "services/find_engine.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "services/texts.h"
#include "table/grid_rows.h"
#include "table/table_window.h"

namespace voltari::app {
namespace {

// Every message and button text here comes from T with a key under "dmFind".
const WindowTexts T("dmFind");

// Replaces the first "%s" with first and the next one with second; the search for the second
// starts after the inserted text, so a "%s" inside first stays. fill("Found %s in %s", "x", "y")
// gives "Found x in y"; with no "%s" the text is unchanged.
QString fill(QString text, const QString& first, const QString& second = {}) {
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0) text.replace(at, 2, first);
    const qsizetype next = text.indexOf(QLatin1String("%s"), at < 0 ? 0 : at + first.size());
    if (next >= 0) text.replace(next, 2, second);
    return text;
}

// Once every cell is confirmed, the table window paints a few times a second instead of after
// each replaced cell: painting would otherwise take most of a long Replace All. Pending
// events (the Stop button among them) are still processed after every cell.
class PaintThrottle {
  public:
    // Throttles the view's parent, the table window, or the view itself when there is no parent;
    // QPointer turns this to null if the widget is destroyed meanwhile.
    explicit PaintThrottle(GridView* view)
        : window_(view && view->parentWidget() ? view->parentWidget() : view) {}
    // Releasing in the destructor means an early return from replace never leaves the window with
    // painting off.
    ~PaintThrottle() { release(); }
    PaintThrottle(const PaintThrottle&) = delete;
    PaintThrottle& operator=(const PaintThrottle&) = delete;
    // Only the first call acts and starts the 200 ms clock.
    void freeze() {
        if (!window_ || frozen_) return;
        window_->setUpdatesEnabled(false);
        frozen_ = true;
        since_.start();
    }
    void release() {
        if (window_ && frozen_) window_->setUpdatesEnabled(true);
        frozen_ = false;
    }
    // After each replaced cell.
    void tick() {
        // At most about five times a second, painting is switched on for one round of events so
        // the window can repaint, then switched off again.
        if (frozen_ && window_ && since_.elapsed() >= 200) {
            window_->setUpdatesEnabled(true);
            QCoreApplication::processEvents();
            if (window_) window_->setUpdatesEnabled(false);
            since_.start();
        }
        // Runs after every cell, frozen or not, so a click on Stop is handled before the next
        // cell.
        QCoreApplication::processEvents();
    }

  private:
    QPointer<QWidget> window_;
    bool frozen_ = false;
    QElapsedTimer since_;
};

}  // namespace

// pattern is used as a regular expression here. An invalid one sets *ok to false and returns the
// text unchanged.
QString replaceMatches(const QString& text, const QString& pattern, const QString& replacement,
                       bool caseSensitive, bool* ok) {
    QRegularExpression re(pattern, caseSensitive ? QRegularExpression::NoPatternOption
                                                 : QRegularExpression::CaseInsensitiveOption);
    if (ok) *ok = re.isValid();
    if (!re.isValid()) return text;
    // Spliced by hand: QString::replace would expand \1 and the like in the replacement.
    QString out;
    qsizetype copied = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the end of the last match and the start of this one, then the
        // replacement as literal text; e.g. "aXbX" with pattern "x", case ignored, and replacement
        // "\1" gives "a\1b\1".
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        out += replacement;
        copied = m.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

// The default ask shows a modal box parented to boxParent with the main window's caption, labels
// YesToAll with the translated "all" text, and returns the button chosen.
FindEngine::FindEngine(QObject* parent) : QObject(parent) {
    ask = [this](QMessageBox::Icon icon, const QString& text,
                 QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, Texts::text("frmMain", "Caption"), text, buttons, boxParent);
        if (QAbstractButton* all = box.button(QMessageBox::YesToAll)) all->setText(T("btnAll"));
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
}

// Only stores the target; the search state lives in the Options that callers pass in.
void FindEngine::setTarget(GridView* view, const QString& tablePath) {
    view_ = view;
    tablePath_ = tablePath;
}

QString FindEngine::tableLabel() const {
    return QDir::toNativeSeparators(tablePath_);
}

// Goes through header positions in visual order and maps each to its model column, skipping hidden
// ones; e.g. columns shown as C, A, B with B hidden give [2, 0].
std::vector<int> FindEngine::visibleColumns() const {
    std::vector<int> columns;
    if (!view_ || !view_->model()) return columns;
    const QHeaderView* header = view_->horizontalHeader();
    for (int p = 0; p < header->count(); ++p) {
        const int logical = header->logicalIndex(p);
        if (!view_->isColumnHidden(logical)) columns.push_back(logical);
    }
    return columns;
}

QStringList FindEngine::columnNames() const {
    QStringList names;
    for (int c : visibleColumns())
        names.append(view_->model()->headerData(c, Qt::Horizontal).toString());
    return names;
}

// Looks at every model column, hidden or not, and returns the first whose header text equals name,
// or -1; it needs view_ and its model to exist.
int FindEngine::columnOfField(const QString& name) const {
    const QAbstractItemModel* m = view_->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == name) return c;
    return -1;
}

// The caller lower-cases pattern itself when case is ignored, so only the cell text is lowered
// here, with the same locale.
bool FindEngine::matches(QString text, const QString& pattern, const Options& options) const {
    if (!options.caseSensitive) text = locale_.toLower(text);
    return options.wholeCell ? text == pattern : text.contains(pattern);
}

bool FindEngine::findNext(Options& options, bool includeCurrent, bool silent) {
    if (!view_ || !view_->model()) return false;
    QAbstractItemModel& m = *view_->model();
    const std::vector<int> columns = visibleColumns();
    const int count = static_cast<int>(columns.size());
    int only = -1;  // the one position searched, -1 for all
    // A named column limits the search to its position; a name that matches no visible column
    // throws IDS_1, and a direction outside Forward..EntireScope throws IDS_2.
    if (!options.column.isEmpty()) {
        for (int p = 0; p < count && only < 0; ++p)
            if (m.headerData(columns[static_cast<std::size_t>(p)], Qt::Horizontal).toString() ==
                options.column)
                only = p;
        if (only < 0) throw Error(T("IDS_1").toStdString());
    }
    if (options.direction < Forward || options.direction > EntireScope)
        throw Error(T("IDS_2").toStdString());

    const QString pattern =
        options.caseSensitive ? options.lookFor : locale_.toLower(options.lookFor);
    // The rows are the grid's row list in display order: a grouping row has no cells and is
    // examined at position 0 only, on its value.
    const GridRows& list = *view_->rows();
    const TableModel* table = view_->tableModel();
    const int rows = view_->rowCount();
    // currentPosition is an index into the row list, or -1 when there is no current row; the
    // search then starts at one end.
    const int at = view_->currentPosition();
    const bool hasCurrent = at >= 0;
    int currentPos = -1;
    for (int p = 0; hasCurrent && p < count; ++p)
        if (columns[static_cast<std::size_t>(p)] == view_->currentColumn()) currentPos = p;
    // A grouping row's one value is at position 0: the walk goes on from there.
    if (hasCurrent && list.at(at).isGroup()) currentPos = 0;
    auto hit = [&](int r, int p) {
        if (only >= 0 && p != only) return false;
        const GridRows::Ref ref = list.at(r);
        if (ref.isGroup()) return p == 0 && matches(table->groupValue(ref.group), pattern, options);
        const QModelIndex i = m.index(ref.row, columns[static_cast<std::size_t>(p)]);
        return matches(m.data(i, Qt::DisplayRole).toString(), pattern, options);
    };

    int foundRow = -1, foundPos = -1;
    // An empty search text never finds anything, so the not-found message follows.
    if (!options.lookFor.isEmpty() && rows > 0 && count > 0) {
        if (options.direction == Backward) {
            // Backward starts at the current cell, or one before it without includeCurrent, and
            // each earlier row starts at its last position; at position 0 without includeCurrent p
            // becomes -1 and the walk goes straight to the row above. With one column, a start
            // before it skips that row.
            int r = hasCurrent ? at : rows - 1;
            int p = currentPos < 0 ? count - 1 : currentPos - (includeCurrent ? 0 : 1);
            for (; r >= 0 && foundRow < 0 && !stop_; --r, p = count - 1) {
                if (only >= 0) p = p >= only ? only : -1;
                for (; p >= 0; --p)
                    if (hit(r, p)) {
                        foundRow = r;
                        foundPos = p;
                        break;
                    }
            }
        } else {
            // Only Forward continues from the current cell; the other directions start at row 0,
            // position 0. E.g. with 4 columns, current position 3 and no includeCurrent, p is 4,
            // so the walk begins at the next row's position 0.
            int r = 0, p = 0;
            if (options.direction == Forward) {
                r = hasCurrent ? at : 0;
                p = (currentPos < 0 ? 0 : currentPos) + (includeCurrent ? 0 : 1);
            }
            for (; r < rows && foundRow < 0 && !stop_; ++r, p = 0) {
                // With one column, p jumps to it, or to count when the start is already past it,
                // which skips the row; the loop condition then checks that one position only.
                if (only >= 0) p = p <= only ? only : count;
                for (; p < count && (only < 0 || p == only); ++p)
                    if (hit(r, p)) {
                        foundRow = r;
                        foundPos = p;
                        break;
                    }
            }
        }
    }

    if (foundRow >= 0) {
        const GridRows::Ref ref = list.at(foundRow);
        // A grouping row is focused by position; a data row becomes the current index and is
        // scrolled into view.
        if (ref.isGroup()) {
            view_->focusPosition(foundRow);
        } else {
            const QModelIndex i = m.index(ref.row, columns[static_cast<std::size_t>(foundPos)]);
            view_->setCurrentIndex(i);
            view_->scrollTo(i);
        }
        // After the first hit, EntireScope becomes Forward, so the next call goes on from the hit
        // instead of starting over at the top; this is why options is taken by reference.
        if (options.direction == EntireScope) options.direction = Forward;
        return true;
    }
    // silent hides the not-found message; replace sets it once every cell is confirmed, and the
    // final count is shown instead.
    if (!silent) ask(QMessageBox::Information, fill(T("IDS_3"), options.lookFor), QMessageBox::Ok);
    return false;
}

bool FindEngine::writeCell(const QModelIndex& index, const QString& text) {
    QAbstractItemModel& m = *view_->model();
    bool written = false;
    {
        // The grid answers a refused edit by opening an editor on the cell; here the refusal
        // is this loop's to report, so the model's signals wait until the write is done.
        const QSignalBlocker quiet(&m);
        written = m.setData(index, text, Qt::EditRole);
    }
    if (written)
        Q_EMIT m.dataChanged(m.index(index.row(), 0), m.index(index.row(), m.columnCount() - 1));
    return written;
}

int FindEngine::replace(Options& options, bool all) {
    // The first search includes the current cell and is not silent, so a miss is reported and 0
    // returned.
    if (!findNext(options, true, false)) return 0;
    bool allConfirmed = false;
    int replaced = 0;
    PaintThrottle paint(view_);
    for (bool found = true; found;) {
        if (stop_) break;
        QAbstractItemModel& m = *view_->model();
        const QModelIndex cell = view_->currentIndex();
        if (!cell.isValid()) {
            // A grouping row matched on its value: it has no cell to replace in.
            if (!all) break;
            found = findNext(options, false, allConfirmed);
            continue;
        }
        const QString shown = m.data(cell, Qt::DisplayRole).toString();
        // A memo shows its first line; the replacement works on the whole text so that
        // writing it back never cuts the memo.
        const QVariant whole = m.data(cell, Qt::EditRole);
        // The edit value is used when it is a string, i.e. the whole text; otherwise the shown
        // text is.
        const QString old = whole.typeId() == QMetaType::QString ? whole.toString() : shown;
        const QString question = fill(T("IDS_4"), options.lookFor);
        bool doIt = true;
        if (all && !allConfirmed) {
            // Cancel returns the count so far, No skips this cell, and YesToAll stops the
            // questions and throttles painting for the rest.
            switch (ask(
                QMessageBox::Question, question,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll)) {
                case QMessageBox::Cancel:
                    return replaced;
                case QMessageBox::No:
                    doIt = false;
                    break;
                case QMessageBox::YesToAll:
                    allConfirmed = true;
                    paint.freeze();
                    break;
                default:
                    break;
            }
        } else if (!all) {
            // A single replacement returns at once on any answer other than Yes.
            if (ask(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) !=
                QMessageBox::Yes)
                return replaced;
        }
        if (doIt) {
            bool valid = false;
            const QString fresh = replaceMatches(old, options.lookFor, options.replaceWith,
                                                 options.caseSensitive, &valid);
            // Maps the cell back to a model column through its header text, taking the first
            // column with that name.
            const int column =
                columnOfField(m.headerData(cell.column(), Qt::Horizontal).toString());
            if (valid && column >= 0 && writeCell(m.index(cell.row(), column), fresh)) {
                ++replaced;
                Q_EMIT cellReplaced(replaced);
                paint.tick();
                // Events processed in tick may have closed the table, so the loop ends when the
                // view or its model is gone.
                if (!view_ || !view_->model()) return replaced;
            } else if (!allConfirmed) {
                // A failure is reported only while cells are still being confirmed one by one;
                // after YesToAll it is passed over silently.
                ask(QMessageBox::Critical, fill(T("IDS_5"), shown, fresh), QMessageBox::Ok);
            }
        }
        if (!all) break;
        // Goes on after the current cell, and reports no miss once all cells are confirmed.
        found = findNext(options, false, allConfirmed);
    }
    paint.release();
    // The summary with the number of replaced cells appears only after YesToAll.
    if (allConfirmed)
        ask(QMessageBox::Information, formatIds(T("IDS_6"), {replaced}), QMessageBox::Ok);
    return replaced;
}

}  // namespace voltari::app
