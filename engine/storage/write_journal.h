// XBWriteJournal: what one operation wrote to a file, so that it can be taken back exactly when
// nobody else has written the file since, and so that it can tell whether somebody has.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace voltari {

class XBO_DiskFile;

// While attached, every write through the file keeps the bytes it overwrites within the
// file's size at the start (each byte once) and a fingerprint of what it left, and follows how
// far the file has grown by this operation's writes alone. Every write must come under a lock
// that keeps other writers of the same bytes out (as every write of the engine does), so that
// what the journal reads back around a write is this operation's. Before a write it checks
// that nobody else wrote since (every time for a journal of few ranges, once per newly taken
// lock for one that watches growth); once somebody has, the file can no longer be put back.
class XBWriteJournal {
  public:
    // `watchGrowth`: also fingerprint what is written past the start size (index pages that
    // another program may change in place); otherwise only its extent is followed (records
    // and memo blocks nobody else points at).
    XBWriteJournal(XBO_DiskFile& file, bool watchGrowth);
    ~XBWriteJournal();
    XBWriteJournal(const XBWriteJournal&) = delete;
    XBWriteJournal& operator=(const XBWriteJournal&) = delete;

    std::int64_t startSize() const { return StartSize; }
    // Whether the file holds exactly what this operation left in it, and nothing another
    // writer put there: same size, nothing between this operation's growth, every written
    // range as written. Call it under the file's lock.
    bool untouchedByOthers();
    // Puts back every byte written and the size at the start; stops recording. Call it under
    // the file's lock, only after untouchedByOthers() said so.
    void restore();
    // Stops recording (the file keeps what was written).
    void detach();

  private:
    friend class XBO_DiskFile;
    void beforeWrite(std::int64_t offset, std::int64_t count);
    void afterWrite(std::int64_t offset, const void* buffer, std::int64_t count, bool written);
    void afterCut(std::int64_t size);
    std::uint64_t fingerprintOnDisk(std::int64_t offset, std::int64_t length);
    bool checkUntouched();

    struct Written {
        std::int64_t length;
        std::uint64_t fingerprint;
    };
    XBO_DiskFile* File;
    bool WatchGrowth;
    std::int64_t StartSize;
    // Where this operation's growth ends; a write that starts past it leaves someone else's
    // bytes in between.
    std::int64_t GrownTo;
    bool Foreign = false;
    std::map<std::int64_t, std::vector<std::uint8_t>> Before;  // disjoint, by offset
    std::map<std::int64_t, Written> Ranges;                    // by offset
    std::int64_t LongestRange = 0;
    std::uint64_t CheckedEpoch = 0;
};

}  // namespace voltari
