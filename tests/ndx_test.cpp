// NDX indexes: files LibreOffice's dBase driver wrote walk and seek as that driver does; ours
// are read by Perl's XBase::Index in our order; the layout's numbers and keys; upkeep through
// 2,000 mixed writes against a fresh build; damaged files end in the corruption message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "index/check.h"
#include "index/ndx.h"
#include "mini_json.h"
#include "storage/bytes.h"
#include "storage/dates.h"
#include "storage/globals.h"
#include "table/handler.h"
#include "test_support.h"
#include "xbase_index_oracle.h"

namespace voltari {
namespace {

namespace fs = std::filesystem;
// Each fixture has a JSON description here, next to the table and index files it names.
const std::string kFixtures = std::string(VOLTARI_SOURCE_DIR) + "/tests/fixtures/ndx/";

// Record numbers start at 1, so a KeyRead of 0 ends the walk; nothing else bounds it.
std::vector<int> walk(XBobjIndexTag& tag) {
    std::vector<int> order;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext))
        order.push_back(r);
    return order;
}

// Starts at the last key and steps back, so on a sound tag it gives walk's order reversed.
std::vector<int> walkBack(XBobjIndexTag& tag) {
    std::vector<int> order;
    for (std::int32_t r = tag.KeyRead(ReadBottom); r != 0; r = tag.KeyRead(ReadPrevious))
        order.push_back(r);
    return order;
}

// The route must return 0; the file's slot is then found by its path, and the file's first tag is
// taken.
XBobjIndexTag& openTag(XBO_dBHandler& table, const std::string& path) {
    EXPECT_EQ(table.xbIndexRoute(path), 0);
    return *table.indexFile(table.xbIndexFileIsOpen(path))->TagByNumber(0);
}

