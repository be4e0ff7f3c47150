// Text services and code pages at the rates a table dump, a sort or a filter needs them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "storage/codepage.h"
#include "storage/locale.h"

namespace voltari {
namespace {

// 10,000 field values of 20 bytes with Cyrillic letters (cp866 / cp1251 bytes 0x80-0xFF), or
// with ASCII letters and trailing blanks, as most tables hold.
std::vector<std::string> fields(bool ascii = false) {
    // Fixed linear congruential steps from seed 12345, so every run produces the same 10,000
    // values.
    std::vector<std::string> out;
    unsigned seed = 12345;
    for (int i = 0; i < 10000; ++i) {
        std::string f;
        for (int k = 0; k < 20; ++k) {
            seed = seed * 1103515245 + 12345;
            if (ascii) {
                // ASCII values are 12 capital letters followed by 8 blanks.
                f += static_cast<char>(k >= 12 ? ' ' : 'A' + (seed >> 16) % 26);
            } else {
                // Every fifth byte is a blank; the others are 0x80 + (seed >> 16) % 0x70, so they
                // lie in 0x80 to 0xEF.
                f += static_cast<char>(k % 5 == 4 ? ' ' : 0x80 + (seed >> 16) % 0x70);
            }
        }
        out.push_back(f);
    }
    return out;
}

void BM_DecodeToUtf8(benchmark::State& state) {
    // The page is dereferenced without a check, so it relies on "cp866" being known.
    const CodePage& page = *CodePage::find("cp866");
    // Argument 1 decodes the ASCII values and 0 the Cyrillic ones, so the two rows show the cost
    // of the high bytes.
    const auto values = fields(state.range(0) != 0);
    std::string out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        for (const auto& v : values) page.decode(v, out);
        // 20 input bytes per value, counted per iteration, give the byte rate reported below.
        bytes += 20 * values.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
    state.SetLabel(state.range(0) ? "ASCII" : "Cyrillic");
}
BENCHMARK(BM_DecodeToUtf8)->Arg(0)->Arg(1);

void BM_OemToAnsi(benchmark::State& state) {
    // Sets the engine's code pages for this benchmark; resetCodePages at the end keeps them from
    // carrying into the next one.
    setCodePages("cp1251", "cp866");
    const auto values = fields();
    // 20 bytes, the size of every value, so each conversion fits.
    std::string buffer(20, ' ');
    for (auto _ : state) {
        for (const auto& v : values) xbSysOEMToChar(v.data(), buffer.data(), v.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
    resetCodePages();
}
BENCHMARK(BM_OemToAnsi);

void BM_StrCompare(benchmark::State& state) {
    setEngineLocale("ru_RU");
    setCodePages("cp1251", "cp866");
    const auto values = fields();
    std::size_t i = 0;
    for (auto _ : state) {
        // Compares each value with the next, with case (argument 0) or ignoring it (argument 1).
        benchmark::DoNotOptimize(state.range(0) ? xbStrCompareI(values[i], values[i + 1])
                                                : xbStrCompare(values[i], values[i + 1]));
        // Wraps when i + 1 reaches the size, so i runs 0 to 9,998 and values[i + 1] stays in
        // range.
        if (++i + 1 == values.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "ignoring case" : "with case");
    resetCodePages();
}
BENCHMARK(BM_StrCompare)->Arg(0)->Arg(1);

void BM_StrUpperCase(benchmark::State& state) {
    setEngineLocale("ru_RU");
    setCodePages("cp1251", "cp866");
    const auto values = fields();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(xbStrUpperCase(values[i]));
        // Wraps after the last value, cycling through all 10,000.
        if (++i == values.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    resetCodePages();
}
BENCHMARK(BM_StrUpperCase);

}  // namespace
}  // namespace voltari

BENCHMARK_MAIN();
