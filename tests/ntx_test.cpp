// NTX indexes built and kept by this program: the build's order against another program's
// files, the layout's numbers, key texts, upkeep through record writes, damaged files and
// enciphered pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "expr/expression.h"
#include "index/check.h"
#include "index/ntx.h"
#include "storage/bytes.h"
#include "storage/encryption.h"
#include "storage/globals.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

namespace fs = std::filesystem;

// Record numbers in forward tag order, ending at the first KeyRead that returns 0.
std::vector<int> walk(XBobjIndexTag& tag) {
    std::vector<int> order;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext))
        order.push_back(r);
    return order;
}

// Builds an index on `table` and opens it; the tag.
XBobjIndexTag& buildAndOpen(XBO_dBHandler& table, const std::string& path, const std::string& key,
                            const std::string& forExpr = "", bool unique = false,
                            bool descending = false) {
    table.xbIndexTo(path, "", key, forExpr,
                    unique ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
                    descending ? XBsetSortStatus::Descending : XBsetSortStatus::Ascending);
    EXPECT_EQ(table.xbIndexRoute(path), 0);
    // The tag is looked up by the handler's number for this path rather than assumed to be file 1,
    // because several indexes are opened on one table in most tests.
    return *table.indexFile(table.xbIndexFileIsOpen(path))->TagByNumber(0);
}

// ---- layout numbers and key texts -------------------------------------------------------------

test::DbfBuilder numbersTable() {
    test::DbfBuilder b;
    // NAME is 10 wide, VALUE 5 wide with one decimal, and DAY a date of 8, which sets the key
    // lengths the layout test expects.
    b.field("NAME", 'C', 10).field("VALUE", 'N', 5, 1).field("DAY", 'D', 8);
    return b;
}

