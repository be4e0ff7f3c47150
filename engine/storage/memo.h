// Memo files: the texts of a table's memo-like fields (M, B, G) in a second file beside it.
//
// A memo file is a sequence of blocks of one size; block n starts at byte n * BlockSize and
// block 0 holds the file header. A memo occupies consecutive blocks from its first block; the
// table's field holds only that first block's number (0: no memo).
//
// XBobjMemo is the dBase III format (.dbt), XBobjMemo4 the dBase IV format (.dbt, with a chain
// of released blocks) and XBobjFXMemo20 the FoxPro format (.fpt). The formats themselves are
// drawn at the top of memo.cpp.
//
// Contracts shared by the three classes:
// - Block numbers are those stored in the table's fields. Block 0 reads as an empty memo; a
//   block or a stored length that lies outside the file, or a block header without the
//   format's mark, fails with "Memo record is bad in %s" (the memo file's name). Nothing is
//   ever read past the end of a caller's buffer.
// - Reads take no lock. Every write takes the memo lock (the protocol's memo region of
//   disk_file.h) with the program-wide retries when the file is shared, re-reads the header
//   under it, and releases it before returning; a lock that cannot be had fails with "Can not
//   Lock file %s" and writes nothing.
// - Texts pass through DBEncryption with ReadPassword / WritePassword when MemoEncrypted; an
//   empty password leaves them plain. The cipher unit is one memo text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/disk_file.h"
#include "storage/encryption.h"

namespace voltari {

class XBO_dBaseDBF;

// A caller's window over a memo file for reading many memos in one pass (whole-table copies):
// memos met in file order cost one read per window, others one small read each. It trusts
// the file not to change while it is used, so it lives no longer than one such pass.
struct MemoReadAhead {
    std::vector<std::uint8_t> bytes;
    std::int64_t start = -1;
    bool toEnd = false;  // the last read reached the end of the file
};

// The largest block number any memo format can store.
inline constexpr std::int64_t kMaxMemoBlock = 0xFFFFFFFF;

class XBobjMemo : public XBO_DiskFile {
  public:
    // Opens the memo file beside `tableFileName` (its extension replaced by ".fpt" for table
    // versions 0x30 and 0xF5, ".dbt" otherwise, in the letter case found on disk) with the
    // given modes. A missing file fails with "File %s could not be found" (the memo file's
    // name). `table` may be null (tools and tests that have only the memo file).
    XBobjMemo(XBO_dBaseDBF* table, const std::string& tableFileName, const std::string& password,
              bool readWrite, bool shared, std::uint8_t version);
    // The same for an open table: its name, modes and version byte; no password (the table
    // hands its passwords over after construction, xbMemoObject).
    explicit XBobjMemo(XBO_dBaseDBF& table);
    ~XBobjMemo() override;

    // ---- the field operations ------------------------------------------------------------

    // Length in bytes of the memo text starting at `block`; 0 for block 0.
    std::int64_t moMemoSize(std::int64_t block);
    // Copies up to `size` bytes (never more than buffer.size()) of the memo at `block` into
    // `buffer`, deciphered; `size` becomes the number of bytes delivered. A `size` of 0 reads
    // nothing; block 0 delivers 0 bytes (and a NUL at buffer[0] when there is room).
    void moMemoRead(std::span<std::uint8_t> buffer, std::int64_t block, std::int64_t& size);
    // Writes the first `size` bytes of `buffer` (at most buffer.size()) as the new text of the
    // memo that started at `block` (0: a new memo) and returns the block it now starts at,
    // which is also stored in `block`. The old memo's blocks are reused when the new text fits
    // in them (dBase III, FoxPro). dBase IV releases them to the free chain first (`Now`), or
    // leaves them alone (`Deferred`): a table whose record on disk still points at the old memo
    // releases them only once the record is written (dbf_table.h). A size of 0 with block 0
    // writes nothing and returns 0.
    enum class Release { Now, Deferred };
    std::int64_t moMemoWrite(std::span<const std::uint8_t> buffer, std::int64_t& block,
                             std::int64_t& size, Release release = Release::Now);
    // False for a text that readers of this format would cut short: a plain dBase III memo
    // ends at its first 0x1A.
    bool canHold(std::span<const std::uint8_t> text) const;
    // Bytes the memo at `block` occupies as the format counts them (block header included for
    // dBase IV and FoxPro); BlockHeaderSize for block 0.
    void moMemoSpaceUsed(std::int64_t block, std::int64_t& size);
    // Takes the memo lock with retries, or fails with "Can not Lock file %s". Released by
    // xbUnLock.
    void moMemoLock();
    // Releases one level of the memo lock; an unlock failure is left to closing the file.
    void moMemoUnlockQuietly();

