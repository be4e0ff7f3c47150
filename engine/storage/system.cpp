/*
 * Routes every file operation of the engine through one replaceable SystemIo object. The base
 * class's virtual methods are thin POSIX wrappers that retry on EINTR and report failure as -1 or
 * false, and systemIo() hands out whichever instance currentLayer() points at. ScopedSystemIo
 * swaps that pointer for its lifetime and restores the saved one when destroyed, so nested scopes
 * must end in the reverse order they began. allocateLargeBuffer chooses plain heap or aligned
 * huge-page memory by size, and both kinds are released with std::free.
 */
#include "storage/system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace voltari {
namespace {

// Both statics are built on the first call. Returning a reference to the pointer lets
// ScopedSystemIo overwrite it, while the default instance itself is never replaced.
SystemIo*& currentLayer() {
    static SystemIo posix;
    static SystemIo* current = &posix;
    return current;
}

}  // namespace

int SystemIo::openFile(const std::string& path, bool readWrite, bool create) {
    // Non-blocking, so that a FIFO or a device given as a file cannot hang the open; anything
    // but a regular file is refused once it is open.
    int flags = (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    // There is no O_TRUNC, so an existing file keeps its contents; the 0666 mode is reduced by the
    // process umask.
    if (create) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fd;
    struct stat st {};
    // A failed fstat is treated like a non-regular file: the descriptor is closed and errno
    // becomes EINVAL, so the caller sees one failure code for both.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void SystemIo::closeFile(int fd) {
    if (fd >= 0) ::close(fd);
}

std::int64_t SystemIo::readAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Returns the bytes read so far; a read of 100 bytes that starts 40 bytes before the end
        // gives 40.
        if (n == 0) break;  // end of file
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t SystemIo::writeAt(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A write that makes no progress would loop forever, so it counts as failure.
        if (n == 0) return -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t SystemIo::fileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool SystemIo::truncateFile(int fd, std::int64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool SystemIo::syncFile(int fd) {
    // fdatasync flushes the data and the metadata needed to read it back, but not timestamps.
    return ::fdatasync(fd) == 0;
}

bool SystemIo::syncFolder(const std::string& path) {
    // The folder is opened read-only only to fsync it; the descriptor is closed whatever fsync
    // returns.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool SystemIo::claimFile(int fd, bool exclusive) {
    int rc;
    do {
        // LOCK_NB makes a conflicting claim fail at once instead of waiting; only EINTR is
        // retried.
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

LockResult SystemIo::lockRange(int fd, std::int64_t offset, std::int64_t length, bool writeLock) {
    if (length <= 0) return LockResult::Failed;  // 0 would mean "to the end of the file"
    struct flock fl {};
    fl.l_type = writeLock ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    // F_OFD_SETLK never waits, and the lock belongs to the open file description, so closing
    // another descriptor to the same file does not drop it; l_pid must be 0 for this command.
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockResult::Granted;
    // EAGAIN or EACCES means another description holds a conflicting lock; any other errno is an
    // error.
    if (errno == EAGAIN || errno == EACCES) return LockResult::Refused;
    return LockResult::Failed;
}

bool SystemIo::unlockRange(int fd, std::int64_t offset, std::int64_t length) {
    if (length <= 0) return false;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool SystemIo::renameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SystemIo::fileExists(const std::string& path) {
    struct stat st {};
    // True for any entry that is not a folder, FIFOs and devices included, although openFile would
    // refuse those.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

SystemIo& systemIo() {
    return *currentLayer();
}

// The current pointer is saved before it is replaced so the destructor can put it back.
ScopedSystemIo::ScopedSystemIo(SystemIo& replacement) : previous_(currentLayer()) {
    currentLayer() = &replacement;
}

ScopedSystemIo::~ScopedSystemIo() {
    currentLayer() = previous_;
}

LargeBuffer allocateLargeBuffer(std::size_t bytes) {
    // Below 2 MiB this is a plain malloc; a zero request asks for one byte so that a non-null
    // pointer comes back.
    if (bytes < kLargeBufferUnit) {
        void* p = std::malloc(bytes ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return LargeBuffer(static_cast<std::uint8_t*>(p));
    }
    // aligned_alloc needs a size that is a multiple of the alignment, so 3 MiB is rounded up to 4
    // MiB while 2 MiB stays 2 MiB.
    const std::size_t size = (bytes + kLargeBufferUnit - 1) / kLargeBufferUnit * kLargeBufferUnit;
    void* p = std::aligned_alloc(kLargeBufferUnit, size);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: without transparent huge pages the memory is simply used as it is.
    ::madvise(p, size, MADV_HUGEPAGE);
#endif
    return LargeBuffer(static_cast<std::uint8_t*>(p));
}

}  // namespace voltari
