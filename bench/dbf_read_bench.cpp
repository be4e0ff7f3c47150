// Reading every record of a 1,000,000-record table in physical order with xbGetRec, beside a
// plain pread loop over the same file. Run: build/release/bench/dbf_read_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include "bench_table.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/dbf_table.h"

using namespace voltari;

namespace {

// Used only for the items-processed figure; the physical-order loop stops at table.recordCount()
// instead, so the two agree only while the table holds exactly this many records.
constexpr int kRecords = 1000000;

// ID N10, NAME C30, BORN D8, ACTIVE L1, AMOUNT N12.2: 62 bytes a record.
const std::string& benchTable() {
    // The static local means the table is written on the first call only, and all three benchmarks
    // then read the same file.
    static const std::string path = bench::writeBenchTable(
        "voltari-bench", bench::kPeopleFields, kRecords, [](int n, char* rec, std::size_t size) {
            // Layout: deletion flag, ID, NAME, BORN, ACTIVE, AMOUNT, 62 bytes in all. Every 100th
            // record is flagged '*'. For n = 100: flag '*', date 1 + 100 % 12 = 5 and 1 + 100 % 28
            // = 17 give "19500517", ACTIVE 'F', AMOUNT 125.00.
            std::snprintf(rec, size, "%c%10d%-30s%04d%02d%02d%c%12.2f", n % 100 ? ' ' : '*', n,
                          "Surname Firstname", 1950 + n % 50, 1 + n % 12, 1 + n % 28,
                          n % 2 ? 'T' : 'F', n * 1.25);
        });
    return path;
}

void BM_XbGetRecPhysical(benchmark::State& state) {
    XBO_dBaseDBF table(benchTable(), "", false, true);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (std::int64_t n = 1; n <= table.recordCount(); ++n) {
            table.xbGetRec(n);
            // Byte 1 is the first byte of ID, just past the deletion flag; summing it keeps each
            // read from being dropped by the optimiser.
            sum += table.recordArea()[1];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_XbGetRecPhysical)->Unit(benchmark::kMillisecond);

void BM_XbGetRecNext(benchmark::State& state) {
    XBO_dBaseDBF table(benchTable(), "", false, true);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        // ReadTop is issued on every timed iteration so each pass restarts at the first record.
        table.xbGetRec(ReadTop);
        while (!table.atEOF()) {
            sum += table.recordArea()[1];
            table.xbGetRec(ReadNext);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_XbGetRecNext)->Unit(benchmark::kMillisecond);

void BM_PlainPreadLoop(benchmark::State& state) {
    const std::string& path = benchTable();
    int fd = ::open(path.c_str(), O_RDONLY);
    // 32-byte file header, one 32-byte descriptor for each of the five fields, one terminator
    // byte: 193, where record data begins.
    const off_t hl = 32 + 5 * 32 + 1;
    const std::size_t rl = 62;
    char rec[62];
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (int n = 0; n < kRecords; ++n) {
            // Record n (counted from 0) starts at 193 + n * 62, so n = 2 is read from offset 317.
            if (::pread(fd, rec, rl, hl + static_cast<off_t>(n) * rl) != static_cast<ssize_t>(rl))
                state.SkipWithError("short read");
            // The cast keeps byte values above 127 positive in the sum.
            sum += static_cast<unsigned char>(rec[1]);
        }
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainPreadLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
