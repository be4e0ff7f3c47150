/*
 * Tests the key sorter, which takes text, binary, float and date keys with record numbers through
 * AddKey and returns them in order through GetNextKey. The tests cover direction, unique mode,
 * trailing blanks, prefixes, collation tables, status codes, error messages and progress reports.
 * A property test compares the sorter with a std::stable_sort of the same pairs. SmallSort shrinks
 * the block limit so that modest inputs spill into several runs, which RunCount exposes. Every
 * AddKey must come before the first GetNextKey, because adding after retrieval has begun throws.
 */
#include <gtest/gtest.h>

#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "index/sort.h"
#include "storage/globals.h"
#include "storage/variant.h"

namespace voltari {
namespace {

// A sorter that may use fewer key blocks, so that small inputs spill into many runs.
class SmallSort : public TxbSort {
  public:
    // Assigns MaxBlocks after the base constructor has run. The property cases pass 1 or 2 to
    // force many runs and 32 to keep one run, and runProperty expects more than two runs whenever
    // the value is below 32.
    SmallSort(int keyLength, bool unique, bool ascending, const TxbCollateTable* collate,
              int maxBlocks)
        : TxbSort(keyLength, unique, ascending, collate) {
        MaxBlocks = maxBlocks;
    }
};

// Wraps a string as a text variant so that test tables can list keys as plain strings.
TxbVariant text(std::string_view s) {
    TxbVariant v;
    v.PutString(s);
    return v;
}

// One retrieved key, with its bytes copied, since drain reuses a single variant for every call.
struct Out {
    std::string key;
    std::int32_t record;
    TxbVariantType type;
};

// Calls GetNextKey until it returns false and copies each key's bytes, record and variant type.
// The sorter is left exhausted.
std::vector<Out> drain(TxbSort& sort) {
    std::vector<Out> out;
    TxbVariant key;
    std::int32_t record = 0;
    while (sort.GetNextKey(key, record))
        out.push_back({std::string(key.View()), record, key.VarType});
    return out;
}

// Formats each key as "key/record " with a trailing space, which is why every expected string ends
// in a space; an empty key prints as "/4".
std::string describe(const std::vector<Out>& out) {
    std::string s;
    for (const auto& o : out) s += o.key + "/" + std::to_string(o.record) + " ";
    return s;
}

constexpr auto expectMessage = test::messageOf;

// A sorter that has reported no keys still accepts AddKey, and once drained it keeps returning
// false on repeated calls.
TEST(TxbSort, EmptySorterHasNoKeysAndStaysOpen) {
    TxbSort sort(10, false, true, nullptr);
    TxbVariant key;
    std::int32_t record = 0;
    EXPECT_FALSE(sort.GetNextKey(key, record));
    sort.AddKey(text("X"), 4);
    ASSERT_TRUE(sort.GetNextKey(key, record));
    EXPECT_EQ(key.View(), "X");
    EXPECT_EQ(record, 4);
    EXPECT_FALSE(sort.GetNextKey(key, record));
    EXPECT_FALSE(sort.GetNextKey(key, record));
}

TEST(TxbSort, SmallCasesInBothDirectionsAndUnique) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> in;
        bool ascending;
        bool unique;
        std::string expected;
    };
    const std::vector<std::pair<std::string, int>> bac = {{"B", 3}, {"A", 1}, {"C", 2}};
    const std::vector<std::pair<std::string, int>> same = {{"K", 7}, {"K", 2}, {"K", 5}};
    // Equal keys are ordered by record, so ascending gives K/2 K/5 K/7 and descending reverses the
    // records too. Unique mode keeps the first of equal keys in output order: record 2 ascending,
    // record 7 descending. "AB  " and "AB" compare equal and come back stripped, ordered 4 before
    // 9. A key sorts before every key it prefixes. Record 0x7F000000 prints as 2130706432 yet
    // still precedes "A\x01", because the record is only a tie-break.
    const Case cases[] = {
        {"ascending", bac, true, false, "A/1 B/3 C/2 "},
        {"descending", bac, false, false, "C/2 B/3 A/1 "},
        {"equal keys ascending", same, true, false, "K/2 K/5 K/7 "},
        {"equal keys descending", same, false, false, "K/7 K/5 K/2 "},
        {"unique ascending keeps lowest record", same, true, true, "K/2 "},
        {"unique descending keeps highest record", same, false, true, "K/7 "},
        {"trailing blanks do not count", {{"AB  ", 9}, {"AB", 4}}, true, false, "AB/4 AB/9 "},
        {"trailing blanks unique", {{"AB  ", 9}, {"AB", 4}, {"AC", 1}}, true, true, "AB/4 AC/1 "},
        {"prefix first ascending",
         {{"ABC", 1}, {"AB", 2}, {"A", 3}, {"", 4}},
         true,
         false,
         "/4 A/3 AB/2 ABC/1 "},
        {"prefix last descending",
         {{"ABC", 1}, {"AB", 2}, {"A", 3}, {"", 4}},
         false,
         false,
         "ABC/1 AB/2 A/3 /4 "},
        // A shorter key must not be ordered by its record number bytes against longer keys.
        {"record bytes never meet key bytes",
         {{"A", 0x7F000000}, {"A\x01", 1}},
         true,
         false,
         "A/2130706432 A\x01/1 "},
        {"same record twice is one key", {{"Q", 3}, {"Q", 3}}, true, false, "Q/3 "},
    };
    // A fresh sorter with key length 10 for each case, since a sorter cannot take keys again after
    // retrieval.
    for (const auto& c : cases) {
        TxbSort sort(10, c.unique, c.ascending, nullptr);
        for (const auto& [k, r] : c.in) sort.AddKey(text(k), r);
        EXPECT_EQ(describe(drain(sort)), c.expected) << c.name;
    }
}

