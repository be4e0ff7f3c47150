// Memo files of the three formats. All numbers little-endian unless marked BE (big-endian).
//
// dBase III (.dbt), block size 512 (not stored)
//   header, block 0:
//   OFFSET SIZE DESCRIPTION
//      0     4  next free block at the end of the file
//      8     8  table name, NUL-padded (rewritten on rename)
//   memo at its first block:
//      0     n  text, ended by 0x1A 0x1A (readers stop at the first 0x1A; a text without
//               any end mark is cut at 65519 bytes)
//   memo of a table with a password:
//      0     4  text length n (the length, not 0x1A, gives the size)
//      4     n  enciphered text, then 0x1A 0x1A
//
// dBase IV (.dbt)
//   header, block 0:
//   OFFSET SIZE DESCRIPTION
//      0     4  first block of the free-block chain; the chain ends with the file's end block
//      4     4  0 after any block release
//      8     8  table name, NUL-padded (rewritten on rename)
//     18     2  2, 1 when the builder creates the file; not read
//     20     4  block size
//   memo at its first block:
//      0     2  0xFF 0xFF
//      2     2  8 (offset of the text)
//      4     4  length of this 8-byte header plus the text
//      8     n  text
//   free chunk (a released run of blocks) at its first block:
//      0     4  first block of the next free chunk
//      4     4  number of blocks in this chunk
//
// FoxPro (.fpt), header 512 bytes whatever the block size
//   header, block 0:
//   OFFSET SIZE DESCRIPTION
//      0     4  next free block at the end of the file, BE
//      6     2  block size, BE
//   memo at its first block:
//      0     4  type, BE: 1 text (0, picture, also accepted on reading)
//      4     4  text length n, BE
//      8     n  text
#include "storage/memo.h"
#include "storage/blanks.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "storage/bytes.h"
#include "storage/dbf_table.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/scope_exit.h"

