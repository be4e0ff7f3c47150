#include "services/find_service.h"

#include <QRegularExpression>
#include <QStringList>

#include "services/texts.h"

namespace voltari::app {
namespace {

const WindowTexts T("dmFind");

QString fill(QString text, const QString& first, const QString& second = {}) {
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0) text.replace(at, 2, first);
    const qsizetype next = text.indexOf(QLatin1String("%s"), at < 0 ? 0 : at + first.size());
    if (next >= 0) text.replace(next, 2, second);
    return text;
}

}  // namespace

QString replaceMatches(const QString& text, const QString& pattern, const QString& replacement,
                       bool caseSensitive, bool* ok) {
    const QRegularExpression re(pattern, caseSensitive ? QRegularExpression::NoPatternOption
                                                       : QRegularExpression::CaseInsensitiveOption);
    if (ok) *ok = re.isValid();
    return replaceMatches(text, re, replacement);
}

QString replaceMatches(const QString& text, const QRegularExpression& re,
                       const QString& replacement) {
    if (!re.isValid()) return text;
    // Spliced by hand: QString::replace would expand \1 and the like in the replacement.
    QString out;
    qsizetype copied = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        out += replacement;
        copied = m.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString replacedSummary(int count) {
    const char* key = "replacedMany";
    if (Texts::language() == QLatin1String("Russian")) {
        const int tens = count % 100, ones = count % 10;
        if (ones == 1 && tens != 11)
            key = "replacedOne";
        else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
            key = "replacedFew";
    } else if (count == 1) {
        key = "replacedOne";
    }
    return T(key).arg(QLocale().toString(count));
}

FindService::FindService(QObject* parent) : QObject(parent) {}

QStringList FindService::columnNames() const {
    QStringList names;
    if (!grid_ || !grid_->ready()) return names;
    for (int c : grid_->visibleColumns()) names.append(grid_->columnName(c));
    return names;
}

namespace {

bool isAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

}  // namespace

bool FindService::matches(const QString& text, const QString& pattern, const Options& options,
                          bool asciiLower) const {
    if (options.caseSensitive) return options.wholeCell ? text == pattern : text.contains(pattern);
    // Lowering each cell in the locale cost more than reading the table: text of plain
    // ASCII lowers to ASCII's own lower case, which the comparison ignoring case matches.
    if (asciiLower && isAscii(text)) {
        if (!isAscii(pattern)) return false;
        if (options.wholeCell) return text.compare(pattern, Qt::CaseInsensitive) == 0;
        return text.contains(pattern, Qt::CaseInsensitive);
    }
    const QString lower = locale_.toLower(text);
    return options.wholeCell ? lower == pattern : lower.contains(pattern);
}

bool FindService::findNext(Options& options, bool includeCurrent, bool silent) {
    if (!grid_ || !grid_->ready()) return false;
    SearchGrid& g = *grid_;
    const std::vector<int> columns = g.visibleColumns();
    const int count = static_cast<int>(columns.size());
    int only = -1;  // the one position searched, -1 for all
    if (!options.column.isEmpty()) {
        for (int p = 0; p < count && only < 0; ++p)
            if (g.columnName(columns[static_cast<std::size_t>(p)]) == options.column) only = p;
        if (only < 0) throw Error(T("IDS_1").toStdString());
    }
    if (options.direction < Forward || options.direction > EntireScope)
        throw Error(T("IDS_2").toStdString());

    const QString pattern =
        options.caseSensitive ? options.lookFor : locale_.toLower(options.lookFor);
    // Where ASCII letters lower as in ASCII (the Turkic languages lower I to a dotless i), a
    // cell of ASCII text is compared ignoring case without lowering it; a pattern outside
    // ASCII cannot be in such a cell, whose lower case is ASCII too.
    const bool asciiLower =
        locale_.language() != QLocale::Turkish && locale_.language() != QLocale::Azerbaijani;
    const int rows = g.rowCount();
    const int at = g.currentPosition();
    const bool hasCurrent = at >= 0;
    int currentPos = -1;
    for (int p = 0; hasCurrent && p < count; ++p)
        if (columns[static_cast<std::size_t>(p)] == g.currentColumn()) currentPos = p;
    // A grouping row's one value is at position 0: the walk goes on from there.
    if (hasCurrent && g.isGroupRow(at)) currentPos = 0;
    // The rows are the grid's row list in display order: a grouping row has no cells and is
    // examined at position 0 only, on its value.
    auto hit = [&](int r, int p) {
        if (only >= 0 && p != only) return false;
        if (g.isGroupRow(r))
            return p == 0 && matches(g.groupValue(r), pattern, options, asciiLower);
        return matches(g.cellText(r, columns[static_cast<std::size_t>(p)]), pattern, options,
                       asciiLower);
    };
    long long walked = 0;
    // Now and then the caller hears how far the walk is; it may ask it to stop there.
    auto report = [&](int r) {
        if (++walked % kProgressRows == 0 && progress) {
            const long long done = options.direction == Backward ? rows - r : r + 1;
            progress(done, rows);
        }
        return !stop_ && grid_ && grid_->ready();
    };

    int foundRow = -1, foundPos = -1;
    if (!options.lookFor.isEmpty() && rows > 0 && count > 0) {
        if (options.direction == Backward) {
            int r = hasCurrent ? at : rows - 1;
            int p = currentPos < 0 ? count - 1 : currentPos - (includeCurrent ? 0 : 1);
            for (; r >= 0 && foundRow < 0 && report(r); --r, p = count - 1) {
                if (only >= 0) p = p >= only ? only : -1;
                for (; p >= 0; --p)
                    if (hit(r, p)) {
                        foundRow = r;
                        foundPos = p;
                        break;
                    }
            }
        } else {
            int r = 0, p = 0;
            if (options.direction == Forward) {
                r = hasCurrent ? at : 0;
                p = (currentPos < 0 ? 0 : currentPos) + (includeCurrent ? 0 : 1);
            }
            for (; r < rows && foundRow < 0 && report(r); ++r, p = 0) {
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
    if (!grid_) return false;

    if (foundRow >= 0) {
        g.focus(foundRow,
                g.isGroupRow(foundRow) ? -1 : columns[static_cast<std::size_t>(foundPos)]);
        if (options.direction == EntireScope) options.direction = Forward;
        return true;
    }
    if (!silent && inform) inform(fill(T("IDS_3"), options.lookFor));
    return false;
}

int FindService::replace(Options& options, bool all) {
    if (!findNext(options, true, false)) return 0;
    bool allConfirmed = false;
    int replaced = 0;
    // Compiled once: compiling it again for every cell took a tenth of a Replace All.
    const QRegularExpression re(options.lookFor, options.caseSensitive
                                                     ? QRegularExpression::NoPatternOption
                                                     : QRegularExpression::CaseInsensitiveOption);
    struct Bulk {
        SearchGrid*& grid;
        bool on = false;
        ~Bulk() {
            if (on && grid) grid->bulkEnds();
        }
    } bulk{grid_};
    for (bool found = true; found;) {
        if (stop_ || !grid_) break;
        SearchGrid& g = *grid_;
        if (!g.hasCurrentCell()) {
            // A grouping row matched on its value: it has no cell to replace in.
            if (!all) break;
            found = findNext(options, false, allConfirmed);
            continue;
        }
        const QString shown = g.currentShown();
        // A memo shows its first line; the replacement works on the whole text so that
        // writing it back never cuts the memo.
        const QString old = g.currentWhole();
        const QString question = fill(T("IDS_4"), options.lookFor);
        bool doIt = true;
        if (all && !allConfirmed) {
            switch (confirm ? confirm(question, true) : Answer::All) {
                case Answer::Cancel:
                    return replaced;
                case Answer::No:
                    doIt = false;
                    break;
                case Answer::All:
                    allConfirmed = true;
                    g.bulkBegins();
                    bulk.on = true;
                    break;
                default:
                    break;
            }
        } else if (!all) {
            if ((confirm ? confirm(question, false) : Answer::Yes) != Answer::Yes) return replaced;
        }
        if (doIt) {
            const bool valid = re.isValid();
            const QString fresh = replaceMatches(old, re, options.replaceWith);
            if (valid && g.writeCurrent(fresh)) {
                ++replaced;
                Q_EMIT cellReplaced(replaced);
                if (grid_) grid_->cellWritten();
                if (!grid_ || !grid_->ready()) return replaced;
            } else if (!allConfirmed && refused) {
                refused(fill(T("IDS_5"), shown, fresh));
            }
        }
        if (!all) break;
        found = findNext(options, false, allConfirmed);
    }
    if (bulk.on && grid_) grid_->bulkEnds();
    bulk.on = false;
    if (allConfirmed && inform) inform(replacedSummary(replaced));
    return replaced;
}

}  // namespace voltari::app
