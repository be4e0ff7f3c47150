#include "table/whole_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "storage/scope_exit.h"
#include "storage/system.h"
#include "storage/tools.h"
#include "table/handler.h"
#include "table/swap_intent.h"

namespace voltari {

namespace fs = std::filesystem;

namespace {

constexpr int kSortKeyLimit = 240;
constexpr std::size_t kWriteChunk = 1 << 20;
// The records a sorted copy holds at once to read them in file order.
constexpr std::size_t kSortBatchBytes = 16 << 20;

bool memoField(char type) {
    return type == 'M' || type == 'B' || type == 'G';
}

// Version 0x30 keeps memo pointers as 4-byte binary numbers; the others as decimal text.
bool binaryPointer(std::uint8_t version, const XBR_DBFField& f) {
    return version == 0x30 && f.length == 4;
}

std::int64_t memoPointer(std::uint8_t version, const XBR_DBFField& f,
                         std::span<const std::uint8_t> record) {
    const std::uint8_t* p = record.data() + f.offset;
    if (binaryPointer(version, f)) return getLE32(p);
    std::int64_t block = 0;
    for (std::uint32_t i = 0; i < f.length; ++i) {
        const char c = static_cast<char>(p[i]);
        if (c == ' ') continue;
        // Anything but digits is no pointer other programs would follow either.
        if (c < '0' || c > '9') return 0;
        block = block * 10 + (c - '0');
        if (block > 0x7FFFFFFF) return 0;
    }
    return block;
}

void putMemoPointer(std::uint8_t version, const XBR_DBFField& f, std::span<std::uint8_t> record,
                    std::int64_t block) {
    std::uint8_t* p = record.data() + f.offset;
    if (binaryPointer(version, f)) {
        putLE32(p, static_cast<std::uint32_t>(block));
        return;
    }
    std::memset(p, ' ', f.length);
    if (block == 0) return;
    const std::string digits = std::to_string(block);
    if (digits.size() > f.length) xbError(_xbErrFieldInput, {"Number", f.name});
    std::memcpy(p + f.length - digits.size(), digits.data(), digits.size());
}

// Creates (or empties) a file under an exclusive claim and opens it for writing.
std::unique_ptr<XBO_DiskFile> createFile(const std::string& path) {
    const int fd = systemIo().openFile(path, true, true);
    if (fd < 0) xbError(_xbErrRewriteFailed, {path});
    const bool ok = systemIo().claimFile(fd, true) && systemIo().truncateFile(fd, 0);
    systemIo().closeFile(fd);
    if (!ok) xbError(_xbErrRewriteFailed, {path});
    auto file = std::make_unique<XBO_DiskFile>(path, true, false);
    file->xbReset();
    return file;
}

std::string withDbfExtension(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    if (!fs::path(name).has_extension()) name += ".dbf";
    return name;
}

std::string todayHeaderDate(std::array<std::uint8_t, 32>& b) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    b[1] = static_cast<std::uint8_t>(local.tm_year % 100);
    b[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
    b[3] = static_cast<std::uint8_t>(local.tm_mday);
    return {};
}

}  // namespace

// Writes a table image: header and descriptors of the source, records given plain, memos
// copied from the source's memo file into a fresh one; everything enciphered under the
// target's password. Nothing is visible under the final names until the swap.
class TableImageWriter {
  public:
    TableImageWriter(XBO_dBHandler& source, const std::string& fileName,
                     const std::string& password)
        : Source(source), FileName(fileName), Password(password) {
        Version = source.tableType();
        HeaderLength = source.headerLength();
        RecordLength = source.recordLength();
        Header = source.header().bytes;
        Header[15] = password.empty() ? 0 : 1;
        putLE32(&Header[24], password.empty() ? 0 : Cipher.key(password).checkValue());
        todayHeaderDate(Header);
        for (const XBR_DBFField& f : source.fields())
            if (memoField(f.type)) MemoFields.push_back(&f);

        // The descriptor area stays plain: enciphering covers records and memos only, so a
        // header of any length and contents (a backlink area, padding) reads back as it was.
        std::vector<std::uint8_t> area(HeaderLength - 32);
        if (source.xbRead(32, area.data(), static_cast<std::int64_t>(area.size())) <
            static_cast<std::int64_t>(area.size()))
            xbCorrupt(_xbErrReadFailed, source.fileName(), 32);
        const std::size_t described = source.fieldCount() * 32;
        bool plain = described < area.size();
        for (const XBR_DBFField& f : source.fields())
            plain =
                plain && std::equal(f.raw.begin(), f.raw.end(), area.begin() + (f.number - 1) * 32);
        if (!plain) {
            // Enciphered by an earlier version: the descriptors as read, then the terminator;
            // what followed them cannot be told from noise.
            std::fill(area.begin(), area.end(), 0);
            for (const XBR_DBFField& f : source.fields())
                std::copy(f.raw.begin(), f.raw.end(), area.begin() + (f.number - 1) * 32);
            if (described < area.size()) area[described] = 0x0D;
        }
        File = createFile(FileName);
        File->xbWrite(32, area.data(), static_cast<std::int64_t>(area.size()));
        Offset = HeaderLength;
        if (source.hasMemo()) createMemo();
    }

