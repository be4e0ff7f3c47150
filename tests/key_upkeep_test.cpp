// Key upkeep of record writes in every index format: the old key of a write is the record as
// the file held it, whatever was read between a field change and the write, and a unique tag
// keeps each key for the first record that has it, as a fresh build writes it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "index/check.h"
#include "storage/disk_file.h"
#include "table/dataset.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

struct FormatCase {
    std::string extension;
    std::string tag;  // of a multi-tag file; the others are named after the file
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.extension;
}

const std::vector<FormatCase> kFormats = {
    {".ntx", ""},
    {".ndx", ""},
    {".cdx", "K"},
    {".mdx", "K"},
};

std::string fixed(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

std::string qty(int value) {
    std::string text = std::to_string(value);
    return std::string(4 - text.size(), ' ') + text;
}

// K C4, QTY N4: one record per key given, QTY 1.
std::string writeTable(const test::TempDir& dir, const std::vector<std::string>& keys) {
    test::DbfBuilder b;
    b.field("K", 'C', 4).field("QTY", 'N', 4);
    for (const std::string& k : keys) b.record(fixed(k, 4) + qty(1));
    const std::string path = dir.file("keys.dbf");
    b.write(path);
    return path;
}

XBobjIndexTag& tagOf(XBO_dBHandler& t, const std::string& file, const std::string& tag) {
    XBobjIndexFile& f = *t.indexFile(t.xbIndexFileIsOpen(file));
    return tag.empty() ? *f.TagByNumber(0) : *f.TagByName(tag);
}

// The entries in key order, as (key, record).
std::vector<std::pair<std::string, int>> walk(XBobjIndexTag& tag) {
    std::vector<std::pair<std::string, int>> out;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext))
        out.emplace_back(std::string(tag.CurrentKey.View()), r);
    tag.TagClose();
    return out;
}

// What a fresh build of the same tag gives for the table as it is now.
std::vector<std::pair<std::string, int>> freshWalk(XBO_dBHandler& t, const test::TempDir& dir,
                                                   const FormatCase& c, const std::string& forExpr,
                                                   XBsetIndexUnique unique) {
    const std::string fresh = dir.file("fresh" + c.extension);
    t.xbIndexTo(fresh, c.tag, "K", forExpr, unique, XBsetSortStatus::Ascending);
    EXPECT_EQ(t.xbIndexRoute(fresh), 0);
    auto out = walk(tagOf(t, fresh, c.tag));
    t.xbIndexFileRemove(fresh);
    return out;
}

class KeyUpkeep : public ::testing::TestWithParam<FormatCase> {};

