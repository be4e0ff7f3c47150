// The index build sorter against std::sort of the same (key, record number) pairs, from the
// first key added to the last key retrieved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "index/sort.h"
#include "storage/variant.h"

namespace {

using voltari::TxbSort;
using voltari::TxbVariant;

// Keys added per iteration, numbered 1 to kKeys as record numbers.
constexpr int kKeys = 1'000'000;
constexpr int kNameLength = 30;

// "LASTNAME FIRSTNAME M" padded to 30 bytes, as a character field holds it: a few thousand
// distinct surnames, common first names, so duplicates abound.
std::vector<std::string> makeNames() {
    // Seed 42 makes every run produce the same names. The longest name is a 5-letter stem, "ENKO",
    // an extra letter, a blank, "ELIZABETH", a blank and an initial: 22 bytes, so resize only pads
    // and never cuts.
    static const char* first[] = {"JOHN",    "MARY",  "JAMES",   "PATRICIA",  "ROBERT", "JENNIFER",
                                  "MICHAEL", "LINDA", "WILLIAM", "ELIZABETH", "DAVID",  "BARBARA",
                                  "RICHARD", "SUSAN", "JOSEPH",  "JESSICA",   "THOMAS", "SARAH",
                                  "CHARLES", "KAREN", "OLGA",    "IVAN",      "PETER",  "ANNA"};
    static const char* stems[] = {"SMITH", "JOHNS", "WILL",  "BROWN", "JON",   "GARC",  "MILL",
                                  "DAVIS", "RODR",  "MART",  "HERN",  "LOPEZ", "GONZ",  "WILS",
                                  "ANDER", "THOM",  "TAYL",  "MOORE", "JACKS", "IVAN",  "PETR",
                                  "SOKOL", "KUZN",  "POPOV", "LEBED", "KOZL",  "NOVAK", "MOROZ"};
    // The empty ending lets a bare stem stand as a surname.
    static const char* endings[] = {"",    "SON", "S",   "ER",   "OV", "OVA", "EZ", "INS",
                                    "MAN", "SEN", "ICZ", "ENKO", "IN", "INA", "ES", "ELL"};
    std::mt19937 rng(42);
    std::vector<std::string> names;
    names.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) {
        std::string n =
            std::string(stems[rng() % std::size(stems)]) + endings[rng() % std::size(endings)];
        // One surname in four gets an extra letter, widening the spread of distinct surnames.
        if (rng() % 4 == 0) n += std::string(1, static_cast<char>('A' + rng() % 26));
        n += ' ';
        n += first[rng() % std::size(first)];
        n += ' ';
        n += static_cast<char>('A' + rng() % 26);
        n.resize(kNameLength, ' ');
        names.push_back(std::move(n));
    }
    return names;
}

// Seed 43 keeps the amounts the same in every run and independent of the names' sequence.
std::vector<double> makeNumbers() {
    std::mt19937 rng(43);
    std::vector<double> numbers;
    numbers.reserve(kKeys);
    // A N(10,2) field: amounts up to 1,000,000.00, many repeated.
    for (int i = 0; i < kKeys; ++i)
        numbers.push_back(static_cast<double>(rng() % 50'000'000) / 100);
    return numbers;
}

// Generated on the first call, before the timed loop, and shared by both name benchmarks so they
// sort the same input.
const std::vector<std::string>& names() {
    static const std::vector<std::string> n = makeNames();
    return n;
}
const std::vector<double>& numbers() {
    static const std::vector<double> n = makeNumbers();
    return n;
}

void BM_TxbSortNames(benchmark::State& state) {
    const auto& in = names();
    for (auto _ : state) {
        // A new sorter each iteration, so the time covers the whole cycle from the first AddKey to
        // the last GetNextKey. The key length 31 is one byte more than the 30-byte names.
        TxbSort sort(kNameLength + 1, false, true, nullptr);
        TxbVariant key;
        for (int i = 0; i < kKeys; ++i) {
            key.PutString(in[static_cast<std::size_t>(i)]);
            sort.AddKey(key, i + 1);
        }
        // GetNextKey fills key and record; summing the record numbers consumes every result, so
        // the retrieval cannot be optimised away.
        std::int32_t record = 0;
        long long sum = 0;
        while (sort.GetNextKey(key, record)) sum += record;
        benchmark::DoNotOptimize(sum);
        // The counters keep the last iteration's figures; each iteration sorts the same input.
        state.counters["runs"] = sort.RunCount();
        state.counters["MB"] = static_cast<double>(sort.MemoryInUse()) / (1 << 20);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// A 30-byte key with no terminator beside its record number, the pair a character index stores.
struct NamePair {
    std::array<char, kNameLength> key;
    std::int32_t record;
};

void BM_StdSortNames(benchmark::State& state) {
    const auto& in = names();
    for (auto _ : state) {
        // Building the pairs is timed too, matching the AddKey calls the sorter is timed with.
        std::vector<NamePair> pairs(kKeys);
        for (int i = 0; i < kKeys; ++i) {
            std::memcpy(pairs[static_cast<std::size_t>(i)].key.data(),
                        in[static_cast<std::size_t>(i)].data(), kNameLength);
            pairs[static_cast<std::size_t>(i)].record = i + 1;
        }
        std::sort(pairs.begin(), pairs.end(), [](const NamePair& a, const NamePair& b) {
            const int c = std::memcmp(a.key.data(), b.key.data(), kNameLength);
            // Ties go to the lower record number, so equal names come out in record order.
            return c < 0 || (c == 0 && a.record < b.record);
        });
        long long sum = 0;
        for (const auto& p : pairs) sum += p.record;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_TxbSortNumbers(benchmark::State& state) {
    const auto& in = numbers();
    for (auto _ : state) {
        TxbSort sort(9, false, true, nullptr);
        TxbVariant key;
        for (int i = 0; i < kKeys; ++i) {
            // Each amount is stored as a floating value; GetFloat reads it back below to consume
            // the sorted output.
            key.PutFloat(in[static_cast<std::size_t>(i)]);
            sort.AddKey(key, i + 1);
        }
        std::int32_t record = 0;
        double sum = 0;
        while (sort.GetNextKey(key, record)) sum += key.GetFloat();
        benchmark::DoNotOptimize(sum);
        state.counters["runs"] = sort.RunCount();
        state.counters["MB"] = static_cast<double>(sort.MemoryInUse()) / (1 << 20);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StdSortNumbers(benchmark::State& state) {
    const auto& in = numbers();
    for (auto _ : state) {
        // std::pair compares the amount first and then the record number.
        std::vector<std::pair<double, std::int32_t>> pairs(kKeys);
        for (int i = 0; i < kKeys; ++i)
            pairs[static_cast<std::size_t>(i)] = {in[static_cast<std::size_t>(i)], i + 1};
        std::sort(pairs.begin(), pairs.end());
        double sum = 0;
        for (const auto& p : pairs) sum += p.first;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// No fixed iteration count: the library chooses how many runs it needs.
BENCHMARK(BM_TxbSortNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TxbSortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortNumbers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