namespace voltari {

namespace {

// A dBase III text without any end mark is cut here.
constexpr std::int64_t kDb3ScanLimit = 65519;
constexpr std::int64_t kFoxHeaderBytes = 512;
constexpr std::uint32_t kMaxBlockSize = 65536;
constexpr std::int64_t kMaxBlockNumber = kMaxMemoBlock;
// Reads of a whole-table pass through a memo file: in file order, and elsewhere.
constexpr std::int64_t kReadAhead = 1 << 20;
constexpr std::int64_t kReadAround = 2048;

std::string trimmed(const std::string& s) {
    return std::string(trimBlanks(s));
}

}  // namespace

std::string memoExtension(std::uint8_t version) {
    return version == 0x30 || version == 0xF5 ? ".fpt" : ".dbt";
}

std::string memoFileName(const std::string& tableFileName, const std::string& extension) {
    std::filesystem::path p(tableFileName);
    p.replace_extension(extension);
    return resolveFileCase(p.string());
}

// ---- XBobjMemo: construction and the shared steps -----------------------------------------

XBobjMemo::XBobjMemo(XBO_dBaseDBF* table, const std::string& tableFileName,
                     const std::string& password, bool readWrite, bool shared, std::uint8_t version)
    : XBO_DiskFile(memoFileName(trimmed(tableFileName), memoExtension(version)), readWrite, shared),
      Table(table),
      TableType(version) {
    xbReset();
    MemoEncrypted = !password.empty();
    ReadPassword = WritePassword = password;
    XBobjMemo::moSetLockProtocol(XBsetLokProtocol::Default);
}

XBobjMemo::XBobjMemo(XBO_dBaseDBF& table)
    : XBobjMemo(&table, table.fileName(), std::string(), table.isReadWrite(), table.isShared(),
                table.tableType()) {}

XBobjMemo::~XBobjMemo() {
    wipeSecret(ReadPassword);
    wipeSecret(WritePassword);
}

DBEncryption& XBobjMemo::cipher() {
    return Table ? Table->cipher() : Cipher;
}

bool XBobjMemo::readPrefixed() const {
    return BlockHeaderSize == 0 && MemoEncrypted && !ReadPassword.empty();
}

bool XBobjMemo::writePrefixed() const {
    return BlockHeaderSize == 0 && MemoEncrypted && !WritePassword.empty();
}

bool XBobjMemo::canHold(std::span<const std::uint8_t> text) const {
    if (BlockHeaderSize != 0 || writePrefixed()) return true;
    return std::find(text.begin(), text.end(), EOFMark) == text.end();
}

std::int64_t XBobjMemo::blocksFor(std::int64_t bytes) const {
    return (bytes + BlockSize - 1) / BlockSize;
}

std::int64_t XBobjMemo::fileBlocks() {
    return blocksFor(xbFileSize());
}

void XBobjMemo::badRecord(std::int64_t block) const {
    xbCorrupt(_xbErrBadMemoRecord, FileName, block * static_cast<std::int64_t>(BlockSize));
}

void XBobjMemo::checkExtent(std::int64_t block, std::int64_t bytes) {
    if (bytes < 0 || block * static_cast<std::int64_t>(BlockSize) + bytes > xbFileSize())
        badRecord(block);
}

void XBobjMemo::readHeader() {
    std::memset(HeaderImage, 0, sizeof HeaderImage);
    xbRead(0, HeaderImage, sizeof HeaderImage);
}

void XBobjMemo::moSetLockProtocol(XBsetLokProtocol protocol) {
    if (protocol > XBsetLokProtocol::FoxLock) return;
    LockProtocol = protocol;
    const LockGeometry g = lockGeometry(protocol);
    FileLockOffset = g.FileLockOffset;
    AppendLockOffset = g.AppendLockOffset;
    FileLockLength = g.FileLockLength;
}

void XBobjMemo::moMemoLock() {
    const LockRegion region = wholeFileLockRegion(LockProtocol);
    if (!retryLock([&] { return xbLockRecord(region.offset, region.length); }))
        xbError(_xbErrLockFailed, {FileName});
}

void XBobjMemo::moMemoUnlockQuietly() {
    try {
        xbUnLock();
    } catch (...) {
        // Closing the file releases the region anyway.
    }
}

void XBobjMemo::moMemoSpaceUsed(std::int64_t block, std::int64_t& size) {
    if (block == 0) {
        size = BlockHeaderSize;
        return;
    }
    if (block < firstDataBlock() || block > kMaxBlockNumber ||
        block * static_cast<std::int64_t>(BlockSize) >= xbFileSize())
        badRecord(block);
    std::memset(WorkImage, 0, sizeof WorkImage);
    xbRead(block * static_cast<std::int64_t>(BlockSize), WorkImage, sizeof WorkImage);
    size = moMemoSetParam(block);
}

std::int64_t XBobjMemo::moMemoSize(std::int64_t block) {
    if (block == 0) return 0;
    std::int64_t used = 0;
    moMemoSpaceUsed(block, used);
    return used - BlockHeaderSize;
}

void XBobjMemo::moMemoRead(std::span<std::uint8_t> buffer, std::int64_t block, std::int64_t& size) {
    if (size <= 0) {
        size = 0;
        return;
    }
    CurrentBlock = block;
    if (block == 0) {
        size = 0;
        BlockCount = 0;
        if (!buffer.empty()) buffer[0] = 0;
        return;
    }
    const std::int64_t textSize = moMemoSize(block);
    size = std::min({size, textSize, static_cast<std::int64_t>(buffer.size())});
    const std::int64_t textOffset = readPrefixed() ? 4 : BlockHeaderSize;
    const std::int64_t start = block * static_cast<std::int64_t>(BlockSize) + textOffset;
    if (size > 0 && xbRead(start, buffer.data(), size) < size)
        xbCorrupt(_xbErrReadFailed, FileName, start);
    BlockCount = blocksFor(textOffset + size);
    if (MemoEncrypted && size > 0)
        cipher()(ReadPassword, buffer.data(), buffer.data(), static_cast<std::size_t>(size),
                 DecryptDirection);
}

std::int64_t XBobjMemo::moMemoWrite(std::span<const std::uint8_t> buffer, std::int64_t& block,
                                    std::int64_t& size, Release release) {
    size = std::clamp<std::int64_t>(size, 0, static_cast<std::int64_t>(buffer.size()));
    if (size == 0 && block == 0) return 0;
    if (block < 0) badRecord(block);
    if (!ReadWrite) xbError(_xbErrWriteFailed, {FileName});

    // Another program may have written since this object last looked: everything from the
    // header on is read again under the lock.
    if (Shared) moMemoLock();
    ScopeExit unlock([this] { moMemoUnlockQuietly(); }, Shared);
    readHeader();

    BlockCount = 0;
    if (block != 0) {
        std::int64_t used = 0;
        moMemoSpaceUsed(block, used);
        BlockCount = blocksFor(used + (readPrefixed() ? 4 : 0));
    }
    CurrentBlock = block;
    ReleaseOld = release == Release::Now;
    const std::int64_t first = moHuntAvailBlock(size);

    std::vector<std::uint8_t> area;
    const std::int64_t blocks = layOutMemo(buffer.first(static_cast<std::size_t>(size)), area);
    if (first < firstDataBlock() || first + blocks > kMaxBlockNumber + 1)
        xbError(_xbErrWriteFailed, {FileName});
    xbWrite(first * static_cast<std::int64_t>(BlockSize), area.data(),
            static_cast<std::int64_t>(area.size()));
    block = first;
    CurrentBlock = first;
    BlockCount = blocks;
    return first;
}

std::int64_t XBobjMemo::layOutMemo(std::span<const std::uint8_t> text,
                                   std::vector<std::uint8_t>& area) {
    // Block header or length prefix, text, end mark, zeros to the end of the last block.
    const bool prefixed = writePrefixed();
    const std::size_t lead = prefixed ? 4 : BlockHeaderSize;
    const std::size_t endMark = BlockHeaderSize == 0 ? 2 : 0;
    const std::int64_t blocks = blocksFor(static_cast<std::int64_t>(lead + endMark + text.size()));
    const std::size_t at = area.size();
    area.resize(at + static_cast<std::size_t>(blocks) * BlockSize, 0);
    const std::span<std::uint8_t> memo = std::span(area).subspan(at);
    if (prefixed)
        putLE32(memo.data(), static_cast<std::uint32_t>(text.size()));
    else
        std::memcpy(memo.data(), WorkImage, BlockHeaderSize);
    if (MemoEncrypted)
        cipher()(WritePassword, text.data(), memo.data() + lead, text.size(), EncryptDirection);
    else if (!text.empty())
        std::memcpy(memo.data() + lead, text.data(), text.size());
    moMemoPutLast(memo, lead + text.size());
    return blocks;
}

std::int64_t XBobjMemo::moMemoImage(std::span<const std::uint8_t> text,
                                    std::vector<std::uint8_t>& image) {
    moMemoBlockHeader(static_cast<std::int64_t>(text.size()));
    return layOutMemo(text, image);
}

std::span<const std::uint8_t> XBobjMemo::aheadBytes(MemoReadAhead& ahead, std::int64_t offset,
                                                    std::int64_t count) {
    const std::int64_t end = ahead.start + static_cast<std::int64_t>(ahead.bytes.size());
    // A window that ended short of what it asked for ended at the end of the file.
    const bool inside = ahead.start >= 0 && offset >= ahead.start && offset <= end;
    if (!inside || (offset + count > end && !ahead.toEnd)) {
        // Reading on from the window means reading in file order: a long window then serves
        // the memos that follow; elsewhere only what this memo needs is read.
        const bool onward = ahead.start >= 0 && offset >= ahead.start && offset <= end + kReadAhead;
        const std::int64_t want = std::max(count, onward ? kReadAhead : kReadAround);
        ahead.bytes.resize(static_cast<std::size_t>(want));
        const std::int64_t n = xbRead(offset, ahead.bytes.data(), want);
        ahead.bytes.resize(static_cast<std::size_t>(n));
        ahead.start = offset;
        ahead.toEnd = n < want;
    }
    const std::int64_t have = ahead.start + static_cast<std::int64_t>(ahead.bytes.size()) - offset;
    return std::span<const std::uint8_t>(ahead.bytes)
        .subspan(static_cast<std::size_t>(offset - ahead.start),
                 static_cast<std::size_t>(std::min(count, have)));
}

void XBobjMemo::moMemoReadAhead(std::int64_t block, std::vector<std::uint8_t>& text,
                                MemoReadAhead& ahead) {
    text.clear();
    CurrentBlock = block;
    BlockCount = 0;
    if (block == 0) return;
    if (block < firstDataBlock() || block > kMaxBlockNumber) badRecord(block);
    const std::int64_t offset = block * static_cast<std::int64_t>(BlockSize);
    const auto head = aheadBytes(ahead, offset, sizeof WorkImage);
    if (head.empty()) badRecord(block);
    std::memset(WorkImage, 0, sizeof WorkImage);
    std::memcpy(WorkImage, head.data(), head.size());
    const std::int64_t textOffset = readPrefixed() ? 4 : BlockHeaderSize;
    std::int64_t size = 0;
    if (BlockHeaderSize == 0 && !readPrefixed()) {
        // The end mark as moMemoSetParam finds it: in the window for most texts; for a long
        // one by the format's own scan, whose memory does not grow with the distance.
        for (std::int64_t want = std::max<std::int64_t>(BlockSize, 512);; want *= 4) {
            const auto bytes = aheadBytes(ahead, offset, want);
            const auto* mark =
                static_cast<const std::uint8_t*>(std::memchr(bytes.data(), EOFMark, bytes.size()));
            if (mark) {
                size = mark - bytes.data();
                break;
            }
            if (static_cast<std::int64_t>(bytes.size()) < want) {
                size = std::min(static_cast<std::int64_t>(bytes.size()), kDb3ScanLimit);
                break;
            }
            if (want >= kDb3ScanLimit) {
                size = moMemoSetParam(block);
                break;
            }
        }
    } else {
        size = moMemoSetParam(block) - BlockHeaderSize;
    }
    const auto bytes = aheadBytes(ahead, offset + textOffset, size);
    if (static_cast<std::int64_t>(bytes.size()) < size)
        xbCorrupt(_xbErrReadFailed, FileName, offset + textOffset);
    text.assign(bytes.begin(), bytes.end());
    BlockCount = blocksFor(textOffset + size);
    if (MemoEncrypted && size > 0)
        cipher()(ReadPassword, text.data(), text.data(), text.size(), DecryptDirection);
}

std::string XBobjMemo::moMemoText(std::int64_t block) {
    std::int64_t size = moMemoSize(block);
    std::string text(static_cast<std::size_t>(size), '\0');
    moMemoRead(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()),
               block, size);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

std::int64_t XBobjMemo::moMemoWriteText(std::string_view text, std::int64_t block) {
    std::int64_t size = static_cast<std::int64_t>(text.size());
    return moMemoWrite(std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                       block, size);
}

std::int64_t XBobjMemo::nextFreeAtEnd(std::int64_t headerNext) {
    // Trusting a stale or damaged pointer would write over memos that lie beyond it, or over
    // the header: a pointer inside the file's whole blocks or inside the header moves to the
    // end of the file, and so does one beyond the end.
    const std::int64_t size = xbFileSize();
    const std::int64_t end = std::max(blocksFor(size), firstDataBlock());
    if (headerNext < firstDataBlock() || headerNext < size / BlockSize || headerNext > end)
        return end;
    return headerNext;
}

// ---- dBase III steps ----------------------------------------------------------------------

std::int64_t XBobjMemo::moHuntAvailBlock(std::int64_t size) {
    const std::int64_t needed = blocksFor(size + 2 + (writePrefixed() ? 4 : 0));
    std::int64_t first = CurrentBlock;
    if (CurrentBlock == 0 || BlockCount < needed) {
        first = nextFreeAtEnd(getLE32(HeaderImage));
        if (first + needed > kMaxBlockNumber) xbError(_xbErrWriteFailed, {FileName});
        putLE32(HeaderImage, static_cast<std::uint32_t>(first + needed));
        xbWrite(0, HeaderImage, 4);
    }
    moMemoBlockHeader(size);
    return first;
}

void XBobjMemo::moMemoBlockHeader(std::int64_t) {
    std::memset(WorkImage, 0, sizeof WorkImage);
}

void XBobjMemo::moMemoBlockRelease(std::int64_t) {}

void XBobjMemo::moMemoPutLast(std::span<std::uint8_t> area, std::size_t textEnd) {
    area[textEnd] = EOFMark;
    area[textEnd + 1] = EOFMark;
}

std::int64_t XBobjMemo::moMemoSetParam(std::int64_t block) {
    if (readPrefixed()) {
        const std::int64_t length = getLE32(WorkImage);
        checkExtent(block, 4 + length);
        return length;
    }
    // Texts longer than the classic scan limit exist (other programs wrote them, and so do
    // we): cutting them would lose their tail on the next save. So the scan goes on to the
    // end mark wherever it is; only a text with no end mark at all is cut at the limit.
    // Most texts end in their first block: the reads start at one block and grow, so that a
    // short memo costs no 64 KB read (a pack or copy sizes every memo).
    const std::int64_t largest = std::max<std::int64_t>(BlockSize, 65536);
    std::int64_t want = std::max<std::int64_t>(BlockSize, 512);
    std::vector<std::uint8_t> chunk;
    std::int64_t offset = block * static_cast<std::int64_t>(BlockSize);
    std::int64_t count = 0;
    for (;; want = std::min(want * 4, largest)) {
        chunk.resize(static_cast<std::size_t>(want));
        const std::int64_t n = xbRead(offset, chunk.data(), want);
        if (n <= 0) break;
        const auto* mark = static_cast<const std::uint8_t*>(
            std::memchr(chunk.data(), EOFMark, static_cast<std::size_t>(n)));
        if (mark) return count + (mark - chunk.data());
        count += n;
        offset += n;
    }
    return std::min(count, kDb3ScanLimit);
}

void XBobjMemo::moRename(const std::string& newTableName) {
    std::filesystem::path p(newTableName);
    p.replace_extension(std::filesystem::path(FileName).extension());
    xbRename(p.string());
    if (!ReadWrite) return;
    std::uint8_t name[8] = {};
    const std::string stem = std::filesystem::path(newTableName).stem().string();
    std::memcpy(name, stem.data(), std::min<std::size_t>(stem.size(), sizeof name));
    xbWrite(8, name, sizeof name);
}

// ---- dBase IV -----------------------------------------------------------------------------

XBobjMemo4::XBobjMemo4(XBO_dBaseDBF* table, const std::string& tableFileName,
                       const std::string& password, bool readWrite, bool shared,
                       std::uint8_t version)
    : XBobjMemo(table, tableFileName, password, readWrite, shared, version) {
    setUp();
}

XBobjMemo4::XBobjMemo4(XBO_dBaseDBF& table) : XBobjMemo(table) {
    setUp();
}

void XBobjMemo4::setUp() {
    BlockHeaderSize = 8;
    readHeader();
    const std::uint32_t size = getLE32(&HeaderImage[20]);
    // The header itself (24 bytes) must fit in block 0, and a free chunk's 8 bytes in a block.
    if (size < 24 || size > kMaxBlockSize) badRecord(0);
    BlockSize = size;
    const std::int64_t fileSize = xbFileSize();
    if (ReadWrite && fileSize < BlockSize) {
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(BlockSize - fileSize), 0);
        xbWrite(fileSize, zeros.data(), static_cast<std::int64_t>(zeros.size()));
    }
}

