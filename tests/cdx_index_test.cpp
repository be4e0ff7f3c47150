// CDX files through the index framework and the table handler: the fixtures another xBase
// program wrote walk and seek as it recorded; tags we build and keep current through writes
// equal a fresh build and pass the structural walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "index/cdx.h"
#include "index/check.h"
#include "mini_json.h"
#include "storage/dates.h"
#include "storage/globals.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

namespace fs = std::filesystem;
const std::string kFixtures = "/work/shared/fixtures/harbour/";

test::JsonValue parseJsonFile(const std::string& path) {
    const auto bytes = test::readFile(path);
    return test::parseJson(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Collects record numbers from the top of the tag until KeyRead returns 0. The ten-million cap
// ends a walk through a tree that loops back on itself, so the test fails on the comparison
// instead of hanging.
std::vector<std::int32_t> walk(XBobjIndexTag& tag) {
    std::vector<std::int32_t> out;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext)) {
        out.push_back(r);
        if (out.size() > 10'000'000) break;
    }
    return out;
}

// Builds a seek key of the tag's type from one recorded seek: 'N' takes the JSON number, 'D' takes
// text, and anything else is stored as a string.
XBobjIndexKeyData searchKey(const test::JsonValue& key, char keyType) {
    XBobjIndexKeyData k(256);
    if (keyType == 'N') {
        k.PutFloat(key.number);
    } else if (keyType == 'D') {
        // Date keys come as YYYYMMDD text: characters 0–3 are the year, 4–5 the month and 6–7 the
        // day, passed to MDY2Jul in month, day, year order. Empty text becomes date 0.
        const std::string& s = key.text;
        k.PutDate(s.empty()
                      ? 0
                      : DBFDate().MDY2Jul(std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2)),
                                          std::stoi(s.substr(0, 4))));
    } else {
        k.PutString(key.text);
    }
    // Every seek uses kAnyRecord as its Link rather than a record number, so only the key text or
    // value takes part in the find.
    k.Link = kAnyRecord;
    return k;
}

// The production CDX opens with its table; every tag walks and seeks as recorded.
TEST(CdxIndex, FixturesOpenWithTheirTablesWalkAndSeekAsRecorded) {
    test::TempDir dir;
    // The fixtures are copied so the handler works on copies in a temporary directory, and the
    // byte comparison at the end of the test can show that reading wrote nothing.
    for (const char* f : {"stock.dbf", "stock.fpt", "stock.cdx", "ledger.dbf", "ledger.cdx"})
        fs::copy_file(kFixtures + f, dir.file(f));
    // The tag names are listed in the order TagByNumber gives them, which is alphabetical for both
    // files.
    for (const auto& [table, tags] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"stock", {"ADDED", "INSTOCK", "PART", "PRICE", "QTY", "UDESCR", "UPART"}},
             {"ledger", {"ACCT", "AMOUNT", "ENTRY"}}}) {
        const auto before = test::readFile(dir.file(table + ".cdx"));
        {
            XBO_dBHandler h(dir.file(table + ".dbf"), "", false, true);
            // Nothing is opened here by name: the CDX must come from opening the table itself.
            XBobjIndexFile* file = h.indexFile(1);
            ASSERT_NE(file, nullptr) << table;
            ASSERT_EQ(file->TagCount(), static_cast<int>(tags.size()));
            for (int i = 0; i < file->TagCount(); ++i)
                EXPECT_EQ(file->TagByNumber(i)->TagName, tags[i]);
            for (const std::string& name : tags) {
                const test::JsonValue recorded =
                    parseJsonFile(kFixtures + table + ".cdx." + name + ".json");
                XBobjIndexTag* tag = file->TagByName(name);
                ASSERT_NE(tag, nullptr) << name;
                // The recorded key type is a one-character string; its first character is compared
                // with the tag's KeyType.
                EXPECT_EQ(tag->KeyType, recorded["key_type"].text[0]) << name;
                EXPECT_EQ(tag->UniqueKey, recorded["unique"].boolean) << name;
                EXPECT_EQ(tag->Ascending, !recorded["descending"].boolean) << name;
                std::vector<std::int32_t> expected;
                for (const auto& v : recorded["order"].items)
                    expected.push_back(static_cast<std::int32_t>(v.number));
                // A tag that walks but in a different order fails here, before any seek is tried.
                EXPECT_EQ(walk(*tag), expected) << name;
                // Backwards from the bottom is the exact reverse.
                std::vector<std::int32_t> back;
                for (std::int32_t r = tag->KeyRead(ReadBottom); r != 0;
                     r = tag->KeyRead(ReadPrevious))
                    back.push_back(r);
                std::reverse(back.begin(), back.end());
                EXPECT_EQ(back, expected) << name;
                for (const auto& s : recorded["seeks"].items) {
                    XBobjIndexKeyData key = searchKey(s["key"], tag->KeyType);
                    std::int32_t r = tag->KeyFind(key, h.ExactMatch);
                    // For a soft seek, a failed exact find still leaves the tag positioned on the
                    // next greater key. The record at that position counts as the result unless
                    // the tag ran past its last key.
                    if (r == 0 && s["softseek"].boolean && !tag->TagEOF) r = tag->CurrentKey.Link;
                    EXPECT_EQ(r, static_cast<std::int32_t>(s["recno"].number))
                        << name << ": " << s["case"].text;
                }
                // The tag is closed before the next tag is examined, so each walk and seek starts
                // from a fresh position.
                tag->TagClose();
            }
        }
        EXPECT_EQ(test::readFile(dir.file(table + ".cdx")), before) << "reading wrote " << table;
    }
}

