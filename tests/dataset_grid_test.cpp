// The dataset as a grid drives it, over 10,000 records and a CDX: rows and bookmarks, edit and
// post, edit and cancel, an insert in the middle of the order, delete and recall, a range, a
// tag switch, a detail following its master, finding by key and by free text. After each step
// the dataset's position and row agree with a model of the table, and so does the table as
// python3-dbfread reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "storage/globals.h"
#include "table/dataset.h"
#include "test_support.h"

namespace voltari {
namespace {

struct Row {
    std::string cust, name, city;
    int cents = 0;
    bool deleted = false;
};

const char* kCities[] = {"BERLIN", "DELHI", "LIMA", "OSLO", "PARIS", "QUITO", "ROME"};

std::string fixed(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

std::string amountText(int cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%10.2f", cents / 100.0);
    return text;
}

class GridScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        test::DbfBuilder b;
        b.field("CUST", 'C', 8)
            .field("NAME", 'C', 12)
            .field("CITY", 'C', 8)
            .field("AMOUNT", 'N', 10, 2);
        for (int i = 0; i < 10000; ++i) {
            Row r;
            char cust[16], name[16];
            std::snprintf(cust, sizeof cust, "C%05d", (i * 7919) % 10000);
            std::snprintf(name, sizeof name, "NAME%05d", i);
            r.cust = cust;
            r.name = name;
            r.city = kCities[(i * 31) % 7];
            r.cents = (i * 137) % 100000;
            b.record(fixed(r.cust, 8) + fixed(r.name, 12) + fixed(r.city, 8) + amountText(r.cents));
            rows.push_back(r);
        }
        b.write(dir.file("grid.dbf"));
        test::DbfBuilder c;
        c.field("CITY", 'C', 8);
        for (const char* city : {"LIMA", "OSLO", "ATLANTIS"}) c.record(fixed(city, 8));
        c.write(dir.file("cities.dbf"));

        ds.SetDatabaseName(dir.path().string());
        ds.SetTableName("grid.dbf");
        ds.Open();
        ds.IndexOn("grid.cdx", "CUST", "CUST", "", XBsetIndexUnique::Duplicates,
                   XBsetSortStatus::Ascending);
        ds.IndexOn("grid.cdx", "CITY", "CITY+CUST", "", XBsetIndexUnique::Duplicates,
                   XBsetSortStatus::Ascending);
        ds.SetIndexFiles({"grid.cdx"});
        ds.SetIndexName("CUST");
    }

    // Record numbers of the visible rows in the order of `key`, within [low, high] of it.
    std::vector<int> order(bool byCity, const std::string& low = {},
                           const std::string& high = {}) const {
        std::vector<std::pair<std::string, int>> keys;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            if (r.deleted) continue;
            const std::string key = byCity ? fixed(r.city, 8) + fixed(r.cust, 8) : fixed(r.cust, 8);
            if (!low.empty() && key.compare(0, low.size(), low) < 0) continue;
            if (!high.empty() && key.compare(0, high.size(), high) > 0) continue;
            keys.emplace_back(key, static_cast<int>(i) + 1);
        }
        std::stable_sort(keys.begin(), keys.end());
        std::vector<int> result;
        for (const auto& k : keys) result.push_back(k.second);
        return result;
    }

