// Two processes appending to one table with the same NTX index open, under each lock
// protocol: the index ends sound, with one entry for every record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "index/check.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

// The name becomes the suffix of each instantiated test's name.
struct Protocol {
    const char* name;
    XBsetLokProtocol protocol;
};

class IndexProcesses : public ::testing::TestWithParam<Protocol> {};

INSTANTIATE_TEST_SUITE_P(All, IndexProcesses,
                         ::testing::Values(Protocol{"Default", XBsetLokProtocol::Default},
                                           Protocol{"DB4Lock", XBsetLokProtocol::DB4Lock},
                                           Protocol{"ClipLock", XBsetLokProtocol::ClipLock},
                                           Protocol{"FoxLock", XBsetLokProtocol::FoxLock}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(IndexProcesses, TwoAppendersLeaveASoundIndexWithEveryRecordOnce) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 12);
    for (int i = 0; i < 40; ++i) b.record("seed" + std::to_string(i));
    b.write(dir.file("t.dbf"));
    {
        // The handler lives only in this block, so the index is built and the table released
        // before the children open it.
        XBO_dBHandler table(dir.file("t.dbf"), "", true, false);
        table.xbIndexTo(dir.file("t.ntx"), "", "NAME", "", XBsetIndexUnique::Duplicates,
                        XBsetSortStatus::Ascending);
    }
    constexpr int kWriters = 2, kCount = 150;
    // The protocol goes to the helper as its integer value, matching the numbers in the helper's
    // usage line.
    const auto protocol = std::to_string(static_cast<int>(GetParam().protocol));
    std::vector<std::unique_ptr<test::ChildProcess>> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(std::make_unique<test::ChildProcess>(std::vector<std::string>{
            test::helperPath("index_appender"), dir.file("t.dbf"), dir.file("t.ntx"), protocol,
            std::to_string(w), std::to_string(kCount)}));
        // Each child must report ready before the next starts; go is sent only after all are
        // ready, so their appends overlap.
        ASSERT_EQ(children.back()->readLine(), "ready");
    }
    for (auto& c : children) c->writeLine("go");
    for (auto& c : children) {
        EXPECT_EQ(c->readLine(), "done");
        EXPECT_EQ(c->finish(), 0);
    }

    // The table is reopened only after every child has exited with 0.
    XBO_dBHandler table(dir.file("t.dbf"), "", false, true);
    ASSERT_EQ(table.xbIndexRoute(dir.file("t.ntx")), 0);
    XBobjIndexTag& tag = *table.indexFile(1)->TagByNumber(0);
    const IndexCheckResult check = checkIndexTag(table, tag);
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems[0]);
    // 40 seed records plus 2 × 150 appends gives 340; the tag must hold exactly that many keys,
    // one per record.
    EXPECT_EQ(check.keys, 40 + kWriters * kCount);
    EXPECT_EQ(table.recordCount(), 40 + kWriters * kCount);
}

}  // namespace
}  // namespace voltari
