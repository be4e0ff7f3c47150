// Finding with the table handler: by key (exact, partial, near, with the deleted and filter
// rules), by field values (xbLocateRecord) and by free text (xbSearchDBF), also in Cyrillic
// under the Russian locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "storage/codepage.h"
#include "storage/locale.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

// One record of the table writePeople builds.
struct Person {
    std::string name;  // bytes as stored
    int num;
    std::string born;  // yyyymmdd
    bool deleted = false;
};

// Always writes people.dbf in dir, so a second table needs its own directory. Each record is NAME
// (12 bytes), NUM (4 bytes) and BORN (8 bytes).
std::string writePeople(const test::TempDir& dir, const std::vector<Person>& people) {
    test::DbfBuilder builder;
    builder.field("NAME", 'C', 12).field("NUM", 'N', 4).field("BORN", 'D', 8);
    for (const Person& p : people) {
        char num[8];
        // "%4d" right-aligns the number, so 5 becomes "   5".
        std::snprintf(num, sizeof num, "%4d", p.num);
        std::string name = p.name;
        name.resize(12, ' ');
        builder.record(name + num + p.born, p.deleted);
    }
    const std::string path = dir.file("people.dbf");
    builder.write(path);
    return path;
}

// In NAME order the records are 2 ADAMS, 1 BAKER, 3 BAKER, 4 CARTER (deleted), 5 CARTWRIGHT, 6
// DAVIS. The filter NUM >= 10 leaves out records 1 and 6.
const std::vector<Person> kPeople = {
    {"BAKER", 5, "19800101"},         {"ADAMS", 20, "19750505"},      {"BAKER", 30, "19900202"},
    {"CARTER", 40, "19601231", true}, {"CARTWRIGHT", 50, "20000229"}, {"DAVIS", 8, "19851111"},
};

struct FindCase {
    const char* key;
    bool exact;
    bool near;
    bool hideDeleted;
    bool filter;  // NUM >= 10
    bool found;
    int record;  // the current record afterwards; 0: at the end (AtEOF)
};

