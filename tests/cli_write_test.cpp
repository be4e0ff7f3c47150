// voltari-cli's typed dump and writing commands as a script sees them.
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

using test::runCli;

class CliWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        path = dir.file("people.dbf");
        std::string out, err;
        ASSERT_EQ(
            runCli({"create", path, "--kind", "dbase3", "--field", "name:C:12", "--field",
                    "qty:N:7:2", "--field", "born:D", "--field", "ok:L", "--field", "notes:M"},
                   &out, &err),
            0)
            << err;
    }
    std::string dump(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"dump", path};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string out, err;
        EXPECT_EQ(runCli(args, &out, &err), 0) << err;
        return out;
    }
    TempDir dir;
    std::string path;
};

// The test runs a sequence of writes and then checks the final table. Anna's 12.345 becomes 12.35,
// and Cy's -0.001 becomes -0.00 with its sign kept. Bob is appended with only NAME and later gets
// QTY 7, shown as 7.00. Record 1 is deleted and then recalled, so only record 3 ends up deleted.
TEST_F(CliWrite, AppendPutDeleteRecallAndDumpBothFormats) {
    std::string out, err;
    // 12.345 is rounded to the field's two decimals: stored, with a warning.
    ASSERT_EQ(runCli({"append", path, "name=Anna \"A\"", "qty=12.345", "born=20240229", "ok=y",
                      "notes=first line\nsecond, line"},
                     &out, &err),
              4)
        << err;
    // The append command prints the new record's number on stdout, one per line.
    EXPECT_EQ(out, "1\n");
    // Bob gives no date or logical, so BORN and OK dump as null. NOTES later gets a value from
    // put.
    ASSERT_EQ(runCli({"append", path, "name=Bob"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "2\n");
    // Rounding -0.001 to two decimals still raises the rounding warning, so the exit status is 4,
    // not 0.
    ASSERT_EQ(runCli({"append", path, "name=Cy", "qty=-0.001", "ok=n"}, &out, &err), 4) << err;
    ASSERT_EQ(runCli({"put", path, "2", "qty=7", "notes=Bob's"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"delete", path, "3"}, &out, &err), 0) << err;
    // Deleting record 1 and then recalling it shows that recall clears the deleted flag.
    ASSERT_EQ(runCli({"delete", path, "1"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"recall", path, "1"}, &out, &err), 0) << err;

    // JSON lines hold one object per record: _recno and _deleted first, then upper-cased field
    // names. Quotes and newlines are escaped, and numbers keep the field's decimals. An unset memo
    // shows as "" while an unset date is null.
    EXPECT_EQ(dump(),
              "{\"_recno\": 1, \"_deleted\": false, \"NAME\": \"Anna \\\"A\\\"\", \"QTY\": 12.35, "
              "\"BORN\": \"2024-02-29\", \"OK\": true, \"NOTES\": \"first line\\nsecond, line\"}\n"
              "{\"_recno\": 2, \"_deleted\": false, \"NAME\": \"Bob\", \"QTY\": 7.00, \"BORN\": "
              "null, \"OK\": null, \"NOTES\": \"Bob's\"}\n"
              "{\"_recno\": 3, \"_deleted\": true, \"NAME\": \"Cy\", \"QTY\": -0.00, \"BORN\": "
              "null, \"OK\": false, \"NOTES\": \"\"}\n");
    // The CSV header lists only the fields, with no _recno or _deleted. Values holding quotes,
    // commas or newlines are quoted with inner quotes doubled, and nulls are empty. --no-deleted
    // drops Cy.
    EXPECT_EQ(dump({"--format", "csv", "--no-deleted"}),
              "NAME,QTY,BORN,OK,NOTES\n"
              "\"Anna \"\"A\"\"\",12.35,2024-02-29,true,\"first line\nsecond, line\"\n"
              "Bob,7.00,,,Bob's\n");
    // --fields takes lower-case names and sets the output order, here OK before NAME. _recno and
    // _deleted are still written.
    EXPECT_EQ(dump({"--fields", "ok,name", "--no-deleted"}),
              "{\"_recno\": 1, \"_deleted\": false, \"OK\": true, \"NAME\": \"Anna \\\"A\\\"\"}\n"
              "{\"_recno\": 2, \"_deleted\": false, \"OK\": null, \"NAME\": \"Bob\"}\n");
}

// Each failing command must exit with its status and begin stderr with its message. Status 1 is
// for bad values and missing records, status 2 for malformed arguments. The byte snapshot taken
// after one good append must still match at the end, so no failure may touch the file.
TEST_F(CliWrite, FailuresKeepTheTableAndSayWhy) {
    std::string out, err;
    ASSERT_EQ(runCli({"append", path, "name=Anna"}, &out, &err), 0);
    // There is one record now, so record numbers 0, 2 and 9 below are all out of range.
    const auto before = test::readFile(path);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // the start of stderr
    } cases[] = {
        {{"append", path, "nope=1"}, 1, "There is no field name " + path + "->nope"},
        {{"append", path, "qty=12x"}, 1, "Invalid Number value for field QTY"},
        {{"append", path, "qty=123456"}, 1, "numeric value too big in field QTY - 123456.00"},
        {{"append", path, "ok=maybe"}, 1, "Invalid Logical value for field OK"},
        {{"append", path, "born=31.02.2024x"}, 1, "Invalid Date value for field BORN"},
        {{"put", path, "2", "name=x"}, 1, "Record number 2 is not in table " + path},
        {{"put", path, "0", "name=x"}, 1, "Record number 0 is not in table " + path},
        {{"delete", path, "9"}, 1, "Record number 9 is not in table " + path},
        {{"put", path, "x", "name=x"}, 2, "voltari-cli put: RECNO must be a number"},
        // Without an assignment nothing is written, not even the header's date.
        {{"put", path, "1"}, 2, "voltari-cli put: expects TABLE RECNO FIELD=VALUE"},
        {{"append", path, "born=2024-02-30"}, 1, "Invalid Date value for field BORN"},
        {{"append", path, "born=2024-13-01"}, 1, "Invalid Date value for field BORN"},
        {{"append", path, "born=20240230"}, 1, "Invalid Date value for field BORN"},
        {{"append", path, "born=20231301"}, 1, "Invalid Date value for field BORN"},
        {{"append", path, "born=20230229"}, 1, "Invalid Date value for field BORN"},
        {{"put", path, "1", "born=20230229"}, 1, "Invalid Date value for field BORN"},
        {{"append", path, "notes=a\x1A" + std::string(100, 'b')},
         1,
         "voltari-cli append: the value of NOTES holds the byte 0x1A"},
        {{"append", path, "name"}, 2, "voltari-cli append: expected FIELD=VALUE"},
        {{"append", path, "name=Жук"}, 2, "voltari-cli append: the value of NAME has characters"},
        {{"create", path, "--field", "a:C:5"}, 1, "voltari-cli create: " + path + " exists"},
        {{"dump", path, "--codepage", "cp9999"}, 2, "voltari-cli dump: unknown code page"},
        {{"dump", path, "--fields", "name,nope"}, 2, "voltari-cli dump: no field nope"},
    };
    for (const auto& c : cases) {
        // The command and its last argument are streamed so a failing row can be told apart.
        EXPECT_EQ(runCli(c.args, &out, &err), c.status) << c.args[0] << " " << c.args.back();
        // Only the start of stderr is compared. A shorter stderr yields a shorter substring and so
        // fails.
        EXPECT_EQ(err.substr(0, c.message.size()), c.message) << err;
    }
    EXPECT_EQ(test::readFile(path), before);
}

// Each bad definition list must exit with status 2. The lists cover an unknown type, too many
// decimals for the width, widths 0 and 70000, a 12-character name, a name starting with a digit, a
// numeric field with no width, a name repeated in another case, an unknown kind and no fields at
// all.
TEST(CliCreate, FieldDefinitionsAreChecked) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    std::string out, err;
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--field", "a:X:5"},
             {"--field", "a:N:5:4"},
             {"--field", "a:C:0"},
             {"--field", "a:C:70000"},
             {"--field", "toolongname1:C:5"},
             {"--field", "9a:C:5"},
             {"--field", "a:N"},
             {"--field", "a:C:5", "--field", "A:N:3"},
             {"--kind", "dbase7", "--field", "a:C:5"},
             {},
         }) {
        std::vector<std::string> args{"create", path};
        args.insert(args.end(), bad.begin(), bad.end());
        // back() on the empty list would be undefined, hence the check.
        EXPECT_EQ(runCli(args, &out, &err), 2) << (bad.empty() ? "" : bad.back());
    }
    // No rejected create may leave the table behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A foxpro table with a G field also gets a t.fpt memo file. info then reports version 245
    // (0xF5) and language driver 101 (0x65), the byte mapped to cp866.
    ASSERT_EQ(runCli({"create", path, "--kind", "foxpro", "--field", "a:C:5", "--field", "g:G",
                      "--codepage", "cp866"},
                     &out, &err),
              0)
        << err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("t.fpt")));
    ASSERT_EQ(runCli({"info", path}, &out, &err), 0);
    EXPECT_NE(out.find("\"version\": 245"), std::string::npos);
    EXPECT_NE(out.find("\"language_driver\": 101"), std::string::npos);
    // Ёлка passes through the table's cp866. The G value is given as base64 and dumped as the same
    // text.
    ASSERT_EQ(runCli({"append", path, "a=Ёлка", "g=AAECAw=="}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"dump", path}, &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"A\": \"Ёлка\", \"G\": \"AAECAw==\"}\n");
    // --overwrite lets create replace the existing table, which then holds 0 records.
    ASSERT_EQ(runCli({"create", path, "--overwrite", "--field", "b:L"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"info", path}, &out, &err), 0);
    EXPECT_NE(out.find("\"records\": 0"), std::string::npos);
}

