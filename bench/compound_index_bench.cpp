// Compound index tags (CDX and MDX) over a 1,000,000-record table: building a tag on a 30-byte
// character field and on a numeric field (beside std::sort of the same pairs), 100,000 seeks on
// a shared and an exclusive table, and one full walk. The counters give the file sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_table.h"
#include "table/handler.h"

namespace {

using namespace voltari;

// VOLTARI_BENCH_RECORDS changes the count (smaller tables for profiling).
const int kRecords = [] {
    const char* env = std::getenv("VOLTARI_BENCH_RECORDS");
    // Input below 1, or unreadable, becomes 1; with the variable unset the table has 1,000,000
    // records.
    return env ? std::max(1, std::atoi(env)) : 1000000;
}();

std::string nameOf(int n) {
    static const char* first[] = {"JOHN", "MARY", "JAMES", "LINDA",
                                  "OLGA", "IVAN", "PETER", "ANNA"};
    static const char* stems[] = {"SMITH", "JOHNS", "BROWN", "GARC",  "MILL",  "DAVIS",
                                  "PETR",  "SOKOL", "KUZN",  "POPOV", "NOVAK", "MOROZ"};
    static const char* endings[] = {"", "SON", "S", "ER", "OV", "OVA", "EZ", "ENKO"};
    // Seeding by n alone makes nameOf independent of call order, so the seek keys match stored
    // names. At most 539,136 distinct names exist, so the tags hold duplicates.
    std::mt19937 rng(static_cast<unsigned>(n) * 2654435761u);
    std::string s = std::string(stems[rng() % 12]) + endings[rng() % 8];
    if (rng() % 4 == 0) s += static_cast<char>('A' + rng() % 26);
    s += ' ';
    s += first[rng() % 8];
    s += ' ';
    s += static_cast<char>('A' + rng() % 26);
    // The longest name built is 18 characters, so resize only pads the value to the 30-byte field.
    s.resize(30, ' ');
    return s;
}

double amountOf(int n) {
    std::mt19937 rng(static_cast<unsigned>(n) * 40503u + 7);
    // The result runs from 0.00 to 499,999.99, which fits %12.2f in the 12-byte field.
    return static_cast<double>(rng() % 50'000'000) / 100;
}

const std::string& table() {
    static const std::string path = bench::writeBenchTable(
        "cdx-bench", {{"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2}}, kRecords,
        [](int n, char* buf, std::size_t size) {
            // The record is a blank deletion flag, 30 name bytes and 12 amount bytes, 43 bytes in
            // all. The trailing NUL lies beyond the bytes written to disk.
            std::snprintf(buf, size, " %s%12.2f", nameOf(n).c_str(), amountOf(n));
        });
    return path;
}

std::string indexPath(const char* ext, const char* tag) {
    // The CDX and MDX files of one tag differ only by extension, so both formats sit side by side
    // in the temporary folder.
    return (std::filesystem::path(table()).parent_path() / (std::string("cdx-bench-") + tag + ext))
        .string();
}

void build(benchmark::State& state, const char* ext, const char* tag, const char* key) {
    XBO_dBHandler h(table(), "", true, false);
    const std::string file = indexPath(ext, tag);
    for (auto _ : state) {
        state.PauseTiming();
        // Deleting the previous file is untimed, so every pass builds the whole index anew. The
        // last file stays for file_bytes and for the seek and walk benchmarks.
        std::filesystem::remove(file);
        state.ResumeTiming();
        h.xbIndexTo(file, tag, key, "", XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
}

void BM_CdxBuildCharacter(benchmark::State& state) {
    build(state, ".cdx", "NAME", "NAME");
}
void BM_CdxBuildNumeric(benchmark::State& state) {
    build(state, ".cdx", "AMOUNT", "AMOUNT");
}
void BM_MdxBuildCharacter(benchmark::State& state) {
    build(state, ".mdx", "NAME", "NAME");
}
void BM_MdxBuildNumeric(benchmark::State& state) {
    build(state, ".mdx", "AMOUNT", "AMOUNT");
}

template <class Key>
void sortPairs(benchmark::State& state, Key keyOf) {
    using K = decltype(keyOf(1));
    std::vector<std::pair<K, int>> base;
    base.reserve(kRecords);
    for (int n = 1; n <= kRecords; ++n) base.emplace_back(keyOf(n), n);
    for (auto _ : state) {
        // Each pass sorts a fresh copy, which is included in the time. The record number orders
        // equal keys.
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

// The table with the NAME tag of that format current (built once when missing).
std::unique_ptr<XBO_dBHandler> openWithNameTag(const char* ext, bool shared) {
    const std::string path = indexPath(ext, "NAME");
    // The tag is built only when its file is missing, so running the seek or walk benchmarks alone
    // still works.
    if (!std::filesystem::exists(path)) {
        XBO_dBHandler w(table(), "", true, false);
        w.xbIndexTo(path, "NAME", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    }
    // The index file is routed before the tag is chosen by name, since the tag lives inside that
    // file.
    auto h = std::make_unique<XBO_dBHandler>(table(), "", false, shared);
    h->xbIndexRoute(path);
    h->xbSetTagTo("NAME");
    return h;
}

void seeks(benchmark::State& state, const char* ext, bool shared) {
    auto h = openWithNameTag(ext, shared);
    std::vector<TxbVariant> keys(100'000);
    std::mt19937 rng(9);
    // Seed 9 fixes the 100,000 keys across runs and formats. Every key comes from a record number
    // from 1 to kRecords, so each one exists.
    for (TxbVariant& k : keys) k.PutString(nameOf(1 + static_cast<int>(rng() % kRecords)));
    std::int64_t found = 0;
    for (auto _ : state)
        for (const TxbVariant& k : keys) found += h->xbFind(k);
    // With three iterations the sum must be 300,000, so any seek that adds anything other than 1
    // fails the run. The per_seek counter scales 100,000 by the iteration count, divides by
    // elapsed time and inverts. For example, 300,000 seeks in 1.5 s is 200,000 per second, shown
    // as 5u.
    if (found != static_cast<std::int64_t>(state.iterations()) * 100'000)
        state.SkipWithError("a key was not found");
    // Seconds per seek (shown with its SI prefix: "10u" is 10 microseconds).
    state.counters["per_seek"] = benchmark::Counter(
        100'000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CdxSeekShared(benchmark::State& state) {
    seeks(state, ".cdx", true);
}
void BM_CdxSeekExclusive(benchmark::State& state) {
    seeks(state, ".cdx", false);
}
void BM_MdxSeekShared(benchmark::State& state) {
    seeks(state, ".mdx", true);
}
void BM_MdxSeekExclusive(benchmark::State& state) {
    seeks(state, ".mdx", false);
}

void walk(benchmark::State& state, const char* ext) {
    auto h = openWithNameTag(ext, true);
    // The tag is fetched once outside the loop. KeyRead(ReadTop) restarts it at the first key on
    // every pass.
    XBobjIndexTag& tag = *h->indexFile(1)->TagByName("NAME");
    for (auto _ : state) {
        std::int64_t keys = 0;
        for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext)) ++keys;
        // Every record has one key, so a walk shorter or longer than kRecords marks the run as
        // failed.
        if (keys != kRecords) state.SkipWithError("walk missed keys");
    }
}

void BM_CdxFullWalk(benchmark::State& state) {
    walk(state, ".cdx");
}
void BM_MdxFullWalk(benchmark::State& state) {
    walk(state, ".mdx");
}

}  // namespace

// Builds are registered first, so the seek and walk benchmarks normally find files that are
// already built.
BENCHMARK(BM_CdxBuildCharacter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdSortCharacterPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CdxBuildNumeric)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdSortNumericPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MdxBuildCharacter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MdxBuildNumeric)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CdxSeekShared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CdxSeekExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MdxSeekShared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MdxSeekExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CdxFullWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MdxFullWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
