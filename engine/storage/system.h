// The one seam between the engine and the operating system.
//
// Every system call the engine makes on a file goes through SystemIo, so that tests can put a
// file that fails its N-th write, reads short, or refuses a lock underneath the real classes.
// The process-wide instance is the POSIX layer; ScopedSystemIo swaps it for the length of a
// test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace voltari {

enum class LockResult { Granted, Refused, Failed };

class SystemIo {
  public:
    virtual ~SystemIo() = default;

    // Opens a file; returns a descriptor or -1. `create` makes the file when missing and never
    // truncates (callers truncate under their own exclusive claim). Anything but a regular
    // file (a FIFO, a device) is refused without waiting for it.
    virtual int openFile(const std::string& path, bool readWrite, bool create);
    virtual void closeFile(int fd);
    // Positioned transfers that loop over short counts; -1 on failure. A read returns fewer
    // bytes than asked only at the end of the file.
    virtual std::int64_t readAt(int fd, void* buffer, std::size_t count, std::int64_t offset);
    virtual std::int64_t writeAt(int fd, const void* buffer, std::size_t count,
                                 std::int64_t offset);
    virtual std::int64_t fileSize(int fd);  // -1 on failure
    virtual bool truncateFile(int fd, std::int64_t size);
    virtual bool syncFile(int fd);
    // Makes the folder's entries (new names, renames) durable; what a rename swap needs before
    // it can count as done after a power loss.
    virtual bool syncFolder(const std::string& path);
    // Whole-file sharing claim taken at open: shared or exclusive, never waiting.
    virtual bool claimFile(int fd, bool exclusive);
    // Non-blocking byte-range lock owned by the open file description (not the process).
    // `writeLock` is false only for descriptors opened read-only, which cannot hold write locks.
    virtual LockResult lockRange(int fd, std::int64_t offset, std::int64_t length, bool writeLock);
    virtual bool unlockRange(int fd, std::int64_t offset, std::int64_t length);
    virtual bool renameFile(const std::string& from, const std::string& to);
    virtual bool fileExists(const std::string& path);
};

// The process-wide layer (POSIX unless a test swapped it).
SystemIo& systemIo();

// Puts another layer in place for its lifetime.
class ScopedSystemIo {
  public:
    explicit ScopedSystemIo(SystemIo& replacement);
    ~ScopedSystemIo();
    ScopedSystemIo(const ScopedSystemIo&) = delete;
    ScopedSystemIo& operator=(const ScopedSystemIo&) = delete;

  private:
    SystemIo* previous_;
};

// Memory for large working buffers (the sorter's runs): requests of kLargeBufferUnit or more
// are aligned to it and offered to the kernel for huge pages, so that filling hundreds of
// megabytes does not fault them in 4 KB at a time; smaller ones are plain heap blocks.
// Raises std::bad_alloc when there is no memory.
inline constexpr std::size_t kLargeBufferUnit = std::size_t{2} << 20;
struct LargeBufferFree {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeBufferFree>;
LargeBuffer allocateLargeBuffer(std::size_t bytes);

}  // namespace voltari
