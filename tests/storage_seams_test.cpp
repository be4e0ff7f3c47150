// The table's seams for the layers above it: the event raise that no hook override can cut
// short, the bulk read that no record cache replaces, the lock holders and the record-area
// scope.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "storage/constants.h"
#include "storage/dbf_table.h"
#include "storage/lock_holder.h"
#include "storage/system.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

// NAME (C, 10) and AGE (N, 3) plus the one-byte deletion flag give records of 14 bytes. Bob is the
// second record and is stored with the '*' flag.
DbfBuilder people() {
    DbfBuilder b;
    b.field("NAME", 'C', 10).field("AGE", 'N', 3);
    b.record("Alice      34").record("Bob        51", true).record("Carol       7");
    return b;
}

// Copies the first `length` bytes of the span, so the span must hold at least that many.
std::string text(std::span<const std::uint8_t> bytes, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

// A subclass whose hook records the events and never calls the table's own.
class HookedTable : public XBO_dBaseDBF {
  public:
    using XBO_dBaseDBF::XBO_dBaseDBF;
    // One hook call, with the value RecordModified had at the moment of the call.
    struct Seen {
        dbFileEvent event;
        std::int64_t record;
        bool modified;
    };
    // Returns true without calling the base hook, so whatever the table does after an event has to
    // happen outside this virtual.
    bool xbDBFEvent(dbFileEvent event, std::int64_t record) override {
        seen.push_back({event, record, RecordModified});
        return true;
    }
    // Sets the protected flag directly, so a test can mark the record dirty without changing a
    // field.
    void modify() { RecordModified = true; }
    std::vector<Seen> seen;
};

TEST(TableEvents, OwnHandlingRunsAfterAHookThatSkipsIt) {
    TempDir dir;
    people().write(dir.file("p.dbf"));
    HookedTable t(dir.file("p.dbf"), "", true, true);

    t.xbGetRec(1);
    t.modify();
    t.xbGetRec(2);
    EXPECT_FALSE(t.recordModified()) << "a read clears the modified flag";

    // Fills all 14 bytes of the record area: a blank deletion flag, then NAME and AGE.
    std::memcpy(t.recordArea().data(), " Dave       40", 14);
    t.seen.clear();
    // Exactly two hook calls are expected. The pre-write call carries record number 0. The
    // post-write call still sees the modified flag set, and the flag is found cleared only after
    // xbAppend returns.
    t.xbAppend();
    ASSERT_EQ(t.seen.size(), 2u);
    EXPECT_EQ(t.seen[0].event, dbPreWrite);
    EXPECT_EQ(t.seen[0].record, 0);
    EXPECT_EQ(t.seen[1].event, dbPostWrite);
    EXPECT_TRUE(t.seen[1].modified) << "the hook sees the record as the write found it";
    EXPECT_FALSE(t.recordModified()) << "the table's own handling follows the hook";
    EXPECT_EQ(t.fileState(), dbBrowse);

    t.modify();
    t.seen.clear();
    // An update of an existing record raises the same pre/post pair, and the post-write call
    // reports record 1.
    t.xbPutRec(1);
    ASSERT_EQ(t.seen.size(), 2u);
    EXPECT_EQ(t.seen[0].event, dbPreWrite);
    EXPECT_EQ(t.seen[1].event, dbPostWrite);
    EXPECT_EQ(t.seen[1].record, 1);
    EXPECT_FALSE(t.recordModified());
}

// A subclass whose read serves one record at most, as a record cache does.
class OneRecordReads : public XBO_dBaseDBF {
  public:
    using XBO_dBaseDBF::XBO_dBaseDBF;
    // Any read at or past the header is cut to one record's length, so a caller that relied on
    // this virtual would get at most 14 bytes per call.
    std::int64_t xbRead(std::int64_t offset, void* buffer, std::int64_t count) override {
        if (offset >= HeaderLength) count = std::min<std::int64_t>(count, RecordLength);
        return XBO_dBaseDBF::xbRead(offset, buffer, count);
    }
};

// Three records come back from one call despite the override, so xbReadRecords does not depend on
// the virtual xbRead returning the full count.
TEST(TableBulkRead, ReadsWholeRunsWhateverTheVirtualReadDoes) {
    TempDir dir;
    people().write(dir.file("p.dbf"));
    OneRecordReads t(dir.file("p.dbf"), "", false, true);
    // Room for 10 records of 14 bytes, which is 140 bytes.
    std::vector<std::uint8_t> run(10 * t.recordLength());
    ASSERT_EQ(t.xbReadRecords(1, 3, run), 3);
    EXPECT_EQ(text(run, 14), " Alice      34");
    // A deleted record is returned with its '*' flag, as the raw bytes of the file.
    EXPECT_EQ(text(std::span(run).subspan(14), 14), "*Bob        51");
    EXPECT_EQ(text(std::span(run).subspan(28), 14), " Carol       7");

    // Starting at record 2 and asking for 10, only records 2 and 3 exist, so the call returns 2.
    EXPECT_EQ(t.xbReadRecords(2, 10, run), 2) << "fewer at the end of the file";
    EXPECT_EQ(text(run, 14), "*Bob        51");
    // 20 bytes hold one whole 14-byte record but not two (28), so the call returns 1.
    EXPECT_EQ(t.xbReadRecords(2, 10, std::span(run).first(20)), 1) << "as many as the buffer holds";
    // Record 4 lies past the last record and record 0 is no record number; both return 0.
    EXPECT_EQ(t.xbReadRecords(4, 1, run), 0);
    EXPECT_EQ(t.xbReadRecords(0, 1, run), 0);
    EXPECT_EQ(t.currentRecord(), 0) << "no current record is made";
}

// Each lock() call counts as an attempt and raises the level only when granted. unlock() lowers
// the level every time, so a double release would show up as a level of -1.
struct FakeLock {
    int* level;
    bool grant;
    int* attempts;
    bool lock() {
        ++*attempts;
        if (grant) ++*level;
        return grant;
    }
    void unlock() { --*level; }
};

TEST(LockHolder, HoldsOneLevelForItsScope) {
    // The retry settings are global; they are saved here and restored at the end of the test.
    auto& settings = lockRetrySettings();
    const auto saved = settings;
    // A waiting holder with 5 ms in all and 1 ms between tries makes 5 attempts, as checked below.
    settings.XBwrdAccessMiliSeconds = 5;
    settings.XBwrdAccessMSecDelay = 1;
    int level = 0, attempts = 0;
    {
        XBLockHolder holder(FakeLock{&level, true, &attempts});
        EXPECT_TRUE(holder.owns());
        EXPECT_EQ(level, 1);
    }
    EXPECT_EQ(level, 0);

    // The holder is left through an exception; its destructor must still unlock.
    EXPECT_THROW(
        {
            XBLockHolder holder(FakeLock{&level, true, &attempts});
            throw std::runtime_error("fails inside the lock");
        },
        std::runtime_error);
    EXPECT_EQ(level, 0) << "released when the scope ends by an exception";

    {
        // After release() the destructor must not unlock again, otherwise the level would drop to
        // -1.
        XBLockHolder holder(FakeLock{&level, true, &attempts});
        holder.release();
        EXPECT_EQ(level, 0);
        EXPECT_FALSE(holder.owns());
    }
    EXPECT_EQ(level, 0) << "released once only";

    attempts = 0;
    {
        // XBLockWait::Once makes a single attempt. A refused holder converts to false.
        XBLockHolder refused(FakeLock{&level, false, &attempts}, XBLockWait::Once);
        EXPECT_FALSE(refused);
        EXPECT_EQ(attempts, 1);
    }
    EXPECT_EQ(level, 0) << "a refused lock is not released";
    attempts = 0;
    {
        // With the default wait the holder retries under the settings above.
        XBLockHolder refused(FakeLock{&level, false, &attempts});
        EXPECT_EQ(attempts, 5) << "retried as the settings say";
    }
    settings = saved;
}

// A file lock, a record lock and an append lock are held on one table at once. lockCount counts
// all three, and all are gone when the holders leave scope.
TEST(LockHolder, TableLocksNestAndRelease) {
    TempDir dir;
    people().write(dir.file("p.dbf"));
    XBO_dBaseDBF t(dir.file("p.dbf"), "", true, true);
    // Gives the table a current record before the record lock is taken.
    t.xbGetRec(2);
    {
        XBLockHolder file(XBFileLock{&t});
        ASSERT_TRUE(file);
        EXPECT_TRUE(t.fileLocked());
        XBLockHolder record(XBRecordLock{&t});
        XBLockHolder append(XBAppendLock{&t});
        EXPECT_TRUE(record && append);
        EXPECT_EQ(t.lockCount(), 3);
    }
    EXPECT_EQ(t.lockCount(), 0);
    EXPECT_FALSE(t.fileLocked());
    {
        // A record lock taken without a file lock is granted on its own.
        XBLockHolder record(XBRecordLock{&t});
        EXPECT_TRUE(record);
        EXPECT_EQ(t.lockCount(), 1);
    }
    EXPECT_EQ(t.lockCount(), 0);
}

// Record-area scopes nest: each one restores the area that was in place when it began, even when
// it is left through an exception.
TEST(RecordAreaScope, PointsElsewhereAndBack) {
    TempDir dir;
    people().write(dir.file("p.dbf"));
    XBO_dBaseDBF t(dir.file("p.dbf"), "", false, true);
    const auto own = t.recordArea();
    std::vector<std::uint8_t> first(t.recordLength() + 1, 'x'), second(t.recordLength() + 1, 'y');
    {
        XBRecordAreaScope outer(t, first);
        EXPECT_EQ(t.recordArea().data(), first.data());
        try {
            XBRecordAreaScope inner(t, second);
            EXPECT_EQ(t.recordArea().data(), second.data());
            t.xbGetRec(1);
            // Leaves the inner scope through an exception, so its destructor must restore `first`.
            throw std::runtime_error("fails while pointed elsewhere");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(t.recordArea().data(), first.data()) << "back to the area before, not the own";
        EXPECT_EQ(text(second, 14), " Alice      34");
    }
    EXPECT_EQ(t.recordArea().data(), own.data());
}

// Large buffers: every byte asked for is there, and whole units come aligned to the unit so
// that the kernel can back them with huge pages.
TEST(LargeBuffer, GivesEveryByteAskedForAlignedWhenLarge) {
    // Sizes below, at and just above kLargeBufferUnit, so both the unaligned and the aligned cases
    // are exercised.
    const std::size_t sizes[] = {1, 16384, kLargeBufferUnit - 1, kLargeBufferUnit,
                                 kLargeBufferUnit + 1};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        LargeBuffer buffer = allocateLargeBuffer(size);
        ASSERT_NE(buffer, nullptr);
        // Writing every byte checks that the whole requested size can be used.
        std::memset(buffer.get(), 0xA5, size);
        EXPECT_EQ(buffer[size - 1], 0xA5);
        // Alignment to the unit is required only for sizes of at least one unit.
        if (size >= kLargeBufferUnit) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % kLargeBufferUnit, 0u);
        }
    }
}

}  // namespace
}  // namespace voltari
