// Peak memory of the index build sorter: keys are generated on the fly (nothing kept outside
// the sorter), and the process's peak resident size is printed with the sorter's own figures.
// Usage: sort_memory_bench [KEYS] [names|numbers]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "index/sort.h"
#include "storage/variant.h"

namespace {

// ru_maxrss is the peak resident size so far, in kilobytes on Linux, and it never falls.
// getrusage's result is unchecked; the zeroed struct then gives 0.
long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    // Any kind other than "names" sorts numbers; a KEYS that atol cannot read gives 0 keys, and
    // the run then returns 0 == 0 and exits 0.
    const long keys = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const std::string kind = argc > 2 ? argv[2] : "names";
    const bool names = kind == "names";
    const long baseline = maxRssKb();

    // Key lengths 31 and 9 are those sort_bench uses for names and numbers.
    voltari::TxbSort sort(names ? 31 : 9, false, true, nullptr);
    voltari::TxbVariant key;
    std::mt19937 rng(42);
    static const char* stems[] = {"SMITH", "JOHNS", "BROWN", "GARC",  "MILL",  "DAVIS", "IVAN",
                                  "PETR",  "SOKOL", "KUZN",  "POPOV", "NOVAK", "MOROZ", "LEBED"};
    static const char* endings[] = {"", "SON", "S", "ER", "OV", "OVA", "EZ", "ENKO", "IN", "INA"};
    std::size_t peakSorter = 0;
    // i doubles as the record number, starting at 1.
    for (long i = 1; i <= keys; ++i) {
        if (names) {
            std::string n =
                std::string(stems[rng() % std::size(stems)]) + endings[rng() % std::size(endings)] +
                ' ' + static_cast<char>('A' + rng() % 26) + static_cast<char>('A' + rng() % 26) +
                ' ' + static_cast<char>('A' + rng() % 26);
            n.resize(30, ' ');
            key.PutString(n);
        } else {
            key.PutFloat(static_cast<double>(rng() % 50'000'000) / 100);
        }
        sort.AddKey(key, static_cast<std::int32_t>(i));
        // Samples the sorter's memory every 65,536 keys, when the low 16 bits of i are zero,
        // rather than on every add.
        if ((i & 0xFFFF) == 0) peakSorter = std::max(peakSorter, sort.MemoryInUse());
    }
    // Takes one last sample after the final key, which the periodic check misses unless keys is a
    // multiple of 65,536.
    peakSorter = std::max(peakSorter, sort.MemoryInUse());
    // Taken before retrieval, so the two later figures separate the peak of adding from the peak
    // of reading back.
    const long afterAdding = maxRssKb();
    std::int32_t record = 0;
    long returned = 0;
    while (sort.GetNextKey(key, record)) ++returned;
    std::printf("keys=%ld kind=%s returned=%ld runs=%d\n", keys, kind.c_str(), returned,
                sort.RunCount());
    std::printf("sorter memory: peak %.1f MB (key blocks at most %.2f MB, the rest run pages)\n",
                static_cast<double>(peakSorter) / (1 << 20),
                voltari::TxbSort::MaxBlockCount * voltari::TxbSort::BlockBytes / double(1 << 20));
    std::printf("max RSS: start %.1f MB, after adding %.1f MB, after retrieval %.1f MB\n",
                baseline / 1024.0, afterAdding / 1024.0, maxRssKb() / 1024.0);
    // Exit status 0 only when as many keys came back as were added.
    return returned == keys ? 0 : 1;
}
