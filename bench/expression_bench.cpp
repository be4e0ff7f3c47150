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
    static std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       ("voltari-expr-bench-" + std::to_string(::getpid()) + ".dbf");
        const struct {
            const char* name;
            char type;
            std::uint8_t length, decimals;
        } fields[] = {{"NAME", 'C', 20, 0},
                      {"BORN", 'D', 8, 0},
                      {"CITY", 'C', 10, 0},
                      {"AMOUNT", 'N', 12, 2}};
        const std::uint16_t hl = 32 + 4 * 32 + 1, rl = 51;
        std::vector<std::uint8_t> h(hl, 0);
        h[0] = 0x03;
        std::memcpy(&h[4], &kRecords, 4);
        std::memcpy(&h[8], &hl, 2);
        std::memcpy(&h[10], &rl, 2);
        for (int i = 0; i < 4; ++i) {
            std::uint8_t* d = &h[32 + 32 * i];
            std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
            d[11] = static_cast<std::uint8_t>(fields[i].type);
            d[16] = fields[i].length;
            d[17] = fields[i].decimals;
        }
        h[hl - 1] = 0x0D;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(h.data(), 1, h.size(), f);
        const char* cities[] = {"Riga", "Liepaja", "Tallinn", "riga"};
        char rec[64];
        for (int n = 1; n <= kRecords; ++n) {
            std::snprintf(rec, sizeof rec, "%c%-20s%04d%02d%02d%-10s%12.2f", n % 50 ? ' ' : '*',
                          ("berzins " + std::to_string(n)).c_str(), 1950 + n % 50, 1 + n % 12,
                          1 + n % 28, cities[n % 4], (n % 1000) * 0.75);
            std::fwrite(rec, 1, rl, f);
        }
        std::fputc(0x1A, f);
        std::fclose(f);
        std::atexit([] { std::filesystem::remove(benchTable()); });
        return p.string();
    }();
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
    TxbExpHandler expression(table.expLink(), text);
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
    TxbExpHandler expression(table.expLink(), text);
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
        TxbExpHandler expression(table.expLink(), kFilter);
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