// A table of our own: name C(12), amount N(10,2), day D, flag L.
struct Row {
    std::string name;
    double amount;
    // A Julian day number, with 0 meaning an empty date; written as eight blanks by dateText.
    std::int32_t day;
    bool flag;
};

std::string dateText(std::int32_t day) {
    return day == 0 ? std::string(8, ' ') : DTOS(day);
}

// Each record is laid out as 12 + 10 + 8 + 1 = 31 bytes, in field order: the name padded with
// blanks, the amount right-aligned by %10.2f, the date text, then T or F.
void writeTable(const std::string& path, const std::vector<Row>& rows) {
    test::DbfBuilder b;
    b.field("NAME", 'C', 12).field("AMOUNT", 'N', 10, 2).field("DAY", 'D', 8).field("FLAG", 'L', 1);
    for (const Row& r : rows) {
        char amount[16];
        std::snprintf(amount, sizeof amount, "%10.2f", r.amount);
        std::string name = r.name;
        name.resize(12, ' ');
        b.record(name + amount + dateText(r.day) + (r.flag ? "T" : "F"));
    }
    b.write(path);
}

Row randomRow(std::mt19937& rng) {
    // The stems include pairs that differ only in case, so UPPER(NAME) sees duplicates the plain
    // NAME tag does not. They also include an empty stem that can give a blank name, and one stem
    // holding a byte above 127.
    static const char* const stems[] = {"Lind", "lind", "Okafor", "Petrov",    "PETROV",
                                        "",     "Zed",  "Abel",   "M\xFCller", "Ng"};
    Row r;
    r.name = stems[rng() % 10];
    // Two draws in three add a numeric suffix from 0 to 49, so for example "Lind" and "Lind7" both
    // occur.
    if (rng() % 3) r.name += std::to_string(rng() % 50);
    // A draw from 0 to 199999, minus 100000 and divided by 100, gives amounts from -1000.00 to
    // 999.99. These fit the N(10,2) field and include zero and negative keys.
    r.amount = static_cast<double>(static_cast<int>(rng() % 200000) - 100000) / 100.0;
    // One row in seven has an empty date; the rest fall between day 2450000 and day 2458999.
    r.day = rng() % 7 == 0 ? 0 : 2450000 + static_cast<std::int32_t>(rng() % 9000);
    r.flag = rng() % 2;
    return r;
}

std::vector<Row> randomRows(std::mt19937& rng, int count) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) rows.push_back(randomRow(rng));
    return rows;
}

struct TagDef {
    std::string name, key, forExpr;
    bool unique, descending;
};