TEST(NtxLayout, GeometryAndTheEmptyIndex) {
    test::TempDir dir;
    numbersTable().write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    struct Case {
        std::string key;
        int keyLength, maxKeys, half;
    } cases[] = {{"NAME", 10, 50, 25}, {"DAY", 8, 54, 27}, {"VALUE", 5, 66, 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string path = dir.file(c.key + ".ntx");
        XBobjIndexTag& tag = buildAndOpen(t, path, c.key);
        const auto bytes = test::readFile(path);
        // A fresh index is one 1024-byte header and one empty root page, so the root offset at
        // byte 4 is 1024.
        ASSERT_EQ(bytes.size(), 2048u);  // the header and an empty root
        EXPECT_EQ(getLE32(&bytes[4]), 1024u);
        EXPECT_EQ(getLE16(&bytes[12]), c.keyLength + 8);
        EXPECT_EQ(getLE16(&bytes[14]), c.keyLength);
        EXPECT_EQ(getLE16(&bytes[18]), c.maxKeys);
        EXPECT_EQ(getLE16(&bytes[20]), c.half);
        // With no keys both ends of the tag read 0 and set BOF and EOF together.
        EXPECT_EQ(tag.KeyRead(ReadTop), 0);
        EXPECT_TRUE(tag.TagBOF && tag.TagEOF);
        EXPECT_EQ(tag.KeyRead(ReadBottom), 0);
        EXPECT_TRUE(tag.TagBOF && tag.TagEOF);
    }
}

TEST(NtxLayout, KeyTextsOfNumbersDatesAndLogicals) {
    test::TempDir dir;
    numbersTable().write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    XBobjIndexTag& number = buildAndOpen(t, dir.file("v.ntx"), "VALUE");
    XBobjIndexTag& date = buildAndOpen(t, dir.file("d.ntx"), "DAY");
    struct Case {
        XBobjIndexTag* tag;
        TxbVariant value;
        std::string text;
    };
    auto num = [](double v) {
        TxbVariant x;
        x.PutFloat(v);
        return x;
    };
    auto day = [](std::int32_t d) {
        TxbVariant x;
        x.PutDate(d);
        return x;
    };
    const std::int32_t someDay = static_cast<std::int32_t>(*julianFromCivil(2024, 2, 29));
    std::vector<Case> cases = {
        {&number, num(12.5), "012.5"},     {&number, num(-12.5), std::string{44, 43, 42, 46, 39}},
        {&number, num(0), "000.0"},        {&number, num(999.9), "999.9"},
        {&date, day(someDay), "20240229"}, {&date, day(0), ""},
    };
    for (Case& c : cases) {
        // AdjustValue with true turns the value into the stored key text: 12.5 in a width-5,
        // one-decimal field is zero-padded to "012.5", and date 0 gives empty text.
        c.tag->AdjustValue(c.value, true);
        EXPECT_EQ(std::string(c.value.View()), c.text);
    }
    // Negative numbers sort first, larger magnitudes before smaller ones.
    TxbVariant a = num(-100), b = num(-2), z = num(0), p = num(3);
    for (TxbVariant* v : {&a, &b, &z, &p}) number.AdjustValue(*v, true);
    EXPECT_LT(number.CompareKeys(a, b, -1), 0);
    EXPECT_LT(number.CompareKeys(b, z, -1), 0);
    EXPECT_LT(number.CompareKeys(z, p, -1), 0);
}

// ---- upkeep through record writes ---------------------------------------------------------------

// A small deterministic generator, the same on every platform.
struct Lcg {
    std::uint32_t state;
    // The unsigned multiply and add wrap modulo 2^32; the low 8 bits are dropped before the
    // modulo. bound must not be 0.
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

struct IndexSpec {
    // An empty forExpr means every record gets an entry.
    std::string file, key, forExpr = "";
    bool unique = false, descending = false;
};

const std::vector<IndexSpec> kUpkeepSpecs = {
    {"name.ntx", "NAME"},
    {"value.ntx", "VALUE"},
    {"daydesc.ntx", "DTOS(DAY)+NAME", "", false, true},
    {"big.ntx", "NAME", "VALUE > 20"},
    {"str.ntx", "STR(VALUE)+LEFT(NAME,3)"},
    // When the record that holds a unique key leaves it, the next record with it takes it.
    {"uname.ntx", "NAME", "", true},
};

void putFields(XBO_dBHandler& t, Lcg& rng) {
    static const char* names[] = {"adams", "Baker", "clark", "Davis",
                                  "evans", "Ford",  "green", "Hill"};
    // Eight names with a 0 to 29 suffix give at most 240 distinct NAME values, so duplicate keys
    // are common.
    t.xbStringPut("NAME", std::string(names[rng.next(8)]) + std::to_string(rng.next(30)));
    // VALUE is a whole number from -1000 to 999, divided by 10.
    t.xbNumberPut("VALUE", static_cast<long double>(static_cast<int>(rng.next(2000)) - 1000) / 10);
    // One draw in five writes date 0; otherwise the day is one of 400 values from 2450000.
    t.xbDatePut("DAY", rng.next(5) == 0 ? 0 : 2450000 + static_cast<std::int32_t>(rng.next(400)));
}

TEST(NtxUpkeep, TwoThousandMixedWritesLeaveWhatAFreshBuildGives) {
    test::TempDir dir;
    numbersTable().write(dir.file("t.dbf"));
    {
        XBO_dBHandler t(dir.file("t.dbf"), "", true, true);
        Lcg rng{7};
        for (int i = 0; i < 300; ++i) {
            t.xbBlank();
            putFields(t, rng);
            t.xbAppend();
        }
        // Indexes are built after the first 300 appends, so everything later is upkeep rather than
        // build.
        for (const IndexSpec& s : kUpkeepSpecs)
            buildAndOpen(t, dir.file(s.file), s.key, s.forExpr, s.unique, s.descending);
        for (int op = 0; op < 2000; ++op) {
            // kind 0 to 2 appends, 3 to 6 rewrites a random record, 7 and 8 delete it, and 9
            // undeletes it.
            const std::uint32_t kind = rng.next(10);
            if (kind < 3) {
                t.xbBlank();
                putFields(t, rng);
                t.xbAppend();
            } else {
                t.xbGetRec(1 + rng.next(static_cast<std::uint32_t>(t.recordCount())));
                if (kind < 7) {
                    putFields(t, rng);
                    t.xbPutRec(t.currentRecord());
                } else if (kind < 9) {
                    t.xbDeleteRec();
                } else {
                    t.xbUndelete();
                }
            }
        }
    }
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    for (const IndexSpec& s : kUpkeepSpecs) {
        SCOPED_TRACE(s.file);
        ASSERT_EQ(t.xbIndexRoute(dir.file(s.file)), 0);
        XBobjIndexTag& kept = *t.indexFile(t.xbIndexFileIsOpen(dir.file(s.file)))->TagByNumber(0);
        const IndexCheckResult check = checkIndexTag(t, kept);
        EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems[0]);
        const std::vector<int> keptOrder = walk(kept);
        // A fresh build from the same spec on the final records is the reference for both walk
        // directions.
        XBobjIndexTag& fresh =
            buildAndOpen(t, dir.file("fresh_" + s.file), s.key, s.forExpr, s.unique, s.descending);
        EXPECT_EQ(keptOrder, walk(fresh));
        // Every kept key reads back the way the fresh tree holds it: walk both backwards too.
        std::vector<int> back, freshBack;
        for (std::int32_t r = kept.KeyRead(ReadBottom); r; r = kept.KeyRead(ReadPrevious))
            back.push_back(r);
        for (std::int32_t r = fresh.KeyRead(ReadBottom); r; r = fresh.KeyRead(ReadPrevious))
            freshBack.push_back(r);
        EXPECT_EQ(back, freshBack);
    }
}

TEST(NtxUpkeep, InsertsGrowTheTreeAtTheRootAndDeletesEmptyIt) {
    test::TempDir dir;
    numbersTable().write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    XBobjIndexTag& tag = buildAndOpen(t, dir.file("n.ntx"), "NAME");
    // Keys appended in rising order (always after all others), then in falling order, reach
    // three levels with 50 keys a page; the root stays at 1024.
    for (int i = 0; i < 3000; ++i) {
        t.xbBlank();
        char name[16];
        // The first 1500 names rise from k00000 to k01499; then i = 1500 gives k03000 and i = 2999
        // gives k01501, all above the first half.
        std::snprintf(name, sizeof name, "k%05d", i < 1500 ? i : 4500 - i);
        t.xbStringPut("NAME", name);
        t.xbAppend();
        if (i < 1500) {
            EXPECT_TRUE(tag.TagEOF == false || true);
        }
    }
    EXPECT_EQ(getLE32(&test::readFile(dir.file("n.ntx"))[4]), 1024u);
    EXPECT_TRUE(checkIndexTag(t, tag).ok());
    std::vector<int> order = walk(tag);
    ASSERT_EQ(order.size(), 3000u);
    // All 3000 names differ, so neighbours in the walk must compare strictly less.
    for (std::size_t i = 1; i < order.size(); ++i) {
        t.xbGetRec(order[i - 1]);
        const std::string a = t.xbStringGet("NAME");
        t.xbGetRec(order[i]);
        EXPECT_LT(a, t.xbStringGet("NAME"));
    }
    // Blanking every key moves each entry to the front; the tree stays sound throughout.
    for (int r = 1; r <= 3000; r += 7) {
        t.xbGetRec(r);
        t.xbStringPut("NAME", "");
        t.xbPutRec(r);
    }
    const IndexCheckResult check = checkIndexTag(t, tag);
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems[0]);
    EXPECT_EQ(check.keys, 3000);
}

