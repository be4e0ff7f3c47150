// NTX indexes on a table of 1,000,000 records of 142 bytes: building on a 30-byte character
// field and on a numeric field, beside std::sort of the same (key, record number) pairs;
// 100,000 seeks of existing keys on a shared and on an exclusive table; one walk in key order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_table.h"
#include "table/handler.h"

namespace voltari {
namespace {

// VOLTARI_BENCH_RECORDS changes the count (smaller tables for profiling).
const int kRecords = [] {
    // Read once during static initialisation: unset gives 1,000,000, and text atoi cannot read
    // (giving 0) or a negative number is raised to 1 by std::max.
    const char* env = std::getenv("VOLTARI_BENCH_RECORDS");
    return env ? std::max(1, std::atoi(env)) : 1000000;
}();
// Keys looked up per timed iteration; seekKeys builds exactly this many, and the found-count check
// in seeks multiplies by it.
constexpr int kSeeks = 100000;

// ID N10, NAME C30, CITY C30, STREET C40, AMOUNT N12.2, BORN D8, NOTE C10, ACTIVE L1.
const std::vector<bench::BenchField> kFields = {
    {"ID", 'N', 10},        {"NAME", 'C', 30}, {"CITY", 'C', 30}, {"STREET", 'C', 40},
    {"AMOUNT", 'N', 12, 2}, {"BORN", 'D', 8},  {"NOTE", 'C', 10}, {"ACTIVE", 'L', 1}};

// Deterministic 32-bit scramble of alternating shift-xors and multiplications, so neighbouring
// inputs such as n and n+1 give unrelated outputs. Table records, seek keys and the std::sort
// inputs all derive from it, so the same n always yields the same name and amount.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// Writes a 30-byte blank-padded name for record n and then a NUL at out[30], so out must hold 31
// bytes, as every caller's char[31] does.
void nameOf(int n, char* out) {
    static const char* syllables[] = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",  "to",  "vi",
                                      "ber", "dan", "gor", "hal", "jun", "kor", "lin", "mar"};
    std::uint32_t h = mix(static_cast<std::uint32_t>(n));
    std::memset(out, ' ', 30);
    int at = 0;
    // Six syllables of 2 or 3 letters fill 12 to 18 bytes, so blanks remain before the digits
    // written at column 22.
    for (int i = 0; i < 6 && at < 27; ++i, h = mix(h + 1)) {
        // h % 16 picks one of the 16 syllables, and h is re-mixed from h + 1 before each next
        // pick.
        const char* s = syllables[h % 16];
        const std::size_t len = std::strlen(s);
        std::memcpy(out + at, s, len);
        at += static_cast<int>(len);
    }
    // The record's number in the tail keeps most names apart, as real names are.
    std::snprintf(out + 22, 9, "%08u", mix(static_cast<std::uint32_t>(n) * 7u) % 100000000u);
    // Syllables are lower case and byte 0 always holds the first syllable's first letter, so
    // shifting it from 'a' to 'A' capitalises the name.
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
}

// mix(n + 99) % 20,000,000 gives 0 to 19,999,999; the signed cast before subtracting 10,000,000
// keeps the result from wrapping, giving -100000.00 to 99999.99, which fits the N12.2 field.
double amountOf(int n) {
    return static_cast<double>(
               static_cast<std::int32_t>(mix(static_cast<std::uint32_t>(n) + 99) % 20000000) -
               10000000) /
           100.0;
}

// The static path makes the table be written only on the first call; every later call, from any
// benchmark, gets the same file.
const std::string& table() {
    static const std::string path = bench::writeBenchTable(
        "ntxbench", kFields, kRecords, [](int n, char* rec, std::size_t size) {
            // Byte 0 stays blank, the dBASE mark of a record that is not deleted; the fields then
            // follow at 1 (ID), 11 (NAME), 41 (CITY), 71 (STREET), 111 (AMOUNT), 123 (BORN), 131
            // (NOTE) and 141 (ACTIVE), 142 bytes in all.
            std::memset(rec, ' ', size);
            char name[31];
            nameOf(n, name);
            // snprintf leaves its NUL at rec + 11, which the NAME copy on the next line
            // overwrites; the AMOUNT and BORN writes rely on the same order.
            std::snprintf(rec + 1, 11, "%10d", n);
            std::memcpy(rec + 11, name, 30);
            std::memcpy(rec + 41, "Springfield", 11);
            std::memcpy(rec + 71, "Main Street", 11);
            std::snprintf(rec + 111, 13, "%12.2f", amountOf(n));
            // Year 1950 to 1999, month 1 to 12 and day 1 to 28, so every date is valid; n = 13
            // gives 19630214.
            const unsigned year = 1950u + static_cast<unsigned>(n % 50);
            const unsigned month = 1u + static_cast<unsigned>(n % 12),
                           day = 1u + static_cast<unsigned>(n % 28);
            // This NUL lands on rec + 131 and is overwritten by NOTE on the next line.
            std::snprintf(rec + 123, 9, "%04u%02u%02u", year % 10000u, month % 100u, day % 100u);
            std::memcpy(rec + 131, "note      ", 10);
            // Odd record numbers are active ('T'), even ones not.
            rec[141] = n % 2 ? 'T' : 'F';
        });
    return path;
}

// Puts the index beside the table as STEM-NAME.ntx; a table dir/t.dbf with name "seek" gives
// dir/t-seek.ntx.
std::string indexPath(const char* name) {
    return (std::filesystem::path(table()).parent_path() /
            (std::filesystem::path(table()).stem().string() + "-" + name + ".ntx"))
        .string();
}

// Opens the table in shared mode (seeks passes its shared flag in the same fourth argument) and
// builds an ascending index that accepts duplicate keys on the expression `key`.
void build(const char* key, const std::string& path) {
    XBO_dBHandler t(table(), "", false, true);
    t.xbIndexTo(path, "", key, "", XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
}

// Each build makes a new file, as the compound index benchmark does: rebuilding over the last
// one would time the kernel still writing that one back.
void newIndex(benchmark::State& state, const char* key, const char* name) {
    // Forces the table to be written now, so its creation is not timed in the first iteration.
    table();
    const std::string path = indexPath(name);
    for (auto _ : state) {
        // Deleting the last iteration's file happens with the clock stopped; only the build itself
        // is timed.
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        build(key, path);
    }
}

void BM_NtxBuildName(benchmark::State& state) {
    newIndex(state, "NAME", "name");
}

void BM_NtxBuildAmount(benchmark::State& state) {
    newIndex(state, "AMOUNT", "amount");
}

// Baseline for BM_NtxBuildName: the same 1,000,000 names paired with record numbers, sorted in
// memory.
void BM_StdSortNamePairs(benchmark::State& state) {
    struct Pair {
        std::array<char, 30> key;
        std::int32_t record;
    };
    // Element n - 1 holds record n, because records are numbered from 1.
    std::vector<Pair> source(kRecords);
    for (int n = 1; n <= kRecords; ++n) {
        nameOf(n, source[n - 1].key.data());
        source[n - 1].record = n;
    }
    for (auto _ : state) {
        // The copy is inside the timed loop so every sort starts from unsorted input; its cost
        // counts in the result.
        std::vector<Pair> pairs = source;
        std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
            const int c = std::memcmp(a.key.data(), b.key.data(), 30);
            // Equal names fall back to record order, so the result is a total order on the pairs,
            // with no ties left to std::sort's choice.
            return c < 0 || (c == 0 && a.record < b.record);
        });
        benchmark::DoNotOptimize(pairs.data());
    }
}

