// Navigation of the table handler in physical and tag order with deleted records shown or
// hidden, a filter, a range and the record cache, checked against a reference walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "storage/globals.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

// One record as writeTable stores it: name goes to the 10-character NAME field, num to the 5-digit
// NUM field, and deleted sets the record's deletion flag.
struct Row {
    std::string name;
    int num;
    bool deleted;
};

// Table shapes under test. AllDeleted gives every record a NUM of 10 or more, so only hiding
// deleted records empties its view. AllFilteredOut gives NUM 0 to 5, so only the filter "NUM >=
// 10" empties it.
enum class TableKind { Empty, One, Mixed, AllDeleted, AllFilteredOut };
enum class Start { Top, Bottom, RecordNumber, Middle };

const char* kindName(TableKind k) {
    switch (k) {
        case TableKind::Empty:
            return "empty";
        case TableKind::One:
            return "one";
        case TableKind::Mixed:
            return "mixed";
        case TableKind::AllDeleted:
            return "alldeleted";
        default:
            return "allfiltered";
    }
}

// Mixed gives NUM = (i*7) % 23 and deletes every i with i % 3 == 1, plus i = 19. For example i = 1
// (APPLE) is NUM 7 and deleted, and i = 3 (DELTA) is NUM 21 and kept. DELTA appears at records 4
// and 8, so tag order must break a tie by record number.
std::vector<Row> rowsOf(TableKind kind) {
    std::vector<Row> rows;
    const char* names[] = {"MARS",  "APPLE", "KIWI",   "DELTA", "ZULU",  "MANGO", "BANANA",
                           "DELTA", "LIME",  "EAGLE",  "FIG",   "MELON", "OLIVE", "DATE",
                           "GRAPE", "HAZEL", "CHERRY", "MAPLE", "NUT",   "ELDER"};
    switch (kind) {
        case TableKind::Empty:
            break;
        case TableKind::One:
            rows.push_back({"GRAPE", 15, false});
            break;
        case TableKind::Mixed:
            for (int i = 0; i < 20; ++i)
                rows.push_back({names[i], (i * 7) % 23, i % 3 == 1 || i == 19});
            break;
        case TableKind::AllDeleted:
            for (int i = 0; i < 6; ++i) rows.push_back({names[i], 10 + i, true});
            break;
        case TableKind::AllFilteredOut:
            for (int i = 0; i < 6; ++i) rows.push_back({names[i], i, false});
            break;
    }
    return rows;
}

// Each record is NAME padded with spaces to 10 bytes, followed by NUM right-aligned in 5 ("%5d"
// turns 7 into "    7"). That makes 15 bytes, matching the two field widths. The file is always
// nav.dbf in the directory, which lets the cache test open it a second time by that name.
std::string writeTable(const test::TempDir& dir, const std::vector<Row>& rows) {
    test::DbfBuilder builder;
    builder.field("NAME", 'C', 10).field("NUM", 'N', 5);
    for (const Row& row : rows) {
        char num[8];
        std::snprintf(num, sizeof num, "%5d", row.num);
        std::string name = row.name;
        name.resize(10, ' ');
        builder.record(name + num, row.deleted);
    }
    const std::string path = dir.file("nav.dbf");
    builder.write(path);
    return path;
}

// One parameter set. range is used only together with tag, as allCases ensures.
struct NavCase {
    TableKind kind;
    bool tag;
    bool hideDeleted;
    bool filter;
    bool range;
    Start start;
};

std::string caseName(const NavCase& c) {
    // Indexed by the Start value, so this array must list names in the same order as the enum.
    static const char* starts[] = {"top", "bottom", "recno", "middle"};
    return std::string(kindName(c.kind)) + (c.tag ? "/tag" : "/physical") +
           (c.hideDeleted ? "/hide-deleted" : "/show-deleted") + (c.filter ? "/filter" : "") +
           (c.range ? "/range" : "") + "/" + starts[static_cast<int>(c.start)];
}

// The reference: records in the order (tag order is by key, equal keys by record number), the
// range applied, and the view (what navigation may deliver).
struct Reference {
    std::vector<int> order;
    std::vector<int> view;

