// The memory index: a CDX tag in memory buffers, built from what the table's view shows and kept
// current by the table's writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "index/cdx.h"
#include "index/memory_index.h"
#include "storage/globals.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

std::vector<std::int32_t> walk(XBobjIndexTag& tag) {
    std::vector<std::int32_t> out;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0 && out.size() < 100000;
         r = tag.KeyRead(ReadNext))
        out.push_back(r);
    return out;
}

void writeTable(const std::string& path, const std::vector<std::pair<std::string, int>>& rows) {
    test::DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5);
    for (const auto& [name, qty] : rows) {
        std::string n = name;
        n.resize(8, ' ');
        char q[8];
        std::snprintf(q, sizeof q, "%5d", qty);
        b.record(n + q);
    }
    b.write(path);
}

TEST(MemoryIndex, BuildsEveryOptionAndFollowsWrites) {
    test::TempDir dir;
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < 900; ++i)
        rows.push_back({"K" + std::to_string((i * 7919) % 300), (i * 13) % 41 - 20});
    writeTable(dir.file("m.dbf"), rows);
    XBO_dBHandler h(dir.file("m.dbf"), "", true, false);

    struct Case {
        const char* key;
        const char* forExpr;
        bool ascending, unique;
    };
    for (const Case& c : {Case{"NAME", "", true, false}, Case{"QTY", "QTY > 0", false, false},
                          Case{"NAME", "", false, true}}) {
        XBobjMIXFile mix(&h, "temp");
        EXPECT_EQ(mix.IndexName, "TEMP");
        ASSERT_TRUE(mix.AddTag("t", c.key, c.forExpr, c.ascending, c.unique)) << c.key;
        XBobjIndexTag& tag = *mix.TagByNumber(0);
        // The expected order from the rows: key, then record number, reversed when descending.
        struct K {
            std::string text;
            int qty;
            std::int32_t rec;
        };
        std::vector<K> keys;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (std::string(c.forExpr) == "QTY > 0" && rows[i].second <= 0) continue;
            keys.push_back({std::string(c.key) == "NAME" ? rows[i].first : "", rows[i].second,
                            static_cast<std::int32_t>(i + 1)});
        }
        const bool byName = std::string(c.key) == "NAME";
        std::stable_sort(keys.begin(), keys.end(), [&](const K& a, const K& b) {
            if (byName && a.text != b.text) return a.text < b.text;
            if (!byName && a.qty != b.qty) return a.qty < b.qty;
            return a.rec < b.rec;
        });
        if (c.unique)
            keys.erase(std::unique(keys.begin(), keys.end(),
                                   [](const K& a, const K& b) { return a.text == b.text; }),
                       keys.end());
        std::vector<std::int32_t> expected;
        for (const K& k : keys) expected.push_back(k.rec);
        if (!c.ascending) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(walk(tag), expected) << c.key;
        EXPECT_GT(mix.Buffers.Count(), 3) << "header, its second page and nodes";
    }

    // Kept current: the memory index joins the table's open files and follows an append and
    // an update.
    std::unique_ptr<XBobjIndexFile> file = std::make_unique<XBobjMIXFile>(&h, "live");
    XBobjIndexFile* live = file.get();
    ASSERT_TRUE(live->AddTag("live", "NAME", "", true, false));
    ASSERT_GT(h.xbIndexInsert(file), 0);
    h.xbGetRec(1);
    h.xbFieldPut("NAME", "AAAA");
    h.xbPutRec(1);
    h.xbGetRec(2);
    h.xbFieldPut("NAME", "ZZZZ");
    h.xbAppend();
    const auto order = walk(*live->TagByNumber(0));
    ASSERT_EQ(order.size(), rows.size() + 1);
    EXPECT_EQ(order.front(), 1);
    EXPECT_EQ(order.back(), static_cast<std::int32_t>(rows.size() + 1));
}

