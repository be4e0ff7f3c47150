// Date conversions as a table dump, an index build or an expression run them: one call per
// field value.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "storage/dates.h"
#include "storage/locale.h"

namespace voltari {
namespace {

constexpr std::int32_t kFirst = 2444240;  // 1 January 1980
// 20,000 days is about 54.8 years, so the cycle runs from 1980 into 2034.
constexpr std::int32_t kDays = 20000;

std::vector<std::string> storageTexts() {
    std::vector<std::string> texts;
    // The texts are built before timing, so only CTOD is measured. Cycling the index makes every
    // call parse a different date.
    for (std::int32_t d = kFirst; d < kFirst + kDays; ++d) texts.push_back(DTOS(d));
    return texts;
}

void BM_CTOD_Storage(benchmark::State& state) {
    const auto texts = storageTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CTOD(texts[i]));
        if (++i == texts.size()) i = 0;
    }
    // One conversion per iteration, so items per second is conversions per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CTOD_Storage);

void BM_CTOD_Display(benchmark::State& state) {
    // Arg 0 selects en_US and 1 selects ru_RU. The locale is set before DTOC makes the texts, so
    // CTOD parses the same display format that produced them.
    setEngineLocale(state.range(0) ? "ru_RU" : "en_US");
    std::vector<std::string> texts;
    for (std::int32_t d = kFirst; d < kFirst + kDays; ++d) texts.push_back(DTOC(d));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CTOD(texts[i]));
        if (++i == texts.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    // The label shows the locale the engine reports as active, not the one requested.
    state.SetLabel(engineLocaleName());
}
BENCHMARK(BM_CTOD_Display)->Arg(0)->Arg(1);

void BM_DTOS(benchmark::State& state) {
    std::int32_t d = kFirst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DTOS(d));
        // Wrapping back to kFirst keeps every value inside the same 20,000-day range that the
        // parsing benchmarks use.
        if (++d == kFirst + kDays) d = kFirst;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DTOS);

void BM_DTOC(benchmark::State& state) {
    // The engine locale stays as set after the benchmark, so each locale-dependent benchmark sets
    // its own.
    setEngineLocale(state.range(0) ? "ru_RU" : "en_US");
    std::int32_t d = kFirst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DTOC(d));
        if (++d == kFirst + kDays) d = kFirst;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(engineLocaleName());
}
BENCHMARK(BM_DTOC)->Arg(0)->Arg(1);

void BM_DayNumberToCalendar(benchmark::State& state) {
    std::int32_t d = kFirst;
    int m, day, y;
    for (auto _ : state) {
        // A DBFDate is constructed on every call, so its cost is part of the measured time.
        DBFDate().Jul2MDY(d, m, day, y);
        benchmark::DoNotOptimize(m + day + y);
        if (++d == kFirst + kDays) d = kFirst;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DayNumberToCalendar);

void BM_CalendarToDayNumber(benchmark::State& state) {
    int day = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DBFDate().MDY2Jul(4, day, 2002));
        // Day cycles from 1 to 28, always valid in April 2002.
        if (++day == 29) day = 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalendarToDayNumber);

void BM_DOW(benchmark::State& state) {
    std::int32_t d = kFirst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DBFDate().DOW(d));
        if (++d == kFirst + kDays) d = kFirst;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DOW);

}  // namespace
}  // namespace voltari

BENCHMARK_MAIN();
