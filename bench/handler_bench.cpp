// The table handler over a 1,000,000-record dBase III table (VOLTARI_BENCH_RECORDS changes the
// count; 1% deleted):
//   HandLoop        the file read in 1 MB blocks, every field parsed by a hand-written loop
//   HandlerPass     xbGetRec top / next in natural order through the record cache, every field
//                   converted by the typed gets (the goal: within 1.5 times HandLoop)
//   HandlerTagWalk  the same conversion in the order of a tag on AMOUNT (a scattered order)
//   HandlerFind     100,000 xbFind calls on that tag, for keys spread over the table
// Peak memory of HandlerPass at two table sizes: bench/handler_memory.sh.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_table.h"
#include "table/handler.h"

using namespace voltari;

namespace {

constexpr std::uint32_t kRecordLength = 62;
// 32 + 5 * 32 + 1 = 193 bytes before record 1.
constexpr std::uint32_t kHeaderLength = 32 + 32 * 5 + 1;

// Read once. When VOLTARI_BENCH_RECORDS is unset the count is 1,000,000. Text that atoi reads as
// zero or less gives 1.
int recordCount() {
    static const int count = [] {
        const char* env = std::getenv("VOLTARI_BENCH_RECORDS");
        return env ? std::max(1, std::atoi(env)) : 1000000;
    }();
    return count;
}

// Shared by the table writer and HandlerFind, so every search key equals a stored AMOUNT. For n =
// 2 it is 15838 / 100 - 5000 = -4841.62.
double amountOf(int n) {
    return (static_cast<long long>(n) * 7919 % 1000003) / 100.0 - 5000;
}

const std::string& benchTable() {
    static const std::string path = bench::writeBenchTable(
        "voltari-handler", bench::kPeopleFields, recordCount(),
        [](int n, char* rec, std::size_t size) {
            std::snprintf(rec, size, "%c%10d%-30s%04d%02d%02d%c%12.2f", n % 100 ? ' ' : '*', n,
                          n % 3 ? "Smith John" : "Ivanova Olga", 1940 + n % 60, 1 + n % 12,
                          1 + n % 28, n % 2 ? 'T' : 'F', amountOf(n));
        });
    return path;
}

// Builds an NTX on AMOUNT beside the table, with the table's stem, on the first call only. Its
// removal is registered with atexit because main removes only the table.
const std::string& benchIndex() {
    static const std::string path = [] {
        const std::string index = (std::filesystem::path(benchTable()).parent_path() /
                                   (std::filesystem::path(benchTable()).stem().string() + ".ntx"))
                                      .string();
        XBO_dBHandler table(benchTable(), "", true, false);
        // Duplicates keeps a key for every record, in ascending order.
        table.xbIndexTo(index, "", "AMOUNT", "", XBsetIndexUnique::Duplicates,
                        XBsetSortStatus::Ascending);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove(benchIndex(), ec);
        });
        return index;
    }();
    return path;
}

struct Totals {
    long double numbers = 0;
    std::int64_t days = 0;
    std::int64_t trues = 0;
    std::size_t textBytes = 0;
};

long double parseNumber(const char* p, std::size_t n) {
    while (n && *p == ' ') ++p, --n;
    double v = 0;
    std::from_chars(p, p + n, v);
    return v;
}