    // order holds 1-based record numbers. stable_sort keeps records with equal names in record
    // order, so DELTA 4 stays before DELTA 8. The range keeps names starting with 'D' through 'M'
    // inclusive, which mirrors xbSetRange("D", "M", ...). The view then drops hidden deleted
    // records and, under the filter, records with NUM below 10.
    Reference(const std::vector<Row>& rows, const NavCase& c) {
        for (int r = 1; r <= static_cast<int>(rows.size()); ++r) order.push_back(r);
        if (c.tag) {
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return rows[a - 1].name < rows[b - 1].name; });
        }
        if (c.range) {
            std::erase_if(order, [&](int r) {
                const char first = rows[r - 1].name[0];
                return first < 'D' || first > 'M';
            });
        }
        for (int r : order) {
            const Row& row = rows[r - 1];
            if (c.hideDeleted && row.deleted) continue;
            if (c.filter && row.num < 10) continue;
            view.push_back(r);
        }
    }
    // Returns the index within order, or order.size() when the record is not there.
    int position(int record) const {
        return static_cast<int>(std::find(order.begin(), order.end(), record) - order.begin());
    }
    // The view's records after (before) `record` in the order.
    std::vector<int> after(int record) const {
        std::vector<int> out;
        for (int r : view)
            if (position(r) > position(record)) out.push_back(r);
        return out;
    }
    std::vector<int> before(int record) const {
        std::vector<int> out;
        for (int r : view)
            if (position(r) < position(record)) out.push_back(r);
        // Reversed so the nearest record comes first, which is the order that stepping with
        // ReadPrevious delivers.
        std::reverse(out.begin(), out.end());
        return out;
    }
};

class Navigation : public ::testing::TestWithParam<NavCase> {};

