// The grid on a 10,000,000-record table, offscreen: opening it in a table window until the
// first screen is painted, jumping to the last row, paging down 100 times, and grouping by a
// column (2,100 dates) with every group expanded and the last row shown; peak memory of the
// process is reported beside each (max resident set, counters "peak_MB").
// VOLTARI_GRID_RECORDS sets another record count; VOLTARI_GRID_TABLE names a table to keep
// between runs (written there when it does not exist yet), so a profile sees only the grid.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "../../bench/bench_table.h"
#include "app_bench_support.h"
#include "table/table_window.h"

using namespace voltari;
using namespace voltari::app;

namespace {

int recordCount() {
    return benchRecordCount("VOLTARI_GRID_RECORDS", 10'000'000);
}

std::string writeTable() {
    return bench::writeBenchTable(
        "voltari-grid", bench::kPeopleFields, recordCount(), [](int n, char* b, std::size_t size) {
            std::snprintf(b, size, " %10d%-30s%04d%02d%02d%c%12.2f", n, "PERSON", 1950 + n % 50,
                          1 + n % 12, 1 + n % 28, n % 2 ? 'T' : 'F', n * 0.5);
        });
}

const std::string& table() {
    static const std::string path = [] {
        const char* kept = std::getenv("VOLTARI_GRID_TABLE");
        if (!kept || !*kept) return writeTable();
        if (!std::filesystem::exists(kept)) std::filesystem::rename(writeTable(), kept);
        return std::string(kept);
    }();
    return path;
}

double peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void paint(QWidget& w) {
    w.repaint();
    QCoreApplication::processEvents();
}

void BM_OpenFirstScreen(benchmark::State& state) {
    const std::string& path = table();
    for (auto _ : state) {
        TableWindow window;
        if (!openShownTable(window, path)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(window.model()->rowCount());
    }
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_JumpToLastRow(benchmark::State& state) {
    TableWindow window;
    if (!openShownTable(window, table())) state.SkipWithError("open failed");
    for (auto _ : state) {
        window.grid()->focusRow(window.model()->rowCount() - 1);
        paint(window);
        state.PauseTiming();
        window.grid()->focusRow(0);
        paint(window);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_PageDown100(benchmark::State& state) {
    TableWindow window;
    if (!openShownTable(window, table())) state.SkipWithError("open failed");
    for (auto _ : state) {
        window.grid()->focusRow(0);
        for (int i = 0; i < 100; ++i) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QCoreApplication::sendEvent(window.grid(), &down);
            paint(window);
        }
    }
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["cached_rows"] = window.model()->cachedRows();
}

void BM_GroupExpandAllLastRow(benchmark::State& state) {
    TableWindow window;
    if (!openShownTable(window, table())) state.SkipWithError("open failed");
    GridView& grid = *window.grid();
    const int born = 2;  // BORN
    for (auto _ : state) {
        if (!grid.groupBy(born)) state.SkipWithError("grouping failed");
        grid.expandAll();
        grid.focusPosition(grid.rowCount() - 1);
        paint(window);
        state.PauseTiming();
        state.counters["groups"] = window.model()->groupCount();
        grid.groupBy(-1);
        paint(window);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["cached_rows"] = window.model()->cachedRows();
}

}  // namespace

BENCHMARK(BM_OpenFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JumpToLastRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PageDown100)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GroupExpandAllLastRow)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