// Built in natural order, the memory index holds exactly the records navigation delivers (no
// deleted one while they are hidden, only the filter's), read in runs that span many records,
// and the current record stays where it was.
TEST(MemoryIndex, HoldsWhatNavigationDeliversAndLeavesTheCurrentRecord) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5);
    // More than a run of reading (about a megabyte) holds: 90,000 records of 14 bytes.
    const int count = 90000;
    for (int i = 1; i <= count; ++i) {
        char row[16];
        std::snprintf(row, sizeof row, "K%-7d%5d", (i * 7919) % 5000, i % 23 - 11);
        b.record(row, i % 7 == 0);
    }
    b.write(dir.file("v.dbf"));
    XBO_dBHandler h(dir.file("v.dbf"), "", true, true);
    struct Case {
        bool useDeleted;
        const char* filter;
    };
    for (const Case& c : {Case{true, ""}, Case{false, ""}, Case{false, "QTY > 0"}}) {
        h.UseDeleted = c.useDeleted;
        h.xbSetFilterExpr(c.filter, false, true);
        h.xbSetFilterActive(*c.filter != 0);
        std::vector<std::int32_t> viewed;
        for (h.xbGetRec(ReadTop); !h.atEOF(); h.xbGetRec(ReadNext))
            viewed.push_back(static_cast<std::int32_t>(h.currentRecord()));
        h.xbGetRec(4242);
        XBobjMIXFile mix(&h, "view");
        ASSERT_TRUE(mix.AddTag("view", "QTY", "", true, false));
        std::vector<std::int32_t> held = walk(*mix.TagByNumber(0));
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, viewed) << c.filter << " " << c.useDeleted;
        EXPECT_EQ(h.currentRecord(), 4242);
        if (!c.useDeleted) {
            EXPECT_EQ(std::count(held.begin(), held.end(), 7), 0);
        }
    }
}

// A pack (and every other operation that writes the table anew) rebuilds a memory index in
// memory from the new table: no file is made for it, and it keeps its slot and stays current.
TEST(MemoryIndex, PackRebuildsItInMemory) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5);
    for (int i = 1; i <= 40; ++i) {
        char rec[32];
        std::snprintf(rec, sizeof rec, "%-8s%5d", ("N" + std::to_string(i)).c_str(), (i * 7) % 41);
        b.record(rec, i % 3 == 0);
    }
    b.write(dir.file("m.dbf"));
    XBO_dBHandler h(dir.file("m.dbf"), "", true, false);
    h.xbIndexTo(dir.file("name.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                XBsetSortStatus::Ascending);
    ASSERT_EQ(h.xbIndexRoute(dir.file("name.ntx")), 0);
    h.xbMemoryIndexAdd("byqty", "QTY", "QTY > 5", XBsetIndexUnique::Duplicates,
                       XBsetSortStatus::Descending);
    h.xbPack();

    EXPECT_EQ(h.recordCount(), 27);
    EXPECT_EQ(h.currentTagName(), "BYQTY");
    XBobjIndexFile* memory = h.indexFile(2);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->DiskFile, nullptr);
    XBobjIndexTag& tag = *memory->TagByNumber(0);
    EXPECT_FALSE(tag.Ascending);
    // The kept records in descending QTY order (the quantities are distinct), those above 5.
    std::vector<std::pair<int, std::int32_t>> kept;
    for (int i = 1, n = 0; i <= 40; ++i) {
        if (i % 3 == 0) continue;
        ++n;
        if ((i * 7) % 41 > 5) kept.push_back({(i * 7) % 41, n});
    }
    std::sort(kept.rbegin(), kept.rend());
    std::vector<std::int32_t> expected;
    for (const auto& k : kept) expected.push_back(k.second);
    EXPECT_EQ(walk(tag), expected);
    h.xbGetRec(ReadTop);
    EXPECT_EQ(h.currentRecord(), expected.front());

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"m.dbf", "name.ntx"}));
}

TEST(MemoryIndex, PagesNeverTakenAreRefused) {
    XBobjMIXFile mix(nullptr, "x");
    std::vector<std::uint8_t> buf(512, 7);
    EXPECT_FALSE(mix.PageRead(0, buf));
    EXPECT_FALSE(mix.PageWrite(3, buf));
    EXPECT_EQ(mix.GetAvailPage(), 0);
    EXPECT_FALSE(mix.PageRead(0, buf)) << "an empty buffer holds fewer bytes";
    EXPECT_EQ(buf[0], 7);
    EXPECT_TRUE(mix.PageWrite(0, std::vector<std::uint8_t>(512, 1)));
    EXPECT_TRUE(mix.PageRead(0, buf));
    EXPECT_EQ(buf[511], 1);
}

}  // namespace
}  // namespace voltari
