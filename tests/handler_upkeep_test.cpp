// Writes through the handler while a tag orders navigation and a filter is in force: every open
// index stays what a fresh build gives, the filter's record set follows every write, and the
// view in tag order is the reference walk of the records as they now are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/check.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

// Linear congruential generator seeded by the test, so every run replays the same operations. Bits
// 8 and above are taken modulo bound, and bound must not be 0.
struct Rng {
    std::uint32_t state;
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    }
};

struct TagCase {
    // The key and FOR expressions are passed to xbIndexTo unchanged. forExpr "" builds with no
    // condition.
    std::string file, tag, key, forExpr;  // tag: of a multi-tag file, else ""
};

// One file of every format; the multi-tag files are not named as the table, so that they are
// not its production index.
const std::vector<TagCase> kTagCases = {
    {"name.ntx", "", "NAME", ""},
    {"numname.ntx", "", "STR(NUM,5)+NAME", ""},
    {"big.ntx", "", "NAME", "NUM > 500"},
    {"name.ndx", "", "NAME", ""},
    {"extra.cdx", "NUMC", "STR(NUM,5)+NAME", ""},
    {"extra.mdx", "BIGM", "NAME", "NUM > 500"},
};

// The entries in key order. NDX and MDX interior entries carry no record numbers, so a new
// entry goes after the equal keys already there, while a build writes them in record order:
// for those formats runs of equal keys are compared as sets (sorted by record).
std::vector<std::pair<std::string, int>> entries(XBobjIndexTag& tag) {
    // Walks the tag from top to bottom, pairing each key with its record number.
    std::vector<std::pair<std::string, int>> out;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext))
        out.emplace_back(std::string(tag.CurrentKey.View()), r);
    // Formats whose entries keep equal keys in record order are compared as read.
    if (tag.IndexFile.RecnoInOrder) return out;
    for (std::size_t i = 0; i < out.size();) {
        std::size_t j = i;
        while (j < out.size() && out[j].first == out[i].first) ++j;
        // Within a run the keys are equal, so sorting the pairs orders that run by record number.
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(i),
                  out.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    return out;
}

XBobjIndexTag& tagOf(XBO_dBHandler& t, const std::string& file, const std::string& tag) {
    // Finds the open file by its number. An empty tag name means the first tag, which is how the
    // single-tag formats are looked up.
    XBobjIndexFile& f = *t.indexFile(t.xbIndexFileIsOpen(file));
    return tag.empty() ? *f.TagByNumber(0) : *f.TagByName(tag);
}

void fill(XBO_dBHandler& t, Rng& rng, bool changeKey) {
    static const char* names[] = {"oak", "Ash", "elm", "Fir", "yew", "Pine", "beech", "Lime"};
    // A key change rewrites NAME as one of the mixed-case names plus 0 to 49, for example "Pine37"
    // (at most 7 characters), and always sets NUM. Without a key change, NUM changes half the
    // time. NOTE, which no key or FOR expression uses, changes on every call.
    if (changeKey) t.xbStringPut("NAME", names[rng.next(8)] + std::to_string(rng.next(50)));
    if (changeKey || rng.next(2)) t.xbNumberPut("NUM", rng.next(1000));
    t.xbStringPut("NOTE", "n" + std::to_string(rng.next(100000)));
}

TEST(HandlerUpkeep, FiveThousandWritesKeepIndexesFilterAndViewCurrent) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("NUM", 'N', 5).field("NOTE", 'C', 8);
    b.write(dir.file("t.dbf"));
    Rng rng{2024};
    {
        XBO_dBHandler t(dir.file("t.dbf"), "", true, true);
        // The 200 records exist before any index is built, so the later writes all go through
        // index upkeep.
        for (int i = 0; i < 200; ++i) {
            t.xbBlank();
            fill(t, rng, true);
            t.xbAppend();
        }
        for (const TagCase& s : kTagCases) {
            t.xbIndexTo(dir.file(s.file), s.tag, s.key, s.forExpr, XBsetIndexUnique::Duplicates,
                        XBsetSortStatus::Ascending);
            ASSERT_EQ(t.xbIndexRoute(dir.file(s.file)), 0);
        }
        // Selects the tag built from numname.ntx. Its STR(NUM,5)+NAME order is rebuilt at the end
        // of the test.
        t.xbSetTagTo("NUMNAME");
        t.xbSetFilterExpr("NUM < 700", false, true);
        t.xbSetFilterActive(true);
        t.UseDeleted = false;
        for (int op = 0; op < 5000; ++op) {
            // Out of 20 values, 0-3 append a record, 4-8 rewrite it with a key change, 9-13
            // rewrite it without one, 14-16 delete it, and 17-19 undelete it.
            const std::uint32_t kind = rng.next(20);
            if (kind < 4) {
                t.xbBlank();
                fill(t, rng, true);
                t.xbAppend();
                continue;
            }
            // Record numbers run from 1 to recordCount. The 200 initial appends keep the bound
            // above 0.
            t.xbGetRec(1 + rng.next(static_cast<std::uint32_t>(t.recordCount())));
            if (kind < 14) {
                fill(t, rng, kind < 9);
                t.xbPutRec(t.currentRecord());
            } else if (kind < 17) {
                t.xbDeleteRec();
            } else {
                t.xbUndelete();
            }
            if (op % 50 == 0) {
                // Navigation between writes: a few steps in the view.
                t.xbSkip(static_cast<std::int64_t>(rng.next(5)) - 2);
            }
        }
        // The filter's set equals the filter evaluated for every record.
        const std::int64_t count = t.recordCount();
        for (std::int64_t r = 1; r <= count; ++r) {
            t.xbGetRec(r);
            // Each record's bit must equal NUM < 700 for the record as it stands after all the
            // writes.
            EXPECT_EQ(t.filterSet()->BitValue(static_cast<std::int32_t>(r)),
                      t.xbNumberGet("NUM") < 700)
                << "record " << r;
        }
        // The view in tag order: undeleted records with NUM < 700, by STR(NUM,5)+NAME then
        // record number.
        std::vector<std::pair<std::string, int>> keyed;
        for (std::int64_t r = 1; r <= count; ++r) {
            t.xbGetRec(r);
            if (t.xbDelFlag() || t.xbNumberGet("NUM") >= 700) continue;
            // Rebuilds the tag's 15-byte key: NUM as "%5d" followed by NAME padded to 10.
            // stable_sort then keeps records with equal keys in record number order.
            char num[8];
            std::snprintf(num, sizeof num, "%5d", static_cast<int>(t.xbNumberGet("NUM")));
            std::string name = t.xbStringGet("NAME");
            name.resize(10, ' ');
            keyed.emplace_back(num + name, static_cast<int>(r));
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<int> expected, seen;
        for (const auto& k : keyed) expected.push_back(k.second);
        for (t.xbGetRec(ReadTop); t.OnRecord; t.xbGetRec(ReadNext))
            seen.push_back(static_cast<int>(t.currentRecord()));
        EXPECT_EQ(seen, expected);
    }
    // Reopens after the first handle is closed. Each index is checked on its own, then compared
    // entry for entry with a fresh build under the same key and FOR expression.
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    for (const TagCase& s : kTagCases) {
        SCOPED_TRACE(s.file);
        ASSERT_EQ(t.xbIndexRoute(dir.file(s.file)), 0);
        XBobjIndexTag& kept = tagOf(t, dir.file(s.file), s.tag);
        const IndexCheckResult check = checkIndexTag(t, kept);
        EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems[0]);
        t.xbIndexTo(dir.file("fresh_" + s.file), s.tag, s.key, s.forExpr,
                    XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
        ASSERT_EQ(t.xbIndexRoute(dir.file("fresh_" + s.file)), 0);
        EXPECT_EQ(entries(kept), entries(tagOf(t, dir.file("fresh_" + s.file), s.tag)));
    }
}