    // The active row is record n and shows its values.
    void expectRow(int n) {
        ASSERT_FALSE(ds.IsEmpty());
        ASSERT_EQ(ds.RecNo(), n);
        const Row& r = rows[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(ds.FieldByName("CUST").AsString(), r.cust);
        EXPECT_EQ(ds.FieldByName("NAME").AsString(), r.name);
        EXPECT_EQ(ds.FieldByName("CITY").AsString(), r.city);
        EXPECT_EQ(std::llround(ds.FieldByName("AMOUNT").AsFloat() * 100), r.cents);
    }

    // The table as python3-dbfread reads it equals the model.
    void expectOracle() {
        if (!test::pythonHasModule("dbfread")) {
            GTEST_SKIP() << "python3-dbfread is not installed";
        }
        const std::string script =
            "import sys\n"
            "from dbfread import DBF\n"
            "t = DBF(sys.argv[1], load=True)\n"
            "for kind, recs in (('L', t.records), ('D', t.deleted)):\n"
            "    for r in recs:\n"
            "        print(kind, r['CUST'], r['NAME'], r['CITY'], '%.2f' % r['AMOUNT'])\n";
        std::string out, err;
        ASSERT_EQ(
            test::runCommand({"/usr/bin/python3", "-c", script, dir.file("grid.dbf")}, &out, &err),
            0)
            << err;
        std::ostringstream want;
        for (const char kind : {'L', 'D'})
            for (const Row& r : rows)
                if ((kind == 'D') == r.deleted) {
                    char amount[32];
                    std::snprintf(amount, sizeof amount, "%.2f", r.cents / 100.0);
                    want << kind << ' ' << r.cust << ' ' << r.name << ' ' << r.city << ' ' << amount
                         << '\n';
                }
        EXPECT_EQ(out, want.str());
    }

    test::TempDir dir;
    std::vector<Row> rows;
    TXbaseDataSet ds;
};

TEST_F(GridScenario, AGridDrivesTheDataset) {
    std::vector<int> byCust = order(false);
    ASSERT_EQ(byCust.size(), 10000u);
    EXPECT_EQ(ds.IndexCurrent(), "CUST");
    EXPECT_EQ(ds.IndexCount(), 2);

    // Rows: the first 50 by Next, a jump of 5,000, the end and back.
    expectRow(byCust[0]);
    for (int i = 1; i < 50; ++i) {
        ds.Next();
        expectRow(byCust[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(ds.MoveBy(5000), 5000);
    expectRow(byCust[5049]);
    const TBookmark mark = ds.GetBookmark();
    ds.Last();
    expectRow(byCust.back());
    EXPECT_TRUE(ds.Eof());
    ds.Prior();
    expectRow(byCust[9998]);
    ds.GotoBookmark(mark);
    expectRow(byCust[5049]);
    expectOracle();

    // Edit and post.
    const int edited = byCust[5049];
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("EDITED");
    ds.FieldByName("AMOUNT").SetAsFloat(12.34);
    ds.Post();
    rows[static_cast<std::size_t>(edited - 1)].name = "EDITED";
    rows[static_cast<std::size_t>(edited - 1)].cents = 1234;
    expectRow(edited);
    ds.Next();
    expectRow(byCust[5050]);
    expectOracle();

    // Edit and cancel: table and index untouched.
    const auto table = test::readFile(dir.file("grid.dbf"));
    const auto index = test::readFile(dir.file("grid.cdx"));
    ds.Edit();
    ds.FieldByName("CUST").SetAsString("ZZZ");
    ds.FieldByName("NAME").SetAsString("GONE");
    ds.Cancel();
    expectRow(byCust[5050]);
    EXPECT_EQ(test::readFile(dir.file("grid.dbf")), table);
    EXPECT_EQ(test::readFile(dir.file("grid.cdx")), index);

    // Insert in the middle of the order: after C05000, before C05001.
    ds.Insert();
    ds.FieldByName("CUST").SetAsString("C05000A");
    ds.FieldByName("NAME").SetAsString("INSERTED");
    ds.FieldByName("CITY").SetAsString("LIMA");
    ds.FieldByName("AMOUNT").SetAsFloat(1);
    ds.Post();
    rows.push_back({"C05000A", "INSERTED", "LIMA", 100, false});
    expectRow(10001);
    byCust = order(false);
    const auto at = std::find(byCust.begin(), byCust.end(), 10001) - byCust.begin();
    ds.Prior();
    expectRow(byCust[static_cast<std::size_t>(at - 1)]);
    EXPECT_EQ(ds.FieldByName("CUST").AsString(), "C05000");
    ds.MoveBy(2);
    EXPECT_EQ(ds.FieldByName("CUST").AsString(), "C05001");
    EXPECT_EQ(ds.RecordCount(), 10001);
    expectOracle();

    // Delete: the next row in order becomes active; recall brings the row back.
    ds.Prior();
    expectRow(10001);
    ds.Delete();
    rows[10000].deleted = true;
    byCust = order(false);
    expectRow(byCust[static_cast<std::size_t>(at)]);
    ds.ExactCount = true;
    EXPECT_EQ(ds.RecordCount(), 10000);
    ds.ExactCount = false;
    expectOracle();
    ds.Close();
    ds.UseDeleted = true;
    ds.Open();
    ds.SetRecNo(10001);
    EXPECT_TRUE(ds.IsDeleted());
    ds.Recall();
    rows[10000].deleted = false;
    expectRow(10001);
    ds.Close();
    ds.UseDeleted = false;
    ds.Open();
    EXPECT_EQ(ds.IndexCurrent(), "CUST");
    expectOracle();

    // A range of keys C01000 to C01099.
    ds.SetRange("C01000", "C01099");
    const std::vector<int> ranged = order(false, "C01000", "C01099");
    ASSERT_EQ(ranged.size(), 100u);
    std::vector<int> seen;
    for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(static_cast<int>(ds.RecNo()));
    EXPECT_EQ(seen, ranged);
    ds.CancelRange();
    ds.First();
    expectRow(order(false)[0]);

    // Switch the tag: the range is gone and the order is CITY+CUST.
    ds.SetRecNo(777);
    ds.SetIndexName("CITY");
    expectRow(777);  // the active row keeps its place in the new order
    const std::vector<int> byCity = order(true);
    const auto cityAt = std::find(byCity.begin(), byCity.end(), 777) - byCity.begin();
    ds.Next();
    expectRow(byCity[static_cast<std::size_t>(cityAt + 1)]);
    ds.First();
    expectRow(byCity[0]);
    ds.Last();
    expectRow(byCity.back());

    // Follow a master: the detail shows the customers of the master's city, in key order.
    TXbaseDataSet master;
    master.SetDatabaseName(dir.path().string());
    master.SetTableName("cities.dbf");
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    ds.SetMasterFields("CITY");
    ds.SetMasterSource(&source);
    for (const char* city : {"LIMA", "OSLO", "ATLANTIS"}) {
        SCOPED_TRACE(city);
        ASSERT_EQ(master.FieldByName("CITY").AsString(), city);
        const std::vector<int> want = order(true, fixed(city, 8), fixed(city, 8));
        std::vector<int> got;
        for (ds.First(); !ds.Eof(); ds.Next()) got.push_back(static_cast<int>(ds.RecNo()));
        EXPECT_EQ(got, want);
        EXPECT_EQ(ds.IsEmpty(), want.empty());
        master.Next();
    }
    EXPECT_EQ(test::messageOf([&] {
                  TDataSource own;
                  own.SetDataSet(&ds);
                  master.SetMasterSource(&own);
                  ds.SetMasterSource(nullptr);
                  TDataSource back;
                  back.SetDataSet(&master);
                  ds.SetMasterSource(&back);
              }),
              "Circular datalinks are not allowed");
    master.SetMasterSource(nullptr);
    ds.SetMasterSource(nullptr);

    // Find by key in the CUST order.
    ds.SetIndexName("CUST");
    const auto recordOf = [&](const std::string& cust) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].cust == cust) return static_cast<int>(i) + 1;
        return 0;
    };
    EXPECT_TRUE(ds.Find("C07777", true, false));
    expectRow(recordOf("C07777"));
    EXPECT_TRUE(ds.FindKey({"C01234"}));
    expectRow(recordOf("C01234"));
    EXPECT_FALSE(ds.FindKey({"C99999"}));
    expectRow(recordOf("C01234"));  // FindKey goes back when nothing is found
    EXPECT_TRUE(ds.FindNearest({"C0999"}));
    EXPECT_EQ(ds.FieldByName("CUST").AsString(), "C09990");
    ds.SetIndexName("");
    EXPECT_EQ(test::messageOf([&] { ds.Find("C1", false, false); }),
              "No index is assigned for Find operation");

    // Free text: a name anywhere in the table.
    int field = 0;
    std::int64_t record = 0;
    EXPECT_GT(ds.SearchDBF("NAME04321", field, record), 0);
    EXPECT_EQ(record, 4322);
    EXPECT_EQ(field, 2);
    expectRow(4322);
    EXPECT_TRUE(ds.Locate("NAME", {"EDITED"}, {}));
    expectRow(edited);
    expectOracle();
}

TEST_F(GridScenario, IndexDefinitionsAndSetKey) {
    const auto& defs = ds.IndexDefs();
    ASSERT_EQ(defs.size(), 2u);
    // A compound index lists its tags by name.
    EXPECT_EQ(defs[0].Name, "CITY");
    EXPECT_EQ(defs[0].Fields, "CITY;CUST");
    EXPECT_FALSE(defs[0].Expression);
    EXPECT_EQ(defs[1].Name, "CUST");
    ds.MemoryIndexAdd("UPNAME", "UPPER(NAME)", "", XBsetIndexUnique::Duplicates,
                      XBsetSortStatus::Descending);
    EXPECT_EQ(ds.IndexCurrent(), "UPNAME");
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "NAME09999");
    const auto& more = ds.IndexDefs();
    ASSERT_EQ(more.size(), 3u);
    EXPECT_TRUE(more[2].Expression);
    EXPECT_EQ(more[2].Fields, "UPPER(NAME)");

