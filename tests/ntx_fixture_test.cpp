// NTX files written by another xBase program: every tag walks in the recorded order and every
// recorded seek lands where that program landed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <filesystem>

#include "index/check.h"
#include "index/index.h"
#include "mini_json.h"
#include "storage/bytes.h"
#include "storage/codepage.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

namespace fs = std::filesystem;
// Each NTX fixture sits here beside a JSON record of it named after the NTX file plus ".json", for
// example "staff_surname.ntx.json", together with the table the JSON names.
const std::string kFixtures = "/work/shared/fixtures/harbour/";

test::JsonValue loadJson(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return test::parseJson(text.str());
}

// KeyRead returns 0 when the walk runs off the end, so record numbers start at 1 and 0 ends the
// loop.
std::vector<int> walk(XBobjIndexTag& tag) {
    std::vector<int> order;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext))
        order.push_back(r);
    return order;
}

// The search value a fixture's seek names, in the tag's key type.
TxbVariant seekValue(const test::JsonValue& seek, const test::JsonValue& fixture) {
    TxbVariant value;
    const std::string type = fixture["key_type"].text;
    const test::JsonValue& key = seek["key"];
    // Numeric keys come as JSON numbers; date keys come as "YYYYMMDD" text, cut 4/2/2, so
    // "20240229" becomes julianFromCivil(2024, 2, 29), and empty text becomes date 0.
    if (type == "N") {
        value.PutFloat(key.number);
    } else if (type == "D") {
        if (key.text.empty()) {
            value.PutDate(0);
        } else {
            auto day =
                julianFromCivil(std::stoi(key.text.substr(0, 4)), std::stoi(key.text.substr(4, 2)),
                                std::stoi(key.text.substr(6, 2)));
            value.PutDate(static_cast<std::int32_t>(*day));
        }
    } else if (fixture.has("codepage")) {
        std::string bytes;
        CodePage::find(fixture["codepage"].text)->encode(key.text, bytes);
        value.PutString(bytes);
    } else {
        value.PutString(key.text);
    }
    return value;
}

class NtxFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(NtxFixture, WalksInRecordedOrderAndSeeksLikeTheWriter) {
    // GetParam() is the NTX file name, so the JSON path is that name plus ".json".
    const test::JsonValue fixture = loadJson(kFixtures + GetParam() + ".json");
    XBO_dBHandler table(kFixtures + fixture["table"].text, "", false, true);
    ASSERT_EQ(table.xbIndexRoute(kFixtures + GetParam()), 0);
    // The table's production index (ledger.cdx) may have opened with it first.
    XBobjIndexTag* tag =
        table.indexFile(table.xbIndexFileIsOpen(kFixtures + GetParam()))->TagByNumber(0);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->KeyExpr, fixture["expression"].text);
    EXPECT_EQ(tag->UniqueKey, fixture["unique"].boolean);
    // The tag keeps an Ascending flag while the fixture records "descending", hence the negation.
    EXPECT_EQ(!tag->Ascending, fixture["descending"].boolean);
    EXPECT_EQ(std::string(1, tag->KeyType), fixture["key_type"].text);

    const std::vector<int> walked = walk(*tag);
    std::vector<int> expected;
    for (const auto& item : fixture["order"].items)
        expected.push_back(static_cast<int>(item.number));
    EXPECT_EQ(walked, expected);

    // And backwards from the bottom.
    std::vector<int> backwards;
    // Inserting each record at the front turns the bottom-to-top walk back into top-to-bottom
    // order, so it compares with the same list.
    for (std::int32_t r = tag->KeyRead(ReadBottom); r != 0; r = tag->KeyRead(ReadPrevious))
        backwards.insert(backwards.begin(), r);
    EXPECT_EQ(backwards, expected);

    // xbFind searches through the tag set here.
    table.xbSetTagTo(tag->TagName);
    for (const auto& seek : fixture["seeks"].items) {
        SCOPED_TRACE(seek["case"].text + " key=" +
                     (seek["key"].kind == test::JsonValue::String
                          ? seek["key"].text
                          : std::to_string(seek["key"].number)) +
                     (seek["softseek"].boolean ? " soft" : ""));
        // Each seek sets both flags afresh, since a previous case may have left NearMatch on.
        table.ExactMatch = false;
        table.NearMatch = seek["softseek"].boolean;
        const bool found = table.xbFind(seekValue(seek, fixture));
        EXPECT_EQ(found, seek["found"].boolean);
        EXPECT_EQ(table.atEOF(), seek["eof"].boolean);
        // At end of file the fixture holds no record number to compare.
        if (!seek["eof"].boolean) {
            EXPECT_EQ(table.currentRecord(), seek["recno"].number);
        }
    }
}