// Values include extremes and the neighbours of 1 and -1 that differ in the last bit, so any loss
// of precision in the stored key would break either the exact equality or the order.
TEST(TxbSort, FloatAndDateKeysComeBackExactInOrder) {
    const std::vector<double> values = {
        2.5, -1, 0, 1, -1.5, 1e300, -1e-300, 1.0000000000000002, -1.0000000000000002, 3};
    for (bool ascending : {true, false}) {
        // The same values run once ascending and once descending against a reversed std::sort.
        TxbSort sort(9, false, ascending, nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) {
            TxbVariant v;
            v.PutFloat(values[i]);
            sort.AddKey(v, static_cast<std::int32_t>(i + 1));
        }
        std::vector<double> expected = values;
        std::sort(expected.begin(), expected.end());
        if (!ascending) std::reverse(expected.begin(), expected.end());
        TxbVariant key;
        std::int32_t record = 0;
        for (double want : expected) {
            ASSERT_TRUE(sort.GetNextKey(key, record));
            EXPECT_EQ(key.VarType, TxbVariantType::xbvtFloat);
            EXPECT_EQ(key.GetFloat(), want);
            // Records were numbered i + 1, so record - 1 finds the value that was added with it
            // and checks that each key stays paired with its own record.
            EXPECT_EQ(values[static_cast<std::size_t>(record - 1)], want);
        }
        EXPECT_FALSE(sort.GetNextKey(key, record));
    }
}

// A limit of 1 block spills 20000 date keys into many runs, which are merged on retrieval.
TEST(TxbSort, DateKeysAcrossManyRuns) {
    SmallSort sort(9, false, true, nullptr, 1);
    std::mt19937 rng(7);
    std::vector<std::pair<std::int32_t, std::int32_t>> in;
    for (std::int32_t r = 1; r <= 20000; ++r) {
        // 20000 draws from 40000 consecutive days repeat many days, so ties between runs are
        // ordered by record number.
        const std::int32_t day = 2415019 + static_cast<std::int32_t>(rng() % 40000);
        TxbVariant v;
        v.PutDate(day);
        sort.AddKey(v, r);
        in.emplace_back(day, r);
    }
    // Sorting (day, record) pairs gives the expected sequence, with ties broken by record
    // ascending as the sorter does.
    std::sort(in.begin(), in.end());
    TxbVariant key;
    std::int32_t record = 0;
    for (const auto& [day, r] : in) {
        ASSERT_TRUE(sort.GetNextKey(key, record));
        ASSERT_EQ(key.VarType, TxbVariantType::xbvtDate);
        ASSERT_EQ(key.GetDate(), day);
        ASSERT_EQ(record, r);
    }
    // More than three runs shows that the merge path, not a single in-memory run, produced the
    // order.
    EXPECT_GT(sort.RunCount(), 3);
}