// Together the tags cover a plain character key, a unique case-folded key, a descending numeric
// key, a date key filtered by a logical field, and a compound text key that is both filtered and
// descending.
const std::vector<TagDef> kTags = {
    {"NAME", "NAME", "", false, false},
    {"UNAME", "UPPER(NAME)", "", true, false},
    {"AMOUNT", "AMOUNT", "", false, true},
    {"DAY", "DAY", "FLAG", false, false},
    {"COMBO", "DTOS(DAY)+NAME", "AMOUNT > 0", false, true},
};

void buildTags(XBO_dBHandler& h, const std::string& file) {
    // All tags go into the same file. When that file bears the table's name, it is the one that
    // later opens with the table.
    for (const TagDef& t : kTags)
        h.xbIndexTo(file, t.name, t.key, t.forExpr,
                    t.unique ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
                    t.descending ? XBsetSortStatus::Descending : XBsetSortStatus::Ascending);
}

// Every tag's walk, and the structural check of every tag's tree.
std::map<std::string, std::vector<std::int32_t>> walkAll(XBobjIndexFile& file) {
    std::map<std::string, std::vector<std::int32_t>> out;
    for (int i = 0; i < file.TagCount(); ++i) {
        XBobjIndexTag* any = file.TagByNumber(i);
        // The forward walk is taken first; TagClose then resets the tag so the backward walk
        // begins at the bottom.
        out[any->TagName] = walk(*any);
        any->TagClose();
        // Backwards is the exact reverse.
        std::vector<std::int32_t> back;
        for (std::int32_t r = any->KeyRead(ReadBottom); r != 0; r = any->KeyRead(ReadPrevious))
            back.push_back(r);
        any->TagClose();
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, out[any->TagName]) << any->TagName;
        // Only CDX tags also get the raw structural walk; for an MDX tag the cast yields null, and
        // only the two directions are compared.
        auto* tag = dynamic_cast<XBobjCDXTag*>(any);
        if (!tag) continue;
        std::size_t count = 0;
        // CDXWalkTag reads the file through the given callback, starting from the tag's root. It
        // calls back once for each entry it visits, and the number of entries must equal the
        // number of records the tag's own walk returned.
        CDXWalkTag([&](std::int64_t offset, std::uint8_t* buf,
                       std::int64_t n) { return file.DiskFile->xbRead(offset, buf, n); },
                   file.DiskFile->xbFileSize(), tag->NewRoot(), tag->keyFormat(), file.IndexName,
                   [&](const CDXNodeEntry&) { ++count; });
        EXPECT_EQ(count, out[tag->TagName].size()) << tag->TagName;
    }
    return out;
}

// The order a fresh build must give, computed here from the rows.
std::vector<std::int32_t> expectedOrder(const std::vector<Row>& rows, const TagDef& t,
                                        bool mdx = false) {
    // Each key holds either text or a number, with the record number as a final tie-breaker.
    struct K {
        std::string text;
        double number;
        std::int32_t rec;
    };
    std::vector<K> keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const auto rec = static_cast<std::int32_t>(i + 1);
        // The FOR conditions of kTags are mirrored by matching their expression text, so a new FOR
        // expression in kTags also needs a case here.
        if (t.forExpr == "FLAG" && !r.flag) continue;
        if (t.forExpr == "AMOUNT > 0" && !(r.amount > 0)) continue;
        std::string name = r.name;
        // Folded byte by byte with std::toupper, which is the case mapping the expected UNAME
        // order assumes.
        if (t.key == "UPPER(NAME)")
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (t.key == "NAME" || t.key == "UPPER(NAME)") keys.push_back({name, 0, rec});
        if (t.key == "AMOUNT") keys.push_back({"", r.amount, rec});
        if (t.key == "DAY")
            keys.push_back({"", mdx && r.day == 0 ? 1e100 : static_cast<double>(r.day), rec});
        if (t.key == "DTOS(DAY)+NAME") {
            // A blank date contributes eight spaces, which sort before any digit. Trailing blanks
            // are stripped so that "Ng" and "Ng" padded with blanks compare equal.
            std::string k = (r.day ? DTOS(r.day) : std::string(8, ' ')) + r.name;
            while (!k.empty() && k.back() == ' ') k.pop_back();
            keys.push_back({k, 0, rec});
        }
    }
    // Equal keys are ordered by ascending record number, the duplicate order a CDX tag keeps.
    std::stable_sort(keys.begin(), keys.end(), [](const K& a, const K& b) {
        if (a.text != b.text) return a.text < b.text;
        if (a.number != b.number) return a.number < b.number;
        return a.rec < b.rec;
    });
    // After that sort, std::unique keeps the first of each run of equal keys, which is the lowest
    // record number, as a fresh unique build would.
    if (t.unique)
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const K& a, const K& b) {
                                   return a.text == b.text && a.number == b.number;
                               }),
                   keys.end());
    std::vector<std::int32_t> out;
    for (const K& k : keys) out.push_back(k.rec);
    // Reversing the whole list also reverses equal keys, so record numbers run downward within a
    // duplicate key in a descending tag.
    if (t.descending) std::reverse(out.begin(), out.end());
    return out;
}

