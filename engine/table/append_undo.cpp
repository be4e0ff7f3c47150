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
    Table.CacheStart = -1;
    // Another program's key change comes with a write of its record and of the table's
    // header: then no index file is put back from its journal, whatever that one saw.
    const bool othersWrote = !TableJournal->untouchedByOthers();
    std::vector<XBobjIndexFile*> rebuild;
    Table.xbLockIndexes();
    {
        ScopeExit unlock([this] { Table.xbUnLockIndexes(); });
        for (auto& [file, journal] : IndexJournals) {
            for (int i = 0; i < file->TagCount(); ++i) file->TagByNumber(i)->TagClose();
            if (!othersWrote && journal && journal->untouchedByOthers()) {
                journal->restore();
            } else {
                if (journal) journal->detach();
                rebuild.push_back(file);
            }
            file->NextAvailPage = -1;
            file->DropPageCaches();
        }
    }
    IndexJournals.clear();
    takeBackMemo();
    takeBackTable();
    // Another program changed keys of this file meanwhile: it is built again from the table
    // as it now is, under the file's whole lock (taking the appended keys out one by one would
    // leave the tree shaped by them).
    for (XBobjIndexFile* file : rebuild) file->Reindex();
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
