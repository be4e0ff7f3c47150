// The command line's index commands: index, seek, dump --index / --filter, check --index,
// reindex and --index on the writing commands.
#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace voltari {
namespace {

using test::recnos;
using test::runCli;

// A table with text, number and date fields; records 1..6.
std::string makeTable(const test::TempDir& dir) {
    // Each record string is the three fields laid end to end at their widths, 10 + 7 + 8 = 25
    // bytes. Record 3's date is eight blanks, an empty date.
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("AMOUNT", 'N', 7, 2).field("DAY", 'D', 8);
    b.record("Rossi       12.5020240229");
    b.record("Ross        -3.0020231231");
    b.record("Lindqvist    0.00        ");
    b.record("Adams      100.0019991231");
    b.record("Rossi      -12.5020240301");
    b.record("zeta         7.2520000101");
    const std::string path = dir.file("t.dbf");
    b.write(path);
    return path;
}

TEST(CliIndex, SeekFindsPrefixesExactKeysAndNearKeys) {
    test::TempDir dir;
    const std::string table = makeTable(dir);
    const std::string ntx = dir.file("name.ntx");
    std::string out, err;
    ASSERT_EQ(runCli({"index", table, ntx, "--key", "NAME"}, &out, &err), 0) << err;
    // The index command prints nothing on success, so only the exit status shows that it worked.
    EXPECT_EQ(out, "");
    // Status 0 means a key was found and 3 means none matched. In NAME key order the records run
    // Adams (4), Lindqvist (3), Ross (2), Rossi (1), Rossi (5), zeta (6). For example, "Mb" with
    // --near falls between Lindqvist and Ross, so it lands on record 2. "zz" lies past zeta, so it
    // finds nothing.
    struct Case {
        std::vector<std::string> extra;
        int status;
        std::string recno;
    } cases[] = {
        {{"Ross"}, 0, "2"},             // the first key starting with it, in key order
        {{"Rossi"}, 0, "1"},            // duplicates: the lowest record first
        {{"Ross", "--exact"}, 0, "2"},  //
        {{"Ros", "--exact"}, 3, ""},    // a prefix is not the whole key
        {{"Mb"}, 3, ""},
        {{"Mb", "--near"}, 0, "2"},      // the next greater key
        {{"zz", "--near"}, 3, ""},       // nothing greater
        {{"Ross ", "--exact"}, 0, "2"},  // trailing blanks of a stored key do not count
        {{"Ross "}, 0, "2"},             // ... and a searched blank must match
    };
    // Every case reruns seek on the same table and index, so out and err are overwritten each
    // time.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"seek", table, "--index", ntx};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The trace label is the searched key plus its first option, such as "Mb --near".
        SCOPED_TRACE(c.extra[0] + (c.extra.size() > 1 ? " " + c.extra[1] : ""));
        EXPECT_EQ(runCli(args, &out, &err), c.status) << err;
        // An empty recno marks a miss, and a miss must print nothing at all.
        if (c.recno.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(recnos(out), std::vector<std::string>{c.recno});
        }
    }
}

TEST(CliIndex, SeekConvertsKeysToTheTagsTypeAndReadsKeysFromAFile) {
    test::TempDir dir;
    const std::string table = makeTable(dir);
    std::string out, err;
    // Two more tags of other types: AMOUNT is numeric and ascending, DAY is a date and descending.
    ASSERT_EQ(runCli({"index", table, dir.file("amount.ntx"), "--key", "AMOUNT"}, &out, &err), 0);
    ASSERT_EQ(
        runCli({"index", table, dir.file("day.ntx"), "--key", "DAY", "--descending"}, &out, &err),
        0);
    // The text key is converted to a number before the search, so "-12.5" finds record 5, which is
    // stored as "-12.50". Text that is no number fails with status 2, the usage status, not 3.
    EXPECT_EQ(runCli({"seek", table, "--index", dir.file("amount.ntx"), "-12.5"}, &out, &err), 0);
    EXPECT_EQ(recnos(out), std::vector<std::string>{"5"});
    EXPECT_EQ(runCli({"seek", table, "--index", dir.file("amount.ntx"), "twelve"}, &out, &err), 2);
    // A date key is accepted both in ISO form and in the stored YYYYMMDD form.
    for (const char* day : {"2024-02-29", "20240229"}) {
        EXPECT_EQ(runCli({"seek", table, "--index", dir.file("day.ntx"), day}, &out, &err), 0);
        EXPECT_EQ(recnos(out), std::vector<std::string>{"1"});
    }
    // Eight blanks search for the empty date, which only record 3 has. A date that cannot exist is
    // refused with status 2.
    EXPECT_EQ(runCli({"seek", table, "--index", dir.file("day.ntx"), "        "}, &out, &err), 0);
    EXPECT_EQ(recnos(out), std::vector<std::string>{"3"});
    EXPECT_EQ(runCli({"seek", table, "--index", dir.file("day.ntx"), "2024-02-30"}, &out, &err), 2);

    // Keys are read one per line and searched in file order. The "\r\n" line shows that the CR is
    // dropped, since "100" still finds record 4.
    std::ofstream(dir.file("keys.txt")) << "7.25\n1\n100\r\n-3\n";
    EXPECT_EQ(runCli({"seek", table, "--index", dir.file("amount.ntx"), "--keys-from",
                      dir.file("keys.txt"), "--fields", "NAME"},
                     &out, &err),
              0)
        << err;
    // Key 1 matches no amount, so its line carries record number 0 and no fields. This keeps the
    // output aligned line for line with the keys file.
    EXPECT_EQ(recnos(out), (std::vector<std::string>{"6", "0", "4", "2"}));
    EXPECT_NE(out.find("{\"_recno\": 0}\n"), std::string::npos);
}

