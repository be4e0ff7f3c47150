// The command line's find (field values) and grep (free text), and dump and eval walking the
// handler's view (deleted records hidden, filter, index order together).
#include <gtest/gtest.h>

#include "test_support.h"

namespace voltari {
namespace {

using test::recnos;
using test::runCli;

// Five fixed-width records: NAME 10, CITY 10, QTY right-aligned in 4. The true flag puts record 3
// among the deleted ones. That is why dump --no-deleted drops record 3, while grep "bost" still
// finds it.
std::string makeTable(const test::TempDir& dir) {
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("CITY", 'C', 10).field("QTY", 'N', 4);
    b.record("Rossi     Milano       3");
    b.record("ross      Roma        12");
    b.record("Adams     Boston       7", true);
    b.record("Rossini   Pesaro      12");
    b.record("Zeta      milan        1");
    const std::string path = dir.file("t.dbf");
    b.write(path);
    return path;
}

TEST(CliFind, FindAndGrepPrintEveryMatchInOrder) {
    test::TempDir dir;
    const std::string table = makeTable(dir);
    std::string out, err;
    // The NAME index sorts uppercase before lowercase, so Rossi (1) and Rossini (4) come before
    // ross (2). That is why QTY=12 through the index gives 4 and then 2, not record order.
    ASSERT_EQ(runCli({"index", table, dir.file("name.ntx"), "--key", "NAME"}, &out, &err), 0)
        << err;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> records;
    } cases[] = {
        {{"find", table, "NAME=Rossi"}, 0, {"1"}},
        {{"find", table, "NAME=ross", "--ignore-case"}, 0, {"2"}},
        {{"find", table, "NAME=ross", "--ignore-case", "--partial"}, 0, {"1", "2", "4"}},
        {{"find", table, "NAME=Ross", "--partial"}, 0, {"1", "4"}},
        {{"find", table, "NAME=Ross", "--partial", "QTY=12"}, 0, {"4"}},
        {{"find", table, "QTY=12", "NAME=Ross", "--partial"}, 0, {"4"}},
        {{"find", table, "NAME=Ross", "--partial", "--index", dir.file("name.ntx")}, 0, {"1", "4"}},
        {{"find", table, "QTY=12", "--index", dir.file("name.ntx")}, 0, {"4", "2"}},
        {{"find", table, "NAME=Nobody"}, 3, {}},
        {{"grep", table, "MILAN"}, 0, {"1", "5"}},
        {{"grep", table, "milan", "--case"}, 0, {"5"}},
        {{"grep", table, "12"}, 0, {"2", "4"}},
        {{"grep", table, "bost"}, 0, {"3"}},
        {{"grep", table, "Oslo"}, 3, {}},
    };
    // Status 3 means the search ran and matched nothing. grep ignores case unless --case is given,
    // and it reads the numeric column as text, so "12" hits records 2 and 4. Without --partial,
    // find compares whole values, so NAME=Rossi skips Rossini.
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // out is cleared before each run so that recnos sees only this case's rows.
        out.clear();
        EXPECT_EQ(runCli(c.args, &out, &err), c.status) << err;
        EXPECT_EQ(recnos(out), c.records);
    }
    // Status 2 covers usage errors: an unknown field name, or find and grep given no search term.
    EXPECT_EQ(runCli({"find", table, "NOSUCH=1"}, &out, &err), 2);
    EXPECT_EQ(runCli({"find", table}, &out, &err), 2);
    EXPECT_EQ(runCli({"grep", table}, &out, &err), 2);
}

TEST(CliFind, DumpAndEvalWalkTheView) {
    test::TempDir dir;
    const std::string table = makeTable(dir);
    const std::string ntx = dir.file("name.ntx");
    std::string out, err;
    ASSERT_EQ(runCli({"index", table, ntx, "--key", "NAME"}, &out, &err), 0) << err;
    // Through the index, dump lists deleted Adams (3) first, then 1, 4, 5, 2 in byte order.
    // --filter QTY > 2 drops Zeta (QTY 1). Without an index the rows come in record order. eval
    // --for keeps deleted record 3 (QTY 7) because --no-deleted is absent.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> records;
    } cases[] = {
        {{"dump", table, "--index", ntx}, {"3", "1", "4", "5", "2"}},
        {{"dump", table, "--index", ntx, "--no-deleted"}, {"1", "4", "5", "2"}},
        {{"dump", table, "--index", ntx, "--filter", "QTY > 2"}, {"3", "1", "4", "2"}},
        {{"dump", table, "--index", ntx, "--filter", "QTY > 2", "--no-deleted"}, {"1", "4", "2"}},
        {{"dump", table, "--filter", "QTY > 2", "--no-deleted"}, {"1", "2", "4"}},
        {{"eval", table, "QTY", "--for", "QTY > 5"}, {"2", "3", "4"}},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        out.clear();
        EXPECT_EQ(runCli(c.args, &out, &err), 0) << err;
        EXPECT_EQ(recnos(out), c.records);
    }
    // A FOR condition must be logical.
    EXPECT_EQ(runCli({"eval", table, "QTY", "--for", "QTY + 1"}, &out, &err), 1);
    // A non-logical FOR expression fails with status 1 and names the problem on err.
    EXPECT_NE(err.find("Filter expression must return boolean result"), std::string::npos) << err;
}

}  // namespace
}  // namespace voltari