// ---- two processes ----------------------------------------------------------------------

struct Protocol {
    const char* name;
    XBsetLokProtocol protocol;
};

class HandlerProcesses : public ::testing::TestWithParam<Protocol> {};

// Each locking protocol runs as its own instance, named after the protocol.
INSTANTIATE_TEST_SUITE_P(All, HandlerProcesses,
                         ::testing::Values(Protocol{"Default", XBsetLokProtocol::Default},
                                           Protocol{"DB4Lock", XBsetLokProtocol::DB4Lock},
                                           Protocol{"ClipLock", XBsetLokProtocol::ClipLock},
                                           Protocol{"FoxLock", XBsetLokProtocol::FoxLock}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HandlerProcesses, MixedWritersLeaveTheIndexAFreshBuild) {
    for (const std::string ext : {".ntx", ".ndx", ".cdx", ".mdx"}) {
        SCOPED_TRACE(ext);
        const bool multiTag = ext == ".cdx" || ext == ".mdx";
        const std::string tagName = multiTag ? "BYNAME" : "";
        test::TempDir dir;
        test::DbfBuilder b;
        b.field("NAME", 'C', 10).field("NUM", 'N', 5).field("NOTE", 'C', 8);
        // 60 seed records, each with only NAME-width text, so the index starts out non-empty.
        for (int i = 0; i < 60; ++i) b.record("seed" + std::to_string(i));
        b.write(dir.file("t.dbf"));
        const std::string index = dir.file("i" + ext);
        {
            // The scope closes this handle after the build and before the writers start.
            XBO_dBHandler table(dir.file("t.dbf"), "", true, false);
            table.xbIndexTo(index, tagName, "NAME", "", XBsetIndexUnique::Duplicates,
                            XBsetSortStatus::Ascending);
        }
        constexpr int kWriters = 2, kCount = 300;
        // The protocol is passed to the helper as its integer value.
        const auto protocol = std::to_string(static_cast<int>(GetParam().protocol));
        std::vector<std::unique_ptr<test::ChildProcess>> children;
        for (int w = 0; w < kWriters; ++w) {
            children.push_back(std::make_unique<test::ChildProcess>(std::vector<std::string>{
                test::helperPath("handler_writer"), dir.file("t.dbf"), index, protocol,
                std::to_string(w), std::to_string(kCount)}));
            // Each writer must report ready before any is told to go, so the two start writing
            // together.
            ASSERT_EQ(children.back()->readLine(), "ready");
        }
        for (auto& c : children) c->writeLine("go");
        for (auto& c : children) {
            EXPECT_EQ(c->readLine(), "done");
            EXPECT_EQ(c->finish(), 0);
        }
        XBO_dBHandler table(dir.file("t.dbf"), "", true, false);
        ASSERT_EQ(table.xbIndexRoute(index), 0);
        XBobjIndexTag& kept = tagOf(table, index, tagName);
        const IndexCheckResult check = checkIndexTag(table, kept);
        EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems[0]);
        // There is no FOR expression, so every record must have exactly one key.
        EXPECT_EQ(check.keys, table.recordCount());
        const std::string fresh = dir.file("fresh" + ext);
        table.xbIndexTo(fresh, tagName, "NAME", "", XBsetIndexUnique::Duplicates,
                        XBsetSortStatus::Ascending);
        ASSERT_EQ(table.xbIndexRoute(fresh), 0);
        EXPECT_EQ(entries(kept), entries(tagOf(table, fresh, tagName)));
    }
}

}  // namespace
}  // namespace voltari