std::int64_t XBobjMemo4::moMemoSetParam(std::int64_t block) {
    if (WorkImage[0] != 0xFF || WorkImage[1] != 0xFF) badRecord(block);
    const std::int64_t length = getLE32(&WorkImage[4]);
    if (length < BlockHeaderSize) badRecord(block);
    checkExtent(block, length);
    return length;
}

void XBobjMemo4::moMemoPutLast(std::span<std::uint8_t>, std::size_t) {}

void XBobjMemo4::moMemoBlockRelease(std::int64_t block) {
    if (block == 0) return;
    // Release is also called on its own (packing); nested in a write the lock only counts.
    const bool lock = Shared;
    if (lock) moMemoLock();
    ScopeExit unlock([this] { moMemoUnlockQuietly(); }, lock);
    readHeader();
    // Only a memo can be released: a block that is already a free chunk has lost its 0xFF 0xFF
    // mark, so releasing it twice fails instead of looping the chain.
    std::int64_t used = 0;
    moMemoSpaceUsed(block, used);
    std::uint8_t chunk[8];
    putLE32(chunk, getLE32(HeaderImage));
    putLE32(chunk + 4, static_cast<std::uint32_t>(blocksFor(used)));
    xbWrite(block * static_cast<std::int64_t>(BlockSize), chunk, sizeof chunk);
    putLE32(HeaderImage, static_cast<std::uint32_t>(block));
    putLE32(HeaderImage + 4, 0);
    xbWrite(0, HeaderImage, 8);
}