// A walk as the keys of its records, for comparing orders in which equal keys may come in
// any record order: an MDX tag keeps duplicates in the order they were added (a CDX tag orders
// them by record number, so its walk is compared record for record).
std::vector<std::string> byKey(const std::vector<std::int32_t>& order, const std::vector<Row>& rows,
                               const TagDef& t, bool mdx) {
    std::vector<std::string> out;
    for (std::int32_t rec : order) {
        const Row& r = rows[rec - 1];
        // Only the non-unique tags reach here. The last branch builds the DTOS(DAY)+NAME key from
        // dateText, which gives an empty date the same eight blanks as the key.
        std::string k = t.key == "AMOUNT" ? std::to_string(r.amount)
                        : t.key == "DAY"  ? (r.day ? DTOS(r.day) : "empty")
                        : t.key == "NAME" ? r.name
                                          : dateText(r.day) + r.name;
        // In a CDX walk the record number becomes part of each entry, so the record order within
        // equal keys is compared too.
        if (!mdx) k += "#" + std::to_string(rec);
        out.push_back(k);
    }
    // For MDX the sorted record list is appended. Walks [5, 2] and [2, 5] over one repeated key
    // then both give the key twice followed by "#2" and "#5", while a walk that loses or repeats a
    // record still differs.
    if (mdx) {
        // The same records, each once.
        std::vector<std::int32_t> records = order;
        std::sort(records.begin(), records.end());
        for (std::int32_t rec : records) out.push_back("#" + std::to_string(rec));
    }
    return out;
}

// Tags we build, in a CDX and in an MDX file.
class BuiltIndex : public ::testing::TestWithParam<std::string> {};

TEST_P(BuiltIndex, TagsFollowKeyOrderWithEveryOption) {
    const std::string ext = GetParam();
    const bool mdx = ext == ".mdx";
    test::TempDir dir;
    // The fixed seed makes the 3000 rows the same on every run, so a failure can be reproduced.
    std::mt19937 rng(12);
    std::vector<Row> rows = randomRows(rng, 3000);
    writeTable(dir.file("t.dbf"), rows);
    {
        // The build runs in its own scope so the file is complete and closed before the table is
        // opened again.
        XBO_dBHandler h(dir.file("t.dbf"), "", true, false);
        buildTags(h, dir.file("t" + ext));
    }
    XBO_dBHandler h(dir.file("t.dbf"), "", true, false);
    XBobjIndexFile* file = h.indexFile(1);
    ASSERT_NE(file, nullptr) << "the production index opens with the table";
    EXPECT_EQ(file->TagByNumber(0)->FormatName, mdx ? "MDX" : "CDX");
    // The file is named after the table, so it counts as the table's production index.
    EXPECT_TRUE(h.productionIndex());
    auto walks = walkAll(*file);
    for (const TagDef& t : kTags) EXPECT_EQ(walks[t.name], expectedOrder(rows, t, mdx)) << t.name;
}