TEST_P(Navigation, WalksMatchTheReference) {
    const NavCase c = GetParam();
    test::TempDir dir;
    const std::vector<Row> rows = rowsOf(c.kind);
    const std::string path = writeTable(dir, rows);
    XBO_dBHandler table(path, "", false, true);
    if (c.tag) {
        table.xbIndexTo(dir.file("name.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                        XBsetSortStatus::Ascending);
        // The test requires 0 from routing the freshly built index before any tag can be chosen.
        ASSERT_EQ(table.xbIndexRoute(dir.file("name.ntx")), 0);
        ASSERT_EQ(table.xbSetTagTo("name"), 1);
        if (c.range) table.xbSetRange("D", "M", true, false, true);
    } else {
        // With no tag, navigation is physical and the test expects the record cache to be on.
        table.xbSetTagTo("");
        EXPECT_TRUE(table.cacheOn());
    }
    // UseDeleted false is what hides deleted records, matching the reference's hideDeleted.
    table.UseDeleted = !c.hideDeleted;
    if (c.filter) {
        // The same condition the reference applies as num < 10.
        table.xbSetFilterExpr("NUM >= 10", false, true);
        table.xbSetFilterActive(true);
        ASSERT_TRUE(table.filterInForce());
    }
    const Reference ref(rows, c);

    // The start position.
    int current = 0;
    switch (c.start) {
        case Start::Top:
            table.xbGetRec(ReadTop);
            if (!ref.view.empty()) current = ref.view.front();
            break;
        case Start::Bottom:
            table.xbGetRec(ReadBottom);
            if (!ref.view.empty()) current = ref.view.back();
            break;
        case Start::RecordNumber:
            // A record of the order, delivered whatever the view says.
            if (!ref.order.empty()) {
                // Takes a record a third of the way into the order. For Mixed in physical order
                // without a range, index 6 gives record 7 (BANANA, NUM 19, not deleted).
                current = ref.order[ref.order.size() / 3];
                table.xbGetRec(current);
                // Out of order: outside the filter's set (a record of the order has its
                // key in the tag and lies in the range). The set is built by a walk of the
                // view, so hidden deleted records are not in it either.
                const Row& row = rows[current - 1];
                // OutOfOrder is expected only when a filter is active and the record is outside
                // its set.
                EXPECT_EQ(table.OutOfOrder,
                          c.filter && (row.num < 10 || (c.hideDeleted && row.deleted)));
            } else {
                table.xbGetRec(ReadTop);
            }
            break;
        case Start::Middle:
            table.xbGetRec(ReadTop);
            if (!ref.view.empty()) {
                const std::size_t middle = ref.view.size() / 2;
                // From the top, skipping middle steps of the view lands on view[middle]. A
                // 13-record view skips 6 and lands on view[6].
                table.xbSkip(static_cast<std::int64_t>(middle));
                current = ref.view[middle];
            }
            break;
    }
    // current stays 0 only when the view, or for RecordNumber the order, is empty. The handler
    // must then be off any record and at an end.
    if (current == 0) {
        EXPECT_FALSE(table.OnRecord);
        EXPECT_TRUE(table.atEOF() || table.atBOF());
        if (c.start != Start::RecordNumber || ref.order.empty()) {
            EXPECT_TRUE(table.atEOF() && table.atBOF()) << "an empty view is both ends";
        }
        return;
    }
    ASSERT_TRUE(table.OnRecord);
    ASSERT_EQ(table.currentRecord(), current);

    // Forward to the end, then back to the beginning.
    std::vector<int> forward;
    // Steps until the handler leaves the records, which is the point where OnRecord turns false.
    for (table.xbGetRec(ReadNext); table.OnRecord; table.xbGetRec(ReadNext))
        forward.push_back(static_cast<int>(table.currentRecord()));
    EXPECT_EQ(forward, ref.after(current));
    EXPECT_TRUE(table.atEOF());
    EXPECT_FALSE(table.atBOF());
    // When the start record was already the last, nothing is delivered forward, and the start
    // record must still be current at EOF.
    const int last = forward.empty() ? current : forward.back();
    EXPECT_EQ(table.currentRecord(), last) << "the end leaves the last record delivered";
    EXPECT_EQ(table.xbStringGet("NAME"), rows[last - 1].name);

    std::vector<int> backward;
    for (table.xbGetRec(ReadPrevious); table.OnRecord; table.xbGetRec(ReadPrevious))
        backward.push_back(static_cast<int>(table.currentRecord()));
    // Walking backward starts from the last record delivered, not from the start record. So with a
    // RecordNumber start outside the view, the start record is not expected back.
    EXPECT_EQ(backward, ref.before(last));
    EXPECT_TRUE(table.atBOF());
    EXPECT_FALSE(table.atEOF());

    // Skipping agrees with stepping, and passing an end keeps the boundary record.
    if (!ref.view.empty()) {
        table.xbGetRec(ReadTop);
        // Overshoots by 3 in each direction. The handler must stop on the boundary record with the
        // end flag set, not run off the records.
        table.xbSkip(static_cast<std::int64_t>(ref.view.size()) + 3);
        EXPECT_TRUE(table.atEOF());
        EXPECT_EQ(table.currentRecord(), ref.view.back());
        table.xbSkip(-static_cast<std::int64_t>(ref.view.size()) - 3);
        EXPECT_TRUE(table.atBOF());
        EXPECT_EQ(table.currentRecord(), ref.view.front());
        // A skip of 0 must leave the current record unchanged.
        table.xbSkip(0);
        EXPECT_EQ(table.currentRecord(), ref.view.front());
    }
}

// Cross product of all the flags. A range without a tag is skipped because the handler refuses it.
// That gives 12 flag sets per kind, times 4 starts, times 5 kinds, for 240 cases.
std::vector<NavCase> allCases() {
    std::vector<NavCase> cases;
    for (TableKind kind : {TableKind::Empty, TableKind::One, TableKind::Mixed,
                           TableKind::AllDeleted, TableKind::AllFilteredOut})
        for (bool tag : {false, true})
            for (bool hide : {false, true})
                for (bool filter : {false, true})
                    for (bool range : {false, true}) {
                        if (range && !tag) continue;
                        for (Start s :
                             {Start::Top, Start::Bottom, Start::RecordNumber, Start::Middle})
                            cases.push_back({kind, tag, hide, filter, range, s});
                    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Orders, Navigation, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<NavCase>& info) {
                             std::string name = caseName(info.param);
                             // gtest names allow only letters, digits and '_', so the '/' and '-'
                             // in caseName become '_'.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// ---- edges named by users of such a tool ----------------------------------------------------

TEST(NavigationEdges, SkipPastTheEndWithoutTagOrFilterKeepsTheLastRecord) {
    test::TempDir dir;
    std::vector<Row> rows = {{"A", 1, false}, {"B", 2, false}, {"C", 3, false}, {"D", 4, false}};
    XBO_dBHandler table(writeTable(dir, rows), "", false, true);
    // From record 3 of 4, skipping 5 stops at record 4 with EOF. Skipping -9 then stops at record
    // 1 with BOF.
    table.xbGetRec(3);
    table.xbSkip(5);
    EXPECT_EQ(table.currentRecord(), 4);
    EXPECT_TRUE(table.atEOF());
    table.xbSkip(-9);
    EXPECT_EQ(table.currentRecord(), 1);
    EXPECT_TRUE(table.atBOF());
}

TEST(NavigationEdges, RangeWithNothingInsideBlanksTheRecordAndSetsBof) {
    test::TempDir dir;
    XBO_dBHandler table(writeTable(dir, rowsOf(TableKind::Mixed)), "", false, true);
    table.xbIndexTo(dir.file("name.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    table.xbIndexRoute(dir.file("name.ntx"));
    table.xbSetTagTo("NAME");
    // Low "X" above high "A" leaves nothing inside. The call still returns true, sets BOF, and
    // blanks the record buffer.
    EXPECT_TRUE(table.xbSetRange("X", "A", true, false, true));
    EXPECT_TRUE(table.atBOF());
    EXPECT_EQ(table.xbStringGet("NAME"), "");
    table.xbResetRange();
    table.xbGetRec(ReadTop);
    // APPLE is the smallest NAME in Mixed.
    EXPECT_EQ(table.xbStringGet("NAME"), "APPLE");
    // Without a tag a range is refused.
    table.xbSetTagTo("");
    EXPECT_FALSE(table.xbSetRange("A", "B", true, false, true));
}

TEST(NavigationEdges, FilterMustBeLogicalAndFollowsWrites) {
    test::TempDir dir;
    XBO_dBHandler table(writeTable(dir, rowsOf(TableKind::Mixed)), "", true, true);
    // A numeric expression is rejected with an exception, and no filter is left in force.
    EXPECT_THROW(table.xbSetFilterExpr("NUM + 1", false, true), EXbaseException);
    EXPECT_FALSE(table.filterInForce());
    table.xbSetFilterExpr("NUM >= 20", false, true);
    table.xbSetFilterActive(true);
    std::vector<int> seen;
    for (table.xbGetRec(ReadTop); table.OnRecord; table.xbGetRec(ReadNext))
        seen.push_back(static_cast<int>(table.currentRecord()));
    // For Mixed, NUM >= 20 holds for records 4 (21), 14 (22) and 17 (20). Records 14 and 17 are
    // deleted and the expected list ignores deletion, so the handler is expected to show them
    // here.
    std::vector<int> expected;
    const auto rows = rowsOf(TableKind::Mixed);
    for (int r = 1; r <= 20; ++r)
        if (rows[r - 1].num >= 20) expected.push_back(r);
    EXPECT_EQ(seen, expected);
    // A record written out of the filter leaves the view; one written into it joins.
    table.xbGetRec(expected.front());
    table.xbNumberPut("NUM", 1);
    table.xbPutRec(expected.front());
    EXPECT_TRUE(table.OutOfOrder);
    table.xbGetRec(1);
    table.xbNumberPut("NUM", 99);
    table.xbPutRec(1);
    EXPECT_FALSE(table.OutOfOrder);
    table.xbGetRec(ReadTop);
    EXPECT_EQ(table.currentRecord(), 1);
    table.xbGetRec(ReadNext);
    EXPECT_EQ(table.currentRecord(), expected[1]);
    // Switched off, every record is in the view again.
    table.xbSetFilterActive(false);
    table.xbGetRec(ReadBottom);
    // With the filter off, bottom is the last physical record, 20.
    EXPECT_EQ(table.currentRecord(), 20);
}

TEST(NavigationEdges, CacheServesWritesAndReadsOfTheSameWindow) {
    test::TempDir dir;
    std::vector<Row> rows;
    // 3000 records. Names "R0" to "R2999" fit in 10 characters, and NUM i % 1000 fits in 5 digits.
    for (int i = 0; i < 3000; ++i) rows.push_back({"R" + std::to_string(i), i % 1000, false});
    XBO_dBHandler table(writeTable(dir, rows), "", true, true);
    table.xbSetTagTo("");
    ASSERT_TRUE(table.cacheOn());
    table.xbGetRec(ReadTop);
    table.xbGetRec(5);
    table.xbStringPut("NAME", "CHANGED");
    table.xbPutRec(5);
    int count = 0;
    for (table.xbGetRec(ReadTop); table.OnRecord; table.xbGetRec(ReadNext)) {
        const int r = static_cast<int>(table.currentRecord());
        // Record 5 must read back as written through the cache, and every other record must read
        // as originally built.
        ASSERT_EQ(table.xbStringGet("NAME"), r == 5 ? "CHANGED" : rows[r - 1].name) << r;
        ++count;
    }
    EXPECT_EQ(count, 3000);
    // Another handle sees the write in the file itself.
    XBO_dBHandler other(dir.file("nav.dbf"), "", false, true);
    other.xbGetRec(5);
    EXPECT_EQ(other.xbStringGet("NAME"), "CHANGED");
    // Once the cache is disallowed, xbSetDBFCache(true) must not turn it back on.
    table.xbSetDBFCacheAllowed(false);
    EXPECT_FALSE(table.cacheOn());
    table.xbSetDBFCache(true);
    EXPECT_FALSE(table.cacheOn());
}

}  // namespace
}  // namespace voltari