// DbfBuilder writes raw field text, so each record string is the four fields run together: widths
// 5, 8, 1 and 6. Values that cannot be parsed are dumped as JSON strings with a stderr warning
// naming the record and field. A date of all zeros, blanks and ? become null without a warning, as
// record 3 and the L of record 2 show.
TEST(CliDump, BadValuesAreWrittenAsTextWithAWarning) {
    TempDir dir;
    const std::string path = dir.file("bad.dbf");
    DbfBuilder b;
    b.field("N", 'N', 5, 1).field("D", 'D', 8).field("L", 'L', 1).field("F", 'F', 6, 0);
    b.record(
        "  1.5"
        "20240230"
        "x"
        "  1e3");
    b.record(
        "  abc"
        "2024 1 1"
        "?"
        "  +.5");
    b.record(
        "     "
        "00000000"
        " "
        "   -0");
    b.write(path);
    std::string out, err;
    // Every record written, then status 4 for the warnings.
    ASSERT_EQ(runCli({"dump", path}, &out, &err), 4);
    EXPECT_EQ(out,
              "{\"_recno\": 1, \"_deleted\": false, \"N\": 1.5, \"D\": \"20240230\", \"L\": \"x\", "
              "\"F\": 1e3}\n"
              "{\"_recno\": 2, \"_deleted\": false, \"N\": \"abc\", \"D\": \"2024 1 1\", \"L\": "
              "null, \"F\": 0.5}\n"
              "{\"_recno\": 3, \"_deleted\": false, \"N\": null, \"D\": null, \"L\": null, \"F\": "
              "-0}\n");
    EXPECT_NE(err.find("record 1, field D"), std::string::npos) << err;
    EXPECT_NE(err.find("record 1, field L"), std::string::npos) << err;
    EXPECT_NE(err.find("record 2, field N"), std::string::npos) << err;
    EXPECT_NE(err.find("record 2, field D"), std::string::npos) << err;
    // Record 3 holds only empty-looking values, so it must produce no warning.
    EXPECT_EQ(err.find("record 3"), std::string::npos) << err;
}