    ds.SetIndexName("CUST");
    EXPECT_EQ(test::messageOf([&] { ds.GotoKey(); }), "No index key has been created");
    ds.SetKey();
    EXPECT_EQ(ds.State(), TDataSetState::dsSetKey);
    EXPECT_EQ(test::messageOf([&] { ds.FieldByName("NAME").SetAsString("x"); }),
              "Field 'NAME' is not indexed and cannot be modified");
    ds.FieldByName("CUST").SetAsString("C04242");
    EXPECT_TRUE(ds.GotoKey());
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("CUST").AsString(), "C04242");
    EXPECT_EQ(ds.IndexKeyValue(2), "C04242  ");
    EXPECT_EQ(ds.IndexCurrentOrder(), 2);

    // An empty list closes every index file and clears the order.
    ds.SetIndexFiles({});
    EXPECT_EQ(ds.IndexName(), "");
    EXPECT_EQ(ds.IndexCount(), 0);
    EXPECT_TRUE(ds.IsSequenced());
    ds.First();
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(test::messageOf([&] { ds.SetIndexFiles({"missing.cdx"}); }),
              "Cannot find file " + dir.path().string() + "/missing.cdx");
}

TEST_F(GridScenario, LocateNextWalksTheMatchesInTheCurrentOrder) {
    // Physical order: from the top, then on from the active row.
    ds.SetIndexName("");
    std::vector<int> lima;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].city == "LIMA") lima.push_back(static_cast<int>(i) + 1);
    ASSERT_GT(lima.size(), 20u);
    ds.Last();
    EXPECT_TRUE(ds.Locate("CITY", {"LIMA"}, {}));
    expectRow(lima[0]);
    for (std::size_t k = 1; k < 6; ++k) {
        EXPECT_TRUE(ds.LocateNext("CITY", {"LIMA"}, {}, -1));
        expectRow(lima[k]);
    }
    // From a record given by number.
    EXPECT_TRUE(ds.LocateNext("CITY", {"LIMA"}, {}, lima[10]));
    expectRow(lima[11]);
    // Nothing after the last match: the row stays, and so does the handler's place in it.
    ds.SetRecNo(lima.back());
    EXPECT_FALSE(ds.LocateNext("CITY", {"LIMA"}, {}, -1));
    expectRow(lima.back());
    if (lima.back() < static_cast<int>(rows.size())) {
        ds.Next();
        expectRow(lima.back() + 1);
    }

    // The options: letter case and a value that starts the field.
    struct Case {
        const char* value;
        TLocateOptions options;
        bool found;
    };
    const Case cases[] = {
        {"LIMA", {}, true},          {"lima", {}, false},         {"lima", {true, false}, true},
        {"LI", {}, false},           {"LI", {false, true}, true}, {"li", {true, true}, true},
        {"lx", {true, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ds.SetRecNo(2);
        EXPECT_EQ(ds.Locate("CITY", {c.value}, c.options), c.found);
        expectRow(c.found ? lima[0] : 2);
    }

    // In a tag's order whose key is not the asked field, the pass goes in physical order; the
    // view then goes on in the tag's order from the row found.
    ds.SetIndexName("CUST");
    const std::vector<int> byCust = order(false);
    std::vector<int> oslo;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].city == "OSLO") oslo.push_back(static_cast<int>(i) + 1);
    ds.First();
    EXPECT_TRUE(ds.Locate("CITY", {"OSLO"}, {}));
    expectRow(oslo[0]);
    EXPECT_TRUE(ds.LocateNext("CITY", {"OSLO"}, {}, -1));
    expectRow(oslo[1]);
    ds.Next();
    expectRow(*(std::find(byCust.begin(), byCust.end(), oslo[1]) + 1));
}

TEST_F(GridScenario, LookupLeavesTheActiveRow) {
    ds.SetIndexName("CUST");
    const std::vector<int> byCust = order(false);
    ds.SetRecNo(byCust[100]);
    const Row& far = rows[4320];

    // By the tag's own field, by two fields, and a miss.
    EXPECT_EQ(ds.Lookup("CUST", {far.cust}, "NAME"), TFieldValue(far.name));
    expectRow(byCust[100]);
    const TFieldValue amount = ds.Lookup("CITY;CUST", {far.city, far.cust}, "AMOUNT");
    ASSERT_TRUE(std::holds_alternative<double>(amount));
    EXPECT_EQ(std::llround(std::get<double>(amount) * 100), far.cents);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ds.Lookup("CUST", {"C99999"}, "NAME")));
    EXPECT_EQ(test::messageOf([&] { ds.Lookup("CUST", {far.cust}, "NOPE"); }),
              "There is no field name NOPE");
    expectRow(byCust[100]);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);

    // The handler stands where it stood: the next rows follow the active one.
    ds.Next();
    expectRow(byCust[101]);
    ds.Prior();
    ds.Prior();
    expectRow(byCust[99]);
}

}  // namespace
}  // namespace voltari
