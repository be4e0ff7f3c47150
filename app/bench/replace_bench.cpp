// Replace All over a 1,000,000-record table where one record in ten holds the looked-for
// text, offscreen with the table window shown: the search over every column as the grid
// shows it, the confirmation answered with All, every replacement written under its record
// lock. Run without an index and with a production index on the replaced field, whose keys
// move with every write. VOLTARI_REPLACE_RECORDS sets another record count.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <cstdio>

#include "../../bench/bench_table.h"
#include "app_bench_support.h"
#include "table/find_engine.h"
#include "table/table_window.h"

using namespace voltari;
using namespace voltari::app;

namespace {

int recordCount() {
    return benchRecordCount("VOLTARI_REPLACE_RECORDS", 1'000'000);
}

const std::vector<bench::BenchField> kFields = {
    {"ID", 'N', 10}, {"NAME", 'C', 30}, {"CITY", 'C', 20}};

// A fresh table (the previous run changed it), with its production index when asked.
std::string freshTable(bool indexed) {
    const std::string path = bench::writeBenchTable(
        "voltari-replace", kFields, recordCount(), [](int n, char* b, std::size_t size) {
            std::snprintf(b, size, " %10d%-30s%-20s", n,
                          (std::string(n % 10 == 0 ? "MATCH" : "NAME") + std::to_string(n)).c_str(),
                          ("CITY" + std::to_string(n % 97)).c_str());
        });
    const QString cdx = QString::fromStdString(path).replace(".dbf", ".cdx");
    QFile::remove(cdx);
    if (indexed) {
        const int status = QProcess::execute(
            QStringLiteral(VOLTARI_CLI),
            {"index", QString::fromStdString(path), cdx, "--key", "NAME", "--tag", "NAME"});
        if (status != 0) std::abort();
    }
    return path;
}

void BM_ReplaceAll(benchmark::State& state) {
    const bool indexed = state.range(0) != 0;
    int replaced = 0;
    std::string path;
    for (auto _ : state) {
        state.PauseTiming();
        path = freshTable(indexed);
        TableWindow window;
        if (!openShownTable(window, path)) state.SkipWithError("open failed");
        FindEngine engine;
        engine.setTarget(window.grid(), window.DbfPath);
        engine.ask = [](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
            return QMessageBox::YesToAll;
        };
        FindEngine::Options options;
        options.lookFor = QStringLiteral("match");
        options.replaceWith = QStringLiteral("HIT");
        state.ResumeTiming();
        replaced = engine.replace(options, true);
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
    if (replaced != recordCount() / 10) state.SkipWithError("wrong count of replacements");
    state.counters["replaced"] = replaced;
    state.counters["records"] = recordCount();
    QFile::remove(QString::fromStdString(path).replace(".dbf", ".cdx"));
}

}  // namespace

BENCHMARK(BM_ReplaceAll)
    ->ArgName("indexed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
