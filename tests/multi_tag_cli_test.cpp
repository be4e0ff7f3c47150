// The command line on multi-tag files: index, seek, dump --index, check and reindex with --tag,
// and a table's production .cdx/.mdx kept current by every write.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace voltari {
namespace {

class MultiTagCli : public ::testing::TestWithParam<std::string> {};

// The record numbers of the output, each followed by a blank.
std::string recnos(const std::string& jsonl) {
    std::string out;
    for (const std::string& n : test::recnos(jsonl)) out += n + " ";
    return out;
}

TEST_P(MultiTagCli, IndexSeekDumpCheckReindexAndProductionUpkeep) {
    const std::string ext = GetParam();
    test::TempDir dir;
    const std::string table = dir.file("parts.dbf");
    const std::string index = dir.file("parts" + ext);
    std::string out, err;
    ASSERT_EQ(test::runCli({"create", table, "--kind", "dbase4", "--field", "PART:C:8", "--field",
                            "QTY:N:5:0"},
                           &out, &err),
              0)
        << err;
    // Records 1 to 5 are BOLT 5, NUT 0, AXLE 12, BOLT 7 and WASHER 3, so the two BOLTs give the
    // PART tag equal keys.
    for (const auto& [part, qty] : std::vector<std::pair<std::string, std::string>>{
             {"BOLT", "5"}, {"NUT", "0"}, {"AXLE", "12"}, {"BOLT", "7"}, {"WASHER", "3"}})
        ASSERT_EQ(test::runCli({"append", table, "PART=" + part, "QTY=" + qty}, &out, &err), 0)
            << err;
    ASSERT_EQ(test::runCli({"index", table, index, "--key", "PART", "--tag", "part"}, &out, &err),
              0)
        << err;
    // A second tag goes into the same file, descending and filtered. NUT's 0 fails QTY > 0, so
    // this tag holds only four keys.
    ASSERT_EQ(test::runCli({"index", table, index, "--key", "QTY", "--tag", "qty", "--descending",
                            "--for", "QTY > 0"},
                           &out, &err),
              0)
        << err;

    ASSERT_EQ(test::runCli({"dump", table, "--index", index, "--tag", "PART"}, &out, &err), 0)
        << err;
    // The order is AXLE, BOLT, BOLT, NUT, WASHER, with the equal BOLT keys in record order, 1 then
    // 4.
    EXPECT_EQ(recnos(out), "3 1 4 2 5 ");
    ASSERT_EQ(test::runCli({"dump", table, "--index", index, "--tag", "QTY"}, &out, &err), 0);
    // The keys run 12, 7, 5, 3 from records 3, 4, 1 and 5, and record 2 is left out by the filter.
    EXPECT_EQ(recnos(out), "3 4 1 5 ");
    // BO is a prefix of BOLT, so the seek lands on the first BOLT, which is record 1.
    ASSERT_EQ(test::runCli({"seek", table, "--index", index, "--tag", "PART", "BO"}, &out, &err), 0)
        << err;
    EXPECT_EQ(recnos(out), "1 ");
    // No record has QTY 6, and an exact seek that finds nothing exits with 3.
    EXPECT_EQ(test::runCli({"seek", table, "--index", index, "--tag", "QTY", "6"}, &out, &err), 3);
    EXPECT_EQ(
        test::runCli({"seek", table, "--index", index, "--tag", "QTY", "--near", "6"}, &out, &err),
        0);
    EXPECT_EQ(recnos(out), "1 ") << "the next key in reading order of a descending tag";

    // The file is the table's production index: writes without --index keep it current.
    ASSERT_EQ(test::runCli({"append", table, "PART=ANVIL", "QTY=1"}, &out, &err), 0) << err;
    // Record 6 is ANVIL 1. Raising record 2 to 9 lets it past the filter, so both tags change.
    ASSERT_EQ(test::runCli({"put", table, "2", "QTY=9"}, &out, &err), 0) << err;
    ASSERT_EQ(test::runCli({"dump", table, "--index", index, "--tag", "PART"}, &out, &err), 0);
    // ANVIL sorts before AXLE, so the new record 6 leads.
    EXPECT_EQ(recnos(out), "6 3 1 4 2 5 ");
    ASSERT_EQ(test::runCli({"dump", table, "--index", index, "--tag", "QTY"}, &out, &err), 0);
    // The keys run 12, 9, 7, 5, 3, 1, so record 2 now sits second and record 6 last.
    EXPECT_EQ(recnos(out), "3 2 4 1 5 6 ");
    ASSERT_EQ(test::runCli({"check", table, "--index", index}, &out, &err), 0) << out << err;
    // The tags were made as part and qty but are reported under upper-case names.
    EXPECT_NE(out.find("\"tag\": \"PART\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"tag\": \"QTY\""), std::string::npos) << out;
    ASSERT_EQ(test::runCli({"reindex", table, "--index", index}, &out, &err), 0) << err;
    // The lower-case qty reaches the same tag that the report names QTY.
    ASSERT_EQ(test::runCli({"check", table, "--index", index, "--tag", "qty"}, &out, &err), 0)
        << out;
    ASSERT_EQ(test::runCli({"dump", table, "--index", index}, &out, &err), 0);
    EXPECT_EQ(recnos(out), "6 3 1 4 2 5 ") << "without --tag the first tag in the file's order";
}

// Test names drop the leading dot, giving cdx and mdx.
INSTANTIATE_TEST_SUITE_P(Formats, MultiTagCli, ::testing::Values(".cdx", ".mdx"),
                         [](const auto& info) { return info.param.substr(1); });

}  // namespace
}  // namespace voltari
