// TxbVariant text comparison and the buffer search of the free-text search against memmem.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/tools.h"
#include "storage/variant.h"

namespace {

using voltari::TxbCollateTable;
using voltari::TxbVariant;

// Index keys of `length` bytes that share a long prefix, so every comparison reads far.
void BM_VariantCompareText(benchmark::State& state) {
    // Each key is `length` 'K' bytes with a random last letter, so two keys differ at most in
    // their final byte and each comparison reads the full length.
    const int length = static_cast<int>(state.range(0));
    std::vector<TxbVariant> keys(1024);
    std::mt19937 rng(1);
    for (auto& k : keys) {
        std::string s(static_cast<std::size_t>(length), 'K');
        s[static_cast<std::size_t>(length - 1)] = static_cast<char>('A' + rng() % 26);
        k.PutString(s);
    }
    int sum = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        int position = 0;
        // Masking with 1023 wraps both indices over the 1,024 keys, so key 1023 is compared with
        // key 0.
        sum += keys[i & 1023].Compare(&keys[(i + 1) & 1023], position, nullptr, -1);
        ++i;
    }
    benchmark::DoNotOptimize(sum);
    // Counts `length` bytes per comparison, so the rows for 10 to 240 bytes show the rate per
    // byte.
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_VariantCompareText)->Arg(10)->Arg(30)->Arg(100)->Arg(240);

void BM_VariantCompareTextCollated(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    TxbCollateTable table;
    // The identity table maps each byte to itself, so the collated path gives the plain order
    // while still paying for a table lookup per byte.
    for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(c);
    TxbVariant a, b;
    std::string s(static_cast<std::size_t>(length), 'K');
    a.PutString(s);
    // a and b differ only in their last byte, so the comparison reads the whole length.
    s.back() = 'L';
    b.PutString(s);
    int sum = 0;
    for (auto _ : state) {
        int position = 0;
        sum += a.Compare(&b, position, &table, -1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_VariantCompareTextCollated)->Arg(30)->Arg(240);

// 1 MB of table records (names and numbers padded with blanks) with the pattern at the end.
const std::string& megabyte() {
    // 16-byte blank-padded words stop at 1,048,512 bytes (65,532 words exactly); the 20-byte
    // pattern follows and 44 blanks pad to 1,048,576, so every search scans nearly the whole
    // buffer before it matches.
    static const std::string buffer = [] {
        std::string b;
        std::mt19937 rng(2);
        static const char* words[] = {"SMITH", "JOHN", "IVANOV", "PETROVA", "MAIN STREET",
                                      "12.50", "1998", "LONDON", "MOSCOW",  "ACME LTD"};
        while (b.size() < (1 << 20) - 64) {
            std::string w = words[rng() % std::size(words)];
            w.resize(16, ' ');
            b += w;
        }
        b += "Needle In A Haystack";
        b.resize(1 << 20, ' ');
        return b;
    }();
    return buffer;
}

constexpr std::string_view kPattern = "Needle In A Haystack";
constexpr std::string_view kPatternUpper = "NEEDLE IN A HAYSTACK";

void BM_Memmem(benchmark::State& state) {
    const std::string& buf = megabyte();
    for (auto _ : state) {
        // memmem returns a pointer to the first occurrence, or null when there is none.
        const void* p = memmem(buf.data(), buf.size(), kPattern.data(), kPattern.size());
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(buf.size()));
}
BENCHMARK(BM_Memmem);

void BM_SearchBuf(benchmark::State& state) {
    const std::string& buf = megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(voltari::SearchBuf(kPattern, buf));
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(buf.size()));
}
BENCHMARK(BM_SearchBuf);

void BM_SearchBufI(benchmark::State& state) {
    const std::string& buf = megabyte();
    // The upper-case pattern differs in case from the buffer's "Needle In A Haystack", so only a
    // case-ignoring match finds it.
    for (auto _ : state) benchmark::DoNotOptimize(voltari::SearchBufI(kPatternUpper, buf));
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(buf.size()));
}
BENCHMARK(BM_SearchBufI);

// A short pattern made of common letters: the case-folding search's worst realistic case.
void BM_SearchBufIShortCommon(benchmark::State& state) {
    const std::string& buf = megabyte();
    // N and E occur in many of the buffer's words (JOHN, LONDON, STREET, PETROVA), so candidate
    // positions are frequent, while the first full match, in "Needle", lies near the end.
    for (auto _ : state) benchmark::DoNotOptimize(voltari::SearchBufI("ne", buf, 0));
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(buf.size()));
}
BENCHMARK(BM_SearchBufIShortCommon);

}  // namespace

BENCHMARK_MAIN();