// Checks the key length limits at construction, an oversized key, and boolean and empty variants.
// Failed AddKey calls leave KeyCount at 0, and AddKey after the first GetNextKey is refused.
TEST(TxbSort, Errors) {
    EXPECT_EQ(expectMessage([] { TxbSort s(252, false, true, nullptr); }),
              "Sort key length must be 1-251 bytes, is 252");
    EXPECT_EQ(expectMessage([] { TxbSort s(0, false, true, nullptr); }),
              "Sort key length must be 1-251 bytes, is 0");

    TxbSort sort(5, false, true, nullptr);
    EXPECT_EQ(expectMessage([&] { sort.AddKey(text("123456"), 1); }),
              "Sort key length must be 1-5 bytes, is 6");
    TxbVariant logical;
    logical.PutBoolean(true);
    EXPECT_EQ(expectMessage([&] { sort.AddKey(logical, 1); }), "Variant type cannot be sorted");
    EXPECT_EQ(expectMessage([&] { sort.AddKey(TxbVariant(), 1); }),
              "Variant type cannot be sorted");
    EXPECT_EQ(sort.KeyCount, 0);  // failed calls changed nothing

    sort.AddKey(text("B"), 1);
    TxbVariant key;
    std::int32_t record = 0;
    ASSERT_TRUE(sort.GetNextKey(key, record));
    EXPECT_EQ(expectMessage([&] { sort.AddKey(text("A"), 2); }),
              "Cannot add sort keys after beginning retrieval");
}

// The folding table maps a-z onto A-Z. Without it ordering is bytewise, so every capital sorts
// before every lowercase letter.
TEST(TxbSort, CollationTableFoldsCaseIntoOneKeyValue) {
    TxbCollateTable folding;
    for (int i = 0; i < 256; ++i)
        folding[i] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    TxbSort plain(10, false, true, nullptr);
    // The folded sorter is unique, so "b" and "B" merge into one value and three keys come out:
    // a/3, then b with record 1, the lower of records 1 and 2, then C/4.
    TxbSort folded(10, true, true, &folding);
    for (auto* s : {&plain, &folded}) {
        s->AddKey(text("b"), 1);
        s->AddKey(text("B"), 2);
        s->AddKey(text("a"), 3);
        s->AddKey(text("C"), 4);
    }
    EXPECT_EQ(describe(drain(plain)), "B/2 C/4 a/3 b/1 ");
    const auto out = drain(folded);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].record, 3);
    EXPECT_EQ(out[1].record, 1);  // b and B are one value: its first record
    EXPECT_EQ(out[2].record, 4);
}

// The constructor also takes a status code in place of the direction flag. The four up codes sort
// ascending and the four down codes descending. NoSort returns keys in the order they were added:
// C, A, B.
TEST(TxbSort, SortStatusChoosesDirectionAndNoSortKeepsArrivalOrder) {
    struct Case {
        XBsetSortStatus status;
        std::string expected;
    };
    const Case cases[] = {
        {XBsetSortStatus::Ascending, "A/2 B/3 C/1 "},
        {XBsetSortStatus::SortUp, "A/2 B/3 C/1 "},
        {XBsetSortStatus::SortDictUp, "A/2 B/3 C/1 "},
        {XBsetSortStatus::AscendingGeneral, "A/2 B/3 C/1 "},
        {XBsetSortStatus::Descending, "C/1 B/3 A/2 "},
        {XBsetSortStatus::SortDown, "C/1 B/3 A/2 "},
        {XBsetSortStatus::SortDictDown, "C/1 B/3 A/2 "},
        {XBsetSortStatus::DescendingGeneral, "C/1 B/3 A/2 "},
        {XBsetSortStatus::NoSort, "C/1 A/2 B/3 "},
    };
    for (const auto& c : cases) {
        TxbSort sort(4, false, c.status, nullptr);
        sort.AddKey(text("C"), 1);
        sort.AddKey(text("A"), 2);
        sort.AddKey(text("B"), 3);
        EXPECT_EQ(describe(drain(sort)), c.expected) << static_cast<int>(c.status);
    }
}

// Unique mode collapses the two "B" keys. AddKey reports nothing, and draining reports a begin
// carrying the 3 keys added, one numbered report per key returned (1, then 2), and an end.
TEST(TxbSort, ProgressReportsBeginEachKeyAndEnd) {
    TxbSort sort(4, true, true, nullptr);
    std::vector<std::tuple<int, int, int>> reports;
    sort.SetStatusLink([&](int a, int b, int c) { reports.emplace_back(a, b, c); });
    for (int r = 1; r <= 3; ++r) sort.AddKey(text(r == 2 ? "A" : "B"), r);
    EXPECT_TRUE(reports.empty());
    const auto out = drain(sort);
    ASSERT_EQ(out.size(), 2u);
    const std::vector<std::tuple<int, int, int>> expected = {{ProgressBegin, ProgressIndexWrite, 3},
                                                             {ProgressIndexWrite, 1, 0},
                                                             {ProgressIndexWrite, 2, 0},
                                                             {ProgressEnd, 0, 0}};
    EXPECT_EQ(reports, expected);
}

