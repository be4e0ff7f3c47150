// Converting every field of every record of a 1,000,000-record dBase III table (N, C, D, L,
// N with decimals; 1% deleted), without output:
//   HandLoop         the whole file read at once, fields parsed by a hand-written loop
//   EngineScan       xbGetRec per record, then the typed gets of XBO_dBaseFld
//   EngineConvert    the same typed gets over records read in 1 MB runs (RecordArea pointed
//                    at each), which separates conversion from the per-record read
// Run: build/release/bench/field_scan_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include "bench_table.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/dbf_fields.h"

using namespace voltari;

namespace {

// Must equal the 62-byte layout of bench::kPeopleFields, because HandLoop and EngineConvert step
// through raw bytes by this amount.
constexpr int kRecords = 1000000;
constexpr std::uint32_t kRecordLength = 62;

// ID N10, NAME C30, BORN D8, ACTIVE L1, AMOUNT N12.2.
const std::string& benchTable() {
    static const std::string path = bench::writeBenchTable(
        "voltari-fieldscan", bench::kPeopleFields, kRecords,
        [](int n, char* rec, std::size_t size) {
            // The long long product avoids int overflow, since n * 7919 reaches about 7.9e9.
            // AMOUNT then runs from -5000.00 to 5000.02; for n = 1 it is 7919 / 100 - 5000 =
            // -4920.81. NAME is "Ivanova Olga" when n is a multiple of 3.
            std::snprintf(rec, size, "%c%10d%-30s%04d%02d%02d%c%12.2f", n % 100 ? ' ' : '*', n,
                          n % 3 ? "Smith John" : "Ivanova Olga", 1940 + n % 60, 1 + n % 12,
                          1 + n % 28, n % 2 ? 'T' : 'F',
                          (static_cast<long long>(n) * 7919 % 1000003) / 100.0 - 5000);
        });
    return path;
}

// Each pass adds every converted value here and hands the total to DoNotOptimize, so no conversion
// can be dropped. Both N fields go into numbers.
struct Totals {
    long double numbers = 0;
    std::int64_t days = 0;
    std::int64_t trues = 0;
    std::size_t textBytes = 0;
};

// ---- the hand-written reference -----------------------------------------------------------

long double parseNumber(const char* p, std::size_t n) {
    while (n && *p == ' ') ++p, --n;
    // from_chars leaves v unchanged when it fails, so a blank field counts as 0.
    double v = 0;
    std::from_chars(p, p + n, v);
    return v;
}

// Converts YYYYMMDD to a Julian Day Number with integer Gregorian arithmetic. For 20000101: a = 1,
// yy = 6799, mm = 10, and the sum is 2451545.
std::int64_t dayNumber(const char* p) {
    // Reads two ASCII digits without checking them, so a blank date gives a meaningless number.
    auto d2 = [](const char* q) { return (q[0] - '0') * 10 + (q[1] - '0'); };
    const int y = d2(p) * 100 + d2(p + 2), m = d2(p + 4), d = d2(p + 6);
    const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void HandLoop(benchmark::State& state) {
    const std::string& path = benchTable();
    // The buffer is sized once, outside the timing. Each iteration then opens and reads the whole
    // file, header included.
    std::vector<char> file(std::filesystem::file_size(path));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t got = ::pread(fd, file.data(), file.size(), 0);
        ::close(fd);
        if (got <= 0) state.SkipWithError("read failed");
        Totals t;
        // Skips the 193-byte header to reach record 1.
        const char* rec = file.data() + 193;
        for (int n = 0; n < kRecords; ++n, rec += kRecordLength) {
            // Field offsets inside a record: ID 1 (10 bytes), NAME 11 (30), BORN 41 (8), ACTIVE 49
            // (1), AMOUNT 50 (12).
            t.numbers += parseNumber(rec + 1, 10);
            // Counts NAME without its trailing blanks; "Smith John" gives 10.
            std::size_t len = 30;
            while (len && rec[11 + len - 1] == ' ') --len;
            t.textBytes += len;
            t.days += dayNumber(rec + 41);
            t.trues += rec[49] == 'T';
            t.numbers += parseNumber(rec + 50, 12);
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// ---- the engine ---------------------------------------------------------------------------

void convert(XBO_dBaseFld& table, Totals& t) {
    // Field numbers are 1-based in table order and match the offsets HandLoop parses by hand.
    t.numbers += table.xbNumberGetN(1);
    t.textBytes += table.xbStringGetN(2).size();
    t.days += table.xbDateGetN(3);
    t.trues += table.xbLogicGetN(4);
    t.numbers += table.xbNumberGetN(5);
}

void EngineScan(benchmark::State& state) {
    XBO_dBaseFld table(benchTable(), "", false, true);
    for (auto _ : state) {
        Totals t;
        for (std::int64_t n = 1; n <= kRecords; ++n) {
            table.xbGetRec(n);
            convert(table, t);
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void EngineConvert(benchmark::State& state) {
    XBO_dBaseFld table(benchTable(), "", false, true);
    // 1,048,576 / 62 = 16,912 records, or 1,048,544 bytes a run.
    constexpr std::int64_t perRun = (1 << 20) / kRecordLength;
    // Each record's span below is 63 bytes. It reaches one byte into the next record, or into this
    // extra byte for the last record of a run.
    std::vector<std::uint8_t> run(perRun * kRecordLength + 1);
    for (auto _ : state) {
        Totals t;
        for (std::int64_t first = 1; first <= kRecords; first += perRun) {
            // The last run is short. 59 runs cover 997,808 records, so the run from 997,809 asks
            // for 2,192.
            const std::int64_t want = std::min<std::int64_t>(perRun, kRecords - first + 1);
            // The loop below uses the count actually returned, not the count asked for.
            const std::int64_t records = table.xbReadRecords(first, want, run);
            for (std::int64_t i = 0; i < records; ++i) {
                // A fresh area object per record makes the typed gets in convert read this 62-byte
                // slice of the run.
                XBRecordAreaScope area(table, {run.data() + i * kRecordLength, kRecordLength + 1});
                convert(table, t);
            }
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(HandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineScan)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineConvert)->Unit(benchmark::kMillisecond);

}  // namespace

// Hand-written main so the table file can be removed once all runs finish.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // If every benchmark was filtered out, this call first writes the table and then removes it.
    std::filesystem::remove(benchTable(), ec);
    return 0;
}