std::vector<XBobjMemo4::FreeChunk> XBobjMemo4::readFreeChain(std::int64_t end) {
    std::vector<FreeChunk> chain;
    std::int64_t linkOffset = 0;
    std::int64_t chunk = getLE32(HeaderImage);
    // A chain longer than the file has blocks runs in a circle.
    while (chunk >= 1 && chunk < end && static_cast<std::int64_t>(chain.size()) < end) {
        std::uint8_t entry[8] = {};
        const std::int64_t at = chunk * static_cast<std::int64_t>(BlockSize);
        if (xbRead(at, entry, sizeof entry) < static_cast<std::int64_t>(sizeof entry)) break;
        const std::int64_t count = getLE32(entry + 4);
        // A damaged chunk ends the chain here rather than handing out blocks it does not own.
        if (count < 1 || chunk + count > end) break;
        chain.push_back({chunk, count, getLE32(entry), linkOffset});
        linkOffset = at;
        chunk = chain.back().next;
    }
    return chain;
}

bool XBobjMemo4::coalesceFreeChain(std::vector<FreeChunk>& chain, std::int64_t end) {
    if (chain.size() < 2) return false;
    std::vector<FreeChunk> sorted = chain;
    std::sort(sorted.begin(), sorted.end(),
              [](const FreeChunk& a, const FreeChunk& b) { return a.first < b.first; });
    std::vector<FreeChunk> merged;
    for (const FreeChunk& c : sorted) {
        if (!merged.empty()) {
            FreeChunk& last = merged.back();
            // Chunks that overlap are damage; the later one is dropped, never handed out twice.
            if (last.first + last.count > c.first) continue;
            if (last.first + last.count == c.first) {
                last.count += c.count;
                continue;
            }
        }
        merged.push_back(c);
    }
    if (merged.size() == chain.size()) return false;
    // Rewrite the chain in block order, ending with the file's end block.
    std::int64_t linkOffset = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        FreeChunk& c = merged[i];
        c.next = i + 1 < merged.size() ? merged[i + 1].first : end;
        c.linkOffset = linkOffset;
        std::uint8_t entry[8];
        putLE32(entry, static_cast<std::uint32_t>(c.next));
        putLE32(entry + 4, static_cast<std::uint32_t>(c.count));
        linkOffset = c.first * static_cast<std::int64_t>(BlockSize);
        xbWrite(linkOffset, entry, sizeof entry);
    }
    putLE32(HeaderImage, static_cast<std::uint32_t>(merged.front().first));
    xbWrite(0, HeaderImage, 4);
    chain = std::move(merged);
    return true;
}