// Builds the file ascending, refusing or keeping duplicate keys as the flag says, then opens it on
// the same table.
XBobjIndexTag& buildAndOpen(XBO_dBHandler& table, const std::string& path, const std::string& key,
                            bool unique = false) {
    table.xbIndexTo(path, "", key, "",
                    unique ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    return openTag(table, path);
}

// The walk as runs of equal keys, each with its records in record order.
std::vector<std::pair<std::string, std::vector<int>>> keyedRuns(XBobjIndexTag& tag) {
    // A key only extends the run before it when the two are adjacent; a key that comes back later
    // starts a new run. Each run's records are sorted, so two walks compare equal whenever they
    // hold the same keys in the same order with the same records, whatever the order inside a run.
    std::vector<std::pair<std::string, std::vector<int>>> runs;
    for (std::int32_t r = tag.KeyRead(ReadTop); r; r = tag.KeyRead(ReadNext)) {
        std::string key(tag.CurrentKey.View());
        if (runs.empty() || runs.back().first != key) runs.emplace_back(key, std::vector<int>{});
        runs.back().second.push_back(r);
    }
    for (auto& run : runs) std::sort(run.second.begin(), run.second.end());
    return runs;
}

std::string firstProblem(const IndexCheckResult& r) {
    // Gives an empty string when the check found nothing, so it can be streamed into any failure
    // message.
    return r.problems.empty() ? std::string() : r.problems.front();
}

test::JsonValue fixture(const std::string& name) {
    std::ifstream in(kFixtures + name + ".json");
    std::stringstream text;
    text << in.rdbuf();
    return test::parseJson(text.str());
}

// A copy of the fixture's table (and index) in `dir`, writable.
std::string copyFixture(const test::TempDir& dir, const std::string& name) {
    const std::string to = dir.file(name);
    fs::copy_file(kFixtures + name, to, fs::copy_options::overwrite_existing);
    // Adds owner write so that a copy of a read-only source file can still be opened for writing.
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return to;
}

// ---- files LibreOffice wrote
// ---------------------------------------------------------------------

class NdxWrittenByLibreOffice : public ::testing::TestWithParam<std::string> {};

TEST_P(NdxWrittenByLibreOffice, WalksAndSeeksAsTheDriverDoes) {
    const test::JsonValue f = fixture(GetParam());
    test::TempDir dir;
    const std::string table = copyFixture(dir, f["table"].text);
    const std::string index = copyFixture(dir, f["index_file"].text);
    // A snapshot taken before the handler opens, compared once the handler is destroyed at the end
    // of the block below.
    const auto before = test::readFile(index);
    std::vector<int> expected;
    for (const auto& item : f["order"].items) expected.push_back(static_cast<int>(item.number));
    {
        XBO_dBHandler t(table, "", false, true);
        XBobjIndexTag& tag = openTag(t, index);
        EXPECT_EQ(tag.FormatName, "NDX");
        EXPECT_EQ(tag.KeyExpr, f["expression"].text);
        EXPECT_EQ(tag.UniqueKey, f["unique"].boolean);
        EXPECT_EQ(tag.KeyType, f["key_type"].text[0]);
        EXPECT_EQ(walk(tag), expected);
        std::vector<int> back(expected.rbegin(), expected.rend());
        EXPECT_EQ(walkBack(tag), back);

        t.ExactMatch = true;  // the driver's answers are whole-key matches
        for (const auto& s : f["seeks"].items) {
            SCOPED_TRACE(s["case"].text);
            // Numeric fixture keys are stored as doubles and all others as strings, matching how
            // the tag holds each key type.
            XBobjIndexKeyData key(256);
            if (s["key"].kind == test::JsonValue::Number)
                key.PutFloat(s["key"].number);
            else
                key.PutString(s["key"].text);
            key.Link = kAnyRecord;
            const std::int32_t found = tag.KeyFind(key, t.ExactMatch);
            EXPECT_EQ(found != 0, s["found"].boolean);
            // A softseek that misses still leaves the tag on a key, so its record is read from
            // CurrentKey.Link and compared with the fixture's recno, along with whether the tag
            // ran off the end.
            if (s["found"].boolean || s["softseek"].boolean) {
                EXPECT_EQ(found ? found : tag.CurrentKey.Link, s["recno"].number);
                EXPECT_EQ(tag.TagEOF, s["eof"].boolean);
            }
        }
        // The check walks the whole tag, so its key count must equal the fixture's full order.
        const IndexCheckResult check = checkIndexTag(t, tag);
        EXPECT_TRUE(check.ok()) << firstProblem(check);
        EXPECT_EQ(check.keys, static_cast<std::int64_t>(expected.size()));
    }
    // Reading never writes.
    EXPECT_EQ(test::readFile(index), before);
}

TEST_P(NdxWrittenByLibreOffice, OwnBuildOrdersEqualKeysByRecordAndKeepsTheDriversHeader) {
    const test::JsonValue f = fixture(GetParam());
    test::TempDir dir;
    const std::string table = copyFixture(dir, f["table"].text);
    const std::string theirs = copyFixture(dir, f["index_file"].text);
    XBO_dBHandler t(table, "", true, false);
    // Their walk with each run of equal keys put in record order.
    XBobjIndexTag& driver = openTag(t, theirs);
    std::vector<std::pair<std::string, int>> keyed;
    for (std::int32_t r = driver.KeyRead(ReadTop); r; r = driver.KeyRead(ReadNext))
        keyed.emplace_back(std::string(driver.CurrentKey.View()), r);
    std::vector<int> expected;
    // Starting at i, j moves past every entry whose key equals keyed[i]. That run is sorted by
    // record and appended, and i jumps to j; a walk with no duplicates comes out unchanged.
    for (std::size_t i = 0; i < keyed.size();) {
        std::size_t j = i;
        std::vector<int> run;
        while (j < keyed.size() && keyed[j].first == keyed[i].first)
            run.push_back(keyed[j++].second);
        std::sort(run.begin(), run.end());
        expected.insert(expected.end(), run.begin(), run.end());
        i = j;
    }
    // Built from the driver's own expression and unique flag, so only the order inside equal keys
    // may differ.
    XBobjIndexTag& ours =
        buildAndOpen(t, dir.file("own.ndx"), f["expression"].text, f["unique"].boolean);
    EXPECT_EQ(walk(ours), expected);
    EXPECT_TRUE(checkIndexTag(t, ours).ok());
    const auto a = test::readFile(dir.file("own.ndx"));
    const auto b = test::readFile(theirs);
    // Character keys: the header matches the driver's field by field (root and size aside).
    // Numeric keys take 12 bytes an entry here, as dBASE writes them, 8 in the driver's.
    const bool numeric = f["key_type"].text != "C";
    // Bytes 16 and 23 are compared for every fixture; 16 is where the key type starts, as the
    // layout test reads it.
    for (int offset : {16, 23}) EXPECT_EQ(a[offset], b[offset]) << "header offset " << offset;
    // The driver rounds CODE's 6-byte key up to 8; NAME's geometry must match.
    if (!numeric && f["expression"].text == "NAME") {
        // Offsets 12, 14 and 18 hold the key length, the maximum keys per block and the entry
        // length.
        for (int offset : {12, 14, 18}) EXPECT_EQ(getLE16(&a[offset]), getLE16(&b[offset]));
    }
    // From byte 24 the header holds the key expression, read up to its first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[24])),
              std::string(reinterpret_cast<const char*>(&b[24])));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NdxWrittenByLibreOffice,
                         ::testing::Values("pname.ndx", "pamount.ndx", "pcode.ndx"),
                         [](const auto& info) {
                             // Names tests by the part before the dot, giving pname, pamount and
                             // pcode.
                             return info.param.substr(0, info.param.find('.'));
                         });

