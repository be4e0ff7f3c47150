// The dataset over one table: opening, field definitions, typed fields by name and number,
// navigation, bookmarks, editing under record locks with post and cancel, insert, delete and
// recall, filters, memo streams, code page translation, aliases, the table creation component
// and the whole-table operations (pack, zap, copy, encryption, rename).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "storage/codepage.h"
#include "storage/dates.h"
#include "storage/dbf_build.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "table/aliases.h"
#include "table/create_dataset.h"
#include "table/dataset.h"
#include "test_support.h"

namespace voltari {
namespace {

// These gtest cases drive TXbaseDataSet against small dBase files, and each case builds its files
// in its own test::TempDir. writeSample produces the shared ten-row table, openSample points a
// dataset at that folder and file and opens it, and walkNames collects the NAME column from First
// to Eof. The order of visible rows therefore follows whatever filter, deleted-row setting or
// index is active. Most cases follow the same call order: name the folder and table, Open, then
// Edit, Append or Insert before any field write, and finish with Post or Cancel. Two cases change
// process-wide code pages and restore them through a guard's destructor.
std::string pad(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// snprintf right-aligns the value in at least width characters; for example num(-12, 4) gives "
// -12" and num(20, 5) gives "   20".
std::string num(int value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%*d", width, value);
    return text;
}

// NAME C10, QTY N5, DONE L1, DAY D8: ten rows NAME01..NAME10, QTY = 10 * i.
std::string writeSample(const test::TempDir& dir, const std::vector<int>& deleted = {}) {
    // Each row is 10 + 5 + 1 + 8 = 24 data bytes after its delete flag. DONE is "T" for odd i. DAY
    // is blank for row 3 and "00000000" for row 4; for the other rows it is "2026120" followed by
    // the last digit of i, so row 5 gets "20261205".
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("QTY", 'N', 5).field("DONE", 'L', 1).field("DAY", 'D', 8);
    for (int i = 1; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "NAME%02d", i);
        // A row is written with its deleted flag set when its number appears in the deleted list,
        // so writeSample(dir, {2, 10}) marks rows 2 and 10.
        const bool del = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
        b.record(pad(name, 10) + num(10 * i, 5) + (i % 2 ? "T" : "F") +
                     (i == 3   ? std::string(8, ' ')
                      : i == 4 ? "00000000"
                               : "2026120" + std::to_string(i % 10)),
                 del);
    }
    // openSample relies on this fixed file name in the same folder.
    const std::string path = dir.file("sample.dbf");
    b.write(path);
    return path;
}

// The folder and table name must be set before Open. Sharing follows whatever Exclusive value the
// caller set beforehand.
void openSample(TXbaseDataSet& ds, const test::TempDir& dir) {
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("sample.dbf");
    ds.Open();
}

// NAME C8 and NOTE M10, no records, in the dBase III family.
void writeMemoTable(const std::string& path) {
    // The tests that use this table later expect a .dbt memo file next to the .dbf.
    XBO_DBFBuild builder(path);
    builder.InsertField("NAME", 'C', 8, 0);
    builder.InsertField("NOTE", 'M', 10, 0);
    builder.Complete();
}

// The cursor is left at Eof. The walk honours UseDeleted, filters and the current index, so the
// result is the visible order, not the physical one.
std::vector<std::string> walkNames(TXbaseDataSet& ds) {
    std::vector<std::string> names;
    ds.First();
    while (!ds.Eof()) {
        names.push_back(ds.FieldByName("NAME").AsString());
        ds.Next();
    }
    return names;
}

TEST(DatasetOpen, NamesAndMissingFiles) {
    test::TempDir dir;
    writeSample(dir);
    TXbaseDataSet ds;
    // Open with no table name fails before any file is touched and leaves the dataset inactive.
    EXPECT_EQ(test::messageOf([&] { ds.Open(); }), "Table name missing");
    EXPECT_FALSE(ds.Active());
    // A trailing slash on the folder is dropped when it is stored.
    ds.SetDatabaseName(dir.path().string() + "/");
    EXPECT_EQ(ds.DatabaseName(), dir.path().string());
    ds.SetTableName("nothere");
    // A name without an extension gets ".DBF" appended in upper case, both in the message and in
    // TableName afterwards.
    EXPECT_EQ(test::messageOf([&] { ds.Open(); }),
              "Cannot find file " + dir.path().string() + "/nothere.DBF");
    EXPECT_EQ(ds.TableName(), "nothere.DBF");
    ds.SetTableName("sample");  // no extension: .DBF added, the file system is case-sensitive
    // The file on disk is "sample.dbf", so the appended ".DBF" does not match it. Comparing with
    // "(no exception)" only asserts that Open raised something.
    EXPECT_NE(test::messageOf([&] { ds.Open(); }), "(no exception)");
    ds.SetTableName("sample.dbf");
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    // The table name cannot change while the dataset is open.
    EXPECT_EQ(test::messageOf([&] { ds.SetTableName("x.dbf"); }),
              "Cannot perform this operation on an open table");
    ds.Close();
    EXPECT_FALSE(ds.Active());
    // RecordCount needs an active dataset, even though it is only a read.
    EXPECT_EQ(test::messageOf([&] { (void)ds.RecordCount(); }),
              "Cannot perform this operation on a closed dataset");
}

TEST(DatasetFields, TypesFollowTheDbfFields) {
    test::TempDir dir;
    test::DbfBuilder b;
    // The widths of the N fields decide their types. Width 4 becomes Smallint, width 9 becomes
    // Integer, and width 10 follows LargeIntegerAs. An N field with decimals becomes Float.
    b.field("S", 'C', 4)
        .field("SMALL", 'N', 4)
        .field("NINE", 'N', 9)
        .field("TEN", 'N', 10)
        .field("PRICE", 'N', 8, 2)
        .field("ODD", 'P', 3)
        .field("FL", 'L', 1)
        .field("D", 'D', 8);
    // The row is 4 + 4 + 9 + 10 + 8 + 3 + 1 + 8 = 47 bytes, in the field order declared above.
    b.record("abcd" + num(-12, 4) + num(123456789, 9) + num(1234567890, 10) + "  123.45" + "xyz" +
             "T" + "20261213");
    b.write(dir.file("types.dbf"));

    struct Case {
        TxbIntFields large;
        TFieldType tenType;
    };
    // The same file is opened once for each LargeIntegerAs setting. Only the type of TEN is
    // expected to change.
    for (const Case c : {Case{TxbIntFields::asInteger, TFieldType::ftInteger},
                         Case{TxbIntFields::asLargeInt, TFieldType::ftLargeint},
                         Case{TxbIntFields::asFloat, TFieldType::ftFloat}}) {
        TXbaseDataSet ds;
        ds.LargeIntegerAs = c.large;
        ds.SetDatabaseName(dir.path().string());
        ds.SetTableName("types.dbf");
        ds.Open();
        // The P field makes no column; the others keep their order.
        ASSERT_EQ(ds.FieldCount(), 7);
        const std::vector<std::pair<std::string, TFieldType>> want = {
            {"S", TFieldType::ftString},     {"SMALL", TFieldType::ftSmallint},
            {"NINE", TFieldType::ftInteger}, {"TEN", c.tenType},
            {"PRICE", TFieldType::ftFloat},  {"FL", TFieldType::ftBoolean},
            {"D", TFieldType::ftDate}};
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(ds.Fields(i).FieldName(), want[i].first);
            EXPECT_EQ(ds.Fields(i).DataType(), want[i].second) << want[i].first;
        }
        // FindField returns nullptr for the skipped P field, where FieldByName throws instead (see
        // below).
        EXPECT_EQ(ds.FindField("odd"), nullptr);
        // Lookups ignore case, so "s" finds the field declared as "S".
        EXPECT_EQ(ds.FieldByName("s").AsString(), "abcd");
        EXPECT_EQ(ds.FieldByName("SMALL").AsInteger(), -12);
        EXPECT_EQ(ds.FieldByName("NINE").AsInteger(), 123456789);
        EXPECT_DOUBLE_EQ(ds.FieldByName("PRICE").AsFloat(), 123.45);
        EXPECT_TRUE(ds.FieldByName("FL").AsBoolean());
        // AsString on a date field gives the ISO year-month-day form.
        EXPECT_EQ(ds.FieldByName("D").AsString(), "2026-12-13");
        // 1234567890 is below 2147483647, so AsInteger returns it exactly whether TEN is Integer,
        // Largeint or Float.
        EXPECT_EQ(ds.FieldByName("TEN").AsInteger(), 1234567890);
        EXPECT_EQ(test::messageOf([&] { ds.FieldByName("NOPE"); }), "There is no field name NOPE");
    }
}

TEST(DatasetFields, DefinitionsWhileClosed) {
    test::TempDir dir;
    writeSample(dir);
    TXbaseDataSet ds;
    // FieldDefs needs the table name before it can read anything.
    EXPECT_EQ(test::messageOf([&] { ds.FieldDefs(); }), "Table name missing");
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("gone.dbf");
    EXPECT_EQ(test::messageOf([&] { ds.FieldDefs(); }), "Cannot find file " + dir.file("gone.dbf"));
    ds.SetTableName("sample.dbf");
    // While closed, FieldDefs reads the header without leaving the dataset active. Only string
    // fields report a Size here; the other types report 0.
    const std::vector<TFieldDef> defs = ds.FieldDefs();
    EXPECT_FALSE(ds.Active());
    struct Want {
        const char* name;
        TFieldType type;
        int size;
    };
    const Want want[] = {{"NAME", TFieldType::ftString, 10},
                         {"QTY", TFieldType::ftInteger, 0},
                         {"DONE", TFieldType::ftBoolean, 0},
                         {"DAY", TFieldType::ftDate, 0}};
    ASSERT_EQ(defs.size(), std::size(want));
    for (std::size_t i = 0; i < defs.size(); ++i) {
        EXPECT_EQ(defs[i].Name, want[i].name);
        EXPECT_EQ(defs[i].DataType, want[i].type) << want[i].name;
        EXPECT_EQ(defs[i].Size, want[i].size) << want[i].name;
        // FieldNo is 1-based, in file order.
        EXPECT_EQ(defs[i].FieldNo, static_cast<int>(i) + 1);
    }

    // The table was only borrowed: another dataset can take it exclusively now, and while it
    // holds it the definitions cannot be read.
    TXbaseDataSet other;
    // Exclusive must be set before Open to take the table for this dataset alone.
    other.Exclusive = true;
    openSample(other, dir);
    // While the other dataset holds the file exclusively, even reading the definitions fails.
    EXPECT_NE(test::messageOf([&] { ds.FieldDefs(); }), "(no exception)");
    EXPECT_FALSE(ds.Active());
    other.Close();

    // Open, the fields are the definitions.
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), static_cast<int>(defs.size()));
    for (int i = 0; i < ds.FieldCount(); ++i) {
        EXPECT_EQ(ds.Fields(i).FieldName(), defs[i].Name);
        EXPECT_EQ(ds.Fields(i).DataType(), defs[i].DataType);
        EXPECT_EQ(ds.Fields(i).FieldNo(), defs[i].FieldNo);
    }
    EXPECT_EQ(ds.FieldDefs().size(), defs.size());
}

