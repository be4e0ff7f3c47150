// voltari-cli eval: one JSON value without a table, JSON Lines per record with one.
#include <gtest/gtest.h>

#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::runCommand;
using test::TempDir;

// Each expression runs under LANG=C and prints one JSON value and a line break. Texts are quoted
// with their quotes escaped, whole numbers print without a fraction, logicals print as true or
// false, dates as year-month-day text, and the empty date as null.
TEST(ExpressionCli, EvaluatesOnceWithoutATable) {
    struct CliCase {
        std::string expression;
        std::string output;
    };
    const CliCase cases[] = {
        {"UPPER('abc') + 'd'", "\"ABCd\"\n"},
        {"1 + 2 * 3", "7\n"},
        {"PI > 3 .AND. TRUE", "true\n"},
        {"CTOD('20020430')", "\"2002-04-30\"\n"},
        {"CTOD('')", "null\n"},
        {"LEN('ab')", "2\n"},
        {"'say \"hi\"'", "\"say \\\"hi\\\"\"\n"},
        {"UPPER('caf\xC3\xA9')", "\"CAF\xC3\x89\"\n"},  // UTF-8 in, through the code page, out
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(runCommand({VOLTARI_CLI, "eval", c.expression}, &out, &err, {"LANG=C"}), 0)
            << c.expression << err;
        EXPECT_EQ(out, c.output) << c.expression;
    }
}

// An expression that fails to parse or to type-check exits with status 1 and writes only its
// message to standard error. A --for with no table exits with status 2, which the test checks by
// status alone.
TEST(ExpressionCli, FailuresExitWithTheMessage) {
    std::string out, err;
    EXPECT_EQ(runCommand({VOLTARI_CLI, "eval", "1 +"}, &out, &err), 1);
    EXPECT_EQ(err, "Syntax Error in expression \"1 +\"\n");
    EXPECT_EQ(runCommand({VOLTARI_CLI, "eval", "1 + 'a'"}, &out, &err), 1);
    EXPECT_EQ(err, "The two sides of an operation do not match\n");
    EXPECT_EQ(runCommand({VOLTARI_CLI, "eval", "1", "--for", ".T."}, &out, &err), 2);
}

TEST(ExpressionCli, EvaluatesPerRecordWithForCondition) {
    TempDir dir;
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 4).field("BORN", 'D', 8);
    // The builder pads the short second record, so its BORN is blank and prints as null further
    // down. The third record is built with the flag set to true, and the .NOT. DELETED() condition
    // leaves it out.
    b.record("Apple      3        ").record("Pear      12").record("Plum       720020430", true);
    const std::string path = dir.file("fruit.dbf");
    b.write(path);

    std::string out, err;
    ASSERT_EQ(runCommand({VOLTARI_CLI, "eval", path, "TRIM(NAME)"}, &out, &err), 0) << err;
    // With a table, each record prints one JSON Lines object that names its record number and
    // holds the value.
    EXPECT_EQ(out,
              "{\"_recno\": 1, \"value\": \"Apple\"}\n"
              "{\"_recno\": 2, \"value\": \"Pear\"}\n"
              "{\"_recno\": 3, \"value\": \"Plum\"}\n");
    ASSERT_EQ(
        runCommand({VOLTARI_CLI, "eval", path, "QTY * 2", "--for", ".NOT. DELETED()"}, &out, &err),
        0)
        << err;
    EXPECT_EQ(out,
              "{\"_recno\": 1, \"value\": 6}\n"
              "{\"_recno\": 2, \"value\": 24}\n");
    ASSERT_EQ(runCommand({VOLTARI_CLI, "eval", path, "BORN", "--for", "QTY > 5"}, &out, &err), 0)
        << err;
    EXPECT_EQ(out,
              "{\"_recno\": 2, \"value\": null}\n"
              "{\"_recno\": 3, \"value\": \"2002-04-30\"}\n");
    // An unknown name is reported as a missing function and exits with status 1, like the other
    // expression failures.
    EXPECT_EQ(runCommand({VOLTARI_CLI, "eval", path, "NOSUCH"}, &out, &err), 1);
    EXPECT_EQ(err, "There is no function for NOSUCH\n");
}

}  // namespace
}  // namespace voltari