// ---- our files through another reader -----------------------------------------------------------

test::DbfBuilder peopleTable(int records) {
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("VALUE", 'N', 7, 2).field("DAY", 'D', 8);
    static const char* names[] = {"adams", "Baker", "clark", "Davis", "", "Ford", "green", "Hill"};
    for (int i = 1; i <= records; ++i) {
        char rec[64];
        // One record in eleven-ish gets an empty date, where (i * 37) % 11 is 0. Otherwise the
        // value lies between 19900101 and 19900400, and the day part is replaced by 1 plus day %
        // 28, so it falls between 1 and 28 and the month stays between 01 and 04. For i = 1: 7919
        // % 300 is 119, giving 19900220, whose remainder by 28 is 4, so the date is 19900205.
        const int day = (i * 37) % 11 == 0 ? 0 : 19900101 + (i * 7919) % 300;
        // The name is truncated to 10 characters. The value (i * 7919) % 4001 - 2000, divided by
        // 8, lies between -250 and 250, which fits %7.2f.
        std::snprintf(rec, sizeof rec, "%-10.10s%7.2f%8s",
                      (std::string(names[i % 8]) + std::to_string(i % 13)).c_str(),
                      ((i * 7919) % 4001 - 2000) / 8.0,
                      day ? std::to_string(day - day % 100 + 1 + day % 28).c_str() : "");
        b.record(rec);
    }
    return b;
}