TEST(DatasetFields, AccessByFieldNumber) {
    test::TempDir dir;
    writeSample(dir);
    TXbaseDataSet ds;
    openSample(ds, dir);
    ds.SetRecNo(2);
    // 25 bytes is the delete flag plus the 24 data bytes of a sample row.
    std::vector<std::uint8_t> image(25, 0);
    ASSERT_TRUE(ds.GetCurrentRecord(image));
    // The leading space is the not-deleted flag, and QTY 20 appears as "   20". Row 2 is even, so
    // DONE is "F".
    EXPECT_EQ(std::string(image.begin(), image.end()), " NAME02       20F20261202");
    std::vector<std::uint8_t> small(24, 0);
    // A buffer one byte too short makes GetCurrentRecord return false and leaves every byte at
    // zero.
    EXPECT_FALSE(ds.GetCurrentRecord(small));
    EXPECT_EQ(std::count(small.begin(), small.end(), 0), 24);
    // StringGetN trims the padding, while FieldGetN returns the raw ten characters.
    EXPECT_EQ(ds.StringGetN(1), "NAME02");
    EXPECT_EQ(ds.FieldGetN(1), "NAME02    ");
    EXPECT_EQ(ds.IntegerGetN(2), 20);
    EXPECT_DOUBLE_EQ(ds.FloatGetN(2), 20.0);
    EXPECT_FALSE(ds.LogicGetN(3));
    EXPECT_EQ(ds.DateGetN(4), ds.DateGet("DAY"));
    EXPECT_NE(ds.DateGetN(4), 0);
    // Numbers outside the fields give empty values, never an error.
    for (const int n : {0, -1, 5, 99}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ds.StringGetN(n), "");
        EXPECT_EQ(ds.FieldGetN(n), "");
        EXPECT_EQ(ds.IntegerGetN(n), 0);
        EXPECT_FALSE(ds.LogicGetN(n));
        EXPECT_EQ(ds.DateGetN(n), 0);
        EXPECT_EQ(ds.MemoSizeN(n), 0);
    }
    // The numbered setters need edit or insert mode, just as the named ones do.
    EXPECT_EQ(test::messageOf([&] { ds.StringPutN(1, "x"); }),
              "Dataset not in edit or insert mode");

    ds.Edit();
    EXPECT_TRUE(ds.StringPutN(1, "CHANGED"));
    EXPECT_TRUE(ds.IntegerPutN(2, 77));
    EXPECT_TRUE(ds.LogicPutN(3, true));
    EXPECT_TRUE(ds.Modified());
    // A field number that does not exist makes the setter return false rather than throw.
    // MemoSaveN on a character field does the same.
    EXPECT_FALSE(ds.IntegerPutN(9, 1));
    EXPECT_FALSE(ds.MemoSaveN(1, "not a memo"));
    EXPECT_EQ(ds.StringGetN(1), "CHANGED");
    ds.Post();
    // Closing and reopening proves that Post wrote the values to the file.
    ds.Close();
    ds.Open();
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "CHANGED");
    EXPECT_EQ(ds.FieldByName("QTY").AsInteger(), 77);
    EXPECT_TRUE(ds.FieldByName("DONE").AsBoolean());
    ds.SetRecNo(3);  // the neighbour stays
    EXPECT_EQ(ds.StringGetN(1), "NAME03");

    // Memos by number: held with the row until its post.
    writeMemoTable(dir.file("memo.dbf"));
    TXbaseDataSet memo;
    memo.SetDatabaseName(dir.path().string());
    memo.SetTableName("memo.dbf");
    memo.Open();
    // The memo dataset is a separate table built by writeMemoTable in the same folder.
    memo.Append();
    std::vector<std::uint8_t> inserted(64, 0);
    // A freshly appended row has no stored record yet, so GetCurrentRecord reports false.
    EXPECT_FALSE(memo.GetCurrentRecord(inserted));  // nothing stored yet
    EXPECT_TRUE(memo.MemoSaveN(2, "hello memo"));
    // The size is the length of "hello memo", which is 10 characters.
    EXPECT_EQ(memo.MemoSizeN(2), 10);
    EXPECT_EQ(memo.MemoLoadN(2), "hello memo");
    memo.Post();
    memo.Close();
    memo.Open();
    EXPECT_EQ(memo.MemoLoadN(2), "hello memo");
    EXPECT_EQ(memo.MemoLoad("note"), "hello memo");
    EXPECT_EQ(memo.MemoSize("NOTE"), 10);
    // By name, a memo read on a non-memo field throws. By number, the same mistake only returns an
    // empty value.
    EXPECT_EQ(test::messageOf([&] { memo.MemoLoad("NAME"); }), "Field NAME is the incorrect type");
}

