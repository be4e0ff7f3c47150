/*
 * Writes a complete table under a new name and shares record helpers for memo pointers with the
 * whole-table operations. The constructor takes header, lengths and descriptors from the source,
 * marks the target's password in the header and writes the descriptor area. It then creates an
 * empty memo file when the source has one. `add` takes plain records one by one, copies each memo
 * into the new memo file and rewrites its pointer, then enciphers and buffers the record. `finish`
 * writes out the buffers, the end mark, the header with the final count and the memo file's next
 * free block. `verify` reopens the result and compares it with what was written.
 */
#include "table/table_image.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/disk_file.h"
#include "storage/globals.h"
#include "storage/system.h"
#include "table/handler.h"

namespace voltari {

namespace fs = std::filesystem;

namespace {

// Version 0x30 keeps memo pointers as 4-byte binary numbers; the others as decimal text.
bool binaryPointer(std::uint8_t version, const XBR_DBFField& f) {
    return version == 0x30 && f.length == 4;
}

std::string todayHeaderDate(std::array<std::uint8_t, 32>& b) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // `tm_year` counts from 1900, so the remainder by 100 gives the two-digit year the header byte
    // holds.
    b[1] = static_cast<std::uint8_t>(local.tm_year % 100);
    b[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
    b[3] = static_cast<std::uint8_t>(local.tm_mday);
    return {};
}

}  // namespace

bool memoField(char type) {
    return type == 'M' || type == 'B' || type == 'G';
}

std::int64_t memoPointer(std::uint8_t version, const XBR_DBFField& f,
                         std::span<const std::uint8_t> record) {
    // The record must reach at least `offset + length` bytes.
    const std::uint8_t* p = record.data() + f.offset;
    if (binaryPointer(version, f)) return getLE32(p);
    std::int64_t block = 0;
    // Blanks anywhere are skipped, so "      42" and " 4 2" both read as block 42.
    for (std::uint32_t i = 0; i < f.length; ++i) {
        const char c = static_cast<char>(p[i]);
        if (c == ' ') continue;
        // Anything but digits is no pointer other programs would follow either.
        if (c < '0' || c > '9') return 0;
        block = block * 10 + (c - '0');
        // A value past the 32-bit signed range reads as 0, the same as no pointer.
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
    // Text pointers are right-aligned in blanks: block 42 in a 10-byte field gives eight blanks
    // then "42", and block 0 leaves the field all blank.
    std::memset(p, ' ', f.length);
    if (block == 0) return;
    const std::string digits = std::to_string(block);
    // A number longer than the field raises an error before anything is copied.
    if (digits.size() > f.length) xbError(_xbErrFieldInput, {"Number", f.name});
    std::memcpy(p + f.length - digits.size(), digits.data(), digits.size());
}

std::unique_ptr<XBO_DiskFile> createFile(const std::string& path) {
    const int fd = systemIo().openFile(path, true, true);
    if (fd < 0) xbError(_xbErrRewriteFailed, {path});
    // An existing file is claimed exclusively and emptied to length 0; the descriptor is closed
    // either way before the error or the reopen.
    const bool ok = systemIo().claimFile(fd, true) && systemIo().truncateFile(fd, 0);
    systemIo().closeFile(fd);
    if (!ok) xbError(_xbErrRewriteFailed, {path});
    auto file = std::make_unique<XBO_DiskFile>(path, true, false);
    file->xbReset();
    return file;
}

std::string withDbfExtension(std::string name) {
    name = std::string(trimBlanks(name));
    // "sales" becomes "sales.dbf"; "sales.txt" stays as it is.
    if (!fs::path(name).has_extension()) name += ".dbf";
    return name;
}

TableImageWriter::TableImageWriter(XBO_dBHandler& source, const std::string& fileName,
                                   const std::string& password)
    : Source(source), FileName(fileName), Password(password) {
    Version = source.tableType();
    HeaderLength = source.headerLength();
    RecordLength = source.recordLength();
    Header = source.header().bytes;
    // Byte 15 flags an enciphered table and bytes 24 to 27 hold the password's check value; both
    // are zero without a password.
    Header[15] = password.empty() ? 0 : 1;
    putLE32(&Header[24], password.empty() ? 0 : Cipher.key(password).checkValue());
    todayHeaderDate(Header);
    // These are pointers into the source's field list, so the source must outlive the writer.
    for (const XBR_DBFField& f : source.fields())
        if (memoField(f.type)) MemoFields.push_back(&f);

    // The descriptor area stays plain: enciphering covers records and memos only, so a
    // header of any length and contents (a backlink area, padding) reads back as it was.
    std::vector<std::uint8_t> area(HeaderLength - 32);
    if (source.xbRead(32, area.data(), static_cast<std::int64_t>(area.size())) <
        static_cast<std::int64_t>(area.size()))
        xbCorrupt(_xbErrReadFailed, source.fileName(), 32);
    const std::size_t described = source.fieldCount() * 32;
    // The area counts as plain only if it has room past the descriptors for a terminator and each
    // descriptor's raw bytes sit unchanged at `(number - 1) * 32`.
    bool plain = described < area.size();
    for (const XBR_DBFField& f : source.fields())
        plain = plain && std::equal(f.raw.begin(), f.raw.end(), area.begin() + (f.number - 1) * 32);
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
    // Records start right after the header and descriptor area.
    Offset = HeaderLength;
    if (source.hasMemo()) createMemo();
}

void TableImageWriter::add(std::span<const std::uint8_t> plain) {
    Record.assign(plain.begin(), plain.end());
    if (Memo) {
        for (const XBR_DBFField* f : MemoFields) {
            // The pointer is read from the plain record, before it is enciphered.
            const std::int64_t block = memoPointer(Version, *f, Record);
            std::int64_t copied = 0;
            if (block > 0) {
                Source.xbMemoObject()->moMemoReadAhead(block, Text, Ahead);
                if (!Text.empty()) copied = appendMemo();
            }
            // The pointer is always rewritten: a memo that is empty or absent in the source gets
            // 0, so no record shares a block with the source's file.
            putMemoPointer(Version, *f, Record, copied);
        }
    }
    // The first record is kept plain, before enciphering, for `verify` to compare.
    if (Count == 0) First = Record;
    if (!Password.empty())
        Cipher(Password, Record.data(), Record.data(), Record.size(), EncryptDirection);
    Pending.insert(Pending.end(), Record.begin(), Record.end());
    ++Count;
    // Records reach the disk in pieces of about `kWriteChunk` bytes.
    if (Pending.size() >= kWriteChunk) flushPending();
}

void TableImageWriter::finish() {
    flushPending();
    const std::uint8_t mark = EOFMark;
    // The end mark goes right after the last record written.
    File->xbWrite(Offset, &mark, 1);
    // The header is written last, with the record count in bytes 4 to 7.
    putLE32(&Header[4], static_cast<std::uint32_t>(Count));
    File->xbWrite(0, Header.data(), 32);
    File->xbFlush();
    File.reset();
    if (Memo) {
        flushMemo();
        // The next free block: the end of the file, as the memos were laid out.
        std::uint8_t next[4];
        // FoxPro memo headers keep the next free block big-endian; the others keep it
        // little-endian.
        if (MemoFormat == MemoKind::FoxPro)
            putBE32(next, static_cast<std::uint32_t>(MemoNext));
        else
            putLE32(next, static_cast<std::uint32_t>(MemoNext));
        Memo->xbWrite(0, next, sizeof next);
        Memo->xbFlush();
        Memo.reset();
    }
}

void TableImageWriter::verify(const std::string& shownName) {
    XBO_dBaseFld check(FileName, Password, false, true);
    bool same = check.headerLength() == HeaderLength && check.recordLength() == RecordLength &&
                check.recordCount() == Count && check.fieldCount() == Source.fieldCount();
    // Each descriptor must match the source's byte for byte; the first record, read through the
    // password, must match `First`.
    for (std::size_t i = 0; same && i < check.fieldCount(); ++i)
        same = check.fields()[i].raw == Source.fields()[i].raw;
    if (same && Count > 0) {
        check.xbGetRec(1);
        same = std::equal(First.begin(), First.end(), check.recordArea().begin());
    }
    if (!same) xbError(_xbErrWriteFailed, {shownName});
}

void TableImageWriter::flushPending() {
    if (Pending.empty()) return;
    File->xbWrite(Offset, Pending.data(), static_cast<std::int64_t>(Pending.size()));
    Offset += static_cast<std::int64_t>(Pending.size());
    Pending.clear();
}

std::int64_t TableImageWriter::appendMemo() {
    const std::int64_t first = MemoNext;
    MemoNext += Memo->moMemoImage(Text, MemoPending);
    // `MemoNext` may reach one past the highest allowed block, which is the end of a full file.
    if (MemoNext > kMaxMemoBlock + 1) xbError(_xbErrWriteFailed, {Memo->fileName()});
    if (MemoPending.size() >= kWriteChunk) flushMemo();
    return first;
}

void TableImageWriter::flushMemo() {
    if (MemoPending.empty()) return;
    Memo->xbWrite(MemoOffset, MemoPending.data(), static_cast<std::int64_t>(MemoPending.size()));
    MemoOffset += static_cast<std::int64_t>(MemoPending.size());
    MemoPending.clear();
}

void TableImageWriter::createMemo() {
    XBobjMemo* from = Source.xbMemoObject();
    MemoName = fs::path(FileName).replace_extension(memoExtension(Version)).string();
    const MemoKind kind = Source.memoKind();
    const std::uint32_t headerBytes =
        kind == MemoKind::DBase4 ? std::max<std::uint32_t>(from->blockSize(), 512) : 512;
    std::vector<std::uint8_t> head(headerBytes, 0);
    // The source's header bytes are kept, so its block size and format fields carry over; only the
    // next-free fields are set below.
    from->xbRead(0, head.data(), std::min<std::int64_t>(headerBytes, from->xbFileSize()));
    if (kind == MemoKind::FoxPro) {
        const std::uint32_t bs = from->blockSize();
        // The first free block is the first one past the 512-byte header: a block size of 64 gives
        // 8, and 100 gives 6.
        const std::uint32_t next = (512 + bs - 1) / bs;
        head[0] = static_cast<std::uint8_t>(next >> 24);
        head[1] = static_cast<std::uint8_t>(next >> 16);
        head[2] = static_cast<std::uint8_t>(next >> 8);
        head[3] = static_cast<std::uint8_t>(next);
    } else {
        // The other kinds start with next free block 1 and bytes 4 to 7 cleared.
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
            Memo = std::make_unique<XBobjFXMemo20>(nullptr, table, Password, true, false, Version);
            break;
        default:
            Memo = std::make_unique<XBobjMemo>(nullptr, table, Password, true, false, Version);
            break;
    }
    Memo->MemoEncrypted = !Password.empty();
    Memo->ReadPassword = Memo->WritePassword = Password;
    MemoFormat = kind;
    const std::int64_t blockBytes = Memo->blockSize();
    // The first block is rounded up past the header just written: 512 bytes at block size 64 give
    // block 8 at offset 512.
    MemoNext = (Memo->xbFileSize() + blockBytes - 1) / blockBytes;
    MemoOffset = MemoNext * blockBytes;
}

}  // namespace voltari