TEST(NdxOracle, PerlXBaseIndexReadsOurFilesInOurOrder) {
    // Skips the test where the Perl reader is not available.
    SKIP_WITHOUT_XBASE_INDEX();
    test::TempDir dir;
    peopleTable(1500).write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    struct Case {
        std::string file, key;
        bool unique;
    } cases[] = {{"name.ndx", "NAME", false},
                 {"value.ndx", "VALUE", false},
                 {"day.ndx", "DAY", false},
                 {"uname.ndx", "NAME", true},
                 {"upper.ndx", "UPPER(NAME)+DTOS(DAY)", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        XBobjIndexTag& tag = buildAndOpen(t, dir.file(c.file), c.key, c.unique);
        const std::vector<int> ours = walk(tag);
        std::string error;
        // Reads the file with the outside reader alone, so agreement shows the layout and key
        // order are readable without our code.
        auto theirs = test::xbaseIndexOrder(dir.file(c.file), {}, &error);
        ASSERT_TRUE(theirs.has_value()) << error;
        EXPECT_EQ(std::vector<int>(theirs->begin(), theirs->end()), ours);
    }
}

// Appends that split blocks keep the header's count of blocks in use, which tells another
// program where the next free block is and how far the file's blocks go.
TEST(NdxOracle, AppendsThatSplitBlocksKeepTheHeadersBlockCount) {
    SKIP_WITHOUT_XBASE_INDEX();
    test::TempDir dir;
    peopleTable(1561).write(dir.file("t.dbf"));
    const std::string index = dir.file("name.ndx");
    std::vector<int> ours;
    {
        XBO_dBHandler t(dir.file("t.dbf"), "", true, true);
        buildAndOpen(t, index, "NAME");
        static const char* stems[] = {"adams", "Baker", "clark", "Davis", "Ford", "green"};
        for (int i = 0; i < 30; ++i) {
            t.xbBlank();
            t.xbStringPut("NAME", std::string(stems[i % 6]) + std::to_string(i % 13));
            t.xbAppend();
        }
        ours = walk(*t.indexFile(1)->TagByNumber(0));
    }
    // 1,561 built records plus 30 appends.
    ASSERT_EQ(ours.size(), 1591u);
    const std::vector<std::uint8_t> bytes = test::readFile(index);
    // The file must be whole 512-byte blocks, and the 32-bit count at byte 4 must equal that
    // number of blocks.
    ASSERT_EQ(bytes.size() % 512, 0u);
    EXPECT_EQ(getLE32(bytes.data() + 4), bytes.size() / 512);
    std::string error;
    auto theirs = test::xbaseIndexOrder(index, {}, &error);
    ASSERT_TRUE(theirs.has_value()) << error;
    EXPECT_EQ(std::vector<int>(theirs->begin(), theirs->end()), ours);
}

// ---- layout
// --------------------------------------------------------------------------------------

TEST(NdxLayout, GeometryOfEachKeyTypeAndTheEmptyIndex) {
    // With no records, each file is a 1,024-byte header block plus one empty root leaf.
    test::TempDir dir;
    peopleTable(0).write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    struct Case {
        std::string key;
        int headerKeyLength, entryLength, maxKeys, keyType;
    } cases[] = {{"NAME", 10, 20, 25, 0}, {"VALUE", 8, 20, 25, 1}, {"DAY", 8, 16, 31, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string path = dir.file(c.key + ".ndx");
        XBobjIndexTag& tag = buildAndOpen(t, path, c.key);
        const auto bytes = test::readFile(path);
        ASSERT_EQ(bytes.size(), 1024u);
        // The root is block 1 and the block count is 2: the header and the root.
        EXPECT_EQ(getLE32(&bytes[0]), 1u);
        EXPECT_EQ(getLE32(&bytes[4]), 2u);
        EXPECT_EQ(getLE16(&bytes[12]), c.headerKeyLength);
        EXPECT_EQ(getLE16(&bytes[14]), c.maxKeys);
        EXPECT_EQ(getLE16(&bytes[16]), c.keyType);
        EXPECT_EQ(getLE16(&bytes[18]), c.entryLength);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24])), c.key);
        EXPECT_EQ(tag.KeyRead(ReadTop), 0);
        // An empty tag reports both beginning and end at once.
        EXPECT_TRUE(tag.TagBOF && tag.TagEOF);
    }
}

