// The pass in tag order that reads records in runs: the same records, in the same order, as
// the handler's walk, whichever way it reads them, and damage reported as the walk reports it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "storage/globals.h"
#include "table/handler.h"
#include "table/ordered_pass.h"
#include "test_support.h"

namespace voltari {
namespace {

// With 600 records and every seventh deleted, 85 records (7, 14, ..., 595) carry the flag, so a
// walk that skips them visits 515.
constexpr int kRecords = 600;

// Names in a scrambled order with repeats, every seventh record deleted.
std::string writeTable(const test::TempDir& dir) {
    test::DbfBuilder builder;
    builder.field("NAME", 'C', 12).field("NUM", 'N', 6);
    for (int i = 1; i <= kRecords; ++i) {
        char text[32];
        // NAME is "K", four digits and seven blanks, filling its 12 bytes. Since 211 is prime and
        // 7919 is no multiple of it, records i and i + 211 share a key: record 1 gives 7919 % 211
        // = 112, "K0112", as does record 212, so each key appears two or three times.
        std::snprintf(text, sizeof text, "K%04d       %6d", (i * 7919) % 211, i);
        builder.record(text, i % 7 == 0);
    }
    const std::string path = dir.file("t.dbf");
    builder.write(path);
    return path;
}

using Visit = std::pair<std::int32_t, std::string>;

// Records each visit as its record number with NAME, NUM and '*' or a blank for the deletion flag,
// so two walks compare as plain vectors.
std::vector<Visit> handlerWalk(XBO_dBHandler& table, bool skipDeleted) {
    std::vector<Visit> out;
    table.UseDeleted = !skipDeleted;
    for (table.xbGetRec(ReadTop); table.OnRecord; table.xbGetRec(ReadNext))
        out.emplace_back(static_cast<std::int32_t>(table.currentRecord()),
                         std::string(table.fieldBytes(1)) + std::string(table.fieldBytes(2)) +
                             (table.xbDelFlag() ? "*" : " "));
    return out;
}

// Collects the same text as handlerWalk, but through forEachInTagOrder on the table's current tag.
std::vector<Visit> orderedPass(XBO_dBHandler& table, bool skipDeleted,
                               const OrderedPassLimits& limits, std::size_t stopAfter = 0) {
    std::vector<Visit> out;
    forEachInTagOrder(
        table, *table.currentTag(), skipDeleted,
        [&](std::int32_t r) {
            out.emplace_back(r, std::string(table.fieldBytes(1)) +
                                    std::string(table.fieldBytes(2)) +
                                    (table.xbDelFlag() ? "*" : " "));
            // Returning false stops the pass: with stopAfter 123 the visit that pushes the 123rd
            // entry returns false, so exactly 123 are kept; 0 never stops.
            return stopAfter == 0 || out.size() < stopAfter;
        },
        limits);
    return out;
}

struct PassCase {
    const char* name;
    OrderedPassLimits limits;
};

// The cases run from default limits to one record at a time, so every way of reading must match
// the same walk.
const PassCase kPasses[] = {
    {"whole", {}},
    {"one-stretch", {0, std::int64_t{1} << 20, std::int64_t{32} << 10, std::int64_t{1} << 20}},
    // 50 records a stretch, runs of at most 8 records, a gap of one record splits a run.
    {"small-stretches", {0, 50 * 20, 20, 8 * 19}},
    {"record-by-record", {0, 7 * 20, 0, 1}},
};

class OrderedPass : public ::testing::TestWithParam<const char*> {};

TEST_P(OrderedPass, GivesTheHandlersWalkWithEveryWayOfReading) {
    test::TempDir dir;
    XBO_dBHandler table(writeTable(dir), "", false, true);
    const std::string index = dir.file(std::string("name.") + GetParam());
    // Duplicates must be allowed, since each key appears two or three times.
    table.xbIndexTo(index, "NAME", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    ASSERT_EQ(table.xbIndexRoute(index), 0);
    ASSERT_EQ(table.xbSetTagTo("NAME"), 1);
    for (const bool skipDeleted : {false, true}) {
        const std::vector<Visit> expected = handlerWalk(table, skipDeleted);
        // All 600 records, or 515 once the 85 deleted ones are skipped.
        ASSERT_EQ(expected.size(), skipDeleted ? kRecords - kRecords / 7 : kRecords);
        for (const PassCase& c : kPasses) {
            SCOPED_TRACE(std::string(c.name) + (skipDeleted ? " without deleted" : ""));
            EXPECT_EQ(orderedPass(table, skipDeleted, c.limits), expected);
            // A visit that asks to stop ends the pass there.
            const std::vector<Visit> first = orderedPass(table, skipDeleted, c.limits, 123);
            EXPECT_EQ(first, std::vector<Visit>(expected.begin(), expected.begin() + 123));
        }
    }
}

TEST_P(OrderedPass, AnEntryForARecordTheTableDoesNotHoldIsDamage) {
    test::TempDir dir;
    const std::string path = writeTable(dir);
    const std::string index = dir.file(std::string("name.") + GetParam());
    {
        XBO_dBHandler table(path, "", false, true);
        table.xbIndexTo(index, "NAME", "NAME", "", XBsetIndexUnique::Duplicates,
                        XBsetSortStatus::Ascending);
    }
    // The table loses its last 100 records; the index still lists them.
    std::vector<std::uint8_t> bytes = test::readFile(path);
    const std::uint32_t kept = kRecords - 100;
    // Bytes 4 to 7 hold the record count, least significant byte first; 500 goes there.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(kept >> (8 * i));
    // Header length (bytes 8 and 9) and record length (bytes 10 and 11) locate where record 501
    // began; the file is cut there and the 0x1A end mark restored.
    const std::size_t header = bytes[8] | bytes[9] << 8;
    const std::size_t length = bytes[10] | bytes[11] << 8;
    bytes.resize(header + kept * length);
    bytes.push_back(0x1A);
    test::writeFile(path, bytes);

    XBO_dBHandler table(path, "", false, true);
    ASSERT_EQ(table.xbIndexRoute(index), 0);
    ASSERT_EQ(table.xbSetTagTo("NAME"), 1);
    for (const PassCase& c : kPasses) {
        SCOPED_TRACE(c.name);
        try {
            // Every limits case must throw the corruption error naming the index file rather than
            // return.
            orderedPass(table, false, c.limits);
            ADD_FAILURE() << "the pass ended quietly";
        } catch (const EXbaseException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Index file name." + std::string(GetParam()) + " is corrupted");
        }
    }
}

// The name generator makes each extension the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Formats, OrderedPass, ::testing::Values("ntx", "ndx", "cdx", "mdx"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace voltari