TEST_P(BuiltIndex, TagsKeptCurrentThroughMixedWritesEqualAFreshBuild) {
    const std::string ext = GetParam();
    const bool mdx = ext == ".mdx";
    test::TempDir dir;
    std::mt19937 rng(2024);
    // The rows vector mirrors every write below, so it always equals the table's contents.
    std::vector<Row> rows = randomRows(rng, 500);
    writeTable(dir.file("t.dbf"), rows);
    {
        XBO_dBHandler h(dir.file("t.dbf"), "", true, false);
        buildTags(h, dir.file("t" + ext));
    }
    {
        XBO_dBHandler h(dir.file("t.dbf"), "", true, true);
        ASSERT_NE(h.indexFile(1), nullptr);
        auto put = [&](const Row& r) {
            h.xbFieldPut("NAME", r.name);
            h.xbNumberPut("AMOUNT", r.amount);
            h.xbDatePut("DAY", r.day);
            h.xbLogicPut("FLAG", r.flag);
        };
        for (int i = 0; i < 2000; ++i) {
            Row r = randomRow(rng);
            if (rng() % 3 == 0) {
                // The last record is loaded into the buffer, and put then overwrites all four
                // fields, so the appended record holds only r.
                h.xbGetRec(static_cast<std::int64_t>(h.recordCount()));
                put(r);
                h.xbAppend();
                rows.push_back(r);
            } else {
                // An overwrite picks any existing record, including ones appended earlier in this
                // loop.
                const std::int64_t n = 1 + rng() % h.recordCount();
                h.xbGetRec(n);
                put(r);
                h.xbPutRec(n);
                rows[n - 1] = r;
            }
        }
    }
    std::map<std::string, std::vector<std::int32_t>> kept;
    {
        XBO_dBHandler h(dir.file("t.dbf"), "", true, false);
        // The maintained tags are walked before the fresh file is built into the same handler.
        kept = walkAll(*h.indexFile(1));
        buildTags(h, dir.file("fresh" + ext));
        // The freshly built file is routed to the table so its tags can be walked.
        // xbIndexFileIsOpen gives the number that indexFile expects.
        ASSERT_EQ(h.xbIndexRoute(dir.file("fresh" + ext)), 0);
        auto rebuilt = walkAll(*h.indexFile(h.xbIndexFileIsOpen(dir.file("fresh" + ext))));
        for (const TagDef& t : kTags) {
            // Unique tags are left out of both comparisons, because a maintained unique tag may
            // legitimately hold other records than a rebuild, as described below.
            if (!t.unique) {
                EXPECT_EQ(byKey(kept[t.name], rows, t, mdx), byKey(rebuilt[t.name], rows, t, mdx))
                    << t.name;
            }
        }
    }
    for (const TagDef& t : kTags) {
        if (!t.unique) {
            EXPECT_EQ(byKey(kept[t.name], rows, t, mdx),
                      byKey(expectedOrder(rows, t, mdx), rows, t, mdx))
                << t.name;
            continue;
        }
        // A unique tag keeps the record that held a key first; when that record takes another
        // key, later holders of the old key stay out until a rebuild. Its keys stay distinct
        // and ordered, each the key of its record.
        std::string previous;
        // Each kept UNAME entry is folded the same way expectedOrder folds it. Strictly increasing
        // keys show that no key is repeated and that the ascending order holds.
        for (std::size_t i = 0; i < kept[t.name].size(); ++i) {
            std::string key = rows[kept[t.name][i] - 1].name;
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (i > 0) {
                EXPECT_LT(previous, key) << t.name;
            }
            previous = key;
        }
    }
}

