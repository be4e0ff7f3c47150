/*
 * Implements the engine's file handle on top of systemIo. A file is named and expanded at
 * construction, opened and claimed by xbReset (or emptied first by xbReWrite), then read and
 * written at explicit offsets until xbCloseFile. Byte-range locks are counted per file, so asking
 * again for the same region nests without a system call, and only shared files reach the operating
 * system. Each file is listed in the XBobjFileColl registry from a successful xbReset until it is
 * closed, which lets engineShutdown release files still open at exit. Writes and cuts are reported
 * to an attached journal when one is set.
 */
#include "storage/disk_file.h"

#include <algorithm>
#include <filesystem>

#include "storage/globals.h"
#include "storage/system.h"
#include "storage/write_journal.h"

namespace voltari {

// Returns the offsets of the protocol table in disk_file.h. Default, FoxLock and any unlisted
// value share one geometry.
LockGeometry lockGeometry(XBsetLokProtocol protocol) {
    switch (protocol) {
        case XBsetLokProtocol::DB4Lock:
            return {0x40000000u, 0xEFFFFFFFu, 0xB0000000u};
        case XBsetLokProtocol::ClipLock:
            return {1000000000u, 1000000000u, 1000000000u};
        case XBsetLokProtocol::Default:
        case XBsetLokProtocol::FoxLock:
        default:
            return {0x40000000u, 0x7FFFFFFEu, 0x3FFFFFFFu};
    }
}

// Except for ClipLock, the region sits just below AppendLockOffset. For example, DB4Lock gives
// 0xEFFFFFFF - 1 = 0xEFFFFFFE with length 2, and Default gives 0x7FFFFFFD with length 1.
LockRegion wholeFileLockRegion(XBsetLokProtocol protocol) {
    const LockGeometry g = lockGeometry(protocol);
    switch (protocol) {
        case XBsetLokProtocol::DB4Lock:
            return {std::int64_t{g.AppendLockOffset} - 1, 2};
        case XBsetLokProtocol::ClipLock:
            return {g.AppendLockOffset, 1};
        default:
            return {std::int64_t{g.AppendLockOffset} - 1, 1};
    }
}

std::string XBO_DiskFile::expandFileName(const std::string& name) {
    if (name.empty()) return name;
    // Network paths and names with a drive or scheme prefix are taken as given.
    if (name.find("\\\\") != std::string::npos) return name;
    // Only a colon at index 2 or later keeps the name unchanged. "C:data" has its colon at index
    // 1, so it still goes through absolute().
    if (auto colon = name.find(':'); colon != std::string::npos && colon > 1) return name;
    std::error_code ec;
    // The error_code overload keeps a failure from throwing; on failure the name is returned as
    // given.
    auto full = std::filesystem::absolute(std::filesystem::path(name), ec);
    if (ec) return name;
    return full.lexically_normal().string();
}

XBO_DiskFile::XBO_DiskFile(const std::string& fileName, bool readWrite, bool shared)
    : FileName(expandFileName(fileName)), ReadWrite(readWrite), Shared(shared) {
    // FileFound is sampled once here. xbReset refuses to open while it is false, and only
    // xbReWrite and xbRename set it afterwards.
    FileFound = systemIo().fileExists(FileName);
}

XBO_DiskFile::~XBO_DiskFile() {
    XBO_DiskFile::xbCloseFile();
}

// Any current descriptor is closed first, which releases its lock. The new one is claimed
// exclusively unless Shared. Closed is cleared last, after registration, so a failed open leaves
// the object closed and unlisted.
void XBO_DiskFile::xbReset() {
    if (!FileFound) xbError(_xbErrNoSuchFile, {FileName});
    if (!Closed) XBO_DiskFile::xbCloseFile();
    int fd = systemIo().openFile(FileName, ReadWrite, false);
    if (fd < 0) xbError(_xbErrResetFailed, {FileName});
    if (!systemIo().claimFile(fd, !Shared)) {
        systemIo().closeFile(fd);
        xbError(_xbErrResetFailed, {FileName});
    }
    Handle = fd;
    Position = 0;
    XBobjFileColl::instance().add(this);
    Closed = false;
}

void XBO_DiskFile::xbReWrite() {
    if (!Closed) XBO_DiskFile::xbCloseFile();
    // Empty the file only under an exclusive claim, so that a file another program has open
    // is refused rather than cut from under it.
    int fd = systemIo().openFile(FileName, true, true);
    if (fd < 0) xbError(_xbErrRewriteFailed, {FileName});
    // The claiming descriptor is closed before xbReset reopens the file with the caller's own
    // modes.
    bool ok = systemIo().claimFile(fd, true) && systemIo().truncateFile(fd, 0);
    systemIo().closeFile(fd);
    if (!ok) xbError(_xbErrRewriteFailed, {FileName});
    // This is needed because xbReset raises _xbErrNoSuchFile while FileFound is false.
    FileFound = true;
    xbReset();
}

bool XBO_DiskFile::xbCloseFile() {
    if (Closed) return true;
    // Forcing the count to 1 makes the single xbUnLock call release the region at once, whatever
    // nesting depth callers had reached.
    if (LockCount > 0) {
        LockCount = 1;
        try {
            XBO_DiskFile::xbUnLock();
        } catch (...) {
            // Closing the descriptor releases the region anyway.
        }
        LockCount = 0;
    }
    // The file leaves the registry before its descriptor is closed, so engineShutdown never sees a
    // closed descriptor listed.
    XBobjFileColl::instance().remove(this);
    systemIo().closeFile(Handle);
    Handle = -1;
    Closed = true;
    Position = 0;
    return true;
}

// LastCount holds the bytes actually read, which can be fewer than count at end of file. Position
// advances by the requested count.
std::int64_t XBO_DiskFile::xbRead(std::int64_t offset, void* buffer, std::int64_t count) {
    if (Closed || offset < 0 || count < 0) xbError(_xbErrReadFailed, {FileName});
    std::int64_t n = systemIo().readAt(Handle, buffer, static_cast<std::size_t>(count), offset);
    if (n < 0) xbError(_xbErrReadFailed, {FileName});
    LastCount = n;
    Position = offset + count;
    return n;
}

void XBO_DiskFile::xbWrite(std::int64_t offset, const void* buffer, std::int64_t count) {
    Unflushed = false;
    if (Closed || offset < 0 || count < 0) xbError(_xbErrWriteFailed, {FileName});
    // The journal sees the area before the system write, then after it with a flag saying whether
    // all count bytes landed. It hears of a short write before xbError is raised.
    if (Journal) Journal->beforeWrite(offset, count);
    std::int64_t n = systemIo().writeAt(Handle, buffer, static_cast<std::size_t>(count), offset);
    if (Journal) Journal->afterWrite(offset, buffer, count, n == count);
    if (n != count) xbError(_xbErrWriteFailed, {FileName});
    LastCount = n;
    Position = offset + count;
    Unflushed = true;
}

std::int64_t XBO_DiskFile::xbFileSize() {
    // A closed file reports -1 and so raises the same error as a failed size query.
    std::int64_t size = Closed ? -1 : systemIo().fileSize(Handle);
    if (size < 0) xbError(_xbErrGetFileSize, {FileName});
    return size;
}

void XBO_DiskFile::xbFlush() {
    if (Closed) return;
    if (!systemIo().syncFile(Handle)) xbError(_xbErrFlushFailed, {FileName});
    Unflushed = false;
}

void XBO_DiskFile::xbTruncate(std::int64_t size) {
    // Truncating needs a read-write file and, when shared, the whole-file region (offset 0, length
    // 0x7FFFFFFF) held. Exclusive files always pass FileFullyLocked.
    if (!ReadWrite || !FileFullyLocked()) xbError(_xbErrNoFullAccess, {"Truncate", FileName});
    if (Closed || size < 0 || !cutFile(size)) xbError(_xbErrTruncateFailed, {FileName});
    Position = size;
}

bool XBO_DiskFile::cutFile(std::int64_t size) {
    if (Closed || size < 0 || !systemIo().truncateFile(Handle, size)) return false;
    // The journal is told of the cut only after the system truncation succeeded.
    if (Journal) Journal->afterCut(size);
    return true;
}

void XBO_DiskFile::xbRename(const std::string& newName) {
    const std::string oldName = FileName;
    // Closing first drops any lock. If the rename fails, the object stays closed under its old
    // name.
    XBO_DiskFile::xbCloseFile();
    const std::string expanded = expandFileName(newName);
    if (!systemIo().renameFile(oldName, expanded)) xbError(_xbErrRenameFailed, {oldName});
    FileName = expanded;
    FileFound = true;
    xbReset();
}

// Does nothing here; being virtual, it lets a derived class receive what xbStatusLink passes on.
void XBO_DiskFile::xbStatusUpdate(int, std::int64_t, std::int64_t) {}

bool XBO_DiskFile::xbLockRecord(std::int64_t offset, std::int64_t length) {
    // On exclusive files the count grows and the region is recorded with no system call, even when
    // a different region is asked for.
    if (!Shared) {
        ++LockCount;
        LockOffset = offset;
        LockLength = length;
        return true;
    }
    if (LockCount > 0) {
        if (offset == LockOffset && length == LockLength) {
            ++LockCount;
            return true;
        }
        return false;
    }
    if (Closed) return false;
    LockOffset = offset;
    LockLength = length;
    // ReadWrite selects a write lock, and false selects a read lock (see disk_file.h). Refused and
    // Failed both return false, leaving LockCount at 0. LockEpoch advances only on a fresh grant.
    switch (systemIo().lockRange(Handle, offset, length, ReadWrite)) {
        case LockResult::Granted:
            LockCount = 1;
            ++LockEpoch;
            return true;
        case LockResult::Refused:
        case LockResult::Failed:
        default:
            return false;
    }
}

bool XBO_DiskFile::xbLockFile() {
    if (!Shared) return true;
    // This is exactly the region FileFullyLocked checks for.
    return xbLockRecord(0, 0x7FFFFFFF);
}

bool XBO_DiskFile::xbUnLock() {
    if (LockCount <= 0) return true;
    // Only the last nesting level of a shared, open file reaches the system; every other case just
    // counts down.
    if (Shared && LockCount == 1 && !Closed) {
        if (!systemIo().unlockRange(Handle, LockOffset, LockLength))
            xbError(_xbErrUnlockFailed, {FileName});
    }
    --LockCount;
    return true;
}

bool XBO_DiskFile::FileFullyLocked() const {
    if (!Shared) return true;
    return LockCount > 0 && LockOffset == 0 && LockLength == 0x7FFFFFFF;
}

// Unlike xbCloseFile, this ignores an unlock failure and leaves the registry alone, because
// engineShutdown clears the list itself.
void XBO_DiskFile::releaseForShutdown() {
    if (Closed) return;
    if (LockCount > 0 && Shared) systemIo().unlockRange(Handle, LockOffset, LockLength);
    LockCount = 0;
    systemIo().closeFile(Handle);
    Handle = -1;
    Closed = true;
    Position = 0;
}

XBobjFileColl& XBobjFileColl::instance() {
    static XBobjFileColl registry;
    return registry;
}

void XBobjFileColl::add(XBO_DiskFile* file) {
    // Duplicates are ignored, so repeated xbReset calls list a file once.
    if (std::find(items_.begin(), items_.end(), file) == items_.end()) items_.push_back(file);
}

void XBobjFileColl::remove(XBO_DiskFile* file) {
    items_.erase(std::remove(items_.begin(), items_.end(), file), items_.end());
}

void engineShutdown() {
    auto& registry = XBobjFileColl::instance();
    // A copy is iterated, and the registry is emptied in one step afterwards.
    auto files = std::vector<XBO_DiskFile*>(registry.items().begin(), registry.items().end());
    for (XBO_DiskFile* f : files) f->releaseForShutdown();
    registry.items_.clear();
}

}  // namespace voltari
