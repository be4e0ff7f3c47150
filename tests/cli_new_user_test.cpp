// voltari-cli as a new user meets it: dates as dump writes them, hostile names and files,
// passwords from the environment, output that cannot be written, memos that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::runCli;
using test::TempDir;

// Builds m.dbf with m.dbt beside it, holding `records` records with texts "1", "2", … and memos
// "memo1", "memo2", …. EXPECT is used instead of ASSERT because gtest's ASSERT macros can only
// return from void functions.
std::string createWithMemo(const TempDir& dir, int records) {
    const std::string path = dir.file("m.dbf");
    std::string out, err;
    EXPECT_EQ(runCli({"create", path, "--kind", "dbase3", "--field", "x:C:3", "--field", "m:M"},
                     &out, &err),
              0)
        << err;
    for (int i = 1; i <= records; ++i)
        EXPECT_EQ(runCli({"append", path, "x=" + std::to_string(i), "m=memo" + std::to_string(i)},
                         &out, &err),
                  0)
            << err;
    return path;
}

// Points record `recno`'s memo field at block `block`, as a damaged table would.
void setMemoBlock(const std::string& path, int recno, const std::string& block) {
    auto bytes = test::readFile(path);
    // Header length and record length are little-endian 16-bit values at bytes 8-9 and 10-11 of a
    // dBase header.
    const std::size_t header = bytes[8] | (bytes[9] << 8);
    const std::size_t length = bytes[10] | (bytes[11] << 8);
    // The memo field lies past the record's deletion flag (1 byte) and field X (3 bytes). For
    // example, with a 14-byte record (1 + 3 + 10), record 2's memo starts at header + 14 + 4.
    const std::size_t at = header + (recno - 1) * length + 1 + 3;
    // The 10-byte memo field holds the block number right-aligned, so "99999" becomes five blanks
    // followed by the digits.
    std::string field(10 - block.size(), ' ');
    field += block;
    std::memcpy(&bytes[at], field.data(), 10);
    test::writeFile(path, bytes);
}

TEST(CliNewUser, DatesAsDumpWritesThemGoBackUnchanged) {
    TempDir dir;
    const std::string path = dir.file("d.dbf");
    std::string out, err;
    ASSERT_EQ(runCli({"create", path, "--kind", "dbase3", "--field", "d:D"}, &out, &err), 0);
    // The dates include years 1 and 5, whose leading zeros must survive, and a leap day.
    for (const char* date : {"2024-12-31", "0001-01-01", "0005-06-07", "2024-02-29"})
        ASSERT_EQ(runCli({"append", path, std::string("d=") + date}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"put", path, "4", "d=1999-01-02"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"dump", path, "--format", "csv"}, &out, &err), 0) << err;
    // The CSV header gives the field name in capitals, though it was created as "d".
    EXPECT_EQ(out, "D\n2024-12-31\n0001-01-01\n0005-06-07\n1999-01-02\n");
}

TEST(CliNewUser, VisualFoxProIntegersAndCurrencyOutOfRangeAreRefused) {
    TempDir dir;
    const std::string path = dir.file("v.dbf");
    test::writeIntegerCurrencyTable(path);
    const auto before = test::readFile(path);
    std::string out, err;
    // 2147483648 is one past the largest 32-bit signed integer, and the refusal names both the
    // field and the value.
    EXPECT_EQ(runCli({"put", path, "1", "I=2147483648"}, &out, &err), 1);
    EXPECT_EQ(err, "numeric value too big in field I - 2147483648\n");
    EXPECT_EQ(runCli({"put", path, "1", "Y=1e16"}, &out, &err), 1);
    // Both refused puts left the file byte for byte as it was.
    EXPECT_EQ(test::readFile(path), before);
    // The smallest 32-bit integer is accepted, and both fields change in one put.
    ASSERT_EQ(runCli({"put", path, "1", "I=-2147483648", "Y=-12.5"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"dump", path}, &out, &err), 0) << err;
    // Currency is printed with four decimals.
    EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"I\": -2147483648, \"Y\": -12.5000}\n");
}