// On a table opened exclusively a tag keeps decoded pages between finds: every write, also
// one that splits pages, must be seen by the finds after it.
TEST_P(BuiltIndex, FindsOnAnExclusiveTableSeeEveryWrite) {
    const std::string ext = GetParam();
    test::TempDir dir;
    std::mt19937 rng(77);
    // 300 rows, then 600 writes below, so the tag's pages fill and must split while finds run
    // between the writes.
    std::vector<Row> rows = randomRows(rng, 300);
    writeTable(dir.file("t.dbf"), rows);
    {
        XBO_dBHandler h(dir.file("t.dbf"), "", true, false);
        h.xbIndexTo(dir.file("t" + ext), "NAME", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    }
    // The index named after the table opens with it.
    XBO_dBHandler h(dir.file("t.dbf"), "", true, false);
    ASSERT_NE(h.indexFile(1), nullptr);
    h.xbSetTagTo("NAME");
    // With ExactMatch on, a find succeeds only on the whole name; it cannot land on a neighbouring
    // key.
    h.ExactMatch = true;
    for (int i = 0; i < 600; ++i) {
        // Names are "K" and up to six digits, so they always fit the 12-character field.
        const std::string name = "K" + std::to_string(rng() % 1000000);
        std::int64_t n = 1 + static_cast<std::int64_t>(rng() % h.recordCount());
        h.xbGetRec(n);
        h.xbFieldPut("NAME", name);
        // Even-numbered writes append a copy of record n under the new name; odd-numbered writes
        // rename record n in place.
        if (i % 2 == 0) {
            h.xbAppend();
            n = h.recordCount();
        } else {
            h.xbPutRec(n);
        }
        // The find comes straight after each write, so a stale decoded page left over from before
        // the write makes it fail.
        ASSERT_TRUE(h.xbFind(name)) << "write " << i << ": " << name;
        EXPECT_EQ(h.xbStringGet("NAME"), name);
    }
    // Every record is found by its own name.
    for (std::int64_t n = 1; n <= h.recordCount(); ++n) {
        h.xbGetRec(n);
        const std::string name = h.xbStringGet("NAME");
        // A record whose name reads back empty came from the empty stem without a suffix; it has
        // no name to find.
        if (name.empty()) continue;
        ASSERT_TRUE(h.xbFind(name)) << "record " << n << ": " << name;
        EXPECT_EQ(h.xbStringGet("NAME"), name);
    }
    // And what reached the file is a sound tree, walked the same both ways.
    walkAll(*h.indexFile(1));
    const IndexCheckResult check = checkIndexTag(h, *h.currentTag());
    // problems.front() is read only when the check failed, so an empty list is never read.
    EXPECT_TRUE(check.ok()) << (check.ok() ? "" : check.problems.front());
}

TEST(CdxIndex, NewFileDirectoryTagsRemovedAndReindexed) {
    test::TempDir dir;
    std::mt19937 rng(5);
    std::vector<Row> rows = randomRows(rng, 200);
    writeTable(dir.file("t.dbf"), rows);
    XBO_dBHandler h(dir.file("t.dbf"), "", true, false);
    {
        XBobjCDXFile file(&h, dir.file("other.cdx"), true, false, true, true);
        ASSERT_TRUE(file.OpenOK);
        // A new file with no tags has this size, and the same size is checked again once its last
        // tag is deleted.
        EXPECT_EQ(file.DiskFile->xbFileSize(), 1536);
        EXPECT_FALSE(h.productionIndex()) << "another name is no production index";
        EXPECT_TRUE(file.AddTag("zeta", "NAME", "", true, false));
        EXPECT_TRUE(file.AddTag("alpha", "AMOUNT", "", true, false));
        // Tag names are stored in upper case and the directory is kept in name order, so "alpha",
        // though added second, is number 0.
        EXPECT_EQ(file.TagByNumber(0)->TagName, "ALPHA");
        // Adding a name that already exists replaces that tag, so the count stays at two.
        EXPECT_TRUE(file.AddTag("zeta", "UPPER(NAME)", "", true, false)) << "replaces";
        EXPECT_EQ(file.TagCount(), 2);
        EXPECT_TRUE(file.DeleteTag("alpha"));
        // The second delete of the same name fails, because the tag is no longer there.
        EXPECT_FALSE(file.DeleteTag("alpha"));
    }
    {
        // The file is reopened, so the single tag left and its replaced expression must have
        // reached the disk.
        XBobjCDXFile file(&h, dir.file("other.cdx"), true, false, false, false);
        ASSERT_TRUE(file.OpenOK);
        ASSERT_EQ(file.TagCount(), 1);
        EXPECT_EQ(file.TagByNumber(0)->KeyExpr, "UPPER(NAME)");
        const auto before = walkAll(file);
        file.Reindex();
        EXPECT_EQ(walkAll(file), before);
        // The tag was created as "zeta" and is deleted as "ZETA", which is the upper-case form the
        // directory holds.
        EXPECT_TRUE(file.DeleteTag("ZETA"));
        EXPECT_EQ(file.DiskFile->xbFileSize(), 1536) << "the last tag gone leaves the directory";
    }
}

// A tag on a Visual FoxPro integer field orders the numbers in four-byte keys, as that
// program writes them, and a soft seek of a number that is not there lands on the next
// greater key, also when the file is opened again.
TEST(CdxIndex, IntegerFieldTagsOrderAndSoftSeekNumbers) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.version = 0x30;
    b.field("N", 'I', 4).field("NAME", 'C', 6);
    const std::vector<std::int32_t> values = {12, -297, 5, 300, -1, 1, 256, -40, 8, 70000};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each integer is stored as four bytes, low byte first, so -1 is four 0xFF bytes.
        std::string raw(4, '\0');
        for (int k = 0; k < 4; ++k)
            raw[k] = static_cast<char>(static_cast<std::uint32_t>(values[i]) >> (8 * k));
        std::string name = "R" + std::to_string(i + 1);
        name.resize(6, ' ');
        b.record(raw + name);
    }
    b.write(dir.file("vfp.dbf"));
    std::vector<std::int32_t> expected(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) expected[i] = static_cast<std::int32_t>(i + 1);
    // All values differ, so the expected order is fixed: -297, -40, -1, 1, 5, 8, 12, 256, 300,
    // 70000, which is records 2, 8, 5, 6, 3, 9, 1, 7, 4, 10.
    std::sort(expected.begin(), expected.end(),
              [&](std::int32_t a, std::int32_t c) { return values[a - 1] < values[c - 1]; });
    struct Seek {
        double key;
        bool found;
        std::int32_t record;  // 0: at the end
    };
    // Each soft seek lands on the next greater value. For example, 0 lands on 1 (record 6), 7 on 8
    // (record 9), -400 on -297 (record 2), and -2 on -1 (record 5). 70001 lies past 70000, so it
    // ends at EOF.
    const std::vector<Seek> seeks = {
        {0, false, 6},  {7, false, 9},     {-297, true, 2},   {-400, false, 2},
        {-2, false, 5}, {70000, true, 10}, {70001, false, 0}, {256, true, 7},
    };
    {
        XBO_dBHandler t(dir.file("vfp.dbf"), "", true, false);
        t.xbIndexTo(dir.file("n.cdx"), "N", "N", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    }
    // The second pass reopens the table after the first pass has written record 4 twice, so the
    // same walk and seeks must hold for the updated file.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as built" : "after a write");
        XBO_dBHandler t(dir.file("vfp.dbf"), "", true, false);
        ASSERT_EQ(t.xbIndexRoute(dir.file("n.cdx")), 0);
        t.xbSetTagTo("N");
        XBobjIndexTag& tag = *t.currentTag();
        EXPECT_EQ(tag.KeyType, 'N');
        EXPECT_EQ(tag.KeyLength, 4);
        EXPECT_EQ(walk(tag), expected);
        // NearMatch makes a failed find stay on the next greater key, which is what the Seek
        // records expect.
        t.NearMatch = true;
        for (const Seek& s : seeks) {
            SCOPED_TRACE(s.key);
            TxbVariant key;
            key.PutFloat(s.key);
            EXPECT_EQ(t.xbFind(key), s.found);
            if (s.record == 0) {
                EXPECT_TRUE(t.atEOF());
            } else {
                EXPECT_FALSE(t.atEOF());
                EXPECT_EQ(t.currentRecord(), s.record);
            }
        }
        const IndexCheckResult check = checkIndexTag(t, tag);
        EXPECT_TRUE(check.ok()) << (check.ok() ? "" : check.problems.front());
        // The write leaves every key where it was: the record gets its own value back.
        t.xbGetRec(4);
        t.xbNumberPut("N", -500);
        t.xbPutRec(4);
        t.xbGetRec(4);
        t.xbNumberPut("N", 300);
        t.xbPutRec(4);
    }
}