TEST(NdxLayout, NumbersAndDatesAsDoublesWithTheEmptyDateLast) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("VALUE", 'N', 5, 1).field("DAY", 'D', 8);
    // VALUE is 12.5, -12.5, 0.0 and 3.0 in records 1 to 4. Records 1 and 2 have blank dates,
    // record 3 is 19991231 and record 4 is 19000101.
    b.record(" 12.5        ")
        .record("-12.5        ")
        .record("  0.019991231")
        .record("  3.019000101");
    b.write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    XBobjIndexTag& value = buildAndOpen(t, dir.file("v.ndx"), "VALUE");
    XBobjIndexTag& day = buildAndOpen(t, dir.file("d.ndx"), "DAY");
    // Ordered -12.5, 0.0, 3.0, 12.5, giving records 2, 3, 4, 1.
    EXPECT_EQ(walk(value), (std::vector<int>{2, 3, 4, 1}));
    // 1900 comes before 1999, and the two empty dates sort last in record order.
    EXPECT_EQ(walk(day), (std::vector<int>{4, 3, 1, 2}));
    t.ExactMatch = true;
    XBobjIndexKeyData key(256);
    key.PutFloat(12.5);
    key.Link = kAnyRecord;
    EXPECT_EQ(value.KeyFind(key, t.ExactMatch), 1);
    EXPECT_EQ(value.CurrentKey.GetFloat(), 12.5);
    // The leaf holds the doubles; the 12-byte numeric entry ends in 4 zero bytes.
    const auto v = test::readFile(dir.file("v.ndx"));
    double first = 0;
    std::memcpy(&first, &v[512 + 4 + 8], 8);
    EXPECT_EQ(first, -12.5);
    // The 4 bytes after the double complete the 20-byte numeric entry.
    EXPECT_EQ(getLE32(&v[512 + 4 + 16]), 0u);
    // Dates are Julian day numbers; the empty date is 1E100.
    const auto d = test::readFile(dir.file("d.ndx"));
    std::memcpy(&first, &d[512 + 4 + 8], 8);
    EXPECT_EQ(first, static_cast<double>(*julianFromCivil(1900, 1, 1)));
    double last = 0;
    // Date entries are 16 bytes, so the fourth entry's key is 3 * 16 bytes further; it holds
    // record 2's empty date.
    std::memcpy(&last, &d[512 + 4 + 3 * 16 + 8], 8);
    EXPECT_EQ(last, 1E100);
}

TEST(NdxLayout, SplitsKeepTheLeafKeyAndPushOnlyTheInteriorChild) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 10);
    b.write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    XBobjIndexTag& tag = buildAndOpen(t, dir.file("n.ndx"), "NAME");
    // 26 keys in rising order overflow the root leaf (25 keys): a new root above two leaves.
    for (int i = 0; i < 26 * 26; ++i) {
        t.xbBlank();
        char name[16];
        std::snprintf(name, sizeof name, "k%04d", i);
        t.xbStringPut("NAME", name);
        t.xbAppend();
        // After the 26th append (i = 25) the single leaf of 25 keys has overflowed.
        if (i == 25) {
            const auto f = test::readFile(dir.file("n.ndx"));
            const std::uint32_t root = getLE32(&f[0]);
            EXPECT_EQ(root, 1u) << "the root keeps its block";
            const std::uint8_t* r = &f[512 * root];
            // The root holds one key. Its first child link is at +4 and the separator key at +12.
            ASSERT_EQ(getLE32(r), 1u);
            const std::uint32_t left = getLE32(r + 4);
            const std::string separator(reinterpret_cast<const char*>(r + 12), 10);
            const std::uint8_t* l = &f[512 * left];
            const std::uint32_t n = getLE32(l);
            // The leaf keeps the key it pushed up.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(l + 4 + (n - 1) * 20 + 8), 10),
                      separator);
        }
    }
    const IndexCheckResult check = checkIndexTag(t, tag);
    EXPECT_TRUE(check.ok()) << firstProblem(check);
    // 676 appends, all indexed.
    EXPECT_EQ(check.keys, 26 * 26);
    // Three levels now: every interior block links only to blocks of the file.
    auto f = test::readFile(dir.file("n.ndx"));
    EXPECT_EQ(getLE32(&f[0]), 1u);
    XBobjNDXFile& file = static_cast<XBobjNDXFile&>(tag.IndexFile);
    // Zap leaves the empty 1,024-byte form again, with root 1 and 2 blocks, and Reindex rebuilds
    // all 676 keys from the table.
    file.Zap();
    f = test::readFile(dir.file("n.ndx"));
    EXPECT_EQ(f.size(), 1024u);
    EXPECT_EQ(getLE32(&f[0]), 1u);
    EXPECT_EQ(getLE32(&f[4]), 2u);
    EXPECT_EQ(walk(tag), std::vector<int>{});
    file.Reindex();
    EXPECT_EQ(walk(tag).size(), 26u * 26u);
    EXPECT_TRUE(checkIndexTag(t, tag).ok());
}

