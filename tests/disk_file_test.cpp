/*
 * Tests the low-level file object and the system layer under it: offset reads and writes,
 * creation, sharing and exclusion between openers, nested record locks, truncate and rename, and
 * injected system failures. A file object is built closed and opened by xbReset for an existing
 * file or xbReWrite to create one; its second and third constructor arguments are write access and
 * sharing. Later tests check the open-file registry that engineShutdown empties, the lock regions
 * of each protocol and the lock retry budget held in global settings.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "storage/disk_file.h"
#include "storage/globals.h"
#include "storage/system.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::TempDir;

std::string makeFile(const TempDir& dir, const std::string& name, const std::string& content) {
    const std::string path = dir.file(name);
    test::writeFile(path, std::vector<std::uint8_t>(content.begin(), content.end()));
    return path;
}

using test::messageOf;

TEST(DiskFile, OpensReadsAndWritesAtOffsets) {
    TempDir dir;
    const std::string path = makeFile(dir, "a.bin", "0123456789");
    // Construction only records the path and modes; nothing is open until xbReset.
    XBO_DiskFile f(path, true, true);
    EXPECT_FALSE(f.isOpen());
    f.xbReset();
    EXPECT_TRUE(f.isOpen());
    char buf[4] = {};
    EXPECT_EQ(f.xbRead(3, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    // The position is left just past the data read, 3 + 4 = 7.
    EXPECT_EQ(f.position(), 7);
    // Writing "AB" at offset 8 stays inside the 10 bytes, so the size below stays 10.
    f.xbWrite(8, "AB", 2);
    EXPECT_TRUE(f.unflushed());
    f.xbFlush();
    EXPECT_FALSE(f.unflushed());
    EXPECT_EQ(f.xbFileSize(), 10);
    // Past the end: a short read, not an error.
    EXPECT_EQ(f.xbRead(9, buf, 4), 1);
    // The one byte read is the 'B' written at offset 9.
    EXPECT_EQ(buf[0], 'B');
    EXPECT_EQ(f.xbRead(100, buf, 4), 0);
    f.xbCloseFile();
    EXPECT_EQ(test::readFile(path),
              std::vector<std::uint8_t>({'0', '1', '2', '3', '4', '5', '6', '7', 'A', 'B'}));
}

TEST(DiskFile, MissingFileAndCreation) {
    TempDir dir;
    XBO_DiskFile missing(dir.file("none.bin"), true, true);
    EXPECT_FALSE(missing.fileFound());
    EXPECT_EQ(messageOf([&] { missing.xbReset(); }),
              "File " + dir.file("none.bin") + " could not be found");
    // xbReWrite creates the missing file, empty.
    missing.xbReWrite();
    EXPECT_TRUE(missing.isOpen());
    EXPECT_EQ(missing.xbFileSize(), 0);
}

TEST(DiskFile, ReWriteRefusesAFileAnotherOpenerHolds) {
    TempDir dir;
    const std::string path = makeFile(dir, "busy.bin", "keep me");
    XBO_DiskFile holder(path, true, true);
    holder.xbReset();
    // Opened without sharing, so it cannot create over the file while holder has it open; the
    // failed attempt leaves the content intact.
    XBO_DiskFile creator(path, true, false);
    EXPECT_EQ(messageOf([&] { creator.xbReWrite(); }), "Could not create file " + path);
    EXPECT_EQ(holder.xbFileSize(), 7);
}

TEST(DiskFile, ExclusiveAndSharedOpenersExcludeEachOther) {
    TempDir dir;
    const std::string path = makeFile(dir, "x.bin", "x");
    XBO_DiskFile exclusive(path, true, false);
    exclusive.xbReset();
    XBO_DiskFile shared(path, false, true);
    // The denial comes at open and lifts once the exclusive opener has closed.
    EXPECT_EQ(messageOf([&] { shared.xbReset(); }), "Access denied to file " + path);
    exclusive.xbCloseFile();
    EXPECT_NO_THROW(shared.xbReset());
}

TEST(DiskFile, LockNestingOnASharedFile) {
    TempDir dir;
    const std::string path = makeFile(dir, "l.bin", "l");
    XBO_DiskFile f(path, true, true), other(path, true, true);
    f.xbReset();
    other.xbReset();
    ASSERT_TRUE(f.xbLockRecord(100, 1));
    // Locking the same region again nests, raising the count rather than failing.
    EXPECT_TRUE(f.xbLockRecord(100, 1));
    EXPECT_EQ(f.lockCount(), 2);
    EXPECT_FALSE(f.xbLockRecord(200, 1)) << "a different region while one is held";
    EXPECT_EQ(f.lockCount(), 2);
    // The other descriptor of this same process is refused: the lock belongs to the
    // descriptor, not to the process.
    EXPECT_FALSE(other.xbLockRecord(100, 1));
    EXPECT_EQ(other.lockCount(), 0);
    // Each unlock removes one level; the region is free only after as many unlocks as locks.
    f.xbUnLock();
    EXPECT_FALSE(other.xbLockRecord(100, 1)) << "still held one level deep";
    f.xbUnLock();
    EXPECT_EQ(f.lockCount(), 0);
    EXPECT_TRUE(other.xbLockRecord(100, 1));
    EXPECT_TRUE(f.xbUnLock()) << "unlocking with nothing held is harmless";
}

TEST(DiskFile, ClosingANestedLockReleasesItOnce) {
    TempDir dir;
    const std::string path = makeFile(dir, "n.bin", "n");
    XBO_DiskFile f(path, true, true), other(path, true, true);
    f.xbReset();
    other.xbReset();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.xbLockRecord(7, 2));
    // Closing drops all three levels at once and releases the region to the other opener.
    f.xbCloseFile();
    EXPECT_EQ(f.lockCount(), 0);
    EXPECT_TRUE(other.xbLockRecord(7, 2));
}

TEST(DiskFile, ExclusiveFilesCountLocksWithoutTheSystem) {
    TempDir dir;
    const std::string path = makeFile(dir, "e.bin", "e");
    XBO_DiskFile f(path, true, false);
    f.xbReset();
    // On an exclusive file each call just adds to the count.
    EXPECT_TRUE(f.xbLockRecord(1, 1));
    EXPECT_TRUE(f.xbLockRecord(2, 1));
    EXPECT_EQ(f.lockCount(), 2);
    EXPECT_TRUE(f.xbLockFile());
    EXPECT_EQ(f.lockCount(), 2) << "xbLockFile does not count on an exclusive file";
    EXPECT_TRUE(f.FileFullyLocked());
}

TEST(DiskFile, TruncateNeedsTheWholeFileLocked) {
    TempDir dir;
    const std::string path = makeFile(dir, "t.bin", "0123456789");
    XBO_DiskFile f(path, true, true);
    f.xbReset();
    // A shared opener without the whole-file lock is refused.
    EXPECT_EQ(messageOf([&] { f.xbTruncate(4); }), "Truncate requires full access to file " + path);
    ASSERT_TRUE(f.xbLockFile());
    EXPECT_TRUE(f.FileFullyLocked());
    f.xbTruncate(4);
    EXPECT_EQ(f.xbFileSize(), 4);
    f.xbUnLock();
    f.xbCloseFile();

    // Without write access truncation is refused, even on an exclusive opener.
    XBO_DiskFile readOnly(path, false, false);
    readOnly.xbReset();
    EXPECT_EQ(messageOf([&] { readOnly.xbTruncate(1); }),
              "Truncate requires full access to file " + path);
}

TEST(DiskFile, RenameReopensUnderTheNewName) {
    TempDir dir;
    const std::string path = makeFile(dir, "old.bin", "abc");
    XBO_DiskFile f(path, true, true);
    f.xbReset();
    // The object keeps working under the new name, with its size unchanged.
    f.xbRename(dir.file("new.bin"));
    EXPECT_TRUE(f.isOpen());
    EXPECT_EQ(f.fileName(), dir.file("new.bin"));
    EXPECT_EQ(f.xbFileSize(), 3);
    XBO_DiskFile g(dir.file("gone.bin"), true, true);
    g.xbReWrite();
    // The file is removed while g still has it open, so the rename fails; the error names the old
    // path and leaves g closed.
    std::filesystem::remove(dir.file("gone.bin"));
    EXPECT_EQ(messageOf([&] { g.xbRename(dir.file("x/y.bin")); }),
              "Error on Rename of file " + dir.file("gone.bin"));
    EXPECT_FALSE(g.isOpen());
}

// A system layer whose writes, reads and locks fail on request.
class FaultyIo : public SystemIo {
  public:
    // Each flag makes one override fail until it is reset; while a flag is unset, its calls pass
    // through to the base layer.
    bool failWrite = false, shortRead = false, failRead = false, refuseLock = false;
    std::int64_t writeAt(int fd, const void* b, std::size_t n, std::int64_t off) override {
        return failWrite ? -1 : SystemIo::writeAt(fd, b, n, off);
    }
    std::int64_t readAt(int fd, void* b, std::size_t n, std::int64_t off) override {
        if (failRead) return -1;
        // A short read asks for half the bytes, so 8 becomes 4; a one-byte request is left whole.
        return SystemIo::readAt(fd, b, shortRead && n > 1 ? n / 2 : n, off);
    }
    LockResult lockRange(int fd, std::int64_t o, std::int64_t l, bool w) override {
        return refuseLock ? LockResult::Refused : SystemIo::lockRange(fd, o, l, w);
    }
};

TEST(DiskFile, SystemFailuresBecomeTheirMessages) {
    TempDir dir;
    const std::string path = makeFile(dir, "f.bin", "0123456789");
    FaultyIo io;
    // The faulty layer takes effect for the lifetime of scope, as the failures below show.
    ScopedSystemIo scope(io);
    XBO_DiskFile f(path, true, true);
    f.xbReset();
    io.failWrite = true;
    EXPECT_EQ(messageOf([&] { f.xbWrite(0, "x", 1); }), "Error writing to " + path);
    // A failed write does not mark the file unflushed.
    EXPECT_FALSE(f.unflushed());
    io.failWrite = false;
    io.failRead = true;
    char buf[8];
    EXPECT_EQ(messageOf([&] { f.xbRead(0, buf, 8); }), "Error on Read of file " + path);
    io.failRead = false;
    io.shortRead = true;
    EXPECT_EQ(f.xbRead(0, buf, 8), 4);
    io.refuseLock = true;
    // A refused system lock is reported as false and not counted.
    EXPECT_FALSE(f.xbLockRecord(5, 1));
    EXPECT_EQ(f.lockCount(), 0);
}

TEST(DiskFile, RegistryListsOpenFilesAndShutdownClosesThem) {
    TempDir dir;
    const std::string path = makeFile(dir, "r.bin", "r");
    XBO_DiskFile f(path, true, true), other(path, true, true);
    f.xbReset();
    other.xbReset();
    ASSERT_TRUE(f.xbLockRecord(9, 1));
    // The registry holds pointers to the open file objects.
    auto items = XBobjFileColl::instance().items();
    EXPECT_NE(std::find(items.begin(), items.end(), &f), items.end());
    // Shutdown closes every registered file, including one holding a record lock, and clears the
    // registry.
    engineShutdown();
    EXPECT_FALSE(f.isOpen());
    EXPECT_FALSE(other.isOpen());
    EXPECT_TRUE(XBobjFileColl::instance().items().empty());
}

TEST(DiskFile, LockGeometryOfEachProtocol) {
    struct Row {
        XBsetLokProtocol protocol;
        std::uint32_t fileOffset, appendOffset, fileLength;
        std::int64_t wholeOffset, wholeLength;
    };
    // Default and FoxLock share one geometry; DB4Lock covers the whole file with two bytes at
    // 0xEFFFFFFE, and ClipLock puts every offset at 1000000000.
    const Row rows[] = {
        {XBsetLokProtocol::Default, 0x40000000, 0x7FFFFFFE, 0x3FFFFFFF, 0x7FFFFFFD, 1},
        {XBsetLokProtocol::FoxLock, 0x40000000, 0x7FFFFFFE, 0x3FFFFFFF, 0x7FFFFFFD, 1},
        {XBsetLokProtocol::DB4Lock, 0x40000000, 0xEFFFFFFF, 0xB0000000, 0xEFFFFFFE, 2},
        {XBsetLokProtocol::ClipLock, 1000000000, 1000000000, 1000000000, 1000000000, 1},
    };
    for (const Row& r : rows) {
        LockGeometry g = lockGeometry(r.protocol);
        EXPECT_EQ(g.FileLockOffset, r.fileOffset);
        EXPECT_EQ(g.AppendLockOffset, r.appendOffset);
        EXPECT_EQ(g.FileLockLength, r.fileLength);
        LockRegion w = wholeFileLockRegion(r.protocol);
        EXPECT_EQ(w.offset, r.wholeOffset);
        EXPECT_EQ(w.length, r.wholeLength);
    }
}

TEST(DiskFile, RetryGivesUpAfterTheConfiguredAttempts) {
    auto& s = lockRetrySettings();
    // The retry settings are global, so they are saved here and restored at the end to leave other
    // tests unaffected.
    const auto saved = s;
    s.XBwrdAccessMiliSeconds = 10;
    s.XBwrdAccessMSecDelay = 1;
    int calls = 0;
    // With a 10 ms budget and 1 ms between tries, a lock attempt that never succeeds is made 10
    // times before retryLock gives up.
    EXPECT_FALSE(retryLock([&] { return ++calls < 0; }));
    EXPECT_EQ(calls, 10);
    calls = 0;
    // Retrying stops at the first success, here the third call.
    EXPECT_TRUE(retryLock([&] { return ++calls == 3; }));
    EXPECT_EQ(calls, 3);
    s = saved;
}

// The rename swaps of whole-table work count on this: a folder's entries can be made durable,
// and a path that is no folder says so instead of passing silently.
TEST(SystemLayer, SyncsFoldersAndRefusesWhatIsNoFolder) {
    TempDir dir;
    const std::string file = makeFile(dir, "f.bin", "x");
    SystemIo io;
    EXPECT_TRUE(io.syncFolder(dir.path()));
    // syncFolder reports false both for a plain file and for a path that does not exist.
    EXPECT_FALSE(io.syncFolder(file));
    EXPECT_FALSE(io.syncFolder(dir.file("missing")));
}

}  // namespace
}  // namespace voltari

