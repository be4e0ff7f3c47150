// CDX tags over a 1,000,000-record table: building a tag on a 30-byte character field and on a
// numeric field (beside std::sort of the same pairs), 100,000 seeks and one full walk. The
// counters give the file sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_table.h"
#include "index/cdx.h"
#include "table/handler.h"

namespace {

using namespace voltari;

// VOLTARI_BENCH_RECORDS changes the count (smaller tables for profiling).
const int kRecords = [] {
    // Any value atoi reads as below 1, non-numeric text included, is raised to 1, so the table
    // always has at least one record and `rng() % kRecords` below never divides by zero.
    const char* env = std::getenv("VOLTARI_BENCH_RECORDS");
    return env ? std::max(1, std::atoi(env)) : 1000000;
}();

// Builds the 30-byte NAME of record n from a generator seeded by n alone, so the same n always
// yields the same name. This lets sortPairs and the seek keys regenerate exactly what the table
// holds.
std::string nameOf(int n) {
    static const char* first[] = {"JOHN", "MARY", "JAMES", "LINDA",
                                  "OLGA", "IVAN", "PETER", "ANNA"};
    static const char* stems[] = {"SMITH", "JOHNS", "BROWN", "GARC",  "MILL",  "DAVIS",
                                  "PETR",  "SOKOL", "KUZN",  "POPOV", "NOVAK", "MOROZ"};
    static const char* endings[] = {"", "SON", "S", "ER", "OV", "OVA", "EZ", "ENKO"};
    // There are at most 12 × 8 × 27 × 8 × 26 = 539,136 distinct names, fewer than 1,000,000
    // records, so the tag must store duplicate keys.
    std::mt19937 rng(static_cast<unsigned>(n) * 2654435761u);
    std::string s = std::string(stems[rng() % 12]) + endings[rng() % 8];
    if (rng() % 4 == 0) s += static_cast<char>('A' + rng() % 26);
    s += ' ';
    s += first[rng() % 8];
    s += ' ';
    s += static_cast<char>('A' + rng() % 26);
    // The longest possible name is 5 + 4 + 1 + 1 + 5 + 1 + 1 = 18 characters, so resize only pads
    // with spaces and never cuts.
    s.resize(30, ' ');
    return s;
}

double amountOf(int n) {
    std::mt19937 rng(static_cast<unsigned>(n) * 40503u + 7);
    // Yields 0.00 to 499,999.99, at most 9 characters, which %12.2f right-aligns inside the
    // 12-byte AMOUNT field.
    return static_cast<double>(rng() % 50'000'000) / 100;
}

// The table is written on the first call and then shared by every benchmark in the program.
const std::string& table() {
    static const std::string path = bench::writeBenchTable(
        "cdx-bench", {{"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2}}, kRecords,
        [](int n, char* buf, std::size_t size) {
            // The record is one blank deletion flag, 30 name bytes and 12 amount bytes, 43 in all.
            // snprintf's trailing NUL falls past that length, and only the record length is
            // written to the file.
            std::snprintf(buf, size, " %s%12.2f", nameOf(n).c_str(), amountOf(n));
        });
    return path;
}

// The file name depends only on the tag, so each build replaces the same file, and the seek and
// walk benchmarks later open it.
std::string indexPath(const char* tag) {
    return (std::filesystem::path(table()).parent_path() /
            (std::string("cdx-bench-") + tag + ".cdx"))
        .string();
}

void build(benchmark::State& state, const char* tag, const char* key) {
    XBO_dBHandler h(table(), "", true, false);
    const std::string file = indexPath(tag);
    for (auto _ : state) {
        // Removing the file is kept out of the timing, so each timed pass is a build from nothing.
        // The file from the last pass stays for file_bytes and for later benchmarks.
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
        h.xbIndexTo(file, tag, key, "", XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
}

void BM_CdxBuildCharacter(benchmark::State& state) {
    build(state, "NAME", "NAME");
}
void BM_CdxBuildNumeric(benchmark::State& state) {
    build(state, "AMOUNT", "AMOUNT");
}

template <class Key>
void sortPairs(benchmark::State& state, Key keyOf) {
    using K = decltype(keyOf(1));
    std::vector<std::pair<K, int>> base;
    base.reserve(kRecords);
    for (int n = 1; n <= kRecords; ++n) base.emplace_back(keyOf(n), n);
    for (auto _ : state) {
        // Each pass copies the unsorted base, so every sort starts from the same order. The copy
        // falls inside the timing. The record number breaks ties, as it would among duplicate keys
        // in the index.
        auto pairs = base;
        std::sort(pairs.begin(), pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
}

void BM_StdSortCharacterPairs(benchmark::State& state) {
    sortPairs(state, nameOf);
}
void BM_StdSortNumericPairs(benchmark::State& state) {
    sortPairs(state, amountOf);
}

void BM_CdxSeek100k(benchmark::State& state) {
    XBO_dBHandler h(table(), "", false, true);
    // BM_CdxFullWalk does not build the tag, so it depends on this or BM_CdxBuildCharacter having
    // run first in registration order.
    if (!std::filesystem::exists(indexPath("NAME"))) {
        XBO_dBHandler w(table(), "", true, false);
        w.xbIndexTo(indexPath("NAME"), "NAME", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    }
    XBobjCDXFile file(&h, indexPath("NAME"), false, false, false, false);
    XBobjIndexTag* tag = file.TagByName("NAME");
    std::vector<std::string> keys;
    std::mt19937 rng(9);
    // Fixed seed 9 gives the same 100,000 keys every run. Each key is drawn from record numbers 1
    // to kRecords, so every key exists in the table.
    for (int i = 0; i < 100'000; ++i) keys.push_back(nameOf(1 + rng() % kRecords));
    std::int64_t found = 0;
    for (auto _ : state) {
        for (const std::string& k : keys) {
            // The key object is rebuilt for every seek inside the timed loop, so its construction
            // is part of the measured time.
            XBobjIndexKeyData key(256);
            key.PutString(k);
            key.Link = kAnyRecord;
            found += tag->KeyFind(key) != 0;
        }
    }
    // found sums over all iterations; dividing by the iteration count gives the hits in one pass
    // of 100,000 seeks.
    state.counters["found"] = static_cast<double>(found) / state.iterations();
}

void BM_CdxFullWalk(benchmark::State& state) {
    XBO_dBHandler h(table(), "", false, true);
    XBobjCDXFile file(&h, indexPath("NAME"), false, false, false, false);
    XBobjIndexTag* tag = file.TagByName("NAME");
    std::int64_t keys = 0;
    for (auto _ : state) {
        // Resetting the count each pass makes the counter report a single walk, which should equal
        // kRecords.
        keys = 0;
        for (std::int32_t r = tag->KeyRead(ReadTop); r != 0; r = tag->KeyRead(ReadNext)) ++keys;
    }
    state.counters["keys"] = static_cast<double>(keys);
}

// Three fixed iterations keep million-record builds bounded. Each build is registered next to its
// std::sort twin so the two timings print side by side.
BENCHMARK(BM_CdxBuildCharacter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdSortCharacterPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CdxBuildNumeric)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdSortNumericPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CdxSeek100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CdxFullWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