    const std::string& memoName() const { return MemoName; }
    std::int64_t count() const { return Count; }
    // A copy gets no structural index: a flag left set would open a stale file of the
    // target's name with it.
    void withoutStructuralIndex() { Header[28] &= static_cast<std::uint8_t>(~0x01u); }

    // Appends one record (plain bytes, record length) with fresh copies of its memos.
    void add(std::span<const std::uint8_t> plain) {
        Record.assign(plain.begin(), plain.end());
        if (Memo) {
            for (const XBR_DBFField* f : MemoFields) {
                const std::int64_t block = memoPointer(Version, *f, Record);
                std::int64_t copied = 0;
                if (block > 0) {
                    Source.xbMemoObject()->moMemoReadAhead(block, Text, Ahead);
                    if (!Text.empty()) copied = appendMemo();
                }
                putMemoPointer(Version, *f, Record, copied);
            }
        }
        if (Count == 0) First = Record;
        if (!Password.empty())
            Cipher(Password, Record.data(), Record.data(), Record.size(), EncryptDirection);
        Pending.insert(Pending.end(), Record.begin(), Record.end());
        ++Count;
        if (Pending.size() >= kWriteChunk) flushPending();
    }

    // End mark, header, and both files on disk.
    void finish() {
        flushPending();
        const std::uint8_t mark = EOFMark;
        File->xbWrite(Offset, &mark, 1);
        putLE32(&Header[4], static_cast<std::uint32_t>(Count));
        File->xbWrite(0, Header.data(), 32);
        File->xbFlush();
        File.reset();
        if (Memo) {
            flushMemo();
            // The next free block: the end of the file, as the memos were laid out.
            std::uint8_t next[4];
            if (MemoFormat == MemoKind::FoxPro)
                putBE32(next, static_cast<std::uint32_t>(MemoNext));
            else
                putLE32(next, static_cast<std::uint32_t>(MemoNext));
            Memo->xbWrite(0, next, sizeof next);
            Memo->xbFlush();
            Memo.reset();
        }
    }

    // The written table must open under its password and read back as written before it
    // replaces anything; `shownName` is the file it is for.
    void verify(const std::string& shownName) {
        XBO_dBaseFld check(FileName, Password, false, true);
        bool same = check.headerLength() == HeaderLength && check.recordLength() == RecordLength &&
                    check.recordCount() == Count && check.fieldCount() == Source.fieldCount();
        for (std::size_t i = 0; same && i < check.fieldCount(); ++i)
            same = check.fields()[i].raw == Source.fields()[i].raw;
        if (same && Count > 0) {
            check.xbGetRec(1);
            same = std::equal(First.begin(), First.end(), check.recordArea().begin());
        }
        if (!same) xbError(_xbErrWriteFailed, {shownName});
    }

  private:
    void flushPending() {
        if (Pending.empty()) return;
        File->xbWrite(Offset, Pending.data(), static_cast<std::int64_t>(Pending.size()));
        Offset += static_cast<std::int64_t>(Pending.size());
        Pending.clear();
    }

