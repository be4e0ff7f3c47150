// Whole-table operations of XBO_dBHandler: copy, sorted copy, pack, zap, password change.
//
// Every operation that replaces files writes the new table, memo file and index files beside
// the old ones under scratch names, flushes them to disk and then puts them in place by the
// swap of swap_intent.h: all old or all new content, also after a crash.
//
// Progress: ProgressBegin / ProgressCopy, ProgressSort, ProgressPack / ProgressEnd through
// xbStatusUpdate.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "storage/scope_exit.h"
#include "storage/system.h"
#include "storage/tools.h"
#include "table/handler.h"
#include "table/sorted_output.h"
#include "table/swap_intent.h"
#include "table/table_image.h"

namespace voltari {

namespace fs = std::filesystem;

namespace {

// The files of one replacement: the new table and memo, and a new file per open index file,
// each under a scratch name, with the moves that put them in place.
struct Replacement {
    std::vector<SwapMove> moves;
    std::vector<std::string> scratch;

    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        // Scratch files of a replacement that failed before its commit.
        std::error_code ec;
        for (const std::string& name : scratch) {
            fs::remove(name, ec);
            forgetScratchFile(name);
        }
    }

    // Before the file is made, so that an interrupt never misses it.
    void add(const std::string& name) {
        registerScratchFile(name);
        scratch.push_back(name);
    }

    // From the intent file on, the scratch files belong to the swap: an interrupt must leave
    // them for the next open to finish with.
    void commit(const std::string& tableName) {
        commitSwap(tableName, moves, [this] {
            for (const std::string& name : scratch) forgetScratchFile(name);
            scratch.clear();
        });
    }
};

// A copy of an index file under `scratch`, its pages brought from the source's password
// (`old`) to `password` in the 512-byte pieces the index layer enciphers.
void copyIndexFile(XBO_dBHandler& source, XBobjIndexFile& file, const std::string& scratch,
                   const std::string& old, const std::string& password) {
    file.FlushPageBatch();
    auto out = createFile(scratch);
    const std::int64_t size = file.DiskFile->xbFileSize();
    const bool recipher = source.encrypted() ? old != password : !password.empty();
    std::vector<std::uint8_t> buffer(kWriteChunk);
    for (std::int64_t at = 0; at < size;) {
        const std::int64_t n =
            std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size - at);
        if (file.DiskFile->xbRead(at, buffer.data(), n) != n)
            xbError(_xbErrReadFailed, {file.GetFileName()});
        for (std::int64_t piece = 0; recipher && piece < n; piece += 512) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::int64_t>(512, n - piece));
            if (source.encrypted())
                source.cipher()(old, buffer.data() + piece, buffer.data() + piece, count,
                                DecryptDirection);
            if (!password.empty())
                source.cipher()(password, buffer.data() + piece, buffer.data() + piece, count,
                                EncryptDirection);
        }
        out->xbWrite(at, buffer.data(), n);
        at += n;
    }
}

// Rebuilds the handler's open index files for the new table: each file is copied beside
// itself under a scratch name and rebuilt there, so that every tag keeps its key, condition,
// order, collation and options, and the file's header its own fields.
void buildIndexes(XBO_dBHandler& source, const std::string& newTable, const std::string& old,
                  const std::string& password, const ScratchNames& names, Replacement& r) {
    std::vector<SwapMove> built;
    for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
        XBobjIndexFile* file = source.indexFile(slot);
        // A memory index has no file to replace.
        if (file && file->DiskFile) {
            // The file's own path: its name alone would place it in the table's folder.
            const std::string finalName = file->DiskFile->fileName();
            built.push_back({names.index(finalName, slot), finalName});
        }
    }
    if (built.empty()) return;
    {
        XBO_dBHandler target(newTable, password, true, false);
        target.xbIndexClear();
        int at = 0;
        for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
            XBobjIndexFile* file = source.indexFile(slot);
            if (!file || !file->DiskFile) continue;
            const std::string& scratch = built[at++].from;
            r.add(scratch);
            copyIndexFile(source, *file, scratch, old, password);
            target.xbIndexRoute(scratch);
        }
        target.xbReIndex();
    }
    for (const SwapMove& m : built) {
        // On disk before the swap.
        XBO_DiskFile flush(m.from, true, false);
        flush.xbReset();
        flush.xbFlush();
        r.moves.push_back(m);
    }
}

}  // namespace

