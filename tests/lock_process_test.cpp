// Locks are real between processes: a second process (tests/helpers/lock_holder) holds a lock
// under each protocol and this process is refused at the same byte and granted elsewhere.
#include <gtest/gtest.h>

#include "storage/dbf_table.h"
#include "storage/globals.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::ChildProcess;
using test::DbfBuilder;
using test::TempDir;

// name is passed to the helper process as text and protocol is set in this process; both must name
// the same protocol for the two sides to lock the same way.
struct ProtocolCase {
    const char* name;
    XBsetLokProtocol protocol;
};

class LockAcrossProcesses : public ::testing::TestWithParam<ProtocolCase> {
  protected:
    // Each test gets a fresh five-record table, IDs 10001 to 10005, in its own temporary
    // directory.
    void SetUp() override {
        DbfBuilder b;
        b.field("ID", 'N', 5);
        for (int i = 1; i <= 5; ++i) b.record(std::to_string(10000 + i));
        path_ = dir_.file("shared.dbf");
        b.write(path_);
    }
    // Blocks until the child prints "locked", so its lock is held before this process tries; any
    // other first line fails the test.
    std::unique_ptr<ChildProcess> holder(const std::string& kind, int recno = 1) {
        auto child = std::make_unique<ChildProcess>(std::vector<std::string>{
            test::helperPath("lock_holder"), path_, GetParam().name, kind, std::to_string(recno)});
        EXPECT_EQ(child->readLine(), "locked");
        return child;
    }
    // Each handle uses the same protocol as the child, so both processes contend for the same
    // locks.
    std::unique_ptr<XBO_dBaseDBF> open() {
        auto t = std::make_unique<XBO_dBaseDBF>(path_, "", true, true);
        t->xbSetLockProtocol(GetParam().protocol);
        return t;
    }
    TempDir dir_;
    std::string path_;
};

TEST_P(LockAcrossProcesses, RecordLockExcludesThatRecordOnly) {
    auto child = holder("record", 3);
    auto t = open();
    t->xbGetRec(3);
    EXPECT_FALSE(t->xbRLock()) << "same record, other process";
    EXPECT_FALSE(t->xbFLock()) << "the table lock covers every record lock";
    t->xbGetRec(4);
    EXPECT_TRUE(t->xbRLock()) << "a different record";
    t->xbLockOff();
    // The append lock is separate from record locks: it is granted while another process holds
    // record 3.
    EXPECT_TRUE(t->xbLockAppend());
    t->xbLockOff();
    // finish waits for the child to end, and ending it releases its lock.
    child->finish();
    t->xbGetRec(3);
    EXPECT_TRUE(t->xbRLock()) << "released when the holder ends";
    t->xbLockOff();
}

TEST_P(LockAcrossProcesses, AppendLockSerialisesAppends) {
    auto child = holder("append");
    auto t = open();
    EXPECT_FALSE(t->xbLockAppend());
    t->xbGetRec(2);
    EXPECT_TRUE(t->xbRLock());
    t->xbLockOff();
    // Shortens the retry window so the refused append gives up quickly; the saved settings are
    // restored before the remaining steps.
    auto& s = lockRetrySettings();
    const auto saved = s;
    s.XBwrdAccessMiliSeconds = 20;
    s.XBwrdAccessMSecDelay = 5;
    EXPECT_THROW(t->xbAppend(), EXbaseError) << "no append without the append lock";
    s = saved;
    // The append that threw adds no record.
    EXPECT_EQ(t->recordCount(), 5);
    child->finish();
    t->xbAppend();
    EXPECT_EQ(t->recordCount(), 6);
}

TEST_P(LockAcrossProcesses, TableLockExcludesRecordAndTableLocks) {
    auto child = holder("table");
    auto t = open();
    t->xbGetRec(2);
    EXPECT_FALSE(t->xbRLock());
    EXPECT_FALSE(t->xbFLock());
    EXPECT_FALSE(t->fileLocked());
    child->finish();
    EXPECT_TRUE(t->xbFLock());
    EXPECT_TRUE(t->fileLocked());
    // A record lock taken under this handle's own table lock nests, so two xbLockOff calls are
    // needed before fileLocked turns false.
    EXPECT_TRUE(t->xbRLock()) << "inside the own table lock a record lock only nests";
    t->xbLockOff();
    t->xbLockOff();
    EXPECT_FALSE(t->fileLocked());
}

TEST_P(LockAcrossProcesses, ClosingAnotherDescriptorKeepsTheLock) {
    auto t = open();
    t->xbGetRec(2);
    ASSERT_TRUE(t->xbRLock());
    {
        // A second window on the same table in this process comes and goes.
        auto second = open();
        second->xbGetRec(2);
        EXPECT_FALSE(second->xbRLock()) << "descriptors of one process exclude each other";
    }
    // In "try-record" mode the helper reports "refused" rather than waiting for the lock.
    ChildProcess probe(
        {test::helperPath("lock_holder"), path_, GetParam().name, "try-record", "2"});
    EXPECT_EQ(probe.readLine(), "refused");
    probe.finish();
    t->xbLockOff();
    ChildProcess again(
        {test::helperPath("lock_holder"), path_, GetParam().name, "try-record", "2"});
    EXPECT_EQ(again.readLine(), "locked");
    again.finish();
}

// Each protocol runs all four tests, and the protocol name becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Protocols, LockAcrossProcesses,
                         ::testing::Values(ProtocolCase{"default", XBsetLokProtocol::Default},
                                           ProtocolCase{"db4", XBsetLokProtocol::DB4Lock},
                                           ProtocolCase{"clipper", XBsetLokProtocol::ClipLock},
                                           ProtocolCase{"fox", XBsetLokProtocol::FoxLock}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace voltari