// Damaged headers and directories: the file does not open and says it is corrupted.
TEST(CdxIndex, DamagedHeadersMarkTheFileCorrupted) {
    test::TempDir dir;
    // stock.cdx is not copied; the damaged bytes go to other.cdx, which is opened directly rather
    // than with the table.
    fs::copy_file(kFixtures + "stock.dbf", dir.file("stock.dbf"));
    fs::copy_file(kFixtures + "stock.fpt", dir.file("stock.fpt"));
    const auto good = test::readFile(kFixtures + "stock.cdx");
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        int bytes;
    };
    for (const Case& c : {Case{"tag key length 241", 1536 + 12, 241, 2},
                          Case{"tag root not page aligned", 1536, 1000, 4},
                          Case{"tag root past the end", 1536, 0x100000, 4},
                          Case{"directory root past the end", 0, 0x7FFFFE00, 4},
                          Case{"directory leaf count overruns", 1024 + 2, 300, 2}}) {
        auto bytes = good;
        // The value is written low byte first over the given number of bytes, replacing only those
        // bytes of a good copy.
        for (int i = 0; i < c.bytes; ++i)
            bytes[c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        test::writeFile(dir.file("other.cdx"), bytes);
        XBO_dBHandler h(dir.file("stock.dbf"), "", false, true);
        XBobjCDXFile file(&h, dir.file("other.cdx"), false, true, false, false);
        EXPECT_FALSE(file.OpenOK) << c.what;
        EXPECT_TRUE(file.Corrupted) << c.what;
        // A file that fails to open must be left byte for byte as it was written.
        EXPECT_EQ(test::readFile(dir.file("other.cdx")), bytes) << c.what;
    }
}

}  // namespace
}  // namespace voltari