void BM_StdSortAmountPairs(benchmark::State& state) {
    std::vector<std::pair<double, std::int32_t>> source(kRecords);
    // Pairs compare by amount and then by record number, the same tie-break as the name sort.
    for (int n = 1; n <= kRecords; ++n) source[n - 1] = {amountOf(n), n};
    for (auto _ : state) {
        auto pairs = source;
        std::sort(pairs.begin(), pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
}

// Keys of existing records, in a scattered order.
const std::vector<TxbVariant>& seekKeys() {
    // Built once on first use, before the timed loop. 1 + mix(...) % kRecords lies in 1..kRecords,
    // so every key names an existing record; the same record may be drawn more than once.
    static const std::vector<TxbVariant> keys = [] {
        std::vector<TxbVariant> k(kSeeks);
        for (int i = 0; i < kSeeks; ++i) {
            char name[31];
            nameOf(1 + static_cast<int>(mix(static_cast<std::uint32_t>(i) + 12345) % kRecords),
                   name);
            // Exactly 30 bytes, leaving out the NUL that nameOf puts at name[30], so the key
            // matches the stored field.
            k[i].PutString(std::string_view(name, 30));
        }
        return k;
    }();
    return keys;
}

void seeks(benchmark::State& state, bool shared) {
    // Shares one index file with BM_NtxWalk; it is built, untimed, only if no earlier run or
    // benchmark left it.
    const std::string path = indexPath("seek");
    if (!std::filesystem::exists(path)) build("NAME", path);
    const auto& keys = seekKeys();
    // `shared` selects the table's sharing mode, the only difference between the two seek
    // benchmarks.
    XBO_dBHandler t(table(), "", false, shared);
    t.xbIndexRoute(path);
    // Makes the first tag of the routed index the active order, so xbFind searches the NAME keys.
    t.xbSetTagTo(t.indexFile(1)->TagByNumber(0)->TagName);
    std::int64_t found = 0;
    for (auto _ : state) {
        // Each find adds its result to found; the check below expects every key to contribute 1.
        for (const TxbVariant& key : keys) found += t.xbFind(key);
    }
    // With 2 iterations the expected count is 2 × 100,000 = 200,000.
    if (found != static_cast<std::int64_t>(state.iterations()) * kSeeks)
        state.SkipWithError("a key was not found");
    // Seconds per seek (shown with its SI prefix: "10u" is 10 microseconds).
    state.counters["per_seek"] = benchmark::Counter(
        kSeeks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NtxSeekShared(benchmark::State& state) {
    seeks(state, true);
}
void BM_NtxSeekExclusive(benchmark::State& state) {
    seeks(state, false);
}

// Counts every key from the top of the tag to the end; with duplicates allowed there is one key
// per record, so a full walk gives exactly kRecords.
void BM_NtxWalk(benchmark::State& state) {
    const std::string path = indexPath("seek");
    if (!std::filesystem::exists(path)) build("NAME", path);
    XBO_dBHandler t(table(), "", false, true);
    t.xbIndexRoute(path);
    XBobjIndexTag& tag = *t.indexFile(1)->TagByNumber(0);
    for (auto _ : state) {
        std::int64_t n = 0;
        // KeyRead returns 0 past the last key, which ends the loop.
        for (std::int32_t r = tag.KeyRead(ReadTop); r; r = tag.KeyRead(ReadNext)) ++n;
        if (n != kRecords) state.SkipWithError("walk missed keys");
    }
}

// Fixed iteration counts keep the million-record runs short: 3 for the builds and sorts, 2 for the
// seeks and the walk.
BENCHMARK(BM_NtxBuildName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdSortNamePairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NtxBuildAmount)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdSortAmountPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NtxSeekShared)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NtxSeekExclusive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NtxWalk)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace voltari

BENCHMARK_MAIN();