std::int64_t XBobjMemo4::moHuntAvailBlock(std::int64_t size) {
    const std::int64_t needed = blocksFor(size + BlockHeaderSize);
    if (CurrentBlock != 0 && ReleaseOld) moMemoBlockRelease(CurrentBlock);
    readHeader();

    const std::int64_t end = std::max<std::int64_t>(fileBlocks(), 1);
    std::vector<FreeChunk> chain = readFreeChain(end);
    auto fit = [&] {
        return std::find_if(chain.begin(), chain.end(),
                            [&](const FreeChunk& c) { return c.count >= needed; });
    };
    auto found = fit();
    // Released runs are split but never joined by the walk itself; before the file grows,
    // neighbouring free runs are joined so that a long text can use them.
    if (found == chain.end() && coalesceFreeChain(chain, end)) found = fit();

    std::int64_t first;
    std::int64_t linkOffset;
    std::int64_t newLink;
    if (found != chain.end()) {
        first = found->first;
        linkOffset = found->linkOffset;
        newLink = found->next;
        if (found->count > needed) {
            // The rest of a larger chunk stays free, right after the taken blocks.
            newLink = first + needed;
            std::uint8_t rest[8];
            putLE32(rest, static_cast<std::uint32_t>(found->next));
            putLE32(rest + 4, static_cast<std::uint32_t>(found->count - needed));
            xbWrite(newLink * static_cast<std::int64_t>(BlockSize), rest, sizeof rest);
        }
    } else if (!chain.empty() && chain.back().first + chain.back().count == end) {
        // The last free run reaches the end of the file: the memo starts there and the file
        // grows only by what is missing.
        first = chain.back().first;
        linkOffset = chain.back().linkOffset;
        newLink = first + needed;
    } else {
        // No fitting chunk: the memo goes at the end and the last link follows the new end.
        first = end;
        linkOffset = chain.empty() ? 0 : chain.back().first * static_cast<std::int64_t>(BlockSize);
        newLink = end + needed;
    }
    if (first + needed > kMaxBlockNumber) xbError(_xbErrWriteFailed, {FileName});
    std::uint8_t link[4];
    putLE32(link, static_cast<std::uint32_t>(newLink));
    xbWrite(linkOffset, link, sizeof link);
    moMemoBlockHeader(size);
    return first;
}

