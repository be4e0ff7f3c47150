#include "table/ordered_pass.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "index/index.h"
#include "storage/scope_exit.h"
#include "storage/system.h"
#include "table/handler.h"

namespace voltari {

namespace {

// The records 1 .. highest read into one buffer and visited where they lie; false when the
// file held fewer records than that (cut short meanwhile), which the caller then reads alone.
bool visitInPlace(XBO_dBHandler& table, const std::vector<std::int32_t>& records,
                  std::int64_t highest, bool skipDeleted,
                  const std::function<bool(std::int32_t)>& visit) {
    const std::int64_t length = table.recordLength();
    LargeBuffer image = allocateLargeBuffer(static_cast<std::size_t>(highest * length + 1));
    const std::int64_t perRun = std::max<std::int64_t>(1, (8 << 20) / length);
    for (std::int64_t first = 1; first <= highest; first += perRun) {
        const std::int64_t want = std::min(perRun, highest - first + 1);
        const std::int64_t got = table.xbReadRecords(
            first, want,
            std::span<std::uint8_t>(image.get() + (first - 1) * length,
                                    static_cast<std::size_t>(want * length + 1)));
        if (got < want) return false;
    }
    image[static_cast<std::size_t>(highest * length)] = ' ';
    // Records met in key order lie anywhere in the image: ask for them a few visits ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < records.size(); ++k) {
#if defined(__GNUC__)
        if (k + kAhead < records.size())
            __builtin_prefetch(image.get() + (records[k + kAhead] - 1) * length);
#endif
        const std::int32_t r = records[k];
        std::uint8_t* area = image.get() + (r - 1) * length;
        if (skipDeleted && area[0] == '*') continue;
        // The byte after a record is the next one's flag: the area is only read.
        XBRecordAreaScope scope(
            table, std::span<std::uint8_t>(area, static_cast<std::size_t>(length + 1)));
        if (!visit(r)) break;
    }
    return true;
}

}  // namespace

void forEachInTagOrder(XBO_dBHandler& table, XBobjIndexTag& tag, bool skipDeleted,
                       const std::function<bool(std::int32_t)>& visit,
                       const OrderedPassLimits& limits) {
    table.xbHdrRead();
    const std::int64_t length = std::max<std::int64_t>(table.recordLength(), 1);
    const std::int64_t stride = length + 1;  // each record area keeps its end-mark byte
    const bool whole = table.recordCount() * length <= limits.wholeTableBytes;
    const std::int64_t perStretch = whole ? std::numeric_limits<std::int64_t>::max()
                                          : std::max<std::int64_t>(1, limits.stretchBytes / stride);
    const bool clip = table.lockProtocol() == XBsetLokProtocol::ClipLock;

    std::vector<std::int32_t> records;
    // Record number above, position in the key order below: one plain sort puts a stretch in
    // file order.
    std::vector<std::uint64_t> byFile;
    // Every byte is written before it is read; huge pages where the system has them, as
    // faulting in 64 MB page by page showed in profiles.
    LargeBuffer areas;
    std::size_t areaBytes = 0;
    std::vector<std::uint8_t> run(static_cast<std::size_t>(std::max(limits.runBytes, length) + 1));
    bool started = false;
    bool ended = false;
    while (!ended) {
        records.clear();
        {
            if (clip) table.xbLockIndexes();
            ScopeExit unlock([&] {
                if (clip) table.xbUnLockIndexes();
            });
            while (static_cast<std::int64_t>(records.size()) < perStretch) {
                const std::int32_t r = tag.KeyRead(started ? ReadNext : ReadTop);
                started = true;
                if (tag.TagEOF || tag.TagBOF || r == 0) {
                    ended = true;
                    break;
                }
                if (r < 0) tag.Corrupt(0);
                records.push_back(r);
            }
        }
        if (records.empty()) break;
        const std::int32_t highest = *std::max_element(records.begin(), records.end());
        if (highest > table.recordCount()) table.xbHdrRead();
        if (highest > table.recordCount()) tag.Corrupt(0);
        if (whole && visitInPlace(table, records, highest, skipDeleted, visit)) return;

        if (records.size() * static_cast<std::size_t>(stride) > areaBytes) {
            areaBytes = records.size() * static_cast<std::size_t>(stride);
            areas = allocateLargeBuffer(areaBytes);
        }
        byFile.resize(records.size());
        for (std::size_t k = 0; k < records.size(); ++k)
            byFile[k] = static_cast<std::uint64_t>(records[k]) << 32 | k;
        std::sort(byFile.begin(), byFile.end());
        auto recordAt = [&](std::size_t i) { return static_cast<std::int64_t>(byFile[i] >> 32); };
        auto slot = [&](std::size_t i) {
            return areas.get() + (byFile[i] & 0xFFFFFFFFu) * static_cast<std::size_t>(stride);
        };
        for (std::size_t i = 0; i < byFile.size();) {
            // One run: from this record up to the last that lies close enough behind it.
            const std::int64_t first = recordAt(i);
            std::size_t j = i + 1;
            while (j < byFile.size()) {
                const std::int64_t r = recordAt(j);
                if ((r - recordAt(j - 1) - 1) * length > limits.gapBytes ||
                    (r - first + 1) * length > limits.runBytes)
                    break;
                ++j;
            }
            const std::int64_t last = recordAt(j - 1);
            const std::int64_t got = table.xbReadRecords(
                first, last - first + 1,
                std::span<std::uint8_t>(run.data(),
                                        static_cast<std::size_t>((last - first + 1) * length + 1)));
            for (std::size_t k = i; k < j; ++k) {
                const std::int64_t at = recordAt(k) - first;
                std::uint8_t* to = slot(k);
                to[length] = ' ';
                // Cut short meanwhile: the record's own read says what is wrong.
                if (at >= got) {
                    table.XBO_dBaseFld::xbGetRec(recordAt(k));
                    std::copy_n(table.recordArea().data(), length, to);
                    continue;
                }
                std::copy_n(run.data() + at * length, length, to);
            }
            i = j;
        }
        for (std::size_t k = 0; k < records.size(); ++k) {
            std::uint8_t* area = areas.get() + k * static_cast<std::size_t>(stride);
            if (skipDeleted && area[0] == '*') continue;
            XBRecordAreaScope scope(
                table, std::span<std::uint8_t>(area, static_cast<std::size_t>(stride)));
            if (!visit(records[k])) return;
        }
    }
}

}  // namespace voltari