namespace {

// The memo files and structural indexes a replaced table of that name left behind, except the
// memo just written: the new table neither uses nor flags them, and a stale one would be
// taken for the new table's.
void dropStaleCompanions(const std::string& target, const std::string& writtenMemo) {
    std::error_code ec;
    for (const char* ext : {".dbt", ".fpt", ".cdx", ".mdx"}) {
        const std::string name = resolveFileCase(fs::path(target).replace_extension(ext).string());
        if (!fs::exists(fs::symlink_status(name, ec))) continue;
        if (!writtenMemo.empty() && fs::equivalent(name, writtenMemo, ec)) continue;
        fs::remove(name, ec);
    }
}

// The target of a copy under a new name: refused at once when it is there but cannot be had
// for writing; written under scratch names beside it and put in place by commit.
class CopyTarget {
  public:
    // `shownName` is the name the refusal shows; empty: the target's own.
    CopyTarget(const std::string& newName, const char* operation, const std::string& shownName)
        : Target(withDbfExtension(newName)) {
        std::error_code ec;
        if (!fs::exists(Target, ec)) return;
        try {
            XBO_DiskFile probe(Target, true, false);
            probe.xbReset();
        } catch (const EXbaseError&) {
            xbError(_xbErrNoFullAccess, {operation, shownName.empty() ? Target : shownName});
        }
    }

    void prepare(std::uint8_t version) {
        Names = std::make_unique<ScratchNames>(Target);
        Files.add(scratchTable());
        Files.add(Names->memo(memoExtension(version)));
    }
    std::string scratchTable() const { return Names->table(); }

    void commit(const std::string& scratchMemo, std::uint8_t version) {
        if (!scratchMemo.empty())
            Files.moves.push_back(
                {scratchMemo, fs::path(Target).replace_extension(memoExtension(version)).string()});
        Files.moves.push_back({scratchTable(), Target});
        Files.commit(Target);
        dropStaleCompanions(
            Target, scratchMemo.empty()
                        ? std::string()
                        : fs::path(Target).replace_extension(memoExtension(version)).string());
    }

  private:
    std::string Target;
    std::unique_ptr<ScratchNames> Names;
    Replacement Files;
};

}  // namespace

// ---- the handler's part ----

void XBO_dBHandler::walkRecords(
    bool ordered, bool skipDeleted, bool filtered,
    const std::function<void(std::int64_t, std::span<const std::uint8_t>)>& take) {
    std::vector<std::uint8_t> buffer;
    auto accept = [&](std::int64_t n, std::span<const std::uint8_t> record) {
        if (skipDeleted && record[0] == '*') return;
        if (filtered && CopyFilter) {
            std::copy(record.begin(), record.end(), RecordArea.begin());
            CurrentRecord = n;
            if (!CopyFilter()) return;
        }
        take(n, record);
    };
    if (ordered && CurrentTag) {
        buffer.resize(RecordLength);
        for (std::int32_t n = CurrentTag->KeyRead(ReadTop); !CurrentTag->TagEOF && n > 0;
             n = CurrentTag->KeyRead(ReadNext)) {
            if (n > RecordCount || readRecordRun(n, 1, buffer.data()) != 1) continue;
            accept(n, buffer);
        }
        return;
    }
    const std::int64_t run = std::max<std::int64_t>(1, (1 << 20) / std::max(1u, RecordLength));
    buffer.resize(static_cast<std::size_t>(run) * RecordLength);
    for (std::int64_t first = 1; first <= RecordCount; first += run) {
        const std::int64_t got =
            readRecordRun(first, std::min(run, RecordCount - first + 1), buffer.data());
        for (std::int64_t i = 0; i < got; ++i)
            accept(first + i, std::span(buffer.data() + i * RecordLength, RecordLength));
        if (got <= 0) break;
    }
}