    // Reads the memo at `block` as moMemoSize and moMemoRead would, whole and deciphered, into
    // `text` (resized to the text), served from `ahead` where it can be.
    void moMemoReadAhead(std::int64_t block, std::vector<std::uint8_t>& text, MemoReadAhead& ahead);
    // For a new memo file written front to back in one pass: appends to `image` the blocks of
    // a new memo holding `text`, laid out and enciphered as moMemoWrite would lay them out,
    // without touching the file; returns the number of blocks appended.
    std::int64_t moMemoImage(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& image);

    // Conveniences over the three above for callers that hold texts as strings.
    std::string moMemoText(std::int64_t block);
    // Returns the new first block (also when it did not move); 0 for an empty text at block 0.
    std::int64_t moMemoWriteText(std::string_view text, std::int64_t block);

    // ---- the format's steps (virtual, replaced per format) --------------------------------

    // Chooses the first block for a new text of `size` bytes, given the old memo in
    // CurrentBlock / BlockCount, and leaves the block header of the new memo in WorkImage.
    virtual std::int64_t moHuntAvailBlock(std::int64_t size);
    // Leaves in WorkImage the block header of a new memo of `size` bytes.
    virtual void moMemoBlockHeader(std::int64_t size);
    // dBase IV: adds the memo's blocks to the free chain. Others: nothing.
    virtual void moMemoBlockRelease(std::int64_t block);
    // Writes the format's end mark after the text at `textEnd` of the block area.
    virtual void moMemoPutLast(std::span<std::uint8_t> area, std::size_t textEnd);
    // Space used of the memo whose first 32 bytes are in WorkImage (read at `block`); 0 when the
    // format stores no size (dBase III without password: the size is found by scanning).
    virtual std::int64_t moMemoSetParam(std::int64_t block);
    virtual void moSetLockProtocol(XBsetLokProtocol protocol);
    // Renames the memo file to the table's new name with the memo's own extension; dBase III
    // and IV also rewrite the table name in the header.
    virtual void moRename(const std::string& newTableName);

    std::uint32_t blockSize() const { return BlockSize; }
    std::uint32_t blockHeaderSize() const { return BlockHeaderSize; }
    std::int64_t currentBlock() const { return CurrentBlock; }
    std::int64_t blockCount() const { return BlockCount; }
    XBsetLokProtocol lockProtocol() const { return LockProtocol; }
    std::uint8_t tableType() const { return TableType; }

    bool MemoEncrypted = false;
    std::string ReadPassword;
    std::string WritePassword;

  protected:
    // True when the dBase III layout with a 4-byte length prefix is in force for reading or
    // writing (a table with a password).
    bool readPrefixed() const;
    bool writePrefixed() const;
    // Whole blocks in the file, the last partial block counted.
    std::int64_t fileBlocks();
    // Fails with "Memo record is bad in %s" unless blocks [block, block + bytes) are in the file.
    void checkExtent(std::int64_t block, std::int64_t bytes);
    void readHeader();
    std::int64_t blocksFor(std::int64_t bytes) const;
    // The first block after the header (FoxPro's header is 512 bytes whatever the block size).
    std::int64_t firstDataBlock() const { return HeaderBlocks; }
    // Where a memo appended at the end goes, given the header's next-free pointer.
    std::int64_t nextFreeAtEnd(std::int64_t headerNext);
    [[noreturn]] void badRecord(std::int64_t block) const;
    // Appends the blocks of a memo of `text` (block header in WorkImage) to `area`; the count.
    std::int64_t layOutMemo(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& area);
    // At least `count` bytes of the file from `offset` out of `ahead` (fewer at the end of
    // the file), reading them when they are not there.
    std::span<const std::uint8_t> aheadBytes(MemoReadAhead& ahead, std::int64_t offset,
                                             std::int64_t count);
    // The table's cipher (one key derivation per password for table and memo), or our own.
    DBEncryption& cipher();

