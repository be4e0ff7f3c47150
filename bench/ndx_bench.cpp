// NDX indexes on a table of 1,000,000 records (the 62-byte people shape): building on the
// 30-byte NAME, on the numeric AMOUNT and on the date BORN; 100,000 seeks of existing names;
// one walk in key order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_table.h"
#include "table/handler.h"

namespace voltari {
namespace {

// VOLTARI_BENCH_RECORDS changes the count (smaller tables for profiling).
const int kRecords = [] {
    const char* env = std::getenv("VOLTARI_BENCH_RECORDS");
    return env ? std::max(1, std::atoi(env)) : 1000000;
}();
constexpr int kSeeks = 100000;

// A name that is the same for the same n in the table and in the seeks.
void ndxName(int n, char* out) {
    static const char* first[] = {"Anna",  "Boris", "Clara",  "Dmitri",
                                  "Elena", "Fedor", "Galina", "Igor"};
    const unsigned h = static_cast<unsigned>(n) * 2654435761u;
    std::memset(out, ' ', 30);
    const int len = std::snprintf(out, 31, "%s %07u", first[h >> 29], (h >> 5) % 10000000u);
    out[len] = ' ';
}

const std::string& table() {
    static const std::string path = bench::writeBenchTable(
        "ndxbench", bench::kPeopleFields, kRecords, [](int n, char* rec, std::size_t size) {
            std::memset(rec, ' ', size);
            std::snprintf(rec + 1, 11, "%10d", n);
            ndxName(n, rec + 11);
            const unsigned d = static_cast<unsigned>(n) * 40503u;
            std::snprintf(rec + 41, 9, "%04u%02u%02u", 1940u + d % 70u, 1u + d % 12u, 1u + d % 28u);
            rec[49] = n % 3 ? 'T' : 'F';
            std::snprintf(rec + 50, 13, "%12.2f",
                          static_cast<double>(static_cast<int>(d % 2000000u) - 1000000) / 100.0);
        });
    return path;
}

std::string indexPath(const char* name) {
    const std::filesystem::path t(table());
    return (t.parent_path() / (t.stem().string() + "-" + name + ".ndx")).string();
}

void build(const char* key, const char* name) {
    XBO_dBHandler t(table(), "", false, true);
    t.xbIndexTo(indexPath(name), "", key, "", XBsetIndexUnique::Duplicates,
                XBsetSortStatus::Ascending);
}

// Each build makes a new file: rebuilding over the last one would time the kernel still
// writing that one back.
void newIndex(benchmark::State& state, const char* key, const char* name) {
    table();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(indexPath(name));
        state.ResumeTiming();
        build(key, name);
    }
}

void BM_NdxBuildName(benchmark::State& state) {
    newIndex(state, "NAME", "name");
}

void BM_NdxBuildAmount(benchmark::State& state) {
    newIndex(state, "AMOUNT", "amount");
}

void BM_NdxBuildBorn(benchmark::State& state) {
    newIndex(state, "BORN", "born");
}

// 100,000 seeks of names that are in the table, on a table opened shared or exclusive.
void BM_NdxSeekNames(benchmark::State& state) {
    if (!std::filesystem::exists(indexPath("name"))) build("NAME", "name");
    XBO_dBHandler t(table(), "", false, state.range(0) != 0);
    t.xbIndexRoute(indexPath("name"));
    XBobjIndexTag& tag = *t.indexFile(1)->TagByNumber(0);
    std::vector<std::string> keys;
    for (int i = 0; i < kSeeks; ++i) {
        char name[31];
        ndxName(1 + static_cast<int>((static_cast<unsigned>(i) * 7919u) % kRecords), name);
        keys.emplace_back(name, 30);
        while (keys.back().back() == ' ') keys.back().pop_back();
    }
    XBobjIndexKeyData key(256);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (const std::string& k : keys) {
            key.PutString(k);
            key.Link = kAnyRecord;
            found += tag.KeyFind(key, t.ExactMatch) != 0;
        }
    }
    if (found != static_cast<std::int64_t>(state.iterations()) * kSeeks)
        state.SkipWithError("a seek missed its key");
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

void BM_NdxWalkName(benchmark::State& state) {
    if (!std::filesystem::exists(indexPath("name"))) build("NAME", "name");
    XBO_dBHandler t(table(), "", false, true);
    t.xbIndexRoute(indexPath("name"));
    XBobjIndexTag& tag = *t.indexFile(1)->TagByNumber(0);
    for (auto _ : state) {
        std::int64_t n = 0;
        for (std::int32_t r = tag.KeyRead(ReadTop); r; r = tag.KeyRead(ReadNext)) ++n;
        if (n != kRecords) state.SkipWithError("the walk missed records");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_NdxBuildName)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NdxBuildAmount)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NdxBuildBorn)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NdxSeekNames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NdxWalkName)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace voltari

BENCHMARK_MAIN();