TEST(DatasetNavigation, RowsBookmarksAndCounts) {
    test::TempDir dir;
    // Rows 2 and 10 are marked deleted.
    writeSample(dir, {2, 10});
    TXbaseDataSet ds;
    openSample(ds, dir);
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    // Deleted records are hidden unless UseDeleted.
    EXPECT_EQ(walkNames(ds), (std::vector<std::string>{"NAME01", "NAME03", "NAME04", "NAME05",
                                                       "NAME06", "NAME07", "NAME08", "NAME09"}));
    EXPECT_TRUE(ds.Eof());
    // RecNo is the physical record number, so the last visible row here is record 9.
    EXPECT_EQ(ds.RecNo(), 9);  // Next at the end stays on the last row
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 9);
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 8);
    EXPECT_FALSE(ds.Eof());
    // Starting from record 8, the visible rows before it are 7, 6, 5, 4, 3 and 1. That makes 6
    // moves, reported as -6, and the dataset ends at Bof.
    EXPECT_EQ(ds.MoveBy(-100), -6);
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    // From record 1, two moves skip deleted row 2 and land on record 4.
    EXPECT_EQ(ds.MoveBy(2), 2);
    EXPECT_EQ(ds.RecNo(), 4);

    // RecordCount: the file's count, or the view's with ExactCount.
    EXPECT_EQ(ds.RecordCount(), 10);
    ds.ExactCount = true;
    // With ExactCount, the count covers only the 8 rows the view can show.
    EXPECT_EQ(ds.RecordCount(), 8);
    EXPECT_EQ(ds.RecNo(), 4);  // counting does not move the row
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "NAME04");

    // Bookmarks: the number right-aligned in ten characters and a zero byte.
    ds.SetRecNo(7);
    // The bookmark carries the physical record number, so it stays valid however the view moves.
    const TBookmark mark = ds.GetBookmark();
    EXPECT_EQ(mark, std::string("         7") + '\0');
    ds.First();
    ds.GotoBookmark(mark);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "NAME07");
    EXPECT_TRUE(ds.BookmarkValid(mark));
    // A bookmark is refused when it points past the 10 records or does not have the
    // ten-character-plus-zero shape.
    EXPECT_FALSE(ds.BookmarkValid(std::string("        11") + '\0'));
    EXPECT_FALSE(ds.BookmarkValid(std::string("abc")));
    EXPECT_EQ(test::messageOf([&] { ds.GotoBookmark(std::string("        99") + '\0'); }),
              "Bookmark is invalid for table sample.dbf");
    // Record 7 orders before record 10.
    EXPECT_LT(
        ds.CompareBookmarks(std::string("         7") + '\0', std::string("        10") + '\0'), 0);
    // Empty bookmarks compare equal to each other, and an empty one sorts before any real mark.
    EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
    EXPECT_LT(ds.CompareBookmarks({}, mark), 0);
    // Record numbers past the file's count throw instead of clamping.
    EXPECT_EQ(test::messageOf([&] { ds.SetRecNo(11); }), "Record request beyond range of table");
    ds.Close();

    // UseDeleted is set while the dataset is closed and takes effect on the next Open.
    ds.UseDeleted = true;
    ds.Open();
    EXPECT_EQ(walkNames(ds).size(), 10u);
    ds.SetRecNo(2);
    EXPECT_TRUE(ds.IsDeleted());
}

TEST(DatasetNavigation, EmptyTable) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 10);
    b.write(dir.file("empty.dbf"));
    TXbaseDataSet ds;
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("empty.dbf");
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    // An empty table reports record 0 and sits at both Bof and Eof at once.
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_TRUE(ds.FieldByName("NAME").IsNull());
    ds.Last();
    EXPECT_TRUE(ds.IsEmpty());
    // MoveBy returns the number of rows actually moved, and that is 0 here.
    EXPECT_EQ(ds.MoveBy(3), 0);
    // Delete needs a current row.
    EXPECT_EQ(test::messageOf([&] { ds.Delete(); }),
              "Cannot perform this operation on an empty dataset");
    // Edit on an empty view appends.
    ds.Edit();
    // The state is insert, not edit, even though Edit was called.
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.FieldByName("NAME").SetAsString("first");
    ds.Post();
    // The posted row becomes record 1, and the dataset stays on it.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_FALSE(ds.IsEmpty());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "first");
}

TEST(DatasetFields, DatesAndNullsReadAndWrite) {
    test::TempDir dir;
    const std::string path = writeSample(dir);
    TXbaseDataSet ds;
    openSample(ds, dir);
    ds.SetRecNo(3);
    // A DAY field of blanks reads as null.
    EXPECT_TRUE(ds.FieldByName("DAY").IsNull());  // blanks
    ds.SetRecNo(4);
    EXPECT_TRUE(ds.FieldByName("DAY").IsNull());  // "00000000"
    ds.SetRecNo(5);
    // AsDate returns the same day number that julianFromCivil gives for 2026-12-05.
    EXPECT_EQ(ds.FieldByName("DAY").AsDate(), *julianFromCivil(2026, 12, 5));
    // Clearing a field is a write, so it needs edit mode.
    EXPECT_EQ(test::messageOf([&] { ds.FieldByName("DAY").Clear(); }),
              "Dataset not in edit or insert mode");
    ds.Edit();
    ds.FieldByName("DAY").Clear();
    ds.FieldByName("QTY").SetAsString("77");
    // Text that does not parse as an integer throws with the field's name in the message.
    EXPECT_EQ(test::messageOf([&] { ds.FieldByName("QTY").SetAsString("seven"); }),
              "Invalid integer value for field QTY");
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    const auto bytes = test::readFile(path);
    // The header is a 32-byte file header, plus four 32-byte field descriptors, plus one
    // terminator byte: 161 bytes.
    const std::size_t header = 32 + 4 * 32 + 1;
    // Each record is the delete flag plus 10 + 5 + 1 + 8 bytes, which is 25. Record 5 therefore
    // spans bytes 261 to 286.
    const std::size_t recordLength = 1 + 10 + 5 + 1 + 8;
    const std::string record5(bytes.begin() + header + 4 * recordLength,
                              bytes.begin() + header + 5 * recordLength);
    // QTY 77 is written as "   77", DONE keeps "T" because 5 is odd, and the cleared date becomes
    // eight blanks.
    EXPECT_EQ(record5, " NAME05       77T        ");
    ds.Edit();
    // The setter accepts an ISO date, here a leap day.
    ds.FieldByName("DAY").SetAsString("2024-02-29");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("DAY").AsString(), "2024-02-29");
}