// ---------------------------------------------------------------------------------------------
// Property: the sorter yields what a plain sort of the same (key, record) pairs yields.

struct Pair {
    // Text keys lose trailing blanks before the comparison; binary keys keep them.
    std::string key;  // as stored: text without trailing blanks
    std::int32_t record;
};

// One generated workload: key alphabet, key length, count, key kind, direction, unique mode, block
// limit, and whether the case-folding table is used.
struct PropertyCase {
    const char* name;
    std::string alphabet;  // empty: every byte 0x00-0xFF
    int keyLength;
    int count;
    int binary;  // 0 text keys, 1 binary keys, 2 either at random (no shared heads to compare)
    bool ascending;
    bool unique;
    // Passed to SmallSort as its block limit.
    int maxBlocks;
    bool folding;
};

// Generates keys from the seed, adds them to a sorter, builds the expected sequence by sorting,
// removing duplicates and applying unique mode, then reads the sorter back and compares entry by
// entry.
void runProperty(const PropertyCase& c, unsigned seed) {
    TxbCollateTable folding;
    for (int i = 0; i < 256; ++i)
        folding[i] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    const TxbCollateTable* table = c.folding ? &folding : nullptr;
    // The collation weight of a byte when folding is on, otherwise the byte itself.
    auto weight = [&](unsigned char b) { return table ? (*table)[b] : b; };

    std::mt19937 rng(seed);
    SmallSort sort(c.keyLength, c.unique, c.ascending, table, c.maxBlocks);
    std::vector<Pair> pairs;
    std::vector<std::string> pool;  // earlier keys, reused and extended for duplicates/prefixes
    for (int i = 0; i < c.count; ++i) {
        std::string k;
        // For picks 0-2 with a nonempty pool, an earlier key is reused. Pick 0 keeps it as it is,
        // pick 2 appends one byte if there is room, and pick 1 cuts it to a shorter prefix of
        // length 0 to size-1. Picks 3-7 make a fresh key.
        const unsigned pick = rng() % 8;
        if (pick < 3 && !pool.empty()) {
            k = pool[rng() % pool.size()];  // duplicate
            if (pick == 2 && static_cast<int>(k.size()) < c.keyLength)
                k += c.alphabet.empty() ? char(rng()) : c.alphabet[rng() % c.alphabet.size()];
            if (pick == 1 && !k.empty()) k.resize(rng() % k.size());  // prefix
        } else {
            // Fresh lengths run from 0 to keyLength inclusive, so both empty and full-length keys
            // occur.
            const int len = static_cast<int>(rng() % (c.keyLength + 1));
            for (int j = 0; j < len; ++j)
                k += c.alphabet.empty() ? static_cast<char>(rng())
                                        : c.alphabet[rng() % c.alphabet.size()];
        }
        pool.push_back(k);
        // Records fall in 0..0x7FFFFFFE and are never negative.
        const auto record = static_cast<std::int32_t>(rng() % 0x7FFFFFFF);
        TxbVariant v;
        const bool binary = c.binary == 2 ? rng() % 2 == 0 : c.binary == 1;
        if (binary)
            v.PutBinary(k.data(), static_cast<int>(k.size()));
        else
            v.PutString(k);
        sort.AddKey(v, record);
        // Blanks are stripped only from text keys, matching the sorter's rule that trailing blanks
        // do not count. With the full byte alphabet a random byte can be a blank.
        if (!binary)
            while (!k.empty() && k.back() == ' ') k.pop_back();
        pairs.push_back({k, record});
    }

    // Compares by weight position by position. A key that is a prefix of the other sorts first, so
    // "AB" against "ABC" gives -1.
    auto keyOrder = [&](const std::string& a, const std::string& b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const int wa = weight(static_cast<unsigned char>(a[i]));
            const int wb = weight(static_cast<unsigned char>(b[i]));
            if (wa != wb) return wa < wb ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    };
    // Ties are broken by record as unsigned. The direction flips the whole result, records
    // included, as the descending equal-key case expects.
    auto less = [&](const Pair& a, const Pair& b) {
        int r = keyOrder(a.key, b.key);
        if (r == 0)
            r = static_cast<std::uint32_t>(a.record) < static_cast<std::uint32_t>(b.record)
                    ? -1
                    : (a.record == b.record ? 0 : 1);
        return c.ascending ? r < 0 : r > 0;
    };
    // A stable sort keeps the order deterministic among pairs that compare equal.
    std::stable_sort(pairs.begin(), pairs.end(), less);
    // The same (key, record) twice is stored once.
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [&](const Pair& a, const Pair& b) {
                                // After sorting, a repeated (key, record) pair is adjacent and is
                                // dropped, because the sorter stores it once.
                                return keyOrder(a.key, b.key) == 0 && a.record == b.record;
                            }),
                pairs.end());
    // Keeps the first pair of each key value in output order: the lowest record ascending, the
    // highest descending.
    if (c.unique)
        pairs.erase(
            std::unique(pairs.begin(), pairs.end(),
                        [&](const Pair& a, const Pair& b) { return keyOrder(a.key, b.key) == 0; }),
            pairs.end());

    TxbVariant key;
    std::int32_t record = 0;
    // Only cases with a small block limit must have spilled into several runs.
    if (c.maxBlocks < 32) {
        EXPECT_GT(sort.RunCount(), 2) << c.name;
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_TRUE(sort.GetNextKey(key, record)) << c.name << " ended early at " << i;
        // With a folding table the bytes of one key value are those of the first key that
        // made its path; compare by weight.
        ASSERT_EQ(keyOrder(std::string(key.View()), pairs[i].key), 0) << c.name << " at " << i;
        ASSERT_EQ(record, pairs[i].record) << c.name << " at " << i;
        // The type check is skipped when text and binary keys are mixed, since the expected list
        // does not record each key's kind.
        if (c.binary < 2) {
            ASSERT_EQ(key.VarType,
                      c.binary ? TxbVariantType::xbvtBinary : TxbVariantType::xbvtText);
        }
    }
    EXPECT_FALSE(sort.GetNextKey(key, record)) << c.name;
}

