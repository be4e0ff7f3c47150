#include "table/append_undo.h"

#include <array>

#include "storage/bytes.h"
#include "storage/memo.h"
#include "storage/scope_exit.h"
#include "storage/write_journal.h"
#include "table/handler.h"

namespace voltari {

XBAppendUndo::XBAppendUndo(XBO_dBHandler& table) : Table(table), Count(table.RecordCount) {
    TableJournal = std::make_unique<XBWriteJournal>(Table, false);
    if (Table.hasMemo())
        if (XBobjMemo* memo = Table.xbMemoObject())
            MemoJournal = std::make_unique<XBWriteJournal>(*memo, false);
    for (const auto& file : Table.IndexFiles)
        if (file)
            IndexJournals.emplace_back(
                file.get(),
                file->DiskFile ? std::make_unique<XBWriteJournal>(*file->DiskFile, true) : nullptr);
}

XBAppendUndo::~XBAppendUndo() = default;

void XBAppendUndo::commit() {
    TableJournal.reset();
    MemoJournal.reset();
    IndexJournals.clear();
}

void XBAppendUndo::takeBack() {
    if (!TableJournal) return;
    // Nobody else appends while the append lock is held: every record past Count is ours.
    Table.xbHdrRead();
    const std::int64_t last = std::max(Table.RecordCount, Count);
    Table.CacheStart = -1;
    Table.xbLockIndexes();
    {
        ScopeExit unlock([this] { Table.xbUnLockIndexes(); });
        for (auto& [file, journal] : IndexJournals) {
            for (int i = 0; i < file->TagCount(); ++i) file->TagByNumber(i)->TagClose();
            if (journal && journal->untouchedByOthers()) {
                journal->restore();
            } else {
                if (journal) journal->detach();
                takeBackKeys(*file, last);
            }
            file->NextAvailPage = -1;
            file->DropPageCaches();
        }
    }
    IndexJournals.clear();
    takeBackMemo();
    takeBackTable();
}

void XBAppendUndo::takeBackKeys(XBobjIndexFile& file, std::int64_t last) {
    std::vector<std::uint8_t> record(Table.RecordLength + 1u, ' ');
    XBRecordAreaScope area(Table, record);
    for (std::int64_t n = last; n > Count; --n) {
        if (Table.xbReadRecords(n, 1, std::span(record.data(), Table.RecordLength)) != 1) continue;
        file.TagRemove(static_cast<std::int32_t>(n));
    }
}

void XBAppendUndo::takeBackMemo() {
    if (!MemoJournal) return;
    XBobjMemo& memo = *Table.xbMemoObject();
    const bool shared = memo.isShared();
    if (shared) memo.moMemoLock();
    ScopeExit unlock([&] { memo.moMemoUnlockQuietly(); }, shared);
    // Blocks behind ours may hold another program's memos: then ours stay as unused space.
    if (MemoJournal->untouchedByOthers())
        MemoJournal->restore();
    else
        MemoJournal->detach();
    MemoJournal.reset();
}

void XBAppendUndo::takeBackTable() {
    const bool exact = TableJournal->untouchedByOthers();
    if (exact) {
        TableJournal->restore();
    } else {
        // Another program wrote the header (a change of an existing record): only the count
        // and the end go back, its stamp stays.
        TableJournal->detach();
        const std::int64_t end = Table.recordOffset(Count + 1);
        if (!Table.cutFile(end + 1)) xbError(_xbErrWriteFailed, {Table.fileName()});
        const std::uint8_t mark = EOFMark;
        Table.XBO_DiskFile::xbWrite(end, &mark, 1);
        std::array<std::uint8_t, 4> count;
        putLE32(count.data(), static_cast<std::uint32_t>(Count));
        Table.XBO_DiskFile::xbWrite(4, count.data(), 4);
    }
    TableJournal.reset();
    if (Table.XBO_DiskFile::xbRead(0, Table.Header.bytes.data(), 32) != 32)
        xbError(_xbErrReadFailed, {Table.fileName()});
    Table.LastStamp = Table.Header.timeStamp();
    Table.RecordCount = Count;
    if (Table.CurrentRecord > Count) Table.CurrentRecord = Count;
    Table.FileStatus = NotUpdated;
    Table.PendingMemos.clear();
    Table.CacheStart = -1;
}

}  // namespace voltari