TEST(CliNewUser, CreateKeepsAnExistingMemoFileUnlessAskedToReplaceIt) {
    TempDir dir;
    const std::string path = createWithMemo(dir, 1);
    const std::string memo = dir.file("m.dbt");
    const auto memoBefore = test::readFile(memo);
    // Only the table is removed; m.dbt stays behind, where a new table with a memo field would put
    // its own memo file.
    std::filesystem::remove(path);
    std::string out, err;
    // Without --kind, the new table's memo file is also m.dbt. create refuses before writing
    // anything, so no table appears and the old memo stays intact.
    EXPECT_EQ(runCli({"create", path, "--field", "m:M"}, &out, &err), 1);
    EXPECT_EQ(err, "voltari-cli create: " + memo + " exists; --overwrite replaces it\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test::readFile(memo), memoBefore);
    // With --overwrite, the same create goes ahead.
    EXPECT_EQ(runCli({"create", path, "--field", "m:M", "--overwrite"}, &out, &err), 0) << err;
}

TEST(CliNewUser, NamesDirectoriesAndFilesThatAreNoFiles) {
    TempDir dir;
    DbfBuilder b;
    b.field("A", 'C', 2);
    b.record("ok");
    b.write(dir.file("plain"));  // no extension, and no plain.DBF beside it
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.dbf").c_str(), 0600), 0);
    std::string out, err;
    // A table with no extension opens under the exact name given.
    ASSERT_EQ(runCli({"dump", dir.file("plain")}, &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"A\": \"ok\"}\n");
    // A directory is refused with status 1 and a message saying what it is.
    EXPECT_EQ(runCli({"info", dir.file("folder")}, &out, &err), 1);
    EXPECT_EQ(err, "voltari-cli info: " + dir.file("folder") + " is a directory, not a table\n");
    // A FIFO would block the open and every read; it is refused at once.
    EXPECT_EQ(runCli({"dump", dir.file("pipe.dbf")}, &out, &err), 1);
    EXPECT_EQ(err, "voltari-cli dump: " + dir.file("pipe.dbf") + " is not a regular file\n");
    // The refusal comes before anything reaches stdout.
    EXPECT_TRUE(out.empty());
}

TEST(CliNewUser, AMemoFileThatIsAFifoFailsBeforeAnyOutput) {
    TempDir dir;
    const std::string path = createWithMemo(dir, 1);
    // m.dbt is replaced by a FIFO of the same name.
    std::filesystem::remove(dir.file("m.dbt"));
    ASSERT_EQ(::mkfifo(dir.file("m.dbt").c_str(), 0600), 0);
    std::string out, err;
    // The memo file is opened before the first record is written, so the failure leaves stdout
    // empty rather than holding a partial dump.
    EXPECT_EQ(runCli({"dump", path}, &out, &err), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(err.empty());
}

TEST(CliNewUser, PasswordsFromTheEnvironmentApplyOnlyToEncryptedTables) {
    TempDir dir;
    DbfBuilder b;
    b.field("A", 'C', 2);
    b.record("ok");
    b.write(dir.file("p.dbf"));
    // runCommand runs VOLTARI_CLI directly so that VOLTARI_PASSWORD can be set in the child's
    // environment.
    const std::string cli = VOLTARI_CLI;
    std::string out, err;
    // A password from the environment is ignored for a table that is not encrypted, and the dump
    // succeeds.
    EXPECT_EQ(
        test::runCommand({cli, "dump", dir.file("p.dbf")}, &out, &err, {"VOLTARI_PASSWORD=secret"}),
        0)
        << err;
    EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"A\": \"ok\"}\n");
    // A password given explicitly through --password-file is refused for the same unencrypted
    // table, with status 1.
    test::writeFile(dir.file("pw"), {'s', 'e', 'c', '\n'});
    EXPECT_EQ(runCli({"dump", dir.file("p.dbf"), "--password-file", dir.file("pw")}, &out, &err),
              1);
    EXPECT_EQ(err, "A Password is included for unencrypted file " + dir.file("p.dbf") + "\n");
}

TEST(CliNewUser, InfoShowsTheHeadersOwnCountAndWarnsWhenItDiffers) {
    TempDir dir;
    DbfBuilder b;
    b.field("A", 'C', 1);
    b.record("x").record("y");
    // The header claims 5 records while the file's size holds 2.
    b.headerRecordCount = 5;
    b.write(dir.file("c.dbf"));
    std::string out, err;
    ASSERT_EQ(runCli({"info", dir.file("c.dbf")}, &out, &err), 0);
    // info reports both counts and warns on stderr, yet succeeds with status 0.
    EXPECT_NE(out.find("\"records\": 2, \"header_records\": 5,"), std::string::npos) << out;
    EXPECT_EQ(err, "voltari-cli info: the header counts 5 records, the file size gives 2\n");
    // Going by the expected output, the header then records the same count as the file, 2, so info
    // prints no warning.
    b.headerRecordCount = 0xFFFFFFFF;
    b.write(dir.file("c.dbf"));
    ASSERT_EQ(runCli({"info", dir.file("c.dbf")}, &out, &err), 0);
    EXPECT_NE(out.find("\"records\": 2, \"header_records\": 2,"), std::string::npos) << out;
    EXPECT_EQ(err, "");
}

TEST(CliNewUser, VersionAndOutputThatCannotBeWritten) {
    std::string out, err;
    ASSERT_EQ(runCli({"--version"}, &out, &err), 0);
    // rfind at position 0 checks that the output starts with the program name.
    EXPECT_EQ(out.rfind("voltari-cli ", 0), 0u) << out;
    TempDir dir;
    const std::string path = createWithMemo(dir, 3);
    const std::string cli = VOLTARI_CLI;
    // Each command sends stdout to /dev/full, where every write fails for lack of space. Each must
    // end with status 1 and a message instead of exiting 0 after losing its output.
    const struct {
        std::string command;
    } cases[] = {
        {cli + " dump " + path + " > /dev/full"},
        {cli + " dump " + path + " --format csv > /dev/full"},
        {cli + " info " + path + " > /dev/full"},
        {cli + " eval " + path + " x > /dev/full"},
        {cli + " --version > /dev/full"},
    };
    for (const auto& c : cases) {
        // The shell performs the redirection, hence /bin/sh -c.
        EXPECT_EQ(test::runCommand({"/bin/sh", "-c", c.command}, &out, &err), 1) << c.command;
        EXPECT_NE(err, "") << c.command;
    }
}

TEST(CliDumpRange, StartAndCountReachAnyRunOfRecords) {
    TempDir dir;
    DbfBuilder b;
    b.field("N", 'N', 3);
    // N is 3 wide, so each value is two blanks followed by one digit.
    for (int i = 1; i <= 7; ++i) b.record(std::string(i < 10 ? "  " : " ") + std::to_string(i));
    b.write(dir.file("r.dbf"));
    // --start counts from 1 and --count from 0. A start past the last record, or a count of 0,
    // yields no rows with status 0. A start of 7 with a count of 5 stops at the last record. A
    // start of 0, a negative count or text are refused with status 2.
    const struct {
        std::vector<std::string> options;
        int status;
        std::string records;  // the _recno values, or the start of the message
    } cases[] = {
        {{}, 0, "1234567"},
        {{"--start", "3"}, 0, "34567"},
        {{"--start", "3", "--count", "2"}, 0, "34"},
        {{"--start", "7", "--count", "5"}, 0, "7"},
        {{"--start", "8"}, 0, ""},
        {{"--count", "0"}, 0, ""},
        {{"--start", "0"}, 2, "voltari-cli dump: --start must be a whole number"},
        {{"--count", "-1"}, 2, "voltari-cli dump: --count must be a whole number"},
        {{"--start", "x"}, 2, "voltari-cli dump: --start must be a whole number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"dump", dir.file("r.dbf"), "--format", "csv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string out, err;
        ASSERT_EQ(runCli(args, &out, &err), c.status) << err;
        if (c.status != 0) {
            // For a refused option, only the start of the message is compared.
            EXPECT_EQ(err.substr(0, c.records.size()), c.records);
            continue;
        }
        std::string seen;
        // The digits come out without their blanks, so joining the rows gives "34" for records 3
        // and 4.
        for (char ch : out.substr(2))  // past the header row "N\n"
            if (ch != '\n') seen += ch;
        EXPECT_EQ(seen, c.records);
    }
}

TEST(CliDumpMemos, AnUnreadableMemoIsNullWithAWarningAndStatusFour) {
    TempDir dir;
    const std::string path = createWithMemo(dir, 3);
    // Record 2 now points at a memo block that cannot be read.
    setMemoBlock(path, 2, "99999");
    std::string out, err;
    // The dump goes on: the bad memo is null, the other records are whole, and status 4 marks that
    // something was wrong.
    EXPECT_EQ(runCli({"dump", path}, &out, &err), 4);
    EXPECT_EQ(out,
              "{\"_recno\": 1, \"_deleted\": false, \"X\": \"1\", \"M\": \"memo1\"}\n"
              "{\"_recno\": 2, \"_deleted\": false, \"X\": \"2\", \"M\": null}\n"
              "{\"_recno\": 3, \"_deleted\": false, \"X\": \"3\", \"M\": \"memo3\"}\n");
    EXPECT_NE(err.find("record 2, field M"), std::string::npos) << err;
    // The warning names only the damaged record.
    EXPECT_EQ(err.find("record 1"), std::string::npos) << err;
}

TEST(CliDumpMemos, AMissingMemoFileFailsBeforeAnyOutput) {
    TempDir dir;
    const std::string path = createWithMemo(dir, 2);
    std::filesystem::remove(dir.file("m.dbt"));
    std::string out, err;
    // The memo field is part of the output, so the open fails with status 1 before any record is
    // printed.
    EXPECT_EQ(runCli({"dump", path}, &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("could not be found"), std::string::npos) << err;
    // Without the memo column the table still dumps.
    EXPECT_EQ(runCli({"dump", path, "--fields", "x"}, &out, &err), 0) << err;
    EXPECT_EQ(out,
              "{\"_recno\": 1, \"_deleted\": false, \"X\": \"1\"}\n"
              "{\"_recno\": 2, \"_deleted\": false, \"X\": \"2\"}\n");
}

TEST(CliEval, TextsMeetInTheTablesCodePageAndForMustBeLogical) {
    TempDir dir;
    const std::string path = dir.file("cyr.dbf");
    DbfBuilder b;
    b.languageDriver = 0x65;  // cp866
    b.field("T", 'C', 4);
    b.record("\x8F\xE0\xA8\xA2");  // "Прив" in cp866
    b.record("abc");
    b.write(path);
    std::string out, err;
    // The UTF-8 literal in the filter meets the table's text in its code page, so it matches
    // record 1 and not record 2.
    ASSERT_EQ(runCli({"eval", path, "T", "--for", "T = 'Прив'"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"_recno\": 1, \"value\": \"Прив\"}\n");
    // --codepage overrides the language driver, so the same bytes read as cp1251 give other
    // letters. Without --for both records print, and "abc " keeps T's trailing blank.
    ASSERT_EQ(runCli({"eval", path, "T", "--codepage", "cp1251"}, &out, &err), 0) << err;
    EXPECT_EQ(out,
              "{\"_recno\": 1, \"value\": \"ЏаЁў\"}\n"
              "{\"_recno\": 2, \"value\": \"abc \"}\n");
    // A bare text field is no logical condition; it is refused with status 1 before any output.
    EXPECT_EQ(runCli({"eval", path, "T", "--for", "T"}, &out, &err), 1);
    EXPECT_EQ(err, "Filter expression must return boolean result\n");
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace voltari