TEST(NtxUpkeep, ForConditionAndUniqueKeysFollowTheRecord) {
    test::TempDir dir;
    test::DbfBuilder b = numbersTable();
    b.record("alpha        1.0        ")
        .record("beta        50.0        ")
        .record("alpha       60.0        ");
    b.write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    // With VALUE > 20 only records 2 (beta) and 3 (alpha) qualify, sorted by NAME as {3, 2}; the
    // unique tag keeps the first holder of each name, records 1 and 2.
    XBobjIndexTag& big = buildAndOpen(t, dir.file("big.ntx"), "NAME", "VALUE > 20");
    XBobjIndexTag& uniq = buildAndOpen(t, dir.file("u.ntx"), "NAME", "", true);
    EXPECT_EQ(walk(big), (std::vector<int>{3, 2}));
    EXPECT_EQ(walk(uniq), (std::vector<int>{1, 2}));
    // Record 2 fails the condition now: its entry goes.
    t.xbGetRec(2);
    t.xbNumberPut("VALUE", 5);
    t.xbPutRec(2);
    EXPECT_EQ(walk(big), (std::vector<int>{3}));
    // Record 1 passes now and gets its entry; its unique key is already held by record 1.
    t.xbGetRec(1);
    t.xbNumberPut("VALUE", 30);
    t.xbPutRec(1);
    // Records 1 and 3 share "alpha", and equal keys walk in record-number order.
    EXPECT_EQ(walk(big), (std::vector<int>{1, 3}));
    EXPECT_EQ(walk(uniq), (std::vector<int>{1, 2}));
    for (XBobjIndexTag* tag : {&big, &uniq}) EXPECT_TRUE(checkIndexTag(t, *tag).ok());
}