class FindByKey : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindByKey, FindsAsNavigationWouldDeliver) {
    const FindCase c = GetParam();
    test::TempDir dir;
    XBO_dBHandler table(writePeople(dir, kPeople), "", false, true);
    table.xbIndexTo(dir.file("name.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    // 0 means the index was opened.
    ASSERT_EQ(table.xbIndexRoute(dir.file("name.ntx")), 0);
    table.xbSetTagTo("NAME");
    // Hiding deleted records means UseDeleted is false.
    table.UseDeleted = !c.hideDeleted;
    if (c.filter) {
        table.xbSetFilterExpr("NUM >= 10", false, true);
        table.xbSetFilterActive(true);
    }
    table.ExactMatch = c.exact;
    table.NearMatch = c.near;
    // The return value and Found must agree.
    EXPECT_EQ(table.xbFind(std::string(c.key)), c.found);
    EXPECT_EQ(table.Found, c.found);
    if (c.record == 0) {
        EXPECT_TRUE(table.atEOF());
    } else {
        EXPECT_FALSE(table.atEOF());
        EXPECT_EQ(table.currentRecord(), c.record);
        // Navigation goes on from the record found.
        table.xbGetRec(ReadNext);
        if (table.OnRecord) {
            table.xbGetRec(ReadPrevious);
            EXPECT_EQ(table.currentRecord(), c.record);
        }
    }
}

// For example, an exact "BAK" fails and leaves the table at the end, but with NearMatch it stops
// on record 1, the next key. With CARTER hidden, a near find lands on CARTWRIGHT (5), and "CART"
// is found there because it is a prefix. Under the filter, BAKER gives record 3 since record 1 has
// NUM 5. A near "AA" stops on ADAMS (2), and "ZED" has no key after it.
INSTANTIATE_TEST_SUITE_P(Keys, FindByKey,
                         ::testing::Values(
                             // Duplicate keys find the first in the tag's order.
                             FindCase{"BAKER", false, false, false, false, true, 1},
                             FindCase{"BAK", false, false, false, false, true, 1},
                             FindCase{"BAK", true, false, false, false, false, 0},
                             FindCase{"BAK", true, true, false, false, false, 1},
                             FindCase{"CARTER", false, false, false, false, true, 4},
                             // Deleted records are stepped over; the next key must still match.
                             FindCase{"CARTER", false, false, true, false, false, 0},
                             FindCase{"CARTER", false, true, true, false, false, 5},
                             FindCase{"CART", false, false, true, false, true, 5},
                             // The filter's records only.
                             FindCase{"BAKER", false, false, false, true, true, 3},
                             FindCase{"DAVIS", false, false, false, true, false, 0},
                             FindCase{"AA", false, true, false, false, false, 2},
                             FindCase{"ZED", false, true, false, false, false, 0}));

TEST(FindByKey, KeysDuplicatesAndTheEmptyCases) {
    test::TempDir dir;
    XBO_dBHandler table(writePeople(dir, kPeople), "", false, true);
    // Without a selected tag there is nothing to find by.
    EXPECT_FALSE(table.xbFind(std::string("BAKER"))) << "no tag";
    table.xbIndexTo(dir.file("name.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    table.xbIndexRoute(dir.file("name.ntx"));
    table.xbSetTagTo("NAME");
    TxbVariant baker, nobody;
    baker.PutString("BAKER");
    nobody.PutString("NOBODY");
    // Both BAKER records qualify. The tag name is matched without regard to case, a missing key
    // gives 0 and an unknown tag gives -1.
    const std::int32_t dup = table.xbHuntDuplicate("name", baker);
    EXPECT_TRUE(dup == 1 || dup == 3) << dup;
    EXPECT_EQ(table.xbHuntDuplicate("NAME", nobody), 0);
    EXPECT_EQ(table.xbHuntDuplicate("OTHER", baker), -1);
    std::string key;
    // xbGetKey returns the record number and fills key with the key text.
    EXPECT_EQ(table.xbGetKey(ReadTop, key), 2);
    EXPECT_EQ(key.substr(0, 5), "ADAMS");
    EXPECT_EQ(table.xbGetKey(ReadBottom, key), 6);
    EXPECT_EQ(key.substr(0, 5), "DAVIS");

    test::TempDir other;
    // An empty table in its own directory; the tag is selected by the file's base name in
    // capitals, as with name.ntx.
    XBO_dBHandler empty(writePeople(other, {}), "", false, true);
    empty.xbIndexTo(other.file("e.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    empty.xbIndexRoute(other.file("e.ntx"));
    empty.xbSetTagTo("E");
    EXPECT_FALSE(empty.xbFind(std::string("A")));
    EXPECT_TRUE(empty.atEOF());
}

TEST(BuildKey, ValuesGoToTheKeysFieldsInOrderAndTheRecordStaysAsItWas) {
    test::TempDir dir;
    XBO_dBHandler table(writePeople(dir, kPeople), "", false, true);
    // Record 2 (ADAMS) is made current so the checks after the loop can show that building keys
    // leaves it in place.
    table.xbGetRec(2);
    using Part = XBO_dBHandler::KeyPart;
    struct Case {
        const char* expression;
        std::vector<Part> values;
        std::string key;
    };
    // Values are typed parts: text, whole number, double or monostate for a blank. For example,
    // 2.0 in STR(NUM,4) gives "   2" and "AB" is padded to 12 bytes; in the fourth case NUM is
    // missing and counts as 0, giving "X" and 14 blanks before "0".
    const std::vector<Case> cases = {
        {"NAME", {std::string("BAKER")}, "BAKER       "},
        {"NAME+STR(NUM,4)", {std::string("BAKER"), std::int64_t{30}}, "BAKER         30"},
        // The expression names NUM first: the first value is NUM's.
        {"STR(NUM,4)+NAME", {2.0, std::string("AB")}, "   2AB          "},
        // Fewer values than fields: the others stay blank (a blank number is 0); no value is
        // blank too.
        {"NAME+STR(NUM,4)", {std::string("X")}, "X              0"},
        {"NAME+DTOS(BORN)",
         {std::monostate{}, std::string("19991231")},
         std::string(12, ' ') + "19991231"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.xbBuildKey(c.values, c.expression), c.key) << c.expression;
    EXPECT_EQ(table.currentRecord(), 2);
    EXPECT_EQ(table.xbStringGetN(1).substr(0, 5), "ADAMS");

    // The built key finds its record through the tag.
    table.xbIndexTo(dir.file("nn.ntx"), "", "NAME+STR(NUM,4)", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    ASSERT_EQ(table.xbIndexRoute(dir.file("nn.ntx")), 0);
    table.xbSetTagTo("NN");
    // This key picks BAKER with NUM 30, which is record 3, not record 1 where NUM is 5.
    const std::vector<Part> wanted = {std::string("BAKER"), std::int64_t{30}};
    EXPECT_TRUE(table.xbFind(table.xbBuildKey(wanted, "NAME+STR(NUM,4)")));
    EXPECT_EQ(table.currentRecord(), 3);
}

TEST(MemoryIndexAdd, BuildsATemporaryOrderThatNavigationFollows) {
    test::TempDir dir;
    XBO_dBHandler table(writePeople(dir, kPeople), "", true, false);
    // Walks from the top; the cap of 20 ends the walk if navigation loops.
    auto order = [&] {
        std::vector<int> out;
        for (table.xbGetRec(ReadTop); table.OnRecord && out.size() < 20; table.xbGetRec(ReadNext))
            out.push_back(static_cast<int>(table.currentRecord()));
        return out;
    };
    // The name and the key are trimmed and the tag is named in capitals; the call returns 1.
    // Descending NUM gives 50, 40, 30, 20, 8, 5, which is records 5, 4, 3, 2, 6, 1.
    EXPECT_EQ(table.xbMemoryIndexAdd("  byNum ", " NUM ", "", XBsetIndexUnique::Duplicates,
                                     XBsetSortStatus::Descending),
              1);
    EXPECT_EQ(table.currentTagName(), "BYNUM");
    EXPECT_EQ(order(), (std::vector<int>{5, 4, 3, 2, 6, 1}));
    EXPECT_EQ(table.currentTag()->KeyRead(ReadTop), 5);

    // The same name again replaces the order; a FOR condition limits it.
    table.xbMemoryIndexAdd("BYNUM", "NAME", "NUM < 40", XBsetIndexUnique::Duplicates,
                           XBsetSortStatus::Ascending);
    // NUM < 40 drops records 4 and 5; the two BAKERs keep record order, 1 before 3.
    EXPECT_EQ(order(), (std::vector<int>{2, 1, 3, 6}));
    int open = 0;
    // Counts index slots from 1 until xbIndexPointer gives none: replacing the order did not add a
    // second one.
    for (int n = 1; table.xbIndexPointer(n); ++n) ++open;
    EXPECT_EQ(open, 1);

    // Writes keep it current.
    table.xbBlank();
    table.xbFieldPut("NAME", "AARON");
    table.xbFieldPut("NUM", "1");
    table.xbAppend();
    // AARON passes NUM < 40 and sorts first, as the new record 7.
    EXPECT_EQ(order(), (std::vector<int>{7, 2, 1, 3, 6}));

    // A blank tag name or a blank key is refused with its own message, and nothing is built.
    for (const auto& [tag, key, message] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {" ", "NAME", "Tag field is empty"}, {"T", "  ", "No index key has been created"}}) {
        try {
            table.xbMemoryIndexAdd(tag, key, "", XBsetIndexUnique::Duplicates,
                                   XBsetSortStatus::Ascending);
            ADD_FAILURE() << message;
        } catch (const EXbaseException& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// ---- by field values -----------------------------------------------------------------------

// Records in order of the passes with a start record, from the top.
std::vector<int> locateAll(XBO_dBHandler& table, const std::string& fields,
                           const std::vector<std::string>& texts, bool ignoreCase, bool partial) {
    // Each text becomes a StuffValue, one for each field named.
    std::vector<XBO_dBaseFld::StuffValue> values(texts.begin(), texts.end());
    std::vector<int> out;
    // The first pass starts at -1; each later pass starts from the record just found, until none
    // is left; the cap of 20 guards against a loop.
    for (std::int64_t start = -1; table.xbLocateRecord(fields, values, ignoreCase, partial, start);
         start = table.currentRecord()) {
        out.push_back(static_cast<int>(table.currentRecord()));
        if (out.size() > 20) break;
    }
    return out;
}

// Switches to Russian settings for one scope and restores the previous locale name and code pages
// when destroyed, even if the test fails.
class ScopedRussian {
  public:
    ScopedRussian() : previous_(engineLocaleName()) {
        setEngineLocale("ru_RU");
        setCodePages("cp1251", "cp866");
    }
    ~ScopedRussian() {
        setEngineLocale(previous_);
        resetCodePages();
    }

  private:
    std::string previous_;
};

// Encodes UTF-8 text the way the table stores it: in the OEM code page.
std::string oem(std::string_view utf8) {
    std::string out;
    oemCodePage().encode(utf8, out);
    return out;
}

// What the program passes: its own (ANSI) text.
std::string ansi(std::string_view utf8) {
    std::string out;
    ansiCodePage().encode(utf8, out);
    return out;
}

TEST(LocateRecord, FieldValuesWithCaseAndPartialOptions) {
    ScopedRussian russian;
    test::TempDir dir;
    // Names are stored as OEM bytes; SMITHSON is deleted.
    std::vector<Person> people = {
        {oem("Иванов"), 1, "19700101"}, {oem("ИВАНОВА"), 2, "19710101"},
        {oem("Петров"), 3, "19720101"}, {oem("иванченко"), 4, "19730101"},
        {"Smith", 5, "19740101"},       {"SMITHSON", 5, "19750101", true},
    };
    XBO_dBHandler table(writePeople(dir, people), "", false, true);
    struct Row {
        std::string fields;
        std::vector<std::string> values;
        bool ignoreCase;
        bool partial;
        std::vector<int> expected;
    };
    // For example, an exact "иванов" ignoring case finds only record 1, since ИВАНОВА is longer. A
    // case-sensitive partial "Иван" misses the all-capital ИВАНОВА and the lower-case иванченко. A
    // case-sensitive partial "SMITH" misses "Smith" and finds only SMITHSON, and without partial
    // it finds nothing.
    const std::vector<Row> rows = {
        {"NAME", {ansi("иванов")}, true, false, {1}},
        {"NAME", {ansi("иван")}, true, true, {1, 2, 4}},
        {"NAME", {ansi("Иван")}, false, true, {1}},
        {"NAME", {ansi("ИВАНОВА")}, false, false, {2}},
        {"NAME", {ansi("Сидоров")}, true, true, {}},
        {"NAME", {"smith"}, true, true, {5, 6}},
        // Partial applies to every text field, wherever it stands in the list.
        {"NAME;NUM", {"smith", "5"}, true, true, {5, 6}},
        {"NUM;NAME", {"5", "SMITH"}, false, true, {6}},
        {"NUM;NAME", {"5", "SMITH"}, false, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fields + (r.ignoreCase ? " ignoring case" : "") +
                     (r.partial ? " partial" : ""));
        // Reset for each row, since the last check below sets it the other way.
        table.UseDeleted = true;
        EXPECT_EQ(locateAll(table, r.fields, r.values, r.ignoreCase, r.partial), r.expected);
    }
    // Deleted records are not found when hidden.
    table.UseDeleted = false;
    // With deleted records hidden, SMITHSON (6) is skipped.
    EXPECT_EQ(locateAll(table, "NAME", {"smith"}, true, true), std::vector<int>{5});

    // Through a tag of the asked field (start 0): the first in key order.
    table.UseDeleted = true;
    table.xbIndexTo(dir.file("name.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    table.xbIndexRoute(dir.file("name.ntx"));
    const std::vector<XBO_dBaseFld::StuffValue> petrov = {ansi("Петров")};
    // Start 0 finds through the NAME tag that was just opened, without selecting it.
    EXPECT_TRUE(table.xbLocateRecord("NAME", petrov, false, false, 0));
    EXPECT_EQ(table.currentRecord(), 3);
    const std::vector<XBO_dBaseFld::StuffValue> smi = {std::string("SMI")};
    // Case-sensitive "SMI" matches only SMITHSON; "Smith" differs in case.
    EXPECT_TRUE(table.xbLocateRecord("NAME", smi, false, true, 0));
    EXPECT_EQ(table.currentRecord(), 6);
    EXPECT_FALSE(table.xbLocateRecord("NAME", smi, false, false, 0));
    EXPECT_EQ(table.currentTag(), nullptr) << "the order is left as it was";

    // A tag whose key goes on past the asked field cannot find by it: the pass finds instead.
    table.xbIndexFileRemove(dir.file("name.ntx"));
    table.xbIndexTo(dir.file("numname.ntx"), "", "NAME+STR(NUM,4)", "",
                    XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
    table.xbIndexRoute(dir.file("numname.ntx"));
    // The NAME+STR(NUM,4) tag cannot serve, so the pass over the records gives the same records as
    // the tag did.
    EXPECT_TRUE(table.xbLocateRecord("NAME", petrov, false, false, 0));
    EXPECT_EQ(table.currentRecord(), 3);
    EXPECT_TRUE(table.xbLocateRecord("NAME", smi, false, true, 0));
    EXPECT_EQ(table.currentRecord(), 6);
}

// ---- free text -----------------------------------------------------------------------------

TEST(SearchDBF, OptionsTargetsAndPositions) {
    ScopedRussian russian;
    test::TempDir dir;
    std::vector<Person> people = {
        {oem("Иванов"), 12, "19700101"},
        {"Maple Lane", 7, "19710315"},
        {oem("ИВАНОВА"), 120, "19720101"},
        {"lane", 12, "19710315", true},
    };
    XBO_dBHandler table(writePeople(dir, people), "", false, true);
    struct Row {
        std::string text;
        std::uint16_t options;
        int field;                              // asked
        std::vector<std::pair<int, int>> hits;  // record, position
    };
    // Positions count from 1 in the field: "ван" starts at 2 in both Ivanov names, and without
    // ignoring case only record 1 matches. With wildcards, "*ane" reports where the text after *
    // matches (8 in "Maple Lane"), and "lane" without a leading * matches only from the field's
    // start. NUM 120 is not a hit for "12". The date field is searched as dd.mm.yyyy. Deleted
    // record 4 is among the hits.
    const std::vector<Row> rows = {
        {ansi("ван"), SearchIgnoreCase, 0, {{1, 2}, {3, 2}}},
        {ansi("ван"), 0, 0, {{1, 2}}},
        {"LANE", SearchIgnoreCase, 0, {{2, 7}, {4, 1}}},
        {"lane", SearchIgnoreCase | SearchAtStart, 0, {{4, 1}}},
        {"*ane", SearchIgnoreCase | SearchWildcards, 0, {{2, 8}, {4, 2}}},
        {"lane", SearchIgnoreCase | SearchWildcards, 0, {{4, 1}}},
        {"m?ple*", SearchIgnoreCase | SearchWildcards, 0, {{2, 1}}},
        {"12", SearchIgnoreCase, 2, {{1, 1}, {4, 1}}},
        {"12", SearchIgnoreCase, 1, {}},
        {"15.03.1971", SearchIgnoreCase, 3, {{2, 1}, {4, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text + " options " + std::to_string(r.options));
        table.SearchOptions = r.options;
        std::vector<std::pair<int, int>> hits;
        // Starts at 0; each hit writes its record number here, so the next call goes on after it.
        std::int64_t record = 0;
        for (int guard = 0; guard < 10; ++guard) {
            // Reset for every call from the asked value.
            int field = r.field;
            // Returns the hit's position, or 0 when there is none, which ends the loop; the guard
            // stops it after 10 hits.
            const int at = table.xbSearchDBF(r.text, field, record, 0);
            if (!at) break;
            hits.emplace_back(static_cast<int>(record), at);
            EXPECT_EQ(table.currentRecord(), record);
        }
        EXPECT_EQ(hits, r.hits);
    }
    // The last record bounds the pass; a miss re-reads the record current before.
    table.SearchOptions = SearchIgnoreCase;
    table.xbGetRec(2);
    int field = 0;
    std::int64_t record = 1;
    // The only match is in record 3, past the last record 2, so there is no hit and record 2 is
    // read again.
    EXPECT_EQ(table.xbSearchDBF(ansi("ванова"), field, record, 2), 0);
    EXPECT_EQ(table.currentRecord(), 2);
    // An empty text finds nothing.
    EXPECT_EQ(table.xbSearchDBF("", field, record, 0), 0);
    field = 9;
    // Field 9 is past the table's three fields, so nothing is found.
    EXPECT_EQ(table.xbSearchDBF("x", field, record, 0), 0);
}

}  // namespace
}  // namespace voltari