void XBO_dBHandler::xbCopyStructure(const std::string& newName) {
    const std::string target = withDbfExtension(newName);
    TableImageWriter writer(*this, target, "");
    writer.withoutStructuralIndex();
    writer.finish();
    dropStaleCompanions(target, writer.memoName());
}

void XBO_dBHandler::xbCopyFile(const std::string& newName, const std::string& password) {
    CopyTarget target(newName, "CopyFile", {});
    if (!retryLock([this] { return xbFLock(); }))
        xbError(_xbErrNoFullAccess, {"CopyFile", FileName});
    ScopeExit unlock([this] { xbLockOff(); });
    const std::int64_t remembered = CurrentRecord;
    xbHdrRead();
    if (!Shared) RecordCount = countFromSize(xbFileSize());

    target.prepare(TableType);
    TableImageWriter writer(*this, target.scratchTable(), password);
    writer.withoutStructuralIndex();
    xbStatusUpdate(ProgressBegin, ProgressCopy, RecordCount);
    std::int64_t step = 0;
    walkRecords(true, !UseDeleted, true, [&](std::int64_t, std::span<const std::uint8_t> rec) {
        writer.add(rec);
        xbStatusUpdate(ProgressCopy, ++step, 0);
    });
    writer.finish();
    target.commit(writer.memoName(), TableType);
    xbStatusUpdate(ProgressEnd, step, 0);
    if (remembered > 0 && remembered <= RecordCount) XBO_dBaseFld::xbGetRec(remembered);
}

void XBO_dBHandler::xbCopyMemoRecord(XBO_dBHandler& target) {
    XBobjMemo* from = xbMemoObject();
    XBobjMemo* to = target.xbMemoObject();
    if (!from || !to) return;
    std::vector<std::uint8_t> text;
    for (const XBR_DBFField& f : Fields) {
        if (!memoField(f.type)) continue;
        std::int64_t block = memoPointer(TableType, f, RecordArea);
        if (block <= 0) continue;
        std::int64_t size = from->moMemoSize(block);
        text.resize(static_cast<std::size_t>(size) + 16);
        from->moMemoRead(text, block, size);
        std::int64_t fresh = 0;
        if (size > 0) to->moMemoWrite(std::span(text.data(), size), fresh, size);
        putMemoPointer(target.tableType(), target.Fields[f.number - 1], target.RecordArea, fresh);
    }
}

void XBO_dBHandler::xbCopyRecord(XBO_dBHandler& target) {
    if (target.RecordLength != RecordLength) xbError(_xbErrDBFHeader, {target.FileName});
    std::copy(RecordArea.begin(), RecordArea.end(), target.RecordArea.begin());
    xbCopyMemoRecord(target);
    target.xbAppend();
}

void XBO_dBHandler::xbRewriteMemoRecord() {
    XBobjMemo* memo = xbMemoObject();
    if (!memo) return;
    std::vector<std::uint8_t> text;
    for (const XBR_DBFField& f : Fields) {
        if (!memoField(f.type)) continue;
        std::int64_t block = memoPointer(TableType, f, RecordArea);
        if (block <= 0) continue;
        memo->ReadPassword = ReadPassword;
        memo->WritePassword = WritePassword;
        memo->MemoEncrypted = true;
        std::int64_t size = memo->moMemoSize(block);
        text.resize(static_cast<std::size_t>(size) + 16);
        memo->moMemoRead(text, block, size);
        memo->ReadPassword = WritePassword;
        memo->moMemoWrite(std::span(text.data(), size), block, size);
        memo->ReadPassword = ReadPassword;
        putMemoPointer(TableType, f, RecordArea, block);
    }
}