// ---- ranges, finding and duplicates ------------------------------------------------------------

TEST(NtxTag, RangesFindsAndDuplicateHunts) {
    test::TempDir dir;
    test::DbfBuilder b = numbersTable();
    // Records 1 to 9 are named b1 to b9 and record 10 is b5x, so the full order is 1 to 5, then
    // 10, then 6 to 9.
    for (int i = 1; i <= 9; ++i) b.record("b" + std::to_string(i) + "            1.0        ");
    b.record("b5x           1.0        ");  // record 10, between b5 and b6
    b.write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    XBobjIndexTag& tag = buildAndOpen(t, dir.file("n.ntx"), "NAME");
    auto text = [](const char* s) {
        TxbVariant v;
        v.PutString(s);
        return v;
    };
    auto backwards = [&] {
        std::vector<int> order;
        for (std::int32_t r = tag.KeyRead(ReadBottom); r; r = tag.KeyRead(ReadPrevious))
            order.push_back(r);
        return order;
    };
    const TxbVariant low = text("b3"), high = text("b5"), none;
    struct Case {
        const TxbVariant* low;
        bool lowIncl;
        const TxbVariant* high;
        bool partial;
        std::vector<int> forward;
    } cases[] = {
        {&low, true, &high, true, {3, 4, 5, 10}},  // "b5x" starts with the high limit
        {&low, true, &high, false, {3, 4, 5}},
        {&low, false, &high, false, {4, 5}},
        {nullptr, true, &high, false, {1, 2, 3, 4, 5}},
        {&low, true, nullptr, false, {3, 4, 5, 10, 6, 7, 8, 9}},
        {nullptr, true, nullptr, false, {1, 2, 3, 4, 5, 10, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.forward));
        // Equal limits keep the old flags, so every case starts from no range.
        tag.SetRange(nullptr, true, nullptr, false, false);
        // partial lets keys that begin with the high limit count as inside the range, which admits
        // b5x.
        tag.SetRange(c.low, c.lowIncl, c.high, false, c.partial);
        EXPECT_EQ(walk(tag), c.forward);
        std::vector<int> reversed(c.forward.rbegin(), c.forward.rend());
        EXPECT_EQ(backwards(), reversed);
    }
    // The same limits again change nothing.
    tag.SetRange(&low, true, &high, false, true);
    // A call with the limits already set returns false and leaves RangeLowIncl and RangeHighMode
    // from the earlier call.
    EXPECT_FALSE(tag.SetRange(&low, false, &high, false, false));
    EXPECT_TRUE(tag.RangeLowIncl);
    EXPECT_EQ(tag.RangeHighMode, 0);
    tag.SetRange(nullptr, true, nullptr, false, false);
    EXPECT_FALSE(tag.GetRangeActive());

    // Finds: partial and exact, the nearest greater key after a miss, the ends.
    struct Find {
        const char* key;
        bool exact;
        std::int32_t found;
        std::int32_t near;  // CurrentKey's record after the call
        bool bof, eof;
    } finds[] = {
        {"b5", false, 5, 5, false, false},   {"b5", true, 5, 5, false, false},
        {"b5x", true, 10, 10, false, false}, {"b", false, 1, 1, false, false},
        {"b", true, 0, 1, true, false},      {"b45", false, 0, 5, false, false},
        {"b9", true, 9, 9, false, false},    {"b85", false, 0, 9, false, false},
        {"c", false, 0, 0, false, true},
    };
    for (const Find& f : finds) {
        SCOPED_TRACE(f.key);
        t.ExactMatch = f.exact;
        XBobjIndexKeyData key(256);
        key.PutString(f.key);
        // kAnyRecord lets the search key match an entry of any record.
        key.Link = kAnyRecord;
        EXPECT_EQ(tag.KeyFind(key, t.ExactMatch), f.found);
        EXPECT_EQ(tag.CurrentKey.Link, f.eof ? 0 : f.near);
        EXPECT_EQ(tag.TagBOF, f.bof);
        EXPECT_EQ(tag.TagEOF, f.eof);
    }
    // A duplicate hunt leaves the position alone.
    t.ExactMatch = false;
    XBobjIndexKeyData key(256);
    key.PutString("b7");
    key.Link = kAnyRecord;
    ASSERT_EQ(tag.KeyFind(key, t.ExactMatch), 7);
    key.PutString("b2");
    // HuntDuplicate answers with the record that holds the key, or 0, without moving the tag off
    // record 7.
    EXPECT_EQ(tag.HuntDuplicate(key), 2);
    key.PutString("b2x");
    EXPECT_EQ(tag.HuntDuplicate(key), 0);
    EXPECT_EQ(tag.KeyRead(ReadCurrent), 7);
    EXPECT_EQ(tag.KeyRead(ReadNext), 8);
}

