/*
 * Tests the storage helpers in isolation: the owning item collection and its free hook, the paged
 * bit set, byte-buffer search with and without case folding, file name helpers, right padding,
 * generated field names and the collation table pointers. Each test builds its own objects. Random
 * tests use fixed seeds and compare against a plain container or a simple scan, so any failure
 * repeats with the same inputs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/globals.h"
#include "storage/tools.h"

namespace voltari {
namespace {

// ---------------------------------------------------------------------------------------------
// TxbCollection

struct Tracked {
    // Every live instance adds one to the caller's counter, so a test sees exactly how many items
    // a collection has destroyed.
    explicit Tracked(int& alive) : alive_(alive) { ++alive_; }
    ~Tracked() { --alive_; }
    int& alive_;
};

// Holds items it does not own: its FreeItem lets them go without destroying them.
class BorrowingCollection : public TxbCollection<Tracked> {
  public:
    // FreeAll runs here, while the object is still a BorrowingCollection, so each remaining item
    // goes through the override below. Once the base destructor runs, a virtual call no longer
    // reaches this class. The base would then destroy items that the test's owner vector also
    // deletes.
    ~BorrowingCollection() override { FreeAll(); }
    // Collects the raw pointers that FreeItem gave up, so the test can count them.
    std::vector<Tracked*> released;

  protected:
    // release() takes the pointer out of the unique_ptr, so the object outlives the call.
    void FreeItem(std::unique_ptr<Tracked> item) override { released.push_back(item.release()); }
};

TEST(TxbCollection, OwnsAndFreesItems) {
    int alive = 0;
    {
        TxbCollection<Tracked> list;
        Tracked* a = list.Add(std::make_unique<Tracked>(alive));
        Tracked* b = list.Add(std::make_unique<Tracked>(alive));
        // Insert at 0 puts c in front, giving the order c, a, b. That is why b sits at index 2.
        Tracked* c = list.Insert(0, std::make_unique<Tracked>(alive));
        EXPECT_EQ(alive, 3);
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(list[0], c);
        EXPECT_EQ(list.IndexOf(b), 2);
        // FreeOne destroys the item and removes it from the list, so alive drops from 3 to 2.
        list.FreeOne(a);
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(list.IndexOf(a), -1);
        list.FreeOne(a);  // not in the list any more: nothing happens
        EXPECT_EQ(alive, 2);
        // Extract removes b from the list and hands ownership back without destroying it. The
        // count drops but alive does not until the returned pointer is reset.
        auto taken = list.Extract(b);
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(alive, 2);
        taken.reset();
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);  // destroying the collection frees the rest

    // Covers an explicit FreeAll on a collection that stays alive, as opposed to freeing on
    // destruction.
    TxbCollection<Tracked> list;
    list.Add(std::make_unique<Tracked>(alive));
    list.Add(std::make_unique<Tracked>(alive));
    list.FreeAll();
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(list.Empty());
}

TEST(TxbCollection, IndexOutOfRange) {
    int alive = 0;
    TxbCollection<Tracked> list;
    list.Add(std::make_unique<Tracked>(alive));
    // With a single item only index 0 is valid, so a negative index, the index equal to the count
    // and a far index all throw.
    for (int bad : {-1, 1, 100}) {
        try {
            (void)list[bad];
            FAIL() << bad;
        } catch (const EXbaseError& e) {
            EXPECT_STREQ(e.what(), "Collection index out of range");
        }
    }
    EXPECT_THROW(list.Insert(5, std::make_unique<Tracked>(alive)), EXbaseError);
}

TEST(TxbCollection, FreeItemHookDecidesTheFate) {
    int alive = 0;
    // The real owner of both objects; the test body deletes them when it ends.
    std::vector<std::unique_ptr<Tracked>> owner;
    owner.push_back(std::make_unique<Tracked>(alive));
    owner.push_back(std::make_unique<Tracked>(alive));
    {
        BorrowingCollection list;
        // The unique_ptr given to the list aliases owner[0]. Only the release in FreeItem keeps
        // this from being deleted twice.
        list.Add(std::unique_ptr<Tracked>(owner[0].get()));
        list.Add(std::unique_ptr<Tracked>(owner[1].get()));
        // FreeOne goes through the FreeItem override, so the pointer is recorded rather than
        // deleted.
        list.FreeOne(owner[0].get());
        EXPECT_EQ(list.released.size(), 1u);
    }
    EXPECT_EQ(alive, 2);  // nothing destroyed by the borrowing list
}

// ---------------------------------------------------------------------------------------------
// TxbHugeSet

TEST(TxbHugeSet, BitsAcrossPageBoundaries) {
    // An empty set reports MaxBit -1.
    TxbHugeSet set;
    EXPECT_EQ(set.MaxBit(), -1);
    // Bits sit on both sides of a byte boundary (7 and 8) and of a page boundary (PageBits - 1 to
    // PageBits + 1), plus one far into page 3.
    const std::int32_t bits[] = {0,
                                 7,
                                 8,
                                 TxbHugeSet::PageBits - 1,
                                 TxbHugeSet::PageBits,
                                 TxbHugeSet::PageBits + 1,
                                 3 * TxbHugeSet::PageBits + 5};
    for (auto n : bits) set.ChangeBit(n, TxbHugeSet::SetBit);
    // Only pages 0, 1 and 3 get a bit, yet the count is 4: pages are held through the highest one
    // used.
    EXPECT_EQ(set.PageCount(), 4u);
    EXPECT_EQ(set.MaxBit(), 3 * TxbHugeSet::PageBits + 5);
    for (auto n : bits) EXPECT_TRUE(set.BitValue(n)) << n;
    // Each neighbour lies next to a set bit, so a write that spilled into a nearby bit or page
    // would show up here.
    const std::int32_t neighbours[] = {1,
                                       6,
                                       9,
                                       TxbHugeSet::PageBits - 2,
                                       TxbHugeSet::PageBits + 2,
                                       2 * TxbHugeSet::PageBits,
                                       3 * TxbHugeSet::PageBits + 4};
    for (auto n : neighbours) EXPECT_FALSE(set.BitValue(n)) << n;

    // Inverting twice must restore the bit.
    set.ChangeBit(7, TxbHugeSet::InvertBit);
    EXPECT_FALSE(set.BitValue(7));
    set.ChangeBit(7, TxbHugeSet::InvertBit);
    EXPECT_TRUE(set.BitValue(7));
    set.ChangeBit(8, TxbHugeSet::ClearBit);
    EXPECT_FALSE(set.BitValue(8));
    EXPECT_EQ(set.MaxBit(), 3 * TxbHugeSet::PageBits + 5);  // a lower bit does not lower it

    // Clear zeroes the bits and resets MaxBit but keeps the allocated pages.
    set.Clear();
    EXPECT_EQ(set.MaxBit(), -1);
    EXPECT_EQ(set.PageCount(), 4u);  // pages stay
    for (auto n : bits) EXPECT_FALSE(set.BitValue(n));
}

TEST(TxbHugeSet, ReadingPastMaxBitAddsNoPages) {
    TxbHugeSet set;
    // Setting bit 5 allocates the first page.
    set.ChangeBit(5, TxbHugeSet::SetBit);
    // Reads beyond MaxBit, or below zero, return false without allocating a page.
    EXPECT_FALSE(set.BitValue(200000));
    EXPECT_FALSE(set.BitValue(-1));
    EXPECT_EQ(set.PageCount(), 1u);
    // A negative index is ignored, so MaxBit stays 5.
    set.ChangeBit(-5, TxbHugeSet::SetBit);
    EXPECT_EQ(set.MaxBit(), 5);
    // Clearing a high bit still makes it exist and raises MaxBit.
    set.ChangeBit(200000, TxbHugeSet::ClearBit);
    // Even a ClearBit on bit 200000 makes it exist, so MaxBit becomes 200000 and a second page is
    // added.
    EXPECT_EQ(set.MaxBit(), 200000);
    EXPECT_EQ(set.PageCount(), 2u);
}

TEST(TxbHugeSet, MatchesAPlainSet) {
    TxbHugeSet set;
    std::set<std::int32_t> reference;
    // A fixed seed makes the 20000 random operations the same on every run.
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const auto n = static_cast<std::int32_t>(rng() % 600000);
        // The reference below treats op 0 as clear, 1 as set and 2 as invert. ChangeBit receives
        // the same integer, so the set's mode constants must have these values.
        const int op = static_cast<int>(rng() % 3);
        set.ChangeBit(n, op);
        if (op == 0) reference.erase(n);
        if (op == 1) reference.insert(n);
        // Invert: if erase removed nothing the bit was off, so it is inserted instead.
        if (op == 2 && !reference.erase(n)) reference.insert(n);
    }
    // Checks every index in the range, including the ones that were never touched.
    for (std::int32_t n = 0; n < 600000; ++n)
        ASSERT_EQ(set.BitValue(n), reference.count(n) == 1) << n;
}

// ---------------------------------------------------------------------------------------------
// Buffer search

// The scan of the original design, as the reference.
int referenceSearch(const std::string& pat, const std::string& buf, int start, bool fold) {
    // Folds only ASCII a to z to upper case. Other bytes, including high bytes, compare unchanged.
    auto f = [&](char c) { return fold && c >= 'a' && c <= 'z' ? c - 32 : c; };
    // The start < 0 check comes first, so the size comparison never sees a negative start.
    // Example: pattern "ab" with start 3 in "abab" gives 4 < 5, so -1.
    if (start < 0 || pat.empty() || buf.size() < start + pat.size()) return -1;
    // The last candidate position is buf.size() - pat.size(), so a match ending at the very last
    // byte is still found.
    for (std::size_t i = static_cast<std::size_t>(start); i + pat.size() <= buf.size(); ++i) {
        std::size_t j = 0;
        while (j < pat.size() && f(buf[i + j]) == f(pat[j])) ++j;
        if (j == pat.size()) return static_cast<int>(i);
    }
    return -1;
}

TEST(SearchBuf, EdgeCases) {
    struct Case {
        const char* name;
        std::string pattern;
        std::string buffer;
        int start;
        int expected;
        int expectedI;
    };
    // expected is the case-sensitive SearchBuf result and expectedI the folded SearchBufI result.
    // Example: "aBc" in "ABC abc" gives -1 exactly but 0 with folding.
    const Case cases[] = {
        {"found", "abc", "xxabcxx", 0, 2, 2},
        {"case differs", "abc", "xxABCxx", 0, -1, 2},
        {"at start", "ab", "abab", 0, 0, 0},
        {"start skips first", "ab", "abab", 1, 2, 2},
        {"start exactly at match", "ab", "abab", 2, 2, 2},
        {"match at the very end", "xyz", "aaxyz", 0, 2, 2},
        {"start past last fit", "ab", "abab", 3, -1, -1},
        {"negative start", "a", "a", -1, -1, -1},
        {"empty pattern", "", "abc", 0, -1, -1},
        {"buffer shorter than pattern", "abcd", "abc", 0, -1, -1},
        {"pattern equals buffer", "abc", "abc", 0, 0, 0},
        {"zero bytes", std::string("\0b", 2), std::string("a\0\0b", 4), 0, 2, 2},
        {"overlapping", "aab", "aaab", 0, 1, 1},
        {"no letters fold", "1-2", "x1-2", 0, 1, 1},
        {"high bytes not folded", "\xe0", "\xc0\xe0", 0, 1, 1},
        {"mixed case pattern", "aBc", "ABC abc", 0, -1, 0},
    };
    // Both overloads are checked on the same case, so the name in the message identifies the
    // failure for either.
    for (const auto& c : cases) {
        EXPECT_EQ(SearchBuf(c.pattern, c.buffer, c.start), c.expected) << c.name;
        EXPECT_EQ(SearchBufI(c.pattern, c.buffer, c.start), c.expectedI) << c.name;
    }
    // The pointer overloads take explicit lengths. A null pattern or buffer gives -1.
    EXPECT_EQ(SearchBuf(nullptr, "abc", 0, 3, 1), -1);
    EXPECT_EQ(SearchBuf("a", nullptr, 0, 3, 1), -1);
    EXPECT_EQ(SearchBufI(nullptr, "abc", 0, 3, 1), -1);
    // Only the given buffer length counts.
    EXPECT_EQ(SearchBuf("c", "abc", 0, 2, 1), -1);
    // With a buffer length of 2, only "ab" is searched, so the "c" at index 2 is out of reach even
    // with folding.
    EXPECT_EQ(SearchBufI("C", "abc", 0, 2, 1), -1);
}

TEST(SearchBuf, MatchesReferenceOnRandomText) {
    std::mt19937 rng(5);
    // Upper and lower forms of two letters plus a space and a control byte keep matches frequent.
    // Folding then decides many cases.
    const std::string alphabet = "aAbB \x01";
    for (int round = 0; round < 3000; ++round) {
        std::string buf, pat;
        const int bl = static_cast<int>(rng() % 60);
        // Patterns are 1 to 4 bytes long, so the empty-pattern case stays in the edge-case table.
        const int pl = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < bl; ++i) buf += alphabet[rng() % alphabet.size()];
        for (int i = 0; i < pl; ++i) pat += alphabet[rng() % alphabet.size()];
        // start ranges over 0 to 7 and can pass the end of short buffers, which covers the -1
        // path.
        const int start = static_cast<int>(rng() % 8);
        ASSERT_EQ(SearchBuf(pat, buf, start), referenceSearch(pat, buf, start, false))
            << pat << "|" << buf;
        ASSERT_EQ(SearchBufI(pat, buf, start), referenceSearch(pat, buf, start, true))
            << pat << "|" << buf;
    }
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(FileNames, ExtensionsAndBaseNames) {
    struct Case {
        std::string name;
        std::string withExt;
        std::string only;
    };
    // An extension is added only when the name has none. The dot in the directory "/data.d" does
    // not count. A trailing dot, as in "TAB.", counts as an extension and is dropped from the base
    // name. Only the last dot splits "x.y.cdx".
    const Case cases[] = {
        {"/data/tab.dbf", "/data/tab.dbf", "tab"},
        {"/data/tab", "/data/tab.ndx", "tab"},
        {"tab", "tab.ndx", "tab"},
        {"/data.d/tab", "/data.d/tab.ndx", "tab"},
        {"rel/x.y.cdx", "rel/x.y.cdx", "x.y"},
        {"TAB.", "TAB.", "TAB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangeFileExtEmpty(c.name, ".ndx"), c.withExt) << c.name;
        EXPECT_EQ(ExtractFileNameOnly(c.name), c.only) << c.name;
    }
}

TEST(StrPadR, PadsWithinTheBuffer) {
    // Eight bytes hold at most seven characters plus the terminator.
    char buf[8] = "ab";
    // Returns the new length: "ab" padded to 5 gives "ab...".
    EXPECT_EQ(StrPadR(buf, '.', 5), 5);
    EXPECT_STREQ(buf, "ab...");
    EXPECT_EQ(StrPadR(buf, '.', 3), 5);  // longer already: unchanged
    EXPECT_STREQ(buf, "ab...");
    EXPECT_EQ(StrPadR(buf, '-', 100), 7);  // never past the buffer
    EXPECT_STREQ(buf, "ab...--");
    // Without a terminator inside the three bytes, the last byte becomes the terminator. Even a
    // shorter target then cuts "xyz" to "xy" and returns 2.
    char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(StrPadR(unterminated, ' ', 1), 2);
    EXPECT_STREQ(unterminated, "xy");
    // An empty span has no room for a terminator and returns 0.
    EXPECT_EQ(StrPadR(std::span<char>(), ' ', 4), 0);
}

TEST(UniqueField, ShortDistinctNames) {
    std::string previous;
    for (int i = 0; i < 5; ++i) {
        // Each name is 7 to 16 characters, starts with a capital letter and contains only capitals
        // and digits.
        const std::string name = Unique_Field();
        EXPECT_GE(name.size(), 7u);
        EXPECT_LE(name.size(), 16u);
        EXPECT_TRUE(name[0] >= 'A' && name[0] <= 'Z');
        for (char c : name) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << name;
        // Only consecutive names are compared, not all five with each other.
        EXPECT_NE(name, previous);
        previous = name;
    }
}

TEST(Collation, ReferencesStartAsNone) {
    // The table pointers stay null until something installs a table. Any earlier test in the
    // process that sets them would make these fail.
    EXPECT_EQ(pDictionaryTable, nullptr);
    EXPECT_EQ(pCollateTable, nullptr);
    EXPECT_EQ(pUpperTable, nullptr);
    EXPECT_EQ(pLowerTable, nullptr);
}

}  // namespace
}  // namespace voltari