void XBO_dBHandler::xbSortFile(const std::string& newName, const std::string& password,
                               const std::string& keyExpr, XBsetSortStatus order) {
    const std::string key(trimBlanks(keyExpr));
    if (key.empty() || key.size() > kSortKeyLimit)
        xbError(_xbErrSortLength, {kSortKeyLimit, static_cast<int>(key.size())});
    CopyTarget target(newName, "SortFile", {});
    const std::int64_t remembered = CurrentRecord;
    if (!Shared) RecordCount = countFromSize(xbFileSize());
    TxbExpHandler expression(xbTableLink(*this), key);

    target.prepare(TableType);
    TableImageWriter writer(*this, target.scratchTable(), password);
    writer.withoutStructuralIndex();
    XBobjSortDB sorter(*this, writer, order);

    xbStatusUpdate(ProgressBegin, ProgressSort, RecordCount);
    std::int64_t step = 0;
    {
        std::vector<std::uint8_t> saved(RecordArea.begin(), RecordArea.end());
        ScopeExit restore([&] { std::copy(saved.begin(), saved.end(), RecordArea.begin()); });
        walkRecords(true, !UseDeleted, true,
                    [&](std::int64_t n, std::span<const std::uint8_t> rec) {
                        std::copy(rec.begin(), rec.end(), RecordArea.begin());
                        CurrentRecord = n;
                        TxbVariant value;
                        expression.ExpressionAsVariant(value);
                        sorter.AddKey(value, static_cast<std::int32_t>(n));
                        xbStatusUpdate(ProgressSort, ++step, 0);
                    });
    }
    xbStatusUpdate(ProgressEnd, step, 0);
    xbStatusUpdate(ProgressBegin, ProgressCopy, sorter.KeyCount);
    sorter.OutputWord();
    writer.finish();
    target.commit(writer.memoName(), TableType);
    xbStatusUpdate(ProgressEnd, sorter.Written, 0);
    CurrentRecord = 0;
    if (remembered > 0 && remembered <= RecordCount)
        XBO_dBaseFld::xbGetRec(remembered);
    else
        XBO_dBaseFld::xbGetRec(ReadTop);
}

// The new table, memo and indexes beside the old ones, then the swap and a fresh open.
// allRecords keeps deleted records too (same record numbers); noRecords writes none.
void XBO_dBHandler::replaceTable(const std::string& password, bool allRecords, bool noRecords) {
    RecordCount = countFromSize(xbFileSize());
    // What a killed operation on this table left behind, beside the table and its indexes.
    std::vector<std::string> indexFolders;
    for (auto& file : IndexFiles)
        if (file && file->DiskFile)
            indexFolders.push_back(fs::path(file->DiskFile->fileName()).parent_path().string());
    leftoverScratchFiles(FileName, indexFolders, true);
    Replacement r;
    const ScratchNames names(FileName);
    const std::string scratch = names.table();
    {
        r.add(scratch);
        r.add(names.memo(memoExtension(TableType)));
        TableImageWriter writer(*this, scratch, password);
        xbStatusUpdate(ProgressBegin, ProgressPack, noRecords ? 0 : RecordCount);
        if (!noRecords)
            // No tag, filter or subclass hook: a pack keeps every record not marked deleted.
            walkRecords(false, !allRecords, false,
                        [&](std::int64_t n, std::span<const std::uint8_t> rec) {
                            writer.add(rec);
                            xbStatusUpdate(ProgressPack, n, 0);
                        });
        writer.finish();
        writer.verify(FileName);
        if (!writer.memoName().empty()) {
            XBobjMemo* memo = xbMemoObject();
            r.moves.push_back({writer.memoName(), memo->fileName()});
        }
    }
    buildIndexes(*this, scratch, ReadPassword, password, names, r);
    r.moves.push_back({scratch, FileName});
    r.commit(FileName);
    reopenAfterSwap(password);
    xbStatusUpdate(ProgressEnd, RecordCount, 0);
}