// ---- upkeep
// ---------------------------------------------------------------------------------------

struct Lcg {
    std::uint32_t state;
    // The bound must be above 0. The record count starts at 200 and deletes never remove records,
    // so the record draw always has at least 200 choices.
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1103515245u + 12345u;
        // Drops the low 9 bits before taking the remainder. With the fixed seed below, every run
        // makes the same writes.
        return (state >> 9) % bound;
    }
};

void randomFields(XBO_dBHandler& t, Lcg& rng) {
    static const char* stems[] = {"ash", "Birch", "cedar", "Elm", "", "fir", "Oak", "pine"};
    // The stems include an empty one and mix case, and a number from 0 to 39 is added, so many
    // records share a NAME.
    t.xbStringPut("NAME", std::string(stems[rng.next(8)]) + std::to_string(rng.next(40)));
    // Gives -250 to 249.875 in steps of 0.125.
    t.xbNumberPut("VALUE", static_cast<long double>(static_cast<int>(rng.next(4000)) - 2000) / 8);
    // One draw in six leaves the date empty; the rest are Julian days 2440000 to 2440899.
    t.xbDatePut("DAY", rng.next(6) == 0 ? 0 : 2440000 + static_cast<std::int32_t>(rng.next(900)));
}

TEST(NdxUpkeep, TwoThousandMixedWritesLeaveWhatAFreshBuildGives) {
    test::TempDir dir;
    peopleTable(200).write(dir.file("t.dbf"));
    struct IndexCase {
        std::string file, key;
        bool unique = false;
    };
    // A unique tag too: when the record holding a key leaves it, the next record with that key
    // takes it, as a build would have it.
    const std::vector<IndexCase> cases = {{"name.ndx", "NAME"},
                                          {"value.ndx", "VALUE"},
                                          {"day.ndx", "DAY"},
                                          {"mixed.ndx", "STR(VALUE,8,2)+NAME"},
                                          {"uname.ndx", "NAME", true}};
    {
        XBO_dBHandler t(dir.file("t.dbf"), "", true, true);
        for (const IndexCase& s : cases) buildAndOpen(t, dir.file(s.file), s.key, s.unique);
        Lcg rng{2024};
        for (int op = 0; op < 2000; ++op) {
            // 0 to 2 appends, 3 to 6 rewrites a record, 7 and 8 delete and 9 undeletes: about 30,
            // 40, 20 and 10 percent.
            const std::uint32_t kind = rng.next(10);
            if (kind < 3) {
                t.xbBlank();
                randomFields(t, rng);
                t.xbAppend();
                continue;
            }
            // The record is drawn before the kind is acted on, so every non-append step uses two
            // draws before any field draws.
            t.xbGetRec(1 + rng.next(static_cast<std::uint32_t>(t.recordCount())));
            if (kind < 7) {
                randomFields(t, rng);
                t.xbPutRec(t.currentRecord());
            } else if (kind < 9) {
                t.xbDeleteRec();
            } else {
                t.xbUndelete();
            }
        }
    }
    // The writing handler's scope has closed, so the files are read as they were left on disk.
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    for (const IndexCase& s : cases) {
        SCOPED_TRACE(s.file);
        XBobjIndexTag& kept = openTag(t, dir.file(s.file));
        const IndexCheckResult check = checkIndexTag(t, kept);
        EXPECT_TRUE(check.ok()) << firstProblem(check);
        const std::vector<int> keptOrder = walk(kept);
        const std::vector<int> keptBack = walkBack(kept);
        XBobjIndexTag& fresh = buildAndOpen(t, dir.file("fresh_" + s.file), s.key, s.unique);
        // The format keeps no record numbers above the leaves, so a rewritten record goes
        // after the others of its key, where a build puts equal keys in record order: the
        // keys must be the same in the same order, each with the same records.
        EXPECT_EQ(keyedRuns(kept), keyedRuns(fresh));
        // A forward and a backward walk that differ in length would mean broken links between
        // leaves.
        EXPECT_EQ(keptOrder.size(), keptBack.size());
    }
}

