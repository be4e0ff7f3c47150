// Two datasets on one table in two processes: an edit holds the record's lock, the other
// side's edit of that record is refused, and nothing is lost when both post.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/check.h"
#include "table/dataset.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

std::string fixed(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// A table of NAME C(10) and QTY N(6): rows ROW1..ROWcount with QTY = step * row.
void writeRows(const std::string& path, int count, int step) {
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("QTY", 'N', 6);
    for (int i = 1; i <= count; ++i) {
        char qty[16];
        std::snprintf(qty, sizeof qty, "%6d", step * i);
        b.record(fixed("ROW" + std::to_string(i), 10) + qty);
    }
    b.write(path);
}

TEST(DatasetTwoProcesses, EditHoldsTheLockAndBothPostsSurvive) {
    test::TempDir dir;
    writeRows(dir.file("shared.dbf"), 20, 1);
    // The other process keeps an index of its own current, which this side opens as well.
    {
        TXbaseDataSet setup;
        setup.SetDatabaseName(dir.path().string());
        setup.SetTableName("shared.dbf");
        setup.Open();
        setup.IndexOn("shared.cdx", "NAME", "NAME", "", XBsetIndexUnique::Duplicates,
                      XBsetSortStatus::Ascending);
    }

    test::ChildProcess other({test::helperPath("dataset_editor"), dir.path().string(), "shared.dbf",
                              "shared.cdx", "NAME"});
    ASSERT_EQ(other.readLine(), "ok");
    TXbaseDataSet mine;
    mine.SetDatabaseName(dir.path().string());
    mine.SetTableName("shared.dbf");
    mine.SetIndexFiles({"shared.cdx"});
    mine.SetIndexName("NAME");
    mine.Open();

    // The other side edits record 5: this side's edit of it is refused with the message.
    other.writeLine("goto 5");
    ASSERT_EQ(other.readLine(), "ok");
    other.writeLine("edit");
    ASSERT_EQ(other.readLine(), "ok");
    mine.SetRecNo(5);
    EXPECT_EQ(test::messageOf([&] { mine.Edit(); }), "Record is locked by another user");
    EXPECT_EQ(mine.State(), TDataSetState::dsBrowse);

    // Meanwhile this side edits record 6; the other side is refused there.
    mine.SetRecNo(6);
    mine.Edit();
    mine.FieldByName("QTY").SetAsInteger(600);
    other.writeLine("set NAME ROW5-OTHER");
    ASSERT_EQ(other.readLine(), "ok");
    other.writeLine("post");
    ASSERT_EQ(other.readLine(), "ok");
    other.writeLine("goto 6");
    ASSERT_EQ(other.readLine(), "ok");
    other.writeLine("edit");
    EXPECT_EQ(other.readLine(), "error Record is locked by another user");
    mine.Post();

    // Record 5 is free now; this edit starts from what the other side posted.
    mine.SetRecNo(5);
    mine.Edit();
    EXPECT_EQ(mine.FieldByName("NAME").AsString(), "ROW5-OTHER");
    mine.FieldByName("QTY").SetAsInteger(500);
    mine.Post();
    // Record 6 is free again for the other side, which sees this side's post.
    other.writeLine("edit");
    ASSERT_EQ(other.readLine(), "ok");
    other.writeLine("get QTY");
    EXPECT_EQ(other.readLine(), "ok 600");
    other.writeLine("set NAME ROW6-OTHER");
    ASSERT_EQ(other.readLine(), "ok");
    other.writeLine("post");
    ASSERT_EQ(other.readLine(), "ok");
    EXPECT_EQ(other.finish(), 0);

    // Nothing lost: both sides' changes are in the table and in the shared index.
    TXbaseDataSet check;
    check.SetDatabaseName(dir.path().string());
    check.SetTableName("shared.dbf");
    check.SetIndexFiles({"shared.cdx"});
    check.SetIndexName("NAME");
    check.Open();
    check.SetRecNo(5);
    EXPECT_EQ(check.FieldByName("NAME").AsString(), "ROW5-OTHER");
    EXPECT_EQ(check.FieldByName("QTY").AsInteger(), 500);
    check.SetRecNo(6);
    EXPECT_EQ(check.FieldByName("NAME").AsString(), "ROW6-OTHER");
    EXPECT_EQ(check.FieldByName("QTY").AsInteger(), 600);
    EXPECT_TRUE(check.Find("ROW6-OTHER", true, false));
    EXPECT_EQ(check.RecNo(), 6);
    EXPECT_TRUE(check.Find("ROW5-OTHER", true, false));
    EXPECT_EQ(check.RecNo(), 5);
    EXPECT_FALSE(check.Find("ROW5 ", true, false));
    EXPECT_EQ(check.RecordCount(), 20);
}

// The filter's record set is not kept while the filter is off: another program's change made
// then (and a refresh) must still reach the view when the filter is switched on again.
TEST(DatasetTwoProcesses, FilterSwitchedOnAgainSeesAnotherProgramsChange) {
    test::TempDir dir;
    writeRows(dir.file("shared.dbf"), 5, 100);
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "refreshed" : "not refreshed");
        TXbaseDataSet mine;
        mine.SetDatabaseName(dir.path().string());
        mine.SetTableName("shared.dbf");
        mine.Open();
        mine.SetFilter("QTY >= 300");
        mine.SetFiltered(true);
        mine.SetFiltered(false);
        // Another program moves record 1 into the filter and record 5 out of it.
        std::string out, err;
        ASSERT_EQ(test::runCli({"put", dir.file("shared.dbf"), "1", "QTY=900"}, &out, &err), 0)
            << err;
        ASSERT_EQ(test::runCli({"put", dir.file("shared.dbf"), "5", "QTY=1"}, &out, &err), 0)
            << err;
        if (refresh) mine.Refresh();
        mine.SetFiltered(true);
        std::vector<std::int64_t> rows;
        for (mine.First(); !mine.Eof(); mine.Next()) rows.push_back(mine.RecNo());
        EXPECT_EQ(rows, (std::vector<std::int64_t>{1, 3, 4}));
        mine.Close();
        // Back to the rows as built, for the second round.
        ASSERT_EQ(test::runCli({"put", dir.file("shared.dbf"), "1", "QTY=100"}, &out, &err), 0);
        ASSERT_EQ(test::runCli({"put", dir.file("shared.dbf"), "5", "QTY=500"}, &out, &err), 0);
    }
}

