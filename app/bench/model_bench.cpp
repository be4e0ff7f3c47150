// What a user waits on in a table window over a large table, offscreen with the window shown:
// a click on a column's header (the rows sorted by it, the focused record kept in view and
// painted), grouping by a column (the same), and a Find with no match through every row
// and column as the grid shows them. The table is the one VOLTARI_MODEL_TABLE names (the
// bench script's sample table), else one of VOLTARI_MODEL_RECORDS records written here;
// VOLTARI_MODEL_SORT and VOLTARI_MODEL_GROUP name the columns (NAME and CITY by default).
#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <cstdio>

#include "../../bench/bench_table.h"
#include "app_bench_support.h"
#include "table/find_engine.h"
#include "table/table_model.h"
#include "table/table_window.h"

using namespace voltari;
using namespace voltari::app;

namespace {

const std::string& table() {
    static const std::string path = [] {
        const char* given = std::getenv("VOLTARI_MODEL_TABLE");
        if (given && *given) return std::string(given);
        static const char* const kCities[] = {"Berlin", "Paris",  "Moscow", "Madrid",
                                              "Rome",   "Warsaw", "Lisbon", "Oslo"};
        return bench::writeBenchTable(
            "voltari-model", {{"ID", 'N', 10}, {"NAME", 'C', 30}, {"CITY", 'C', 20}},
            benchRecordCount("VOLTARI_MODEL_RECORDS", 1'000'000),
            [](int n, char* b, std::size_t size) {
                std::snprintf(b, size, " %10d%-30s%-20s", n,
                              ("NAME " + std::to_string(n * 31 % 100000)).c_str(), kCities[n % 8]);
            });
    }();
    return path;
}

QString columnName(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    return QString::fromLatin1(v && *v ? v : fallback);
}

int columnOf(TableWindow& window, const QString& name) {
    const TableModel& m = *window.model();
    for (int c = 0; c < m.columnCount(); ++c)
        if (m.fieldAt(c).name.compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

void paint(QWidget& w) {
    w.repaint();
    QCoreApplication::processEvents();
}

// The window with the focus on a record in the middle of the table, so that keeping it in
// view is part of the work.
bool openFocused(TableWindow& window) {
    if (!openShownTable(window, table())) return false;
    window.model()->finishScan();
    window.grid()->focusRow(window.model()->rowCount() / 2);
    paint(window);
    return true;
}

void BM_SortByHeader(benchmark::State& state) {
    TableWindow window;
    if (!openFocused(window)) state.SkipWithError("open failed");
    const int column = columnOf(window, columnName("VOLTARI_MODEL_SORT", "NAME"));
    if (column < 0) state.SkipWithError("no such column");
    const std::int32_t record = window.grid()->focusedRecord();
    for (auto _ : state) {
        window.grid()->sortByHeader(column);
        paint(window);
        state.PauseTiming();
        if (window.model()->sortColumn() != column || window.grid()->focusedRecord() != record)
            state.SkipWithError("not sorted, or the focus left its record");
        window.model()->sort(-1);
        paint(window);
        state.ResumeTiming();
    }
    state.counters["rows"] = window.model()->rowCount();
}

void BM_GroupBy(benchmark::State& state) {
    TableWindow window;
    if (!openFocused(window)) state.SkipWithError("open failed");
    const int column = columnOf(window, columnName("VOLTARI_MODEL_GROUP", "CITY"));
    if (column < 0) state.SkipWithError("no such column");
    const std::int32_t record = window.grid()->focusedRecord();
    for (auto _ : state) {
        if (!window.grid()->groupBy(column)) state.SkipWithError("grouping failed");
        paint(window);
        state.PauseTiming();
        state.counters["groups"] = window.model()->groupCount();
        // Grouped, the focus is on the record's (collapsed) group: its first record.
        const int group = window.model()->groupOfRow(window.model()->rowOf(record));
        if (group < 0 || window.grid()->focusedRecord() !=
                             window.model()->recordAt(window.model()->groupStart(group)))
            state.SkipWithError("the focus left the record's group");
        window.grid()->groupBy(-1);
        window.grid()->focusRow(window.model()->rowOf(record));
        paint(window);
        state.ResumeTiming();
    }
}

void BM_FindNoMatch(benchmark::State& state) {
    TableWindow window;
    if (!openFocused(window)) state.SkipWithError("open failed");
    FindEngine engine;
    engine.setTarget(window.grid(), window.DbfPath);
    long long reports = 0;
    engine.onProgress = [&](long long, long long) { ++reports; };
    for (auto _ : state) {
        FindEngine::Options options;
        options.lookFor = QStringLiteral("no such text");
        if (engine.findNext(options, false, true)) state.SkipWithError("found a match");
    }
    state.counters["rows"] = window.grid()->rowCount();
    state.counters["columns"] = static_cast<double>(engine.visibleColumns().size());
    state.counters["reports"] =
        static_cast<double>(reports) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_SortByHeader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GroupBy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindNoMatch)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