// ---- damaged files
// --------------------------------------------------------------------------------

TEST(NdxDamage, DamagedFilesEndInTheCorruptionMessage) {
    test::TempDir dir;
    peopleTable(300).write(dir.file("t.dbf"));
    {
        XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
        t.xbIndexTo(dir.file("good.ndx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    }
    const auto good = test::readFile(dir.file("good.ndx"));
    // The root comes from the header, and its first entry's child link must be non-zero, showing a
    // level below it.
    const std::uint32_t root = getLE32(&good[0]);
    const std::size_t r = 512 * root;
    ASSERT_NE(getLE32(&good[r + 4]), 0u) << "two levels expected";
    // Blocks are numbered from 0, so this count is the first number past the file's last block.
    const std::uint32_t blocks = static_cast<std::uint32_t>(good.size() / 512);
    struct Case {
        std::string name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        bool onOpen;
    } cases[] = {
        {"root past the end", [&](auto& f) { putLE32(&f[0], blocks + 5); }, true},
        {"root in the header", [](auto& f) { putLE32(&f[0], 0); }, true},
        {"child past the end", [&](auto& f) { putLE32(&f[r + 4 + 20], blocks); }, false},
        {"key count above the block's maximum", [&](auto& f) { putLE32(&f[r], 26); }, false},
        {"child link back to the root", [&](auto& f) { putLE32(&f[r + 4 + 20], root); }, false},
        {"child link into the header", [&](auto& f) { putLE32(&f[r + 4 + 40], 0); }, false},
        {"key length 0", [](auto& f) { putLE16(&f[12], 0); }, true},
        {"maximum too large for a block", [](auto& f) { putLE16(&f[14], 40); }, true},
        {"entry shorter than its key", [](auto& f) { putLE16(&f[18], 12); }, true},
        {"file cut inside the root", [&](auto& f) { f.resize(r + 100); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        const std::string path = dir.file("bad.ndx");
        test::writeFile(path, bytes);
        XBO_dBHandler t(dir.file("t.dbf"), "", false, true);
        if (c.onOpen) {
            // Header damage is refused when the file is routed, and the message carries the full
            // path.
            EXPECT_EQ(test::messageOf([&] { t.xbIndexRoute(path); }),
                      "Index file " + path + " is corrupted");
        } else {
            // Damage below the header passes the route and only shows while walking. That message
            // names the file without its directory, and the check fails as well.
            ASSERT_EQ(t.xbIndexRoute(path), 0);
            XBobjIndexTag& tag = *t.indexFile(1)->TagByNumber(0);
            EXPECT_EQ(test::messageOf([&] { walk(tag); }), "Index file bad.ndx is corrupted");
            EXPECT_FALSE(checkIndexTag(t, tag).ok());
        }
        // Reading a damaged file never writes to it.
        EXPECT_EQ(test::readFile(path), bytes);
    }
}

}  // namespace
}  // namespace voltari