void XBO_dBHandler::reopenAfterSwap(const std::string& password) {
    // Each index file by its name, and each memory index by what builds it again.
    struct Reopen {
        std::string name;
        bool memory = false;
        std::string key, forExpr;
        XBsetIndexUnique unique = XBsetIndexUnique::Duplicates;
        XBsetSortStatus order = XBsetSortStatus::Ascending;
    };
    std::vector<Reopen> indexes;
    for (auto& file : IndexFiles) {
        if (!file) continue;
        if (file->DiskFile) {
            Reopen byName;
            // The file's own path: its name alone would place it in the table's folder.
            byName.name = file->DiskFile->fileName();
            indexes.push_back(byName);
            continue;
        }
        const XBobjIndexTag* tag = file->TagByNumber(0);
        if (!tag) continue;
        const bool general = file->GeneralCollate;
        indexes.push_back(
            {tag->TagName, true, tag->KeyExpr, tag->ForExpr,
             tag->UniqueKey ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
             tag->Ascending
                 ? (general ? XBsetSortStatus::AscendingGeneral : XBsetSortStatus::Ascending)
                 : (general ? XBsetSortStatus::DescendingGeneral : XBsetSortStatus::Descending)});
    }
    const std::string tagName = CurrentTagName;
    xbIndexClear();
    // The window holds records of the file that was replaced.
    CacheStart = -1;
    MemoFile.reset();
    FileStatus = NotUpdated;
    XBO_DiskFile::xbReset();
    ReadPassword = WritePassword = password;
    Encrypted = !password.empty();
    if (xbRead(0, Header.bytes.data(), 32) < 32) xbCorrupt(_xbErrReadFailed, FileName, 0);
    RecordCount = countFromSize(xbFileSize());
    LastStamp = Header.timeStamp();
    for (const Reopen& index : indexes) {
        if (index.memory)
            xbMemoryIndexAdd(index.name, index.key, index.forExpr, index.unique, index.order);
        else
            xbIndexRoute(index.name);
    }
    // Building a memory index made it the order; the order is the one from before.
    if (!tagName.empty())
        xbSetTagTo(tagName);
    else if (CurrentTag)
        xbSetTagTo("", true);
    CurrentRecord = 0;
    XBO_dBaseFld::xbGetRec(ReadTop);
}

void XBO_dBHandler::xbPack() {
    if (Shared) xbError(_xbErrNoFullAccess, {"Pack", FileName});
    replaceTable(ReadPassword, false, false);
}

// The in-place pack would lose records to a crash in the middle; it shares the swap.
void XBO_dBHandler::xbPackMemo() {
    if (Shared) xbError(_xbErrNoFullAccess, {"Pack", FileName});
    replaceTable(ReadPassword, false, false);
}

void XBO_dBHandler::xbZap() {
    if (Shared) xbError(_xbErrNoFullAccess, {"Zap", FileName});
    replaceTable(ReadPassword, false, true);
}

void XBO_dBHandler::xbSetPassword(const std::string& newPassword) {
    if (Shared) xbError(_xbErrNoFullAccess, {"SetPassword", FileName});
    if (Encrypted ? newPassword == ReadPassword : newPassword.empty()) return;
    const dbFileState before = FileState;
    FileState = dbCopy;
    ScopeExit restore([this, before] { FileState = before; });
    const std::int64_t remembered = CurrentRecord;
    replaceTable(newPassword, true, false);
    if (remembered > 0 && remembered <= RecordCount) XBO_dBaseFld::xbGetRec(remembered);
}

}  // namespace voltari
