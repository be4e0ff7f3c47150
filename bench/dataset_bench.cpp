// The dataset over a large table (VOLTARI_BENCH_RECORDS, default 1,000,000; ID N10, NAME C20):
//   DatasetOpenEndsWalk  open, go to the last row and back to the first, then walk 1,000 rows
//                        from the middle reading every field as the grid does
// Peak memory at two table sizes (it must not grow with the table): bench/dataset_memory.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_table.h"
#include "table/dataset.h"

using namespace voltari;

namespace {

int recordCount() {
    static const int count = [] {
        const char* env = std::getenv("VOLTARI_BENCH_RECORDS");
        return env ? std::max(1, std::atoi(env)) : 1000000;
    }();
    return count;
}

const std::string& benchTable() {
    static const std::string path = bench::writeBenchTable(
        "voltari-dataset", {{"ID", 'N', 10}, {"NAME", 'C', 20}}, recordCount(),
        [](int n, char* rec, std::size_t size) {
            std::snprintf(rec, size, " %10d%-20s", n, n % 2 ? "Smith John" : "Ivanova Olga");
        });
    return path;
}

void DatasetOpenEndsWalk(benchmark::State& state) {
    const std::filesystem::path path(benchTable());
    std::int64_t checksum = 0;
    for (auto _ : state) {
        TXbaseDataSet ds;
        ds.SetDatabaseName(path.parent_path().string());
        ds.SetTableName(path.filename().string());
        ds.Open();
        ds.Last();
        checksum += ds.RecNo();
        ds.First();
        ds.SetRecNo(recordCount() / 2 > 0 ? recordCount() / 2 : 1);
        for (int i = 0; i < 1000 && !ds.Eof(); ++i, ds.Next())
            for (int f = 0; f < ds.FieldCount(); ++f)
                checksum += static_cast<std::int64_t>(ds.Fields(f).AsString().size());
        ds.Close();
    }
    benchmark::DoNotOptimize(checksum);
}
BENCHMARK(DatasetOpenEndsWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