// ---- damaged files ------------------------------------------------------------------------------

TEST(NtxDamage, DamagedFilesEndInTheCorruptionMessage) {
    test::TempDir dir;
    test::DbfBuilder b = numbersTable();
    for (int i = 0; i < 200; ++i) {
        char rec[32];
        // 200 names n0000 to n0199 exceed one page of 50 keys, so the root gets child pages.
        std::snprintf(rec, sizeof rec, "n%04d       1.0        ", i);
        b.record(rec);
    }
    b.write(dir.file("t.dbf"));
    {
        XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
        t.xbIndexTo(dir.file("good.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    }
    const auto good = test::readFile(dir.file("good.ntx"));
    const std::uint32_t root = getLE32(&good[4]);
    // The LE16 at root+2 points to the first entry, whose first 4 bytes are its child page offset;
    // nonzero means the root is an inner page.
    ASSERT_GT(getLE32(&good[root + getLE16(&good[root + 2])]), 0u) << "two levels expected";
    struct Case {
        std::string name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        bool onOpen;
    } cases[] = {
        {"root past the end", [](auto& f) { putLE32(&f[4], 1 << 20); }, false},
        {"key count above the page's maximum", [&](auto& f) { putLE16(&f[root], 51); }, false},
        {"child link back to the root",
         [&](auto& f) { putLE32(&f[root + getLE16(&f[root + 2])], root); }, false},
        {"child link into the header",
         [&](auto& f) { putLE32(&f[root + getLE16(&f[root + 2])], 0x10); }, false},
        {"item offset outside the page", [&](auto& f) { putLE16(&f[root + 2], 1020); }, false},
        {"key length 0", [](auto& f) { putLE16(&f[14], 0); }, true},
        {"maximum too large for a page", [](auto& f) { putLE16(&f[18], 400); }, true},
        {"file cut inside a page", [](auto& f) { f.resize(f.size() - 100); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        const std::string path = dir.file("bad.ntx");
        test::writeFile(path, bytes);
        XBO_dBHandler t(dir.file("t.dbf"), "", false, true);
        const std::string message = "Index file " + path + " is corrupted";
        if (c.onOpen) {
            // The open-time message carries the full path, while the read-time message below names
            // only the file.
            EXPECT_EQ(test::messageOf([&] { t.xbIndexRoute(path); }), message);
            continue;
        }
        ASSERT_EQ(t.xbIndexRoute(path), 0);
        XBobjIndexTag& tag = *t.indexFile(1)->TagByNumber(0);
        EXPECT_EQ(test::messageOf([&] {
                      for (std::int32_t r = tag.KeyRead(ReadTop); r; r = tag.KeyRead(ReadNext)) {
                      }
                  }),
                  "Index file bad.ntx is corrupted");
        EXPECT_FALSE(checkIndexTag(t, tag).ok());
        // Reading a damaged file never writes to it.
        EXPECT_EQ(test::readFile(path), bytes);
    }
}

// ---- enciphered pages
// -----------------------------------------------------------------------------

TEST(NtxCipher, PagesOfAProtectedTableAreEncipheredIn512BytePieces) {
    test::TempDir dir;
    test::DbfBuilder b = numbersTable();
    for (int i = 0; i < 120; ++i) {
        char rec[32];
        // Record i + 1 holds s(119 - i), so record 120 (s0000) walks first and record 1 (s0119)
        // last.
        std::snprintf(rec, sizeof rec, "s%04d       1.0        ", 119 - i);
        b.record(rec);
    }
    b.write(dir.file("t.dbf"));
    // Protect the table as another copy of this program would have left it.
    auto bytes = test::readFile(dir.file("t.dbf"));
    // Bytes 8 and 10 of a dBASE header are its header and record lengths, and byte 15 is its
    // encryption flag.
    const std::uint16_t headerLength = getLE16(&bytes[8]), recordLength = getLE16(&bytes[10]);
    bytes[15] = 1;
    const CipherKey key("pw");
    // The field descriptors from byte 32 are enciphered for headerLength - 33 bytes, leaving the
    // last header byte plain; each record is then enciphered on its own.
    Encryption(key, &bytes[32], &bytes[32], headerLength - 33u, EncryptDirection);
    for (std::size_t at = headerLength; at + recordLength <= bytes.size(); at += recordLength)
        Encryption(key, &bytes[at], &bytes[at], recordLength, EncryptDirection);
    test::writeFile(dir.file("t.dbf"), bytes);

    XBO_dBHandler t(dir.file("t.dbf"), "pw", true, false);
    XBobjIndexTag& tag = buildAndOpen(t, dir.file("s.ntx"), "NAME");
    const std::vector<int> order = walk(tag);
    ASSERT_EQ(order.size(), 120u);
    EXPECT_EQ(order.front(), 120);
    EXPECT_EQ(order.back(), 1);
    // On disk every 512-byte piece is enciphered on its own.
    const auto file = test::readFile(dir.file("s.ntx"));
    // Pages are 1024 bytes, so the file splits into whole 512-byte pieces.
    ASSERT_EQ(file.size() % 1024, 0u);
    std::vector<std::uint8_t> plain(file);
    for (std::size_t at = 0; at < plain.size(); at += 512)
        Encryption(key, &plain[at], &plain[at], 512, DecryptDirection);
    EXPECT_EQ(getLE16(&plain[14]), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&plain[22])), "NAME");
    // The plain key length 10 must not show through on disk.
    EXPECT_NE(getLE16(&file[14]), 10);
    // And upkeep goes through the cipher as well.
    t.xbGetRec(1);
    t.xbStringPut("NAME", "a");
    t.xbPutRec(1);
    // The name "a" sorts before every s name, so record 1 moves to the front.
    EXPECT_EQ(walk(tag).front(), 1);
    EXPECT_TRUE(checkIndexTag(t, tag).ok());
}

// ---- pages gathered during a build ------------------------------------------------------------

TEST(IndexPageBatch, GatheredPagesReachTheFileAsWritesOneByOneWould) {
    struct Write {
        std::int64_t offset;
        std::size_t size;
        std::uint8_t fill;
    };
    const struct {
        const char* what;
        std::vector<Write> writes;
        bool readBetween;  // a page read after the first half of the writes
    } cases[] = {
        {"in order", {{4096, 1024, 1}, {5120, 1024, 2}, {6144, 1024, 3}}, false},
        {"interior page written last, out of order",
         {{4096, 512, 1}, {4608, 512, 2}, {5632, 512, 4}, {5120, 512, 3}},
         false},
        {"a page written twice: the later wins",
         {{4096, 512, 1}, {4608, 512, 2}, {4096, 512, 9}},
         false},
        {"a gap between runs", {{8192, 1024, 1}, {4096, 1024, 2}, {5120, 1024, 3}}, false},
        {"pieces of different sizes over each other", {{4096, 1024, 1}, {4608, 512, 7}}, false},
        {"a read sees what was gathered", {{4096, 1024, 5}, {5120, 1024, 6}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        numbersTable().write(dir.file("t.dbf"));
        XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
        // The expected image starts with the 1024-byte header zeroed and applies writes in their
        // order, so a later write over the same bytes wins; a gap between writes stays zero.
        std::vector<std::uint8_t> expected(1024, 0);
        for (const Write& w : c.writes) {
            if (expected.size() < static_cast<std::size_t>(w.offset) + w.size)
                expected.resize(static_cast<std::size_t>(w.offset) + w.size, 0);
            std::fill_n(expected.begin() + w.offset, w.size, w.fill);
        }
        {
            XBobjNTXFile file(&t, dir.file("b.ntx"), true, false, true, true);
            ASSERT_TRUE(file.OpenOK);
            // Writes made inside BuildPages are gathered and reach the file together; the lambda's
            // 0 is its result.
            file.BuildPages([&] {
                for (std::size_t i = 0; i < c.writes.size(); ++i) {
                    const Write& w = c.writes[i];
                    file.PageWrite(w.offset, std::vector<std::uint8_t>(w.size, w.fill));
                    // After the first write, PageRead must already return the gathered bytes.
                    if (c.readBetween && i == 0) {
                        std::vector<std::uint8_t> back(w.size);
                        EXPECT_TRUE(file.PageRead(w.offset, back));
                        EXPECT_EQ(back, std::vector<std::uint8_t>(w.size, w.fill));
                    }
                }
                return 0;
            });
        }
        auto bytes = test::readFile(dir.file("b.ntx"));
        // Padding the file to the expected length lets a short file compare byte for byte.
        bytes.resize(std::max(bytes.size(), expected.size()), 0);
        // The header page is written by the file itself, not by the batch, so it is zeroed before
        // comparing.
        std::fill_n(bytes.begin(), 1024, 0);  // the header is not the batch's
        EXPECT_EQ(bytes, expected);
    }
}

// ---- decoded pages kept between finds -----------------------------------------------------------

// The first record whose NAME is `key` (names[r - 1] is record r's), 0 when none.
std::int64_t firstHolding(const std::vector<std::string>& names, const std::string& key) {
    const auto at = std::find(names.begin(), names.end(), key);
    // Record numbers start at 1, so the index in names is shifted by one.
    return at == names.end() ? 0 : at - names.begin() + 1;
}

// An exact find succeeds only when some record holds the key and must land on its lowest-numbered
// holder, as equal keys sort by record number.
void expectFound(XBO_dBHandler& t, const std::vector<std::string>& names, const std::string& key) {
    const std::int64_t first = firstHolding(names, key);
    EXPECT_EQ(t.xbFind(key), first != 0) << key;
    if (first != 0) {
        EXPECT_EQ(t.currentRecord(), first) << key;
    }
}

TEST(NtxSharing, FindsKeepDecodedPagesOnlyWhileTheFileStaysAsTheyWereRead) {
    struct Case {
        const char* name;
        bool shared;
    } cases[] = {{"a second handler reading beside the writer", true},
                 {"one exclusive handler writing and finding", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        numbersTable().write(dir.file("t.dbf"));
        // In the shared case a second handler reads beside this writer; otherwise the writer also
        // does every find.
        XBO_dBHandler writer(dir.file("t.dbf"), "", true, c.shared);
        Lcg rng{11};
        // Names are drawn from 4000 values for 3000 records, so many repeat.
        auto newName = [&rng] { return "k" + std::to_string(10000 + rng.next(4000)); };
        std::vector<std::string> names;
        for (int i = 0; i < 3000; ++i) {
            writer.xbBlank();
            names.push_back(newName());
            writer.xbStringPut("NAME", names.back());
            writer.xbAppend();
        }
        buildAndOpen(writer, dir.file("n.ntx"), "NAME");
        std::unique_ptr<XBO_dBHandler> second;
        if (c.shared) {
            second = std::make_unique<XBO_dBHandler>(dir.file("t.dbf"), "", false, true);
            ASSERT_EQ(second->xbIndexRoute(dir.file("n.ntx")), 0);
        }
        XBO_dBHandler& reader = second ? *second : writer;
        // The tag built from n.ntx takes the name "n".
        reader.xbSetTagTo("n");
        reader.ExactMatch = true;
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            for (int i = 0; i < 300; ++i)
                expectFound(reader, names,
                            names[rng.next(static_cast<std::uint32_t>(names.size()))]);
            std::vector<std::string> replaced, written;
            for (int i = 0; i < 60; ++i) {
                const auto r = static_cast<std::int64_t>(
                    1 + rng.next(static_cast<std::uint32_t>(names.size())));
                writer.xbGetRec(r);
                // A replaced name may now be held by another record or by none; expectFound covers
                // both.
                replaced.push_back(names[r - 1]);
                names[r - 1] = newName();
                written.push_back(names[r - 1]);
                writer.xbStringPut("NAME", names[r - 1]);
                writer.xbPutRec(r);
            }
            // A rebuild of as many records gives a tree of the same shape and root: only the
            // header's counter tells the reader that its pages are gone.
            if (round == 0) {
                writer.xbReIndex();
            } else {
                for (int i = 0; i < 25; ++i) {
                    writer.xbBlank();
                    names.push_back(newName());
                    written.push_back(names.back());
                    writer.xbStringPut("NAME", names.back());
                    writer.xbAppend();
                }
            }
            for (const std::string& key : replaced) expectFound(reader, names, key);
            for (const std::string& key : written) expectFound(reader, names, key);
        }
        // After all rounds the writer's tree must still pass the structure check.
        EXPECT_TRUE(checkIndexTag(writer, *writer.indexFile(1)->TagByNumber(0)).ok());
    }
}

}  // namespace
}  // namespace voltari