// A field change in one record area, a read of another record into the table's own area (which
// is what the old key used to be taken from, and which cleared the modified flag), then the
// write: the tag moves the record from its old key to its new one.
TEST_P(KeyUpkeep, AReadBetweenAFieldChangeAndTheWriteKeepsTheTagTrue) {
    const FormatCase c = GetParam();
    test::TempDir dir;
    std::vector<std::string> keys;
    for (int i = 1; i <= 10; ++i) keys.push_back("A" + std::to_string(i));
    XBO_dBHandler t(writeTable(dir, keys), "", true, true);
    const std::string index = dir.file("k" + c.extension);
    t.xbIndexTo(index, c.tag, "K", "", XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
    ASSERT_EQ(t.xbIndexRoute(index), 0);

    std::vector<std::uint8_t> area(t.recordLength() + 1, ' ');
    {
        XBRecordAreaScope scope(t, area);
        t.xbGetRec(3);
        t.xbStringPut("K", "Z3");
    }
    t.xbGetRec(7);
    {
        XBRecordAreaScope scope(t, area);
        ASSERT_TRUE(retryLock([&] { return t.xbRLock(); }));
        t.xbPutRec(3);
        t.xbLockOff();
    }
    XBobjIndexTag& tag = tagOf(t, index, c.tag);
    const IndexCheckResult check = checkIndexTag(t, tag);
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_EQ(check.keys, 10);
    EXPECT_EQ(walk(tag), freshWalk(t, dir, c, "", XBsetIndexUnique::Duplicates));
}

// The dataset's edit: a field change, then the row count of the view (every record read
// once), then the post.
TEST_P(KeyUpkeep, AnExactRowCountBetweenAFieldChangeAndPostKeepsTheTagTrue) {
    const FormatCase c = GetParam();
    test::TempDir dir;
    std::vector<std::string> keys;
    for (int i = 1; i <= 10; ++i) keys.push_back("A" + std::to_string(i));
    writeTable(dir, keys);
    const std::string index = dir.file("k" + c.extension);
    {
        XBO_dBHandler t(dir.file("keys.dbf"), "", true, false);
        t.xbIndexTo(index, c.tag, "K", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    }
    {
        TXbaseDataSet ds;
        ds.SetDatabaseName(dir.path().string());
        ds.SetTableName("keys.dbf");
        ds.SetIndexFiles({index});
        ds.Open();
        ds.ExactCount = true;
        ds.SetRecNo(4);
        ds.Edit();
        ds.FieldByName("K").SetAsString("Z4");
        EXPECT_EQ(ds.RecordCount(), 10);
        ds.Post();
        ds.SetIndexName(c.tag.empty() ? "k" : c.tag);
        EXPECT_TRUE(ds.Find("Z4", true, false));
        EXPECT_EQ(ds.RecNo(), 4);
        EXPECT_FALSE(ds.Find("A4", true, false));
    }
    XBO_dBHandler t(dir.file("keys.dbf"), "", true, true);
    ASSERT_EQ(t.xbIndexRoute(index), 0);
    const IndexCheckResult check = checkIndexTag(t, tagOf(t, index, c.tag));
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems.front());
}

// Records 1-4 and 6 hold A, 5 holds B. Each write below changes the record that holds a key
// in the unique tag or one before it; after each, the tag is what a fresh build gives.
TEST_P(KeyUpkeep, AUniqueKeyPassesToTheNextRecordThatHasIt) {
    const FormatCase c = GetParam();
    for (const std::string forExpr : {"", "QTY > 0"}) {
        // The dBASE III file keeps no FOR condition: its fresh build indexes every record.
        if (c.extension == ".ndx" && !forExpr.empty()) continue;
        SCOPED_TRACE(forExpr);
        test::TempDir dir;
        XBO_dBHandler t(writeTable(dir, {"A", "A", "A", "A", "B", "A"}), "", true, true);
        const std::string index = dir.file("k" + c.extension);
        t.xbIndexTo(index, c.tag, "K", forExpr, XBsetIndexUnique::Unique,
                    XBsetSortStatus::Ascending);
        ASSERT_EQ(t.xbIndexRoute(index), 0);
        struct Write {
            int record;
            const char* key;
            int quantity;
        };
        const std::vector<Write> writes = {
            {1, "C", 1},  // A passes to 2
            {2, "C", 1},  // and to 3
            {1, "A", 1},  // back to 1, below its holder 3
            {1, "A", 0},  // with the FOR condition: 1 leaves it, A passes to 3
            {3, "B", 1},  // B from 5 to 3; A to 4 (or to 1)
            {1, "A", 1},  // A back to 1
            {5, "D", 1},  // not the holder of B: B stays with 3
            {3, "D", 1},  // B has nobody left; D from 5 to 3
        };
        for (const Write& w : writes) {
            SCOPED_TRACE(std::to_string(w.record) + " " + w.key + " " + std::to_string(w.quantity));
            t.xbGetRec(w.record);
            ASSERT_TRUE(retryLock([&] { return t.xbRLock(); }));
            t.xbGetRec(w.record);
            t.xbStringPut("K", w.key);
            t.xbNumberPut("QTY", w.quantity);
            t.xbPutRec(w.record);
            t.xbLockOff();
            XBobjIndexTag& tag = tagOf(t, index, c.tag);
            const IndexCheckResult check = checkIndexTag(t, tag);
            EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems.front());
            EXPECT_EQ(walk(tag), freshWalk(t, dir, c, forExpr, XBsetIndexUnique::Unique));
        }
        // A seek of A finds the record the last writes gave it.
        t.xbSetTagTo(c.tag.empty() ? "k" : c.tag);
        t.ExactMatch = true;
        EXPECT_TRUE(t.xbFind(std::string("A")));
        EXPECT_EQ(t.currentRecord(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, KeyUpkeep, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param.extension.substr(1); });

}  // namespace
}  // namespace voltari