namespace voltari {
namespace {

// Perl's XBase::Index, an independent reader, walks the tags we built in our order. It reads a
// descending CDX tag in its stored (ascending) order, so that walk is compared reversed.
TEST_P(BuiltIndex, PerlXBaseIndexReadsOurTagsInOurOrder) {
    const std::string ext = GetParam();
    const bool mdx = ext == ".mdx";
    test::TempDir dir;
    std::mt19937 rng(77);
    std::vector<Row> rows = randomRows(rng, 1500);
    writeTable(dir.file("t.dbf"), rows);
    {
        XBO_dBHandler h(dir.file("t.dbf"), "", true, false);
        buildTags(h, dir.file("t" + ext));
    }
    // The script takes the file, the tag and a key type, then prints one record number per line in
    // the order fetch returns them.
    const std::string script =
        "my ($f, $t, $type) = @ARGV;"
        "my $i = XBase::Index->new($f, tag => $t, type => $type) or die XBase::Index->errstr;"
        "$i->prepare_select; while (my ($k, $r) = $i->fetch) { print \"$r\\n\" }";
    XBO_dBHandler h(dir.file("t.dbf"), "", false, true);
    XBobjIndexFile* file = h.indexFile(1);
    ASSERT_NE(file, nullptr);
    for (const TagDef& t : kTags) {
        XBobjIndexTag* tag = file->TagByName(t.name);
        ASSERT_NE(tag, nullptr);
        std::vector<std::int32_t> ours = walk(*tag);
        // The tag is closed after our walk so the file is not being read through it while the Perl
        // process runs.
        tag->TagClose();
        // Only descending CDX tags are reversed; for MDX the independent reader's order is
        // compared as walked.
        if (t.descending && !mdx) std::reverse(ours.begin(), ours.end());
        std::string out, err;
        // Character keys are read as "char"; date and numeric keys are both read as "numeric".
        ASSERT_EQ(test::runCommand({"perl", "-MXBase::Index", "-e", script, dir.file("t" + ext),
                                    t.name, tag->KeyType == 'C' ? "char" : "numeric"},
                                   &out, &err),
                  0)
            << err;
        std::vector<std::int32_t> theirs;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) theirs.push_back(std::stoi(line));
        EXPECT_EQ(theirs, ours) << t.name;
    }
}

}  // namespace
}  // namespace voltari

namespace voltari {
namespace {
// The name generator drops the leading dot, since googletest accepts only letters, digits and
// underscores in parameter names; the instances are named cdx and mdx.
INSTANTIATE_TEST_SUITE_P(Formats, BuiltIndex, ::testing::Values(".cdx", ".mdx"),
                         [](const auto& info) { return info.param.substr(1); });
}  // namespace
}  // namespace voltari