std::int64_t dayNumber(const char* p) {
    auto d2 = [](const char* q) { return (q[0] - '0') * 10 + (q[1] - '0'); };
    const int y = d2(p) * 100 + d2(p + 2), m = d2(p + 4), d = d2(p + 6);
    const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void HandLoop(benchmark::State& state) {
    const std::string& path = benchTable();
    // 16,912 records (1,048,544 bytes) for each pread.
    constexpr std::size_t kBlockRecords = (1 << 20) / kRecordLength;
    std::vector<char> block(kBlockRecords * kRecordLength);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        Totals t;
        off_t offset = kHeaderLength;
        // Ends when every record is counted, or on the first failed read.
        for (int done = 0; done < recordCount();) {
            // The last block asks only for the records still left.
            const std::size_t want =
                std::min<std::size_t>(kBlockRecords, recordCount() - done) * kRecordLength;
            const ssize_t got = ::pread(fd, block.data(), want, offset);
            if (got <= 0) {
                state.SkipWithError("read failed");
                break;
            }
            // Whole records in what arrived; the offset then moves on by the bytes read.
            const int records = static_cast<int>(got / kRecordLength);
            const char* rec = block.data();
            for (int i = 0; i < records; ++i, rec += kRecordLength) {
                t.numbers += parseNumber(rec + 1, 10);
                std::size_t len = 30;
                while (len && rec[11 + len - 1] == ' ') --len;
                t.textBytes += len;
                t.days += dayNumber(rec + 41);
                t.trues += rec[49] == 'T';
                t.numbers += parseNumber(rec + 50, 12);
            }
            done += records;
            offset += got;
        }
        ::close(fd);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * recordCount());
}

void convert(XBO_dBaseFld& table, Totals& t) {
    t.numbers += table.xbNumberGetN(1);
    t.textBytes += table.xbStringGetN(2).size();
    t.days += table.xbDateGetN(3);
    t.trues += table.xbLogicGetN(4);
    t.numbers += table.xbNumberGetN(5);
}

void HandlerPass(benchmark::State& state) {
    XBO_dBHandler table(benchTable(), "", false, true);
    // An empty tag name gives natural record order.
    table.xbSetTagTo("");
    for (auto _ : state) {
        Totals t;
        // The loop runs while the handler sits on a record, with no end test of its own.
        for (table.xbGetRec(ReadTop); table.OnRecord; table.xbGetRec(ReadNext)) convert(table, t);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * recordCount());
}

void HandlerTagWalk(benchmark::State& state) {
    // The index is built (under an exclusive open) before the table is opened here.
    const std::string& index = benchIndex();
    XBO_dBHandler table(benchTable(), "", false, true);
    table.xbIndexRoute(index);
    // An NTX tag is named after the file's first 16 characters.
    table.xbSetTagTo(table.indexFile(1)->TagByNumber(0)->TagName);
    for (auto _ : state) {
        Totals t;
        for (table.xbGetRec(ReadTop); table.OnRecord; table.xbGetRec(ReadNext)) convert(table, t);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * recordCount());
}

void HandlerFind(benchmark::State& state) {
    const std::string& index = benchIndex();
    XBO_dBHandler table(benchTable(), "", false, true);
    table.xbIndexRoute(index);
    // An NTX tag is named after the file's first 16 characters.
    table.xbSetTagTo(table.indexFile(1)->TagByNumber(0)->TagName);
    constexpr int kFinds = 100000;
    // Keys are built before timing. Record 1 + (i * 104729) % count is always between 1 and the
    // count, and the long long product avoids overflow: for i = 1 it is record 104,730.
    std::vector<TxbVariant> keys(kFinds);
    for (int i = 0; i < kFinds; ++i)
        keys[i].PutFloat(
            amountOf(1 + static_cast<int>((static_cast<long long>(i) * 104729) % recordCount())));
    for (auto _ : state) {
        int found = 0;
        // Each call's result is added, so a hit has to count as one.
        for (const TxbVariant& key : keys) found += table.xbFind(key);
        // At least 90,000 of the 100,000 finds must hit for the run to stand.
        if (found < kFinds * 9 / 10) state.SkipWithError("keys were not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kFinds);
}

BENCHMARK(HandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(HandlerPass)->Unit(benchmark::kMillisecond);
BENCHMARK(HandlerTagWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(HandlerFind)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The index made by benchIndex is removed by its atexit handler, not here.
    std::error_code ec;
    std::filesystem::remove(benchTable(), ec);
    return 0;
}
