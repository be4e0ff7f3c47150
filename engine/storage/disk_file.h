// XBO_DiskFile: the one class through which the engine touches a file.
//
// Locking, and what other programs see
// ------------------------------------
// xBase programs that share a table (dBase, FoxPro, Clipper and their many descendants) agree
// on nothing but byte-range locks at fixed offsets far beyond the end of any real file. Those
// offsets are the lock protocols below; a program that locks record 7 of a table locks one byte
// at an offset computed from 7, and every other program that wants record 7 asks for the same
// byte and is refused. The offsets must therefore be kept exactly, even where they look odd.
//
//   protocol           FileLockOffset  AppendLockOffset  FileLockLength   memo/index lock
//   Default, FoxLock   0x40000000      0x7FFFFFFE        0x3FFFFFFF       1 byte at 0x7FFFFFFD
//   DB4Lock            0x40000000      0xEFFFFFFF        0xB0000000       2 bytes at 0xEFFFFFFE
//   ClipLock           1000000000      1000000000        1000000000       1 byte at 1000000000
//
// (The table's record, append and table locks built on these numbers are in dbf_table.h.)
//
// POSIX record locks (fcntl F_SETLK) are the wrong tool: they belong to the process, so two
// windows on one table in one process would not exclude each other, and closing *any*
// descriptor of the file drops every lock the process holds on it. Linux open-file-description
// locks (F_OFD_SETLK) belong to the descriptor, exclude other descriptors of the same process,
// and are seen by other processes' classic fcntl locks (Wine and dosemu map Windows and DOS
// locks onto those), so they are what we use. A length of 0 means "to the end of the file" to
// fcntl and is never passed. A descriptor opened read-only cannot hold a write lock, so
// read-only files lock with read locks: they still exclude every writer.
//
// Whole-file sharing (the Windows deny-none / exclusive open) is an advisory flock taken at
// open, shared or exclusive, never waiting. flock and fcntl locks do not interfere on Linux.
//
// Lock nesting: a file holds at most one region at a time. Asking again for the same region
// counts one level deeper (LockCount) without another system call; any other region is
// refused while one is held. The region is released when the count falls back to 0, or when
// the file is closed.
//
//   nothing held --xbLockRecord(o,l) granted--> held(o,l), LockCount 1
//   held(o,l) --xbLockRecord(o,l)--> LockCount + 1      held --other region--> false
//   held --xbUnLock--> LockCount - 1; at 0 the region is released
//
// Files opened exclusive never call the system: every lock succeeds and only counts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/constants.h"

namespace voltari {

class XBWriteJournal;

// Lock geometry of one protocol, the same for table, memo and index files.
struct LockGeometry {
    std::uint32_t FileLockOffset;
    std::uint32_t AppendLockOffset;
    std::uint32_t FileLockLength;
};
LockGeometry lockGeometry(XBsetLokProtocol protocol);
// The one region with which a memo or index file locks itself as a whole.
struct LockRegion {
    std::int64_t offset;
    std::int64_t length;
};
LockRegion wholeFileLockRegion(XBsetLokProtocol protocol);

// Calls `attempt` until it succeeds, up to XBwrdAccessMiliSeconds / XBwrdAccessMSecDelay
// times, sleeping XBwrdAccessMSecDelay ms after each failure. Returns the last result.
template <class Attempt>
bool retryLock(Attempt&& attempt);

class XBO_DiskFile {
  public:
    // Stores the expanded name and modes; does not open the file.
    XBO_DiskFile(const std::string& fileName, bool readWrite, bool shared);
    virtual ~XBO_DiskFile();
    XBO_DiskFile(const XBO_DiskFile&) = delete;
    XBO_DiskFile& operator=(const XBO_DiskFile&) = delete;

    virtual bool xbCloseFile();
    virtual std::int64_t xbFileSize();
    virtual void xbFlush();
    virtual bool xbLockFile();
    virtual bool xbLockRecord(std::int64_t offset, std::int64_t length);
    // Reads up to count bytes at offset; fewer at the end of the file, which is no error.
    virtual std::int64_t xbRead(std::int64_t offset, void* buffer, std::int64_t count);
    virtual void xbRename(const std::string& newName);
    virtual void xbReset();
    virtual void xbReWrite();
    virtual void xbStatusUpdate(int code, std::int64_t value1, std::int64_t value2);
    virtual void xbTruncate(std::int64_t size);
    virtual bool xbUnLock();
    virtual void xbWrite(std::int64_t offset, const void* buffer, std::int64_t count);

    bool FileFullyLocked() const;
    void IncLockCount() { ++LockCount; }
    bool DecLockCount() { return xbUnLock(); }
    void xbStatusLink(int code, std::int64_t value1, std::int64_t value2) {
        xbStatusUpdate(code, value1, value2);
    }

    // Name expansion of the constructor and of xbRename.
    static std::string expandFileName(const std::string& name);

    const std::string& fileName() const { return FileName; }
    bool isOpen() const { return !Closed; }
    bool isShared() const { return Shared; }
    bool isReadWrite() const { return ReadWrite; }
    int lockCount() const { return LockCount; }
    std::int64_t position() const { return Position; }
    std::int64_t lastCount() const { return LastCount; }
    bool unflushed() const { return Unflushed; }
    bool fileFound() const { return FileFound; }

  protected:
    std::string FileName;
    int Handle = -1;
    bool FileFound = false;
    bool ReadWrite = false;
    bool Shared = false;
    std::int64_t Position = 0;
    std::int64_t LastCount = 0;
    int LockCount = 0;
    std::int64_t LockOffset = 0;
    std::int64_t LockLength = 0;
    bool Unflushed = false;
    bool Closed = true;

    // Cuts the file to `size` (no lock check: the caller holds what it cuts); false on failure.
    bool cutFile(std::int64_t size);

  private:
    friend void engineShutdown();
    friend class XBWriteJournal;
    // Records the writes while an operation may have to take them back (write_journal.h).
    XBWriteJournal* Journal = nullptr;
    // Counts the times a lock was newly taken: other programs may have written in between.
    std::uint64_t LockEpoch = 0;
    void releaseForShutdown();
};

// The registry of open files: it lists, never owns. engineShutdown() releases the locks and
// closes every file still listed (the program calls it once at exit).
class XBobjFileColl {
  public:
    static XBobjFileColl& instance();
    void add(XBO_DiskFile* file);
    void remove(XBO_DiskFile* file);
    std::span<XBO_DiskFile* const> items() const { return items_; }

  private:
    friend void engineShutdown();
    std::vector<XBO_DiskFile*> items_;
};
void engineShutdown();

}  // namespace voltari

#include "storage/disk_file_retry.h"