// The header's driver 0x65 names cp866 and gives Прив. --codepage cp1251 overrides the header,
// reading the same bytes as ЏаЁў. With driver 0 the dump falls back to the engine's OEM page.
TEST(CliDump, CodePageFromDriverOptionOrEngine) {
    TempDir dir;
    const std::string path = dir.file("cyr.dbf");
    DbfBuilder b;
    b.languageDriver = 0x65;  // cp866
    b.field("T", 'C', 4);
    b.record("\x8F\xE0\xA8\xA2");  // "Привет" begins so in cp866
    b.write(path);
    std::string out, err;
    ASSERT_EQ(runCli({"dump", path}, &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"T\": \"Прив\"}\n");
    ASSERT_EQ(runCli({"dump", path, "--codepage", "cp1251"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"T\": \"ЏаЁў\"}\n");
    b.languageDriver = 0;
    b.write(path);
    ASSERT_EQ(runCli({"dump", path}, &out, &err), 0) << err;  // the engine's OEM page, cp437
    EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"T\": \"Åα¿ó\"}\n");
}

TEST(CliDump, VisualFoxProRawTypes) {
    TempDir dir;
    const std::string path = dir.file("vfp.dbf");
    DbfBuilder b;
    b.version = 0x30;
    b.field("I", 'I', 4).field("B", 'B', 8).field("Y", 'Y', 8).field("T", 'T', 8);
    auto rec = [](std::int32_t i, double d, std::int64_t y, std::int32_t day, std::int32_t ms) {
        // The raw record is 28 bytes: 4 + 8 + 8 + 8, matching the field widths.
        std::string r(28, '\0');
        std::memcpy(&r[0], &i, 4);
        std::memcpy(&r[4], &d, 8);
        std::memcpy(&r[12], &y, 8);
        std::memcpy(&r[20], &day, 4);
        std::memcpy(&r[24], &ms, 4);
        return r;
    };
    b.record(rec(-7, 2.5, -123456789, 2452395, 3723004));
    b.record(rec(0, 0.1, 5, 0, 0));
    b.record(rec(2147483647, -1e300, 10000, 2460000, 0));
    b.write(path);
    std::string out, err;
    ASSERT_EQ(runCli({"dump", path}, &out, &err), 0) << err;
    EXPECT_EQ(out,
              "{\"_recno\": 1, \"_deleted\": false, \"I\": -7, \"B\": 2.5, \"Y\": -12345.6789, "
              "\"T\": \"2002-04-30T01:02:03.004\"}\n"
              "{\"_recno\": 2, \"_deleted\": false, \"I\": 0, \"B\": 0.1, \"Y\": 0.0005, \"T\": "
              "null}\n"
              "{\"_recno\": 3, \"_deleted\": false, \"I\": 2147483647, \"B\": -1e+300, \"Y\": "
              "1.0000, \"T\": \"2023-02-24T00:00:00\"}\n");
}

// A helper process holds a lock on record 2 only. Writing record 1 succeeds, while writing record
// 2 fails with status 1 and the lock message. Once the helper ends, the same put succeeds and the
// CSV dump shows both writes.
TEST(CliPut, WaitsForARecordLockHeldElsewhereThenFails) {
    TempDir dir;
    const std::string path = dir.file("l.dbf");
    DbfBuilder b;
    b.field("A", 'C', 3);
    b.record("one").record("two");
    b.write(path);
    test::ChildProcess holder({test::helperPath("lock_holder"), path, "default", "record", "2"});
    // Waiting for "locked" makes sure the lock is held before the CLI tries to write.
    ASSERT_EQ(holder.readLine(), "locked");
    std::string out, err;
    ASSERT_EQ(runCli({"put", path, "1", "a=uno"}, &out, &err), 0) << err;  // another record
    EXPECT_EQ(runCli({"put", path, "2", "a=dos"}, &out, &err), 1);
    EXPECT_EQ(err, "Record is locked by another user\n");
    EXPECT_EQ(holder.finish(), 0);
    ASSERT_EQ(runCli({"put", path, "2", "a=dos"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"dump", path, "--format", "csv"}, &out, &err), 0);
    EXPECT_EQ(out, "A\nuno\ndos\n");
}

}  // namespace
}  // namespace voltari