const auto kFixtureFiles = ::testing::Values(
    "staff_surname.ntx", "staff_usur.ntx", "staff_salary.ntx", "staff_hired.ntx",
    "staff_hiredesc.ntx", "staff_udept.ntx", "staff_active.ntx", "ledger_acct.ntx", "names_ru.ntx");
// Test names may not contain '.', so "staff_surname.ntx" becomes "staff_surname_ntx".
std::string fixtureName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Harbour, NtxFixture, kFixtureFiles, fixtureName);

// ---- our build of the same keys ------------------------------------------------------------

class NtxBuildLikeWriter : public ::testing::TestWithParam<std::string> {};

TEST_P(NtxBuildLikeWriter, OwnBuildWalksInTheWritersOrderAndChecksSound) {
    const test::JsonValue fixture = loadJson(kFixtures + GetParam() + ".json");
    test::TempDir dir;
    const std::string table = dir.file(fixture["table"].text);
    // copy_file keeps the fixture's permissions, so owner write is added before the handler opens
    // the copy to build on it.
    fs::copy_file(kFixtures + fixture["table"].text, table);
    fs::permissions(table, fs::perms::owner_write, fs::perm_options::add);

    XBO_dBHandler t(table, "", false, true);
    // A non-string "for" entry means no condition, passed as empty text.
    const std::string forExpr =
        fixture["for"].kind == test::JsonValue::String ? fixture["for"].text : "";
    t.xbIndexTo(
        dir.file("own.ntx"), "", fixture["expression"].text, forExpr,
        fixture["unique"].boolean ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
        fixture["descending"].boolean ? XBsetSortStatus::Descending : XBsetSortStatus::Ascending);
    ASSERT_EQ(t.xbIndexRoute(dir.file("own.ntx")), 0);
    XBobjIndexTag& tag = *t.indexFile(1)->TagByNumber(0);
    std::vector<int> expected;
    for (const auto& item : fixture["order"].items)
        expected.push_back(static_cast<int>(item.number));
    EXPECT_EQ(walk(tag), expected);
    // The structure check must pass and count exactly the keys the writer's order lists.
    const IndexCheckResult check = checkIndexTag(t, tag);
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems[0]);
    EXPECT_EQ(check.keys, static_cast<std::int64_t>(expected.size()));

    // The header says what the writer's header says, field by field (the counters aside).
    const auto ours = test::readFile(dir.file("own.ntx"));
    const auto theirs = test::readFile(kFixtures + GetParam());
    // Bytes 2 to 11 are left out; 12, 14, 18 and 20 hold the entry size, key length, keys a page
    // and half of that, as the layout test reads them.
    for (int offset : {0, 12, 14, 16, 18, 20, 278, 280})
        EXPECT_EQ(getLE16(&ours[offset]), getLE16(&theirs[offset])) << "header offset " << offset;
    // The key expression starts at byte 22 and is read up to its terminating zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ours[22])),
              std::string(reinterpret_cast<const char*>(&theirs[22])));
}

INSTANTIATE_TEST_SUITE_P(Harbour, NtxBuildLikeWriter, kFixtureFiles, fixtureName);

}  // namespace
}  // namespace voltari
