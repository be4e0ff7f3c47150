#include "table/sorted_output.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "table/handler.h"
#include "table/table_image.h"

namespace voltari {

namespace {

// The records a sorted copy holds at once to read them in file order.
constexpr std::size_t kSortBatchBytes = 16 << 20;

}  // namespace

XBobjSortDB::XBobjSortDB(XBO_dBHandler& source, TableImageWriter& target, XBsetSortStatus order)
    : TxbSort(
          kSortKeyLimit, false,
          order == XBsetSortStatus::SortUp ? XBsetSortStatus::SortUp : XBsetSortStatus::SortDown,
          nullptr),
      Source(source),
      Target(target) {}

std::int64_t XBobjSortDB::OutputWord() {
    // Records come in key order, scattered over the table: reading each one alone costs a
    // system call per record. So the output goes in batches: a batch's records are read in
    // file order, in runs over the stretches where they lie close together, and then
    // written in key order.
    const std::size_t length = Source.recordLength();
    const std::size_t batchRecords = std::max<std::size_t>(1, kSortBatchBytes / length);
    const std::int64_t runRecords = std::max<std::int64_t>(1, kWriteChunk / length);
    struct Wanted {
        std::int32_t record;
        std::uint32_t position;  // in key order within the batch
    };
    std::vector<Wanted> wanted;
    std::vector<std::uint8_t> records;
    std::vector<bool> found;
    std::vector<std::uint8_t> run(static_cast<std::size_t>(runRecords) * length);
    TxbVariant key;
    std::int32_t record = 0;
    for (bool more = true; more;) {
        wanted.clear();
        while (wanted.size() < batchRecords && (more = GetNextKey(key, record)))
            wanted.push_back({record, static_cast<std::uint32_t>(wanted.size())});
        if (wanted.empty()) break;
        records.resize(wanted.size() * length);
        found.assign(wanted.size(), false);
        std::sort(wanted.begin(), wanted.end(),
                  [](const Wanted& a, const Wanted& b) { return a.record < b.record; });
        for (std::size_t i = 0; i < wanted.size();) {
            const std::int64_t first = wanted[i].record;
            std::size_t last = i;
            while (last + 1 < wanted.size() && wanted[last + 1].record < first + runRecords) ++last;
            const std::int64_t got =
                first < 1
                    ? 0
                    : Source.readRecordRun(first, wanted[last].record - first + 1, run.data());
            for (; i <= last; ++i) {
                const std::int64_t at = wanted[i].record - first;
                if (first < 1 || at >= got) continue;
                std::memcpy(records.data() + wanted[i].position * length,
                            run.data() + static_cast<std::size_t>(at) * length, length);
                found[wanted[i].position] = true;
            }
        }
        for (std::size_t p = 0; p < found.size(); ++p) {
            if (!found[p]) continue;
            Target.add(std::span(records.data() + p * length, length));
            ++Written;
            Source.xbStatusUpdate(ProgressCopy, Written, 0);
        }
    }
    return Written;
}

}  // namespace voltari