void XBobjMemo4::moMemoBlockHeader(std::int64_t size) {
    std::memset(WorkImage, 0, sizeof WorkImage);
    WorkImage[0] = 0xFF;
    WorkImage[1] = 0xFF;
    putLE16(&WorkImage[2], static_cast<std::uint16_t>(BlockHeaderSize));
    putLE32(&WorkImage[4], static_cast<std::uint32_t>(size + BlockHeaderSize));
}

// ---- FoxPro -------------------------------------------------------------------------------

XBobjFXMemo20::XBobjFXMemo20(XBO_dBaseDBF* table, const std::string& tableFileName,
                             const std::string& password, bool readWrite, bool shared,
                             std::uint8_t version)
    : XBobjMemo(table, tableFileName, password, readWrite, shared, version) {
    setUp();
}

XBobjFXMemo20::XBobjFXMemo20(XBO_dBaseDBF& table) : XBobjMemo(table) {
    setUp();
}

void XBobjFXMemo20::setUp() {
    BlockHeaderSize = 8;
    readHeader();
    const std::uint32_t size = getBE32(&HeaderImage[4]) & 0xFFFF;
    if (size == 0) badRecord(0);
    BlockSize = size;
    HeaderBlocks = blocksFor(kFoxHeaderBytes);
}