// A shared dataset that ordered its rows by a tag and went back to natural order, where the
// record cache is on: a change another program made to a row after this side read it is what
// this side's edit starts from, its post keeps that change, and the index keeps one entry for
// the row.
TEST(DatasetTwoProcesses, AnEditInNaturalOrderStartsFromTheOtherProgramsChange) {
    test::TempDir dir;
    const std::string table = dir.file("shared.dbf");
    const std::string index = dir.file("shared.ntx");
    writeRows(table, 20, 1);
    std::string out, err;
    ASSERT_EQ(test::runCli({"index", table, index, "--key", "NAME"}, &out, &err), 0) << err;

    TXbaseDataSet mine;
    mine.SetDatabaseName(dir.path().string());
    mine.SetTableName("shared.dbf");
    mine.SetIndexFiles({"shared.ntx"});
    mine.SetIndexName("shared");
    mine.Open();
    mine.SetIndexName("");
    // Browsing reads every row once; row 5 is the one looked at.
    for (mine.First(); !mine.Eof(); mine.Next()) {
    }
    mine.SetRecNo(5);
    EXPECT_EQ(mine.FieldByName("NAME").AsString(), "ROW5");

    ASSERT_EQ(test::runCli({"put", table, "5", "NAME=OTHER5", "--index", index}, &out, &err), 0)
        << err;
    mine.Edit();
    EXPECT_EQ(mine.FieldByName("NAME").AsString(), "OTHER5");
    mine.FieldByName("QTY").SetAsInteger(555);
    mine.Post();
    mine.Close();

    XBO_dBHandler check(table, "", false, true);
    check.xbGetRec(5);
    EXPECT_EQ(check.xbStringGet("NAME"), "OTHER5");
    EXPECT_EQ(check.xbNumberGet("QTY"), 555);
    ASSERT_EQ(check.xbIndexRoute(index), 0);
    const IndexCheckResult result = checkIndexTag(check, *check.indexFile(1)->TagByNumber(0));
    EXPECT_TRUE(result.ok()) << (result.problems.empty() ? "" : result.problems.front());
    EXPECT_EQ(result.keys, 20);
}

}  // namespace
}  // namespace voltari