    XBO_dBaseDBF* Table = nullptr;
    std::uint8_t TableType = 0;
    std::uint32_t BlockSize = 512;
    std::uint32_t BlockHeaderSize = 0;
    std::int64_t HeaderBlocks = 1;
    std::int64_t CurrentBlock = 0;
    std::int64_t BlockCount = 0;
    // False while a write keeps the old memo's blocks (Release::Deferred).
    bool ReleaseOld = true;
    // The header (block 0's first 32 bytes) or a block header being handled.
    std::uint8_t WorkImage[32] = {};
    std::uint8_t HeaderImage[32] = {};
    XBsetLokProtocol LockProtocol = XBsetLokProtocol::Default;
    std::uint32_t FileLockOffset = 0;
    std::uint32_t AppendLockOffset = 0;
    std::uint32_t FileLockLength = 0;
    DBEncryption Cipher;
};

class XBobjMemo3 : public XBobjMemo {
  public:
    using XBobjMemo::XBobjMemo;
};

class XBobjMemo4 : public XBobjMemo {
  public:
    // Reads the block size (header offset 20) and, on a read-write file shorter than one block,
    // extends it to one block. A block size the format cannot hold fails with "Memo record is
    // bad in %s".
    XBobjMemo4(XBO_dBaseDBF* table, const std::string& tableFileName, const std::string& password,
               bool readWrite, bool shared, std::uint8_t version);
    explicit XBobjMemo4(XBO_dBaseDBF& table);

    std::int64_t moHuntAvailBlock(std::int64_t size) override;
    void moMemoBlockHeader(std::int64_t size) override;
    void moMemoBlockRelease(std::int64_t block) override;
    void moMemoPutLast(std::span<std::uint8_t> area, std::size_t textEnd) override;
    std::int64_t moMemoSetParam(std::int64_t block) override;

  private:
    struct FreeChunk {
        std::int64_t first;       // first block
        std::int64_t count;       // blocks
        std::int64_t next;        // the chunk's link
        std::int64_t linkOffset;  // file offset of the link that points to this chunk
    };
    void setUp();
    // The chain from the header, up to its end or to the first chunk that cannot be right.
    std::vector<FreeChunk> readFreeChain(std::int64_t end);
    // Joins neighbouring chunks and rewrites the chain in block order; false when nothing
    // could be joined (the chain is then left as it was).
    bool coalesceFreeChain(std::vector<FreeChunk>& chain, std::int64_t end);
};

class XBobjFXMemo20 : public XBobjMemo {
  public:
    // Reads the block size (big-endian at header offset 6); 0 fails with "Memo record is bad
    // in %s".
    XBobjFXMemo20(XBO_dBaseDBF* table, const std::string& tableFileName,
                  const std::string& password, bool readWrite, bool shared, std::uint8_t version);
    explicit XBobjFXMemo20(XBO_dBaseDBF& table);

    std::int64_t moHuntAvailBlock(std::int64_t size) override;
    void moMemoBlockHeader(std::int64_t size) override;
    void moMemoPutLast(std::span<std::uint8_t> area, std::size_t textEnd) override;
    std::int64_t moMemoSetParam(std::int64_t block) override;
    void moRename(const std::string& newTableName) override;

  private:
    void setUp();
};

// The memo file name for a table: same folder and base name with the given extension, in the
// letter case of a file that exists (".DBT", ".dbt", ...).
std::string memoFileName(const std::string& tableFileName, const std::string& extension);
// The memo extension of a table version: ".fpt" for 0x30 and 0xF5, ".dbt" otherwise.
std::string memoExtension(std::uint8_t version);

}  // namespace voltari
