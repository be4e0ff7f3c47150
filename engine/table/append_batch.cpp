#include "table/append_batch.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "index/index.h"
#include "storage/scope_exit.h"
#include "table/handler.h"

namespace voltari {
namespace {

// 65,536 records or 16 MB of them, whichever comes first: a commit of that many keys takes a
// fraction of a second, far below the seconds another program waits for an index lock, while
// a tag's hot pages are written once per batch instead of once per record.
constexpr std::size_t kBatchRecords = 65536;
constexpr std::size_t kBatchBytes = std::size_t{16} << 20;

}  // namespace

XBAppendBatch::XBAppendBatch(XBO_dBHandler& table, std::size_t rows)
    : Table(table), MaxRows(rows ? rows : kBatchRecords) {}

bool XBAppendBatch::suits(const XBO_dBHandler& table) {
    if (table.FilterHandler && table.FilterSet) return false;
    return std::all_of(table.IndexFiles.begin(), table.IndexFiles.end(),
                       [](const auto& file) { return !file || file->DiskFile; });
}

void XBAppendBatch::add(bool deleted) {
    const std::size_t length = Table.RecordLength;
    Table.RecordArea[0] = deleted ? '*' : ' ';
    Records.insert(Records.end(), Table.RecordArea.begin(), Table.RecordArea.begin() + length);
    ++Rows;
    // A new record points at no older memo: nothing to release, only the bookkeeping ends.
    Table.commitMemoChanges();
}

bool XBAppendBatch::full() const {
    return Rows >= MaxRows || Records.size() >= kBatchBytes;
}

void XBAppendBatch::commit() {
    if (Rows == 0) return;
    const std::size_t length = Table.RecordLength;
    Table.xbLockIndexes();
    ScopeExit unlock([this] { Table.xbUnLockIndexes(); });
    // Nobody else appends while the append lock is held; the count is read afresh all the same.
    Table.xbHdrRead();
    const std::int64_t first = Table.RecordCount + 1;
    Table.CacheStart = -1;
    Table.RecordModified = true;
    Table.FileStatus = Updated;
    Records.push_back(EOFMark);
    if (Table.Encrypted) {
        for (std::size_t i = 0; i < Rows; ++i)
            Table.writeRecordBytes(Table.recordOffset(first + static_cast<std::int64_t>(i)),
                                   static_cast<std::int64_t>(length) + (i + 1 == Rows ? 1 : 0),
                                   Records.data() + i * length);
    } else {
        Table.XBO_DiskFile::xbWrite(Table.recordOffset(first), Records.data(),
                                    static_cast<std::int64_t>(Records.size()));
    }
    Records.pop_back();
    for (auto& file : Table.IndexFiles) {
        if (!file) continue;
        file->NextAvailPage = -1;
        for (int i = 0; i < file->TagCount(); ++i) addKeys(*file->TagByNumber(i), first);
    }
    Table.RecordCount = first - 1 + static_cast<std::int64_t>(Rows);
    Table.CurrentRecord = Table.RecordCount;
    Table.xbHdrWrite();
    std::copy_n(Records.end() - static_cast<std::ptrdiff_t>(length), length,
                Table.SavedRecord.begin());
    Table.afterRecordIo();
    Table.AtEOF = Table.AtBOF = false;
    Records.clear();
    Rows = 0;
}

void XBAppendBatch::addKeys(XBobjIndexTag& tag, std::int64_t first) {
    const std::size_t length = Table.RecordLength;
    std::vector<std::uint8_t> area(length + 1, ' ');
    std::vector<std::unique_ptr<XBobjIndexKeyData>> keys;
    keys.reserve(Rows);
    {
        XBRecordAreaScope scope(Table, area);
        for (std::size_t i = 0; i < Rows; ++i) {
            std::copy_n(Records.begin() + static_cast<std::ptrdiff_t>(i * length), length,
                        area.begin());
            if (tag.HasFor && !tag.SolveFilter()) continue;
            auto key = std::make_unique<XBobjIndexKeyData>(256);
            if (!tag.BuildKey(*key,
                              static_cast<std::int32_t>(first + static_cast<std::int64_t>(i))))
                return;
            keys.push_back(std::move(key));
        }
    }
    // In the tag's order the path moves one way only: a page is written when the path leaves
    // it, once, instead of once per key.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const auto& a, const auto& b) { return tag.CompareKeys(*a, *b, -1) < 0; });
    tag.Updating = true;
    ScopeExit done([&] {
        tag.Updating = false;
        tag.TagClose();
    });
    tag.TagOpen(2);
    for (const auto& key : keys) {
        if (!tag.RootKey) tag.TagOpen(2);
        tag.KeyAdd(*key);
        // A page is split only when it is written: one that filled up is written now, so that
        // no page ever holds more than one entry too many, as after a single append.
        for (XBobjIndexKey* page = tag.RootKey.get(); page; page = page->Child.get())
            if (page->Count() > tag.MaxKeys) {
                tag.TagClose();
                break;
            }
    }
}

}  // namespace voltari