    // The new memo file is written front to back: each memo goes at its end, in a buffer
    // written out in large pieces. Returns the memo's first block.
    std::int64_t appendMemo() {
        const std::int64_t first = MemoNext;
        MemoNext += Memo->moMemoImage(Text, MemoPending);
        if (MemoNext > kMaxMemoBlock + 1) xbError(_xbErrWriteFailed, {Memo->fileName()});
        if (MemoPending.size() >= kWriteChunk) flushMemo();
        return first;
    }

    void flushMemo() {
        if (MemoPending.empty()) return;
        Memo->xbWrite(MemoOffset, MemoPending.data(),
                      static_cast<std::int64_t>(MemoPending.size()));
        MemoOffset += static_cast<std::int64_t>(MemoPending.size());
        MemoPending.clear();
    }

    // An empty memo file of the source's format and block size.
    void createMemo() {
        XBobjMemo* from = Source.xbMemoObject();
        MemoName = fs::path(FileName).replace_extension(memoExtension(Version)).string();
        const MemoKind kind = Source.memoKind();
        const std::uint32_t headerBytes =
            kind == MemoKind::DBase4 ? std::max<std::uint32_t>(from->blockSize(), 512) : 512;
        std::vector<std::uint8_t> head(headerBytes, 0);
        from->xbRead(0, head.data(), std::min<std::int64_t>(headerBytes, from->xbFileSize()));
        if (kind == MemoKind::FoxPro) {
            const std::uint32_t bs = from->blockSize();
            const std::uint32_t next = (512 + bs - 1) / bs;
            head[0] = static_cast<std::uint8_t>(next >> 24);
            head[1] = static_cast<std::uint8_t>(next >> 16);
            head[2] = static_cast<std::uint8_t>(next >> 8);
            head[3] = static_cast<std::uint8_t>(next);
        } else {
            putLE32(&head[0], 1);
            putLE32(&head[4], 0);
        }
        auto file = createFile(MemoName);
        file->xbWrite(0, head.data(), static_cast<std::int64_t>(head.size()));
        file.reset();
        const std::string table = FileName;
        switch (kind) {
            case MemoKind::DBase4:
                Memo = std::make_unique<XBobjMemo4>(nullptr, table, Password, true, false, Version);
                break;
            case MemoKind::FoxPro:
                Memo =
                    std::make_unique<XBobjFXMemo20>(nullptr, table, Password, true, false, Version);
                break;
            default:
                Memo = std::make_unique<XBobjMemo>(nullptr, table, Password, true, false, Version);
                break;
        }
        Memo->MemoEncrypted = !Password.empty();
        Memo->ReadPassword = Memo->WritePassword = Password;
        MemoFormat = kind;
        const std::int64_t blockBytes = Memo->blockSize();
        MemoNext = (Memo->xbFileSize() + blockBytes - 1) / blockBytes;
        MemoOffset = MemoNext * blockBytes;
    }

    XBO_dBHandler& Source;
    std::string FileName;
    std::string MemoName;
    std::string Password;
    DBEncryption Cipher;
    std::uint8_t Version = 0;
    std::uint32_t HeaderLength = 0;
    std::uint32_t RecordLength = 0;
    std::array<std::uint8_t, 32> Header{};
    std::vector<const XBR_DBFField*> MemoFields;
    std::unique_ptr<XBO_DiskFile> File;
    std::unique_ptr<XBobjMemo> Memo;
    std::vector<std::uint8_t> Record;
    std::vector<std::uint8_t> First;  // the first record as written, plain
    std::vector<std::uint8_t> Text;
    std::vector<std::uint8_t> Pending;
    std::int64_t Offset = 0;
    std::int64_t Count = 0;
    MemoReadAhead Ahead;
    MemoKind MemoFormat = MemoKind::DBase3;
    std::vector<std::uint8_t> MemoPending;
    std::int64_t MemoNext = 0;
    std::int64_t MemoOffset = 0;
};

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
    bool locked = false;
    for (int attempt = 0; attempt < 100 && !locked; ++attempt) {
        locked = xbFLock();
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!locked) xbError(_xbErrNoFullAccess, {"CopyFile", FileName});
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
    std::string key = keyExpr;
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!key.empty() && key.front() == ' ') key.erase(key.begin());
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