std::int64_t XBobjFXMemo20::moMemoSetParam(std::int64_t block) {
    const std::uint32_t type = getBE32(WorkImage);
    if (type > 1) badRecord(block);
    const std::int64_t length = std::int64_t{getBE32(&WorkImage[4])} + BlockHeaderSize;
    checkExtent(block, length);
    return length;
}

void XBobjFXMemo20::moMemoPutLast(std::span<std::uint8_t>, std::size_t) {}

std::int64_t XBobjFXMemo20::moHuntAvailBlock(std::int64_t size) {
    const std::int64_t needed = blocksFor(size + BlockHeaderSize);
    std::int64_t first = CurrentBlock;
    if (CurrentBlock == 0 || BlockCount < needed) {
        first = nextFreeAtEnd(getBE32(HeaderImage));
        if (first + needed > kMaxBlockNumber) xbError(_xbErrWriteFailed, {FileName});
        putBE32(HeaderImage, static_cast<std::uint32_t>(first + needed));
        xbWrite(0, HeaderImage, 4);
    }
    moMemoBlockHeader(size);
    return first;
}

void XBobjFXMemo20::moMemoBlockHeader(std::int64_t size) {
    std::memset(WorkImage, 0, sizeof WorkImage);
    putBE32(WorkImage, 1);
    putBE32(&WorkImage[4], static_cast<std::uint32_t>(size));
}

void XBobjFXMemo20::moRename(const std::string& newTableName) {
    std::filesystem::path p(newTableName);
    p.replace_extension(std::filesystem::path(FileName).extension());
    xbRename(p.string());
}

}  // namespace voltari
