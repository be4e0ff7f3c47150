// Expressions compiled once and evaluated for each of 1,000,000 records: an index key
// «UPPER(NAME)+DTOS(BORN)» and a three-term filter. The records are read into memory first
// and RecordArea is pointed at each in turn, so the figures are those of evaluation alone;
// a second pair of runs reads each record with xbGetRec as a filter scan does.
//
// Heap allocations are counted (this program replaces operator new): once the tree's buffers
// have grown, evaluating must not allocate, and the "allocs" counter shows that.
//
// Run: build/release/bench/expression_bench
#include <benchmark/benchmark.h>

#include <unistd.h>
#include "bench_table.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "storage/dbf_fields.h"
#include "storage/locale.h"

namespace {
std::atomic<long long> gAllocations{0};
}

// GCC cannot see that this program's operator new hands out malloc'ed memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace voltari;

namespace {

constexpr int kRecords = 1000000;

// NAME C20, BORN D8, CITY C10, AMOUNT N12.2: 51 bytes a record; every 50th deleted.
const std::string& benchTable() {
    static const std::string path = bench::writeBenchTable(
        "voltari-expr-bench",
        {{"NAME", 'C', 20}, {"BORN", 'D', 8}, {"CITY", 'C', 10}, {"AMOUNT", 'N', 12, 2}}, kRecords,
        [](int n, char* rec, std::size_t size) {
            static const char* cities[] = {"Riga", "Liepaja", "Tallinn", "riga"};
            char name[24];
            std::snprintf(name, sizeof name, "berzins %d", n);
            std::snprintf(rec, size, "%c%-20s%04d%02d%02d%-10s%12.2f", n % 50 ? ' ' : '*', name,
                          1950 + n % 50, 1 + n % 12, 1 + n % 28, cities[n % 4], (n % 1000) * 0.75);
        });
    return path;
}

constexpr const char* kKey = "UPPER(NAME)+DTOS(BORN)";
constexpr const char* kFilter = ".NOT. DELETED() .AND. CITY = \"Riga\" .AND. AMOUNT > 100";

// Evaluation alone: every record in memory, RecordArea pointed at each in turn.
void evaluateInMemory(benchmark::State& state, const char* text) {
    setEngineLocale("en_US");
    XBO_dBaseFld table(benchTable(), "", false, true);
    const std::size_t length = table.recordLength();
    std::vector<std::uint8_t> records(length * kRecords + 1);
    for (int n = 1; n <= kRecords; ++n) {
        table.xbGetRec(n);
        std::memcpy(&records[length * (n - 1)], table.recordArea().data(), length);
    }
    TxbExpHandler expression(xbTableLink(table), text);
    TxbExpValue value;
    long long accepted = 0;
    // One round to let every buffer grow to its widest text.
    for (int n = 0; n < 1000; ++n) {
        table.setRecordArea(std::span(&records[length * n], length + 1));
        expression.ExpressionResult(value);
    }
    const long long allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        for (int n = 0; n < kRecords; ++n) {
            table.setRecordArea(std::span(&records[length * n], length + 1));
            expression.ExpressionResult(value);
            accepted += value.kind() == TxbExpValue::Kind::Boolean && value.asBoolean();
            benchmark::DoNotOptimize(value);
        }
    }
    state.counters["allocs"] = static_cast<double>(gAllocations.load() - allocationsBefore);
    state.counters["accepted"] = static_cast<double>(accepted) / state.iterations();
    state.SetItemsProcessed(state.iterations() * kRecords);
    table.resetRecordArea();
}

// The same over xbGetRec, as a filter scan of the table does.
void evaluateWithReads(benchmark::State& state, const char* text) {
    setEngineLocale("en_US");
    XBO_dBaseFld table(benchTable(), "", false, true);
    TxbExpHandler expression(xbTableLink(table), text);
    TxbExpValue value;
    for (auto _ : state) {
        for (int n = 1; n <= kRecords; ++n) {
            table.xbGetRec(n);
            expression.ExpressionResult(value);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_KeyUpperNameDtosBorn(benchmark::State& state) {
    evaluateInMemory(state, kKey);
}
void BM_FilterThreeTerms(benchmark::State& state) {
    evaluateInMemory(state, kFilter);
}
void BM_KeyWithRecordReads(benchmark::State& state) {
    evaluateWithReads(state, kKey);
}
void BM_FilterWithRecordReads(benchmark::State& state) {
    evaluateWithReads(state, kFilter);
}

void BM_CompileFilter(benchmark::State& state) {
    setEngineLocale("en_US");
    XBO_dBaseFld table(benchTable(), "", false, true);
    for (auto _ : state) {
        TxbExpHandler expression(xbTableLink(table), kFilter);
        benchmark::DoNotOptimize(expression.RootObject);
    }
}

BENCHMARK(BM_KeyUpperNameDtosBorn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterThreeTerms)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeyWithRecordReads)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FilterWithRecordReads)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CompileFilter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