TEST(CliIndex, DumpInIndexOrderAndWithAFilter) {
    test::TempDir dir;
    const std::string table = makeTable(dir);
    const std::string ntx = dir.file("amount.ntx");
    std::string out, err;
    // The --for condition leaves record 3 (amount 0.00) out of the index. Dumping through it gives
    // five records, lowest first: -12.50, -3.00, 7.25, 12.50, 100.00.
    ASSERT_EQ(runCli({"index", table, ntx, "--key", "AMOUNT", "--for", "AMOUNT <> 0"}, &out, &err),
              0);
    ASSERT_EQ(runCli({"dump", table, "--index", ntx, "--fields", "NAME"}, &out, &err), 0) << err;
    EXPECT_EQ(recnos(out), (std::vector<std::string>{"5", "2", "6", "1", "4"}));
    // The filter applies on top of the index order: records 6, 1 and 4 exceed 5. The CSV values
    // drop NAME's trailing blanks.
    ASSERT_EQ(runCli({"dump", table, "--index", ntx, "--filter", "AMOUNT > 5", "--format", "csv",
                      "--fields", "NAME"},
                     &out, &err),
              0);
    EXPECT_EQ(out, "NAME\nzeta\nRossi\nAdams\n");
    // Without --index, the filter walks the records in record-number order.
    ASSERT_EQ(runCli({"dump", table, "--filter", "AMOUNT < 0", "--fields", "NAME"}, &out, &err), 0);
    EXPECT_EQ(recnos(out), (std::vector<std::string>{"2", "5"}));
    // A filter must be logical; a numeric expression is an error with status 1.
    EXPECT_EQ(runCli({"dump", table, "--filter", "AMOUNT + 1"}, &out, &err), 1);
    EXPECT_EQ(err, "Filter expression must return boolean result\n");
}

TEST(CliIndex, WritesKeepNamedIndexesCurrentAndCheckSeesStaleOnes) {
    test::TempDir dir;
    const std::string table = makeTable(dir);
    const std::string kept = dir.file("kept.ntx"), stale = dir.file("stale.ntx");
    std::string out, err;
    // Both indexes start identical, but only kept is named on the writes below, so stale misses
    // every change.
    ASSERT_EQ(runCli({"index", table, kept, "--key", "UPPER(NAME)"}, &out, &err), 0);
    ASSERT_EQ(runCli({"index", table, stale, "--key", "UPPER(NAME)"}, &out, &err), 0);
    const std::vector<std::vector<std::string>> writes = {
        {"append", table, "NAME=Moreau", "AMOUNT=1"},
        {"put", table, "3", "NAME=Aalto"},
        {"delete", table, "4"},
        {"recall", table, "4"},
    };
    // Naming --index on each write is what makes that file follow the table's changes.
    for (auto args : writes) {
        args.insert(args.end(), {"--index", kept});
        EXPECT_EQ(runCli(args, &out, &err), 0) << err;
    }
    // Seven keys means the six records plus the appended one. Record 4, deleted and then recalled,
    // still has exactly one entry.
    EXPECT_EQ(runCli({"check", table, "--index", kept}, &out, &err), 0) << out;
    EXPECT_NE(out.find("\"keys\": 7, \"ok\": true, \"problems\": []"), std::string::npos) << out;
    // The key is UPPER(NAME), so record 3's new name is found in capitals.
    EXPECT_EQ(runCli({"seek", table, "--index", kept, "AALTO"}, &out, &err), 0);
    EXPECT_EQ(recnos(out), std::vector<std::string>{"3"});

    // Status 4 reports problems found, as distinct from status 1 for a command that failed. One of
    // the problems names the appended record 7.
    EXPECT_EQ(runCli({"check", table, "--index", stale}, &out, &err), 4);
    EXPECT_NE(out.find("\"ok\": false"), std::string::npos);
    EXPECT_NE(out.find("record 7 has no entry"), std::string::npos) << out;
    EXPECT_EQ(runCli({"reindex", table, "--index", stale}, &out, &err), 0) << err;
    // After reindex both files pass, and check accepts several --index options in one run.
    EXPECT_EQ(runCli({"check", table, "--index", stale, "--index", kept}, &out, &err), 0) << out;
}

TEST(CliIndex, DamagedIndexIsReportedNotFollowed) {
    test::TempDir dir;
    const std::string table = makeTable(dir);
    const std::string ntx = dir.file("n.ntx");
    std::string out, err;
    ASSERT_EQ(runCli({"index", table, ntx, "--key", "NAME"}, &out, &err), 0);
    auto bytes = test::readFile(ntx);
    bytes[1024] = 200;  // the root's key count
    test::writeFile(ntx, bytes);
    // check names the damaged file with status 4, while seek refuses to search it and fails with
    // status 1, with the same message on stderr.
    EXPECT_EQ(runCli({"check", table, "--index", ntx}, &out, &err), 4);
    EXPECT_NE(out.find("Index file n.ntx is corrupted"), std::string::npos) << out;
    EXPECT_EQ(runCli({"seek", table, "--index", ntx, "Ross"}, &out, &err), 1);
    EXPECT_EQ(err, "Index file n.ntx is corrupted\n");
    EXPECT_EQ(runCli({"index", table, dir.file("x.idx"), "--key", "NAME"}, &out, &err), 1);
}

}  // namespace
}  // namespace voltari
