// voltari-cli's reading commands as a script sees them: output, exit status, messages.
#include <gtest/gtest.h>

#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

using test::runCli;

TEST(CliInfo, PrintsTheHeaderFactsAsJson) {
    TempDir dir;
    DbfBuilder b;
    b.version = 0x83;
    b.languageDriver = 0x26;
    b.field("NAME", 'C', 300).field("NOTES", 'M', 10).field("PRICE", 'N', 9, 2);
    b.record("x");
    b.write(dir.file("goods.dbf"));
    std::string out, err;
    // The expected numbers follow from the layout. header_length is 129 = 32 + 3 × 32 + 1.
    // record_length is 320 = 1 flag byte + 300 + 10 + 9. version 131 is the 0x83 set above.
    ASSERT_EQ(runCli({"info", dir.file("goods.dbf")}, &out, &err), 0) << err;
    EXPECT_EQ(out,
              "{\"version\": 131, \"records\": 1, \"header_records\": 1, \"header_length\": 129, "
              "\"record_length\": "
              "320, \"last_update\": \"2024-05-17\", \"encrypted\": false, "
              "\"language_driver\": 38, \"memo_file\": \"" +
                  dir.file("goods.DBT") +
                  "\", \"structural_index\": null, \"fields\": [{\"name\": \"NAME\", \"type\": "
                  "\"C\", \"length\": 300, "
                  "\"decimals\": 0}, {\"name\": \"NOTES\", \"type\": \"M\", \"length\": 10, "
                  "\"decimals\": 0}, {\"name\": \"PRICE\", \"type\": \"N\", \"length\": 9, "
                  "\"decimals\": 2}]}\n");
}

TEST(CliInfo, ExitStatusesAndMessages) {
    TempDir dir;
    std::string out, err;
    // A table that cannot be read gives status 1, with the message on stderr and nothing on
    // stdout.
    EXPECT_EQ(runCli({"info", dir.file("none.dbf")}, &out, &err), 1);
    EXPECT_EQ(err, "File " + dir.file("none.dbf") + " could not be found\n");
    EXPECT_TRUE(out.empty());
    // Four bytes are too short to hold a header.
    test::writeFile(dir.file("bad.dbf"), {0x31, 0, 0, 0});
    EXPECT_EQ(runCli({"info", dir.file("bad.dbf")}, &out, &err), 1);
    EXPECT_EQ(err, "Error on Read of file " + dir.file("bad.dbf") + "\n");
    // Status 2 covers usage errors: a missing or extra argument, an unknown option, an unknown
    // command. --help succeeds and prints the usage on stdout.
    EXPECT_EQ(runCli({"info"}, &out, &err), 2);
    EXPECT_EQ(runCli({"info", "a", "b"}, &out, &err), 2);
    EXPECT_EQ(runCli({"info", "--bogus", "a"}, &out, &err), 2);
    EXPECT_EQ(runCli({"nosuch"}, &out, &err), 2);
    EXPECT_EQ(runCli({"info", "--help"}, &out, &err), 0);
    EXPECT_NE(out.find("info TABLE"), std::string::npos);
}

TEST(CliDump, ReadingNeverWritesTheTable) {
    TempDir dir;
    DbfBuilder b;
    b.field("A", 'C', 3);
    b.record("abc").record("xyz", true);
    b.headerRecordCount = 7;  // wrong on purpose: a writer would correct it
    b.write(dir.file("ro.dbf"));
    const auto before = test::readFile(dir.file("ro.dbf"));
    std::string out;
    // The wrong count is reported (status 4), not corrected.
    ASSERT_EQ(runCli({"dump", dir.file("ro.dbf")}, &out), 4);
    ASSERT_EQ(runCli({"info", dir.file("ro.dbf")}, &out), 0);
    // After both reads the file is byte-identical, so neither command corrected the header count.
    EXPECT_EQ(test::readFile(dir.file("ro.dbf")), before);
}

}  // namespace
}  // namespace voltari