TEST(TxbSort, MatchesReferenceSort) {
    // The explicit length 6 keeps the leading zero byte in the alphabet.
    const std::string small = std::string("\x00\x01 AB\xff", 6);
    const PropertyCase cases[] = {
        {"all bytes, every length, one run", "", 251, 3000, true, true, false, 32, false},
        {"all bytes, many runs", "", 251, 6000, true, true, false, 1, false},
        {"all bytes, many runs, descending", "", 251, 6000, true, false, false, 1, false},
        {"small alphabet text, prefixes and duplicates", small, 12, 20000, false, true, false, 1,
         false},
        {"small alphabet text descending", small, 12, 20000, false, false, false, 1, false},
        {"small alphabet unique ascending", small, 12, 20000, false, true, true, 1, false},
        {"small alphabet unique descending", small, 12, 20000, false, false, true, 1, false},
        {"binary unique across runs", small, 6, 20000, true, true, true, 2, false},
        {"short keys, long run", "AB", 3, 30000, false, true, false, 32, false},
        {"text with folding collation", "aAbB c", 8, 20000, false, true, false, 1, true},
        {"folding collation unique descending", "aAbB c", 8, 20000, false, false, true, 1, true},
        // Every byte value at every position, spread over several runs.
        {"wide alphabet, several runs", "", 20, 40000, true, true, false, 2, false},
        {"wide alphabet, descending unique", "", 20, 40000, false, false, true, 2, false},
        {"wide alphabet, folding collation", "", 20, 40000, false, true, false, 2, true},
        {"text and binary keys together", small, 12, 20000, 2, true, false, 1, false},
        {"text and binary keys together, descending", "", 20, 40000, 2, false, false, 2, false},
    };
    for (const auto& c : cases)
        for (unsigned seed : {1u, 2u}) runProperty(c, seed);
}

// Adds 400000 random 30-letter keys and checks after every add that the block count never exceeds
// MaxBlockCount, so growth goes into runs and not into blocks.
TEST(TxbSort, NodeBlocksStayBoundedWhateverTheKeyCount) {
    TxbSort sort(30, false, true, nullptr);
    std::mt19937 rng(3);
    std::string k(30, ' ');
    for (std::int32_t r = 1; r <= 400000; ++r) {
        for (auto& ch : k) ch = static_cast<char>('A' + rng() % 26);
        sort.AddKey(text(k), r);
        ASSERT_LE(sort.BlockCount(), TxbSort::MaxBlockCount);
    }
    EXPECT_GT(sort.RunCount(), 1);
    TxbVariant key;
    std::int32_t record = 0;
    ASSERT_TRUE(sort.GetNextKey(key, record));
    // The first GetNextKey releases the key blocks, and the memory left in use is a whole number
    // of pages.
    EXPECT_EQ(sort.BlockCount(), 0);  // the key blocks are freed for retrieval
    EXPECT_EQ(sort.MemoryInUse() % TxbPageCollection::PageSize, 0u);
}

}  // namespace
}  // namespace voltari