// Snapshot of every file of a folder, to show that a cancelled edit changed none.
std::vector<std::vector<std::uint8_t>> snapshot(const std::vector<std::string>& paths) {
    // The bytes are kept in the order the paths are given, so two snapshots compare file by file.
    std::vector<std::vector<std::uint8_t>> all;
    for (const auto& p : paths) all.push_back(test::readFile(p));
    return all;
}

TEST(DatasetEditing, PostWritesAndCancelLeavesFilesAsTheyWere) {
    // make returns a builder through the base type. The case decides which memo file extension the
    // table gets.
    struct Case {
        const char* name;
        XBO_DBFBuild* (*make)(const std::string&);
        const char* memoExt;
    };
    const Case cases[] = {
        {"dbase3", [](const std::string& p) -> XBO_DBFBuild* { return new XBO_DBFBuild(p); },
         ".dbt"},
        {"dbase4", [](const std::string& p) -> XBO_DBFBuild* { return new XBO_DB4Build(p); },
         ".dbt"},
        {"foxpro", [](const std::string& p) -> XBO_DBFBuild* { return new XBO_DBFoxBuild(p); },
         ".fpt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file("memo.dbf");
        {
            // The builder is destroyed at the end of this block, before the dataset opens the
            // files.
            std::unique_ptr<XBO_DBFBuild> builder(c.make(path));
            builder->InsertField("NAME", 'C', 8, 0);
            builder->InsertField("NOTE", 'M', 10, 0);
            builder->Complete();
        }
        TXbaseDataSet ds;
        ds.SetDatabaseName(dir.path().string());
        ds.SetTableName("memo.dbf");
        ds.Open();
        for (int i = 0; i < 3; ++i) {
            ds.Append();
            ds.FieldByName("NAME").SetAsString("row" + std::to_string(i));
            ds.FieldByName("NOTE").SetAsString("memo text of row " + std::to_string(i));
            ds.Post();
        }
        // Each Append and Post adds a row at the end, so after three of them the dataset sits on
        // record 3.
        EXPECT_EQ(ds.RecNo(), 3);
        // Both the table and its memo file are compared, so a cancelled memo write would show up
        // in either one.
        const std::vector<std::string> files = {path, dir.file(std::string("memo") + c.memoExt)};
        const auto before = snapshot(files);

        // Cancel after changing a field and the memo (a longer text moves to new blocks).
        ds.SetRecNo(2);
        ds.Edit();
        // Edit takes the record lock, and Cancel releases it.
        EXPECT_TRUE(ds.LockHeld());
        ds.FieldByName("NAME").SetAsString("changed");
        ds.FieldByName("NOTE").SetAsString(std::string(1500, 'x'));
        ds.Cancel();
        EXPECT_FALSE(ds.LockHeld());
        EXPECT_EQ(ds.FieldByName("NAME").AsString(), "row1");
        EXPECT_EQ(ds.FieldByName("NOTE").AsString(), "memo text of row 1");
        // The files are byte-for-byte unchanged, including the memo file, even though the
        // 1500-byte text was set and then dropped.
        EXPECT_EQ(snapshot(files), before);

        // An insert cancelled with a memo leaves nothing either, and returns to the row.
        ds.Insert();
        ds.FieldByName("NOTE").SetAsString("never stored");
        ds.Cancel();
        EXPECT_EQ(ds.RecNo(), 2);
        EXPECT_EQ(snapshot(files), before);

        // Post: the new values are in the table and the memo; the others stay.
        ds.Edit();
        ds.FieldByName("NOTE").SetAsString(std::string(1500, 'y'));
        ds.Post();
        ds.Close();
        ds.Open();
        ds.SetRecNo(2);
        EXPECT_EQ(ds.FieldByName("NOTE").AsString(), std::string(1500, 'y'));
        // Record 3 is read to show that rewriting record 2's memo left the next row's memo intact.
        ds.SetRecNo(3);
        EXPECT_EQ(ds.FieldByName("NOTE").AsString(), "memo text of row 2");
    }
}

TEST(DatasetEditing, RecordLockBetweenTwoDatasets) {
    test::TempDir dir;
    writeSample(dir);
    TXbaseDataSet a, b;
    openSample(a, dir);
    // Both datasets share the same file, since neither sets Exclusive.
    openSample(b, dir);
    a.SetRecNo(5);
    b.SetRecNo(5);
    a.Edit();
    // B is refused while A holds the lock, and B stays in browse mode.
    EXPECT_EQ(test::messageOf([&] { b.Edit(); }), "Record is locked by another user");
    EXPECT_EQ(b.State(), TDataSetState::dsBrowse);
    // Delete needs the same record lock as Edit.
    EXPECT_EQ(test::messageOf([&] { b.Delete(); }), "Record is locked by another user");
    b.SetRecNo(6);
    b.Edit();  // another record is free
    b.FieldByName("QTY").SetAsInteger(600);
    b.Post();
    // A is still in edit mode on record 5; B's post to record 6 did not disturb it.
    a.FieldByName("QTY").SetAsInteger(500);
    a.Post();
    // The lock is gone with the post; the edit starts from what the other side wrote.
    b.SetRecNo(5);
    b.Edit();
    // Edit reloads the record, so B sees the 500 that A posted and not the value it read earlier.
    EXPECT_EQ(b.FieldByName("QTY").AsInteger(), 500);
    b.Cancel();
    a.SetRecNo(6);
    // A reads record 6 from the file and sees B's 600.
    EXPECT_EQ(a.FieldByName("QTY").AsInteger(), 600);
}

TEST(DatasetSettings, ReadOnlyTempFolderAndProductionFlag) {
    test::TempDir dir;
    const std::string path = writeSample(dir);
    // The file is read afresh on each call. Bit 0 of header byte 28 is the production-index flag
    // that IndexIsProduction writes.
    const auto flagByte = [&] { return test::readFile(path)[28]; };
    {
        // Opened read-only, clearing the setting while open cannot make it writable.
        TXbaseDataSet ds;
        ds.SetReadOnly(true);
        openSample(ds, dir);
        // A dataset opened read-only stays read-only until it closes, whatever the setting says.
        ds.SetReadOnly(false);
        EXPECT_TRUE(ds.GetReadOnly());
        EXPECT_EQ(test::messageOf([&] { ds.Edit(); }), "Cannot modify a read-only dataset");
        ds.Close();
        ds.SetReadOnly(false);
        EXPECT_FALSE(ds.GetReadOnly()) << "closed, the setting is the caller's";
    }
    {
        // Opened read-write, the setting follows the caller both ways.
        TXbaseDataSet ds;
        openSample(ds, dir);
        // A dataset opened read-write can be made read-only and back while open.
        ds.SetReadOnly(true);
        EXPECT_EQ(test::messageOf([&] { ds.Edit(); }), "Cannot modify a read-only dataset");
        ds.SetReadOnly(false);
        ds.Edit();
        ds.Cancel();

        // The flag is written to the file header at once, not at Close.
        ds.IndexIsProduction(true);
        EXPECT_EQ(flagByte() & 1, 1);
        ds.IndexIsProduction(false);
        EXPECT_EQ(flagByte() & 1, 0) << "clearing rewrites the header too";
    }
    TXbaseDataSet ds;
    // A trailing slash is added when missing. An empty folder stays empty, and a 300-character
    // folder is cut to 260 characters before the slash is added.
    const struct {
        std::string given, kept;
    } folders[] = {{"/tmp/x", "/tmp/x/"},
                   {"/tmp/x/", "/tmp/x/"},
                   {"", ""},
                   {std::string(300, 'a'), std::string(260, 'a') + "/"}};
    for (const auto& f : folders) {
        ds.SetTempDirectory(f.given);
        EXPECT_EQ(ds.GetTempDirectory(), f.kept) << f.given.size();
    }
}

TEST(DatasetIndexes, ListedNamesWithoutExtensionFindTheFileInEitherCase) {
    // The index file is created once with a lower-case extension and once with an upper-case one.
    for (const char* file : {"qty.ndx", "qty.NDX"}) {
        test::TempDir dir;
        writeSample(dir);
        {
            TXbaseDataSet maker;
            openSample(maker, dir);
            // Largest quantity first, unlike the physical order.
            maker.IndexOn(dir.file(file), "", "STR(1000 - QTY, 5)", "",
                          XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
        }
        // Named before the open, and assigned while open: both find the file as it is written.
        TXbaseDataSet ds;
        ds.SetDatabaseName(dir.path().string());
        ds.SetTableName("sample.dbf");
        // The index list is given before Open and applied when the table opens.
        ds.SetIndexFiles({"qty"});
        ds.Open();
        EXPECT_EQ(ds.IndexCount(), 1) << file;
        ds.SetIndexFiles({"qty"});
        // The index name is given without an extension.
        ds.SetIndexName("qty");
        ds.First();
        EXPECT_EQ(ds.FieldByName("QTY").AsInteger(), 100) << file;
        // For a file that does not exist, ".NDX" is appended in upper case, as for tables.
        EXPECT_EQ(test::messageOf([&] { ds.SetIndexFiles({"none"}); }),
                  "Cannot find file " + dir.path().string() + "/none.NDX");
    }
}

TEST(DatasetEditing, DeleteRecallAndEvents) {
    test::TempDir dir;
    writeSample(dir);
    TXbaseDataSet ds;
    std::vector<std::string> events;
    ds.BeforeDelete = [&](TDataSet&) { events.push_back("BeforeDelete"); };
    ds.AfterDelete = [&](TDataSet&) { events.push_back("AfterDelete"); };
    ds.BeforePost = [&](TDataSet&) { events.push_back("BeforePost"); };
    ds.AfterPost = [&](TDataSet&) { events.push_back("AfterPost"); };
    // OnNewRecord fires on Append, before any field is set, so QTY 1 is already in place when Post
    // runs.
    ds.OnNewRecord = [&](TDataSet& d) {
        events.push_back("OnNewRecord");
        d.FieldByName("QTY").SetAsInteger(1);
    };
    openSample(ds, dir);
    ds.SetRecNo(10);
    ds.Delete();
    EXPECT_EQ(ds.RecNo(), 9);  // the last row went: the one before is active
    ds.SetRecNo(4);
    ds.Delete();
    // After deleting row 4 in the middle, the next visible row, record 5, becomes active.
    EXPECT_EQ(ds.RecNo(), 5);
    // 10 rows minus the deleted rows 4 and 10 leaves 8.
    EXPECT_EQ(walkNames(ds).size(), 8u);
    ds.Append();
    ds.Post();
    // The appended row gets record number 11 after the 10 existing rows. Delete fires no post
    // events, so the list holds exactly these seven entries.
    EXPECT_EQ(ds.RecNo(), 11);
    EXPECT_EQ(ds.FieldByName("QTY").AsInteger(), 1);
    EXPECT_EQ(events,
              (std::vector<std::string>{"BeforeDelete", "AfterDelete", "BeforeDelete",
                                        "AfterDelete", "OnNewRecord", "BeforePost", "AfterPost"}));
    ds.Close();
    // Deleted rows are only reachable with UseDeleted, and it must be set while closed.
    ds.UseDeleted = true;
    ds.Open();
    ds.SetRecNo(4);
    EXPECT_TRUE(ds.IsDeleted());
    // Recall clears the deleted flag and keeps the same row active.
    ds.Recall();
    EXPECT_FALSE(ds.IsDeleted());
    EXPECT_EQ(ds.RecNo(), 4);
    ds.Close();
    ds.UseDeleted = false;
    ds.Open();
    // Rows 1 to 9 are visible, with row 4 recalled, plus the appended record 11. Row 10 is still
    // deleted. That gives 10 rows.
    EXPECT_EQ(walkNames(ds).size(), 10u);
}

TEST(DatasetFilter, ExpressionAndOnFilterRecord) {
    test::TempDir dir;
    writeSample(dir);
    TXbaseDataSet ds;
    // The filter text and the flag are set before Open and apply as the table opens.
    ds.SetFilter("QTY > 30");
    ds.SetFiltered(true);
    openSample(ds, dir);
    // QTY > 30 keeps quantities 40 to 100, which is 7 rows.
    EXPECT_EQ(walkNames(ds).size(), 7u);
    // While the callback runs, the dataset reports the filter state. A row must pass both the
    // expression and this callback.
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) {
        EXPECT_EQ(d.State(), TDataSetState::dsFilter);
        accept = d.FieldByName("DONE").AsBoolean();
    };
    ds.SetFilter("QTY > 30 .AND. QTY < 90");
    // Quantities 40 to 80 are rows 4 to 8. Of those, only the odd rows 5 and 7 have DONE true.
    EXPECT_EQ(walkNames(ds), (std::vector<std::string>{"NAME05", "NAME07"}));
    // IsSequenced reports false while a filter is active and true again once filtering is off.
    EXPECT_FALSE(ds.IsSequenced());
    ds.SetFiltered(false);
    EXPECT_EQ(walkNames(ds).size(), 10u);
    EXPECT_TRUE(ds.IsSequenced());
    // A numeric expression is rejected when filtering is switched on.
    EXPECT_EQ(test::messageOf([&] {
                  ds.SetFilter("QTY + 1");
                  ds.SetFiltered(true);
              }),
              "Filter expression must return boolean result");
}

TEST(DatasetBlob, StreamReadsAndWrites) {
    test::TempDir dir;
    const std::string path = dir.file("blob.dbf");
    {
        XBO_DB4Build builder(path);
        builder.InsertField("NOTE", 'M', 10, 0);
        builder.Complete();
    }
    TXbaseDataSet ds;
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("blob.dbf");
    ds.Open();
    ds.Append();
    TField& note = ds.FieldByName("NOTE");
    // A memo on a freshly appended row is null until something is written to it.
    EXPECT_TRUE(note.IsNull());
    {
        auto w = ds.CreateBlobStream(note, TBlobStreamMode::bmWrite);
        EXPECT_EQ(w->Write("0123456789", 10), 10);
        // Commit stores the stream's bytes in the pending row; Post below writes them to the
        // files.
        w->Commit();
    }
    ds.Post();
    auto r = ds.CreateBlobStream(note, TBlobStreamMode::bmRead);
    char buffer[100] = {};
    EXPECT_EQ(r->Read(buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // A second read at the end returns 0 bytes.
    EXPECT_EQ(r->Read(buffer, sizeof buffer), 0);
    // Seeking 4 back from the end of the 10 bytes lands at position 6, so the next two bytes read
    // are "67".
    EXPECT_EQ(r->Seek(-4, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(r->Read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "67");
    // A write stream needs edit or insert mode, just as a field setter does.
    EXPECT_EQ(test::messageOf([&] { ds.CreateBlobStream(note, TBlobStreamMode::bmWrite); }),
              "Dataset not in edit or insert mode");
    ds.Edit();
    {
        // Read-write: a write at the position keeps what is before it and drops the rest.
        auto rw = ds.CreateBlobStream(note, TBlobStreamMode::bmReadWrite);
        rw->Seek(4, TSeekOrigin::soBeginning);
        rw->Write("ab", 2);
        rw->Commit();
    }
    ds.Post();
    // The posted memo keeps "0123" before position 4, then "ab", and nothing after it.
    EXPECT_EQ(note.AsString(), "0123ab");
}

TEST(DatasetAliases, ConfigFileAndFolders) {
    test::TempDir dir;
    {
        std::ofstream cfg(dir.file("xbase.cfg"));
        // Only entries in the [Alias] section become aliases. The [Other] section and the ";"
        // comment line are ignored, while an entry with an empty value is still listed.
        cfg << "[Other]\nX=/nowhere\n[Alias]\nSALESDATA = " << dir.path().string()
            << "\n; comment\nEMPTY=\n";
    }
    AliasList().Load(dir.path());
    // "Default Directory" always comes first, followed by the aliases in file order with their
    // names upper-cased.
    EXPECT_EQ(TXbaseDataSet::GetDatabaseNames(),
              (std::vector<std::string>{"Default Directory", "SALESDATA", "EMPTY"}));
    TXbaseDataSet ds;
    ds.SetDatabaseName("salesdata");
    // Alias names match regardless of case, and the folder comes back with a trailing slash.
    EXPECT_EQ(ds.ConvertDatabaseNameAlias(), dir.path().string() + "/");
    ds.SetDatabaseName("EMPTY");  // an empty value counts as absent
    EXPECT_EQ(ds.ConvertDatabaseNameAlias(), "EMPTY/");
    ds.SetDatabaseName("");
    // An empty database name converts to an empty folder, with no slash added.
    EXPECT_EQ(ds.ConvertDatabaseNameAlias(), "");
    ds.SetDatabaseName("/data/tables/");
    // A plain path is stored without its trailing slash and registered in the alias list as
    // name=name.
    EXPECT_EQ(ds.DatabaseName(), "/data/tables");
    EXPECT_EQ(AliasList().Lines().back(), "/data/tables=/data/tables");
    EXPECT_EQ(ds.ConvertDatabaseNameAlias(), "/data/tables/");
    // The default folder replaces "Default Directory", and that name also matches regardless of
    // case.
    AliasList().SetDefaultFolder("/opt/voltari");
    ds.SetDatabaseName("default DIRECTORY");
    EXPECT_EQ(ds.ConvertDatabaseNameAlias(), "/opt/voltari/");
    // AddAlias trims both values and upper-cases the name.
    TXbaseDataSet::AddAlias("  sales  ", "  /srv/sales ");
    EXPECT_EQ(AliasList().Lines().back(), "SALES=/srv/sales");
    // A name that differs only in case counts as the same alias.
    EXPECT_EQ(test::messageOf([&] { TXbaseDataSet::AddAlias("Sales", "/x"); }),
              "Alias SALES already assigned");
    // Loading from a folder with no config file resets the list to the default entry alone.
    AliasList().Load(dir.path() / "none");
    EXPECT_EQ(AliasList().Lines(), std::vector<std::string>{"Default Directory"});
    // The alias list persists beyond this test, so the default folder is cleared again at the end.
    AliasList().SetDefaultFolder({});
}

TEST(DatasetCreate, FieldLinesAndOverwrite) {
    test::TempDir dir;
    TXbaseDataSet ds;
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("new.dbf");
    TCreateXbaseDataSet create;
    // Execute needs a dataset assigned first, then a non-empty field list.
    EXPECT_EQ(test::messageOf([&] { create.Execute(); }), "A table is not assigned to this object");
    create.DBFTable = &ds;
    EXPECT_EQ(test::messageOf([&] { create.Execute(); }), "Field list is invalid");
    // Each line has the form name;type;length;decimals. These lists fail in turn: a name repeated
    // in a different case (in either order), empty decimals, an empty name, a two-letter type, and
    // a non-numeric length.
    for (const auto& lines : std::vector<std::vector<std::string>>{{"NAME;C;20;0", "name;N;5;0"},
                                                                   {"name;N;5;0", "NAME;C;20;0"},
                                                                   {"DATE1;D;8;"},
                                                                   {";C;5;0"},
                                                                   {"A;CC;5;0"},
                                                                   {"A;C;x;0"}}) {
        create.CreateFields = lines;
        EXPECT_EQ(test::messageOf([&] { create.Execute(); }), "Field list is invalid") << lines[0];
        // A rejected list leaves no table file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.dbf")));
    }
    create.CreateFields = {"CUSTNO;N;8;0", "NAME;C;30;0", "DATE1;D;8;0", "NOTE;M;10;0"};
    // A FoxPro table with a memo field gets an .fpt memo file.
    create.DBFType = TxbDBFTypes::FoxPro2;
    // On success, Execute also opens the assigned dataset on the new table.
    EXPECT_TRUE(create.Execute());
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 4);
    EXPECT_TRUE(std::filesystem::exists(dir.file("new.fpt")));
    // Execute refuses to recreate a table the dataset has open.
    EXPECT_EQ(test::messageOf([&] { create.Execute(); }),
              "Cannot perform this operation on an open table");
    ds.Append();
    ds.FieldByName("CUSTNO").SetAsInteger(1);
    ds.Post();
    ds.Close();
    // Declined overwrite: nothing changes.
    const auto before = test::readFile(dir.file("new.dbf"));
    std::string asked;
    // The callback is asked whether to overwrite. Returning false makes Execute return false and
    // leave the file untouched.
    create.OnConfirmOverwrite = [&](const std::string& q) {
        asked = q;
        return false;
    };
    create.CreateFields = {"OTHER;C;5;0"};
    EXPECT_FALSE(create.Execute());
    EXPECT_EQ(asked, "Table exists.  Do you want to overwrite?");
    EXPECT_EQ(test::readFile(dir.file("new.dbf")), before);
    // With AutoOverwrite set, the question is skipped and the old table is replaced by the new
    // one-field structure with no rows.
    create.AutoOverwrite = true;
    asked.clear();
    EXPECT_TRUE(create.Execute());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST(DatasetWholeTable, PackCopyRenameAndFolderLists) {
    test::TempDir dir;
    // Rows 2, 3 and 9 are deleted. Pack needs the exclusive open set just below.
    writeSample(dir, {2, 3, 9});
    TXbaseDataSet ds;
    ds.Exclusive = true;
    openSample(ds, dir);
    // A pack keeps the records that only OnFilterRecord hides.
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) {
        accept = d.FieldByName("QTY").AsInteger() != 40;
    };
    ds.SetFiltered(true);
    // 10 rows minus the 3 deleted leaves 7, and the callback hides row 4, leaving 6.
    EXPECT_EQ(walkNames(ds).size(), 6u);
    ds.Pack();
    ds.SetFiltered(false);
    // Pack removes only the 3 deleted rows, so 7 remain, and row 4 survives even though the filter
    // hid it.
    EXPECT_EQ(ds.RecordCount(), 7);
    EXPECT_EQ(walkNames(ds), (std::vector<std::string>{"NAME01", "NAME04", "NAME05", "NAME06",
                                                       "NAME07", "NAME08", "NAME10"}));
    ds.First();
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    EXPECT_EQ(ds.RecNo(), 2);  // renumbered
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "NAME04");

    // A relative index name is created in the table's folder.
    ds.IndexOn("sample.ntx", "", "NAME", "", XBsetIndexUnique::Duplicates,
               XBsetSortStatus::Descending);
    ds.CopyTo(dir.file("copy.dbf"));
    ds.CopyStructure(dir.file("shape.dbf"));
    // The table names are listed without folders; here they come out alphabetically.
    EXPECT_EQ(ds.GetTableNames(),
              (std::vector<std::string>{"copy.dbf", "sample.dbf", "shape.dbf"}));
    EXPECT_EQ(ds.GetIndexNames(), std::vector<std::string>{"sample.ntx"});

    TXbaseDataSet copy;
    copy.SetDatabaseName(dir.path().string());
    copy.SetTableName("copy.dbf");
    copy.Open();
    EXPECT_EQ(copy.RecordCount(), 7);
    ds.SetRecNo(3);
    // Record 3 after the pack is NAME05. CopyRecordTo appends it to the copy as its record 8 and
    // leaves the copy on that row.
    ds.CopyRecordTo(copy);
    EXPECT_EQ(copy.RecNo(), 8);
    EXPECT_EQ(copy.FieldByName("NAME").AsString(), "NAME05");
    ds.Close();

    // The index list is set while closed, so RenameTable can rename that index along with the
    // table.
    ds.SetIndexFiles({"sample.ntx"});
    ds.RenameTable(dir.file("renamed"));
    // The new name gets a lower-case ".dbf"; the listed index keeps its ".ntx" and follows the
    // table's new base name.
    EXPECT_EQ(ds.TableName(), "renamed.dbf");
    EXPECT_EQ(ds.IndexFiles(), std::vector<std::string>{dir.file("renamed.ntx")});
    EXPECT_TRUE(std::filesystem::exists(dir.file("renamed.ntx")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("sample.dbf")));
    ds.Exclusive = false;
    ds.Open();
    EXPECT_EQ(ds.IndexCount(), 1);
    ds.SetIndexName("renamed");
    ds.First();
    // The index is descending by NAME, so NAME10 comes first.
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "NAME10");  // descending
}

TEST(DatasetCodePage, TranslateFollowsTranslateAscii) {
    // The code pages are process-wide. The Restore guard resets them when the test ends, even
    // after a failed ASSERT.
    setCodePages("cp1252", "cp437");
    struct Restore {
        ~Restore() { resetCodePages(); }
    } restore;
    TXbaseDataSet ds;
    const std::string ansi =
        "Stra\xDF"
        "e \xC4pfel";  // "Straße Äpfel" in cp1252
    const std::string oem = kvSysAnsiToOem(ansi);
    ASSERT_EQ(oem,
              "Stra\xE1"
              "e \x8E"
              "pfel");  // the same in cp437

    char out[32] = {};
    // true translates ANSI to OEM and false translates back. The return value is the number of
    // bytes written.
    EXPECT_EQ(ds.Translate(ansi.c_str(), out, true), ansi.size());
    EXPECT_EQ(std::string(out), oem);
    std::fill(std::begin(out), std::end(out), '\0');
    EXPECT_EQ(ds.Translate(oem.c_str(), out, false), oem.size());
    EXPECT_EQ(std::string(out), ansi);

    // In place, as the field buffers are translated.
    std::string inPlace = ansi;
    // The source and destination may be the same buffer.
    ds.Translate(inPlace.c_str(), inPlace.data(), true);
    EXPECT_EQ(inPlace, oem);

    // Without TranslateASCII the bytes are copied as they are.
    ds.TranslateASCII = false;
    std::fill(std::begin(out), std::end(out), '\0');
    EXPECT_EQ(ds.Translate(ansi.c_str(), out, true), ansi.size());
    EXPECT_EQ(std::string(out), ansi);

    // No source: an empty destination.
    out[0] = 'x';
    // A null source writes a single terminator and returns 0.
    EXPECT_EQ(ds.Translate(nullptr, out, true), 0u);
    EXPECT_EQ(out[0], '\0');
    // Only the source's length is written: a byte after it stays.
    char tail[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(ds.Translate("XY", tail, true), 2u);
    EXPECT_EQ(std::string(tail, 4), "XYcd");
}

TEST(DatasetWholeTable, ZapEmptiesTableMemoAndIndex) {
    test::TempDir dir;
    writeMemoTable(dir.file("memo.dbf"));
    TXbaseDataSet ds;
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("memo.dbf");
    ds.Open();
    for (const char* name : {"BETA", "ALPHA", "GAMMA"}) {
        ds.Append();
        ds.FieldByName("NAME").SetAsString(name);
        // The memo texts are 700 characters each, so the memo file grows well beyond its header.
        ds.FieldByName("NOTE").SetAsString(std::string(700, name[0]));
        ds.Post();
    }
    ds.IndexOn("memo.ntx", "", "NAME", "", XBsetIndexUnique::Duplicates,
               XBsetSortStatus::Ascending);
    ds.SetIndexFiles({"memo.ntx"});
    ds.SetIndexName("memo");
    // The size is read again on each call, so the values before and after the zap can be compared.
    const auto memoSize = [&] { return std::filesystem::file_size(dir.file("memo.dbt")); };
    const auto sizeBefore = memoSize();

    // Shared, the table cannot be emptied; nothing changes.
    EXPECT_EQ(test::messageOf([&] { ds.Zap(); }),
              "Zap requires full access to file " + dir.file("memo.dbf"));
    EXPECT_EQ(ds.RecordCount(), 3);

    ds.Close();
    ds.Exclusive = true;
    ds.Open();
    ds.Edit();  // an edit in progress is posted first
    ds.FieldByName("NAME").SetAsString("EDITED");
    ds.Zap();
    // After the zap, the dataset is back in browse mode with no lock held.
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(ds.LockHeld());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    EXPECT_LT(memoSize(), sizeBefore);
    // A freshly built empty table with the same two fields gives the expected file size for the
    // zapped table.
    XBO_DBFBuild empty(dir.file("empty.dbf"));
    empty.InsertField("NAME", 'C', 8, 0);
    empty.InsertField("NOTE", 'M', 10, 0);
    empty.Complete();
    EXPECT_EQ(std::filesystem::file_size(dir.file("memo.dbf")),
              std::filesystem::file_size(dir.file("empty.dbf")));

    // The index was emptied with the table: a new row is found through it alone.
    ds.Append();
    ds.FieldByName("NAME").SetAsString("DELTA");
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 1);
    // DELTA is found through the index and ALPHA is not, which shows that the old keys went with
    // the zap.
    EXPECT_TRUE(ds.Find("DELTA", true, false));
    EXPECT_FALSE(ds.Find("ALPHA", true, false));
    EXPECT_EQ(walkNames(ds), std::vector<std::string>{"DELTA"});
    ds.Close();
    // If Python's dbfread module is installed, an outside reader confirms that the file holds only
    // the new row.
    if (test::pythonHasModule("dbfread")) {
        std::string out, err;
        ASSERT_EQ(test::runCommand({"/usr/bin/python3", "-c",
                                    "import sys\nfrom dbfread import DBF\n"
                                    "print([r['NAME'] for r in DBF(sys.argv[1])])",
                                    dir.file("memo.dbf")},
                                   &out, &err),
                  0)
            << err;
        EXPECT_EQ(out, "['DELTA']\n");
    }
}

TEST(DatasetWholeTable, EncryptFileAndBack) {
    test::TempDir dir;
    const std::string path = writeSample(dir);
    // The file is re-read on every call, so the check sees what is on disk at that moment.
    const auto contains = [&](const std::string& text) {
        const auto bytes = test::readFile(path);
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    };
    TXbaseDataSet ds;
    openSample(ds, dir);
    // Shared, the table cannot be re-enciphered, and the key stays as the table opens.
    EXPECT_EQ(test::messageOf([&] { ds.EncryptFile("secret"); }),
              "SetPassword requires full access to file " + path);
    EXPECT_EQ(ds.EncryptionKey(), "");
    ds.Close();
    ds.Open();  // a key taken before the failure would now be refused

    ds.Close();
    ds.Exclusive = true;
    ds.Open();
    ds.SetRecNo(4);
    // Encryption is done exclusively, and the dataset stays on record 4.
    ds.EncryptFile("secret");
    EXPECT_EQ(ds.EncryptionKey(), "secret");
    EXPECT_EQ(ds.RecNo(), 4);  // still on its row, which reads as before
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "NAME04");
    EXPECT_EQ(walkNames(ds).size(), 10u);
    ds.Close();
    // After encryption, the plain name no longer appears anywhere in the file's bytes.
    EXPECT_FALSE(contains("NAME04"));

    TXbaseDataSet plain;
    plain.SetDatabaseName(dir.path().string());
    plain.SetTableName("sample.dbf");
    // An encrypted file refuses an open with no key and an open with the wrong key, and neither
    // failure leaves the dataset active.
    EXPECT_EQ(test::messageOf([&] { plain.Open(); }), "No Password for encrypted file " + path);
    plain.SetEncryptionKey("wrong");
    EXPECT_EQ(test::messageOf([&] { plain.Open(); }),
              "Invalid Password for encrypted file " + path);
    EXPECT_FALSE(plain.Active());

    // The key kept by the dataset opens it; an empty password makes it plain again.
    ds.Open();
    ds.SetRecNo(7);
    EXPECT_EQ(ds.FieldByName("QTY").AsInteger(), 70);
    // An empty password turns the file back into plain form and clears the kept key.
    ds.EncryptDBFFile("");
    EXPECT_EQ(ds.EncryptionKey(), "");
    ds.Close();
    EXPECT_TRUE(contains("NAME04"));
    plain.SetEncryptionKey("");
    plain.Open();
    EXPECT_EQ(walkNames(plain).size(), 10u);
}

TEST(DatasetIndexes, MemoryIndexAndRangesInTheFilesCodePage) {
    setCodePages("cp1252", "cp437");
    struct Restore {
        ~Restore() { resetCodePages(); }
    } restore;
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 6);
    // OEM texts: "Äpfel", "Birne", "Öl".
    for (const char* name : {"\x8Epfel", "Birne", "\x99l"}) b.record(pad(name, 6));
    b.write(dir.file("fruit.dbf"));
    TXbaseDataSet ds;
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("fruit.dbf");
    ds.Open();

    // Temporary orders: the name is trimmed and upper-cased; a failure leaves the dataset idle.
    EXPECT_EQ(test::messageOf([&] {
                  // A blank tag name is rejected, as is a blank key expression. After both
                  // failures, Activity is still normal.
                  ds.MemoryIndexAdd(" ", "NAME", "", XBsetIndexUnique::Duplicates,
                                    XBsetSortStatus::Ascending);
              }),
              "Tag field is empty");
    EXPECT_EQ(test::messageOf([&] {
                  ds.MemoryIndexAdd("X", " ", "", XBsetIndexUnique::Duplicates,
                                    XBsetSortStatus::Ascending);
              }),
              "No index key has been created");
    EXPECT_EQ(ds.Activity(), TxbDBFActivity::aNormal);
    ds.MemoryIndexAdd("  byName ", "NAME", "", XBsetIndexUnique::Duplicates,
                      XBsetSortStatus::Descending);
    // The tag name is trimmed and upper-cased, and the new order becomes current.
    EXPECT_EQ(ds.IndexName(), "BYNAME");
    EXPECT_EQ(ds.IndexCurrent(), "BYNAME");
    EXPECT_EQ(ds.RecNo(), 3);  // "\x99l" sorts last in bytes, so first descending
    EXPECT_EQ(ds.Activity(), TxbDBFActivity::aNormal);

    // SetRangeEx takes ANSI keys; the master-detail form takes the file's bytes as they are.
    ds.IndexOn("fruit.ntx", "", "NAME", "", XBsetIndexUnique::Duplicates,
               XBsetSortStatus::Ascending);
    ds.SetIndexFiles({"fruit.ntx"});  // closes the temporary order: physical order
    EXPECT_EQ(ds.IndexName(), "");
    EXPECT_EQ(ds.IndexCurrent(), "");
    EXPECT_EQ(ds.RecNo(), 3);  // the row stays
    // The list holds the file name exactly as it was assigned.
    EXPECT_EQ(ds.GetIndexList(), std::vector<std::string>{"fruit.ntx"});
    ds.SetIndexName("fruit");
    struct Case {
        bool masterDetail;
        std::string key;
        std::vector<std::string> rows;  // as StringGet gives them (ANSI)
    };
    // SetRangeEx translates its ANSI key to the file's code page before comparing, so the ANSI
    // byte finds the row. The master-detail form compares raw bytes, so the OEM byte matches and
    // the ANSI byte matches nothing. The rows are listed in ANSI because reading a field
    // translates it.
    const Case cases[] = {
        {false, "\xC4", {"\xC4pfel"}}, {true, "\x8E", {"\xC4pfel"}}, {true, "\xC4", {}},
        {true, "B", {"Birne"}},        {false, "\xD6", {"\xD6l"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.masterDetail)
            ds.SetRangeExMasterDetail(c.key, c.key, true, true, true);
        else
            ds.SetRangeEx(c.key, c.key, true, true, true);
        EXPECT_EQ(walkNames(ds), c.rows);
    }
    // Empty bounds in the master-detail form lift the range, and all 3 rows return.
    ds.SetRangeExMasterDetail({}, {}, true, true, true);
    EXPECT_EQ(walkNames(ds).size(), 3u);

    // The list text is parsed for quotes, semicolons and commas into the one file name, and
    // "FRUIT" selects that index.
    ds.Index("\"fruit.ntx\"; ,", "FRUIT");
    EXPECT_EQ(ds.GetIndexList(), std::vector<std::string>{"fruit.ntx"});
    // An empty list removes every open index file.
    ds.SetIndexFiles({});
    EXPECT_TRUE(ds.GetIndexList().empty());
}

TEST(DatasetCreate, CreateDbfForwardsToTheBuilders) {
    test::TempDir dir;
    const std::vector<std::tuple<std::string, char, int, int>> fields = {
        {"CODE", 'C', 6, 0}, {"PRICE", 'N', 8, 2}, {"NOTE", 'M', 10, 0}};
    // The callback gets a 1-based index. Setting an empty name ends the list after the three
    // fields.
    const auto callback = [&](int index, std::string& name, char& type, int& length,
                              int& decimals) {
        if (index > static_cast<int>(fields.size())) {
            name.clear();
            return true;
        }
        std::tie(name, type, length, decimals) = fields[static_cast<std::size_t>(index - 1)];
        return true;
    };
    // Type 'F' with a memo field makes an .fpt memo file.
    EXPECT_TRUE(TXbaseDataSet::CreateDBF(dir.file("made.dbf"), 'F', callback));
    EXPECT_TRUE(std::filesystem::exists(dir.file("made.fpt")));
    // A callback that returns false makes CreateDBF return false and create no file.
    EXPECT_FALSE(TXbaseDataSet::CreateDBF(
        dir.file("never.dbf"), 'F', [](int, std::string&, char&, int&, int&) { return false; }));
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.dbf")));
    TXbaseDataSet ds;
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("made.dbf");
    const std::vector<TFieldDef> defs = ds.FieldDefs();
    ASSERT_EQ(defs.size(), 3u);
    // The N 8,2 field becomes Float and the M field becomes Memo.
    EXPECT_EQ(defs[1].DataType, TFieldType::ftFloat);
    EXPECT_EQ(defs[2].DataType, TFieldType::ftMemo);
}

}  // namespace
}  // namespace voltari
