/*
 * Keeps what is needed to undo a file's changes and to tell whether anything else changed the
 * file. Before holds the old contents of each byte within the start size that a write covered,
 * saved once. Ranges holds each journaled write's length and fingerprint, and GrownTo holds the
 * end its writes reached. beforeWrite must run before every write and afterWrite after it, and
 * afterCut after a truncation. restore puts the saved bytes back and cuts the file to its start
 * size.
 */
#include "storage/write_journal.h"

#include <algorithm>
#include <string_view>

#include "storage/disk_file.h"
#include "storage/globals.h"
#include "storage/system.h"

namespace voltari {
namespace {

std::uint64_t fingerprintOf(const void* bytes, std::int64_t count) {
    // FNV-1a: a write's own bytes are compared with the file's, not guarded against an adversary.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::int64_t i = 0; i < count; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    // Mixing in the count makes a short read differ from the full range.
    return h ^ static_cast<std::uint64_t>(count);
}

}  // namespace

XBWriteJournal::XBWriteJournal(XBO_DiskFile& file, bool watchGrowth)
    : File(&file), WatchGrowth(watchGrowth), StartSize(file.xbFileSize()), GrownTo(StartSize) {
    File->Journal = this;
}

XBWriteJournal::~XBWriteJournal() {
    detach();
}

void XBWriteJournal::detach() {
    // Clears the file's pointer only while this journal is still registered there.
    if (File && File->Journal == this) File->Journal = nullptr;
    File = nullptr;
}

void XBWriteJournal::beforeWrite(std::int64_t offset, std::int64_t count) {
    // Unless already Foreign, the untouched check runs before every write, or with WatchGrowth
    // once per change of LockEpoch. One failure sets Foreign for good.
    if (!Foreign && (!WatchGrowth || File->LockEpoch != CheckedEpoch)) {
        CheckedEpoch = File->LockEpoch;
        if (!checkUntouched()) Foreign = true;
    }
    // The old bytes of the part within the start size that no earlier write kept.
    const std::int64_t end = std::min(offset + count, StartSize);
    std::int64_t at = offset;
    // Blocks never overlap: the walk starts past any block covering `offset` and saves only the
    // gaps. With [100, 110) saved, 20 bytes at 95 save [95, 100) and [110, 115).
    auto it = Before.upper_bound(at);
    if (it != Before.begin()) {
        auto prev = std::prev(it);
        at = std::max(at, prev->first + static_cast<std::int64_t>(prev->second.size()));
    }
    while (at < end) {
        const std::int64_t stop = it == Before.end() ? end : std::min(end, it->first);
        if (stop > at) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stop - at));
            const std::int64_t n = systemIo().readAt(File->Handle, bytes.data(), bytes.size(), at);
            // Without the old bytes nothing can be put back: the write must not happen.
            if (n != static_cast<std::int64_t>(bytes.size()))
                xbError(_xbErrReadFailed, {File->FileName});
            Before.emplace(at, std::move(bytes));
        }
        if (it == Before.end()) break;
        at = it->first + static_cast<std::int64_t>(it->second.size());
        ++it;
    }
}

std::uint64_t XBWriteJournal::fingerprintOnDisk(std::int64_t offset, std::int64_t length) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    const std::int64_t n = systemIo().readAt(File->Handle, bytes.data(), bytes.size(), offset);
    return n < 0 ? 0 : fingerprintOf(bytes.data(), n);
}

void XBWriteJournal::afterWrite(std::int64_t offset, const void* buffer, std::int64_t count,
                                bool written) {
    const std::int64_t end = offset + count;
    if (end > StartSize) {
        // A part past the start size that begins beyond the end reached so far means a gap the
        // journal did not write.
        if (std::max(offset, StartSize) > GrownTo) Foreign = true;
        // A failed write may have left part of itself: the file's end tells how much.
        GrownTo = std::max(GrownTo, written ? end : std::min(end, File->xbFileSize()));
    }
    // Ranges that this write overlaps without matching them now hold other bytes: read back.
    auto it = Ranges.lower_bound(end);
    // LongestRange bounds how far back a range can start and still reach `offset`. A range equal
    // to this write is skipped because it is replaced below.
    while (it != Ranges.begin()) {
        --it;
        if (it->first + LongestRange <= offset) break;
        if (it->first + it->second.length <= offset) continue;
        if (it->first == offset && it->second.length == count) continue;
        it->second.fingerprint = fingerprintOnDisk(it->first, it->second.length);
    }
    // Without WatchGrowth only the part within the start size is recorded. The buffer is hashed
    // only when all of it was written and recorded; otherwise the disk is read.
    if (!WatchGrowth && offset >= StartSize) return;
    const std::int64_t length = WatchGrowth ? count : std::min(end, StartSize) - offset;
    const std::uint64_t fingerprint = written && length == count
                                          ? fingerprintOf(buffer, count)
                                          : fingerprintOnDisk(offset, length);
    Ranges[offset] = Written{length, fingerprint};
    LongestRange = std::max(LongestRange, length);
}

void XBWriteJournal::afterCut(std::int64_t size) {
    // Cutting into the start size takes away bytes the journal never kept.
    if (size < StartSize) Foreign = true;
    // With StartSize 1000 and GrownTo 1500, a cut to 1200 gives 1200, and a cut to 800 gives 1000
    // and sets Foreign.
    GrownTo = std::min(GrownTo, std::max(size, StartSize));
    // Ranges at or past the cut are dropped, and ranges crossing it are hashed again from the
    // shorter file.
    for (auto it = Ranges.begin(); it != Ranges.end();) {
        if (it->first >= size) {
            it = Ranges.erase(it);
            continue;
        }
        if (it->first + it->second.length > size)
            it->second.fingerprint = fingerprintOnDisk(it->first, it->second.length);
        ++it;
    }
}

bool XBWriteJournal::untouchedByOthers() {
    return File && !Foreign && checkUntouched();
}

bool XBWriteJournal::checkUntouched() {
    // The size must equal the end the journal expects, and each range must hash as recorded.
    if (File->xbFileSize() != GrownTo) return false;
    for (const auto& [offset, range] : Ranges)
        if (fingerprintOnDisk(offset, range.length) != range.fingerprint) return false;
    return true;
}

void XBWriteJournal::restore() {
    XBO_DiskFile* file = File;
    // Detaching first makes a second restore, or the destructor, do nothing more.
    detach();
    if (!file) return;
    // Saved blocks are written back, then the file is cut to StartSize, dropping all growth; a
    // failed write or cut raises an error.
    for (const auto& [block, bytes] : Before)
        if (systemIo().writeAt(file->Handle, bytes.data(), bytes.size(), block) !=
            static_cast<std::int64_t>(bytes.size()))
            xbError(_xbErrWriteFailed, {file->FileName});
    if (!systemIo().truncateFile(file->Handle, StartSize))
        xbError(_xbErrWriteFailed, {file->FileName});
}

}  // namespace voltari
