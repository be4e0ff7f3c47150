// Perl's XBase::Index, an NTX reader written independently of ours, reads the files we build
// and keep in our order. It is known to misread NTX files with a FOR condition; those are left
// out. Skips when perl or the module is missing.
#include <gtest/gtest.h>


#include "table/handler.h"
#include "test_support.h"
#include "xbase_index_oracle.h"

namespace voltari {
namespace {

std::vector<std::int32_t> walk(XBobjIndexTag& tag) {
    std::vector<std::int32_t> order;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext))
        order.push_back(r);
    return order;
}

TEST(NtxOracle, PerlReadsOurBuiltAndKeptFilesInOurOrder) {
    SKIP_WITHOUT_XBASE_INDEX();
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 12).field("VALUE", 'N', 8, 2);
    for (int i = 0; i < 2500; ++i) {
        char rec[32];
        std::snprintf(rec, sizeof rec, "%-12s%8.2f",
                      ("k" + std::to_string((i * 7919) % 1000)).c_str(),
                      (i % 3 ? 1 : -1) * (i % 500) * 1.5);
        b.record(rec);
    }
    b.write(dir.file("t.dbf"));
    struct Case {
        std::string file, key;
        bool descending;
    } cases[] = {
        {"name.ntx", "NAME", false}, {"value.ntx", "VALUE", false}, {"desc.ntx", "NAME", true}};
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    for (const Case& c : cases) {
        t.xbIndexTo(dir.file(c.file), "", c.key, "", XBsetIndexUnique::Duplicates,
                    c.descending ? XBsetSortStatus::Descending : XBsetSortStatus::Ascending);
        ASSERT_EQ(t.xbIndexRoute(dir.file(c.file)), 0);
    }
    // Kept through writes: appends after all keys and before them, and changed keys.
    for (int i = 0; i < 300; ++i) {
        t.xbBlank();
        t.xbStringPut("NAME", i % 2 ? "zz" + std::to_string(i) : "a" + std::to_string(i));
        t.xbNumberPut("VALUE", i - 150);
        t.xbAppend();
        t.xbGetRec(1 + (i * 13) % 2500);
        t.xbStringPut("NAME", "m" + std::to_string(i));
        t.xbPutRec(t.currentRecord());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        XBobjIndexTag& tag = *t.indexFile(t.xbIndexFileIsOpen(dir.file(c.file)))->TagByNumber(0);
        const std::vector<std::int32_t> ours = walk(tag);
        tag.TagClose();
        std::string error;
        const auto theirs = test::xbaseIndexOrder(dir.file(c.file), {}, &error);
        ASSERT_TRUE(theirs.has_value()) << error;
        EXPECT_EQ(*theirs, ours);
    }
}

}  // namespace
}  // namespace voltari
