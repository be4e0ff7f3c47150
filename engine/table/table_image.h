// TableImageWriter: a table written whole under another name (a scratch name beside the table
// a whole-table operation replaces, or a copy's target), and the record helpers the
// operations share with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/encryption.h"
#include "storage/memo.h"

namespace voltari {

class XBO_dBHandler;

// The size of the pieces whole-table operations write at once.
inline constexpr std::size_t kWriteChunk = 1 << 20;

// Memo, binary and general fields hold memo pointers.
bool memoField(char type);
// The memo block a record's memo field points at (0 none, or not a pointer others would follow).
std::int64_t memoPointer(std::uint8_t version, const XBR_DBFField& f,
                         std::span<const std::uint8_t> record);
void putMemoPointer(std::uint8_t version, const XBR_DBFField& f, std::span<std::uint8_t> record,
                    std::int64_t block);
// Creates (or empties) a file under an exclusive claim and opens it for writing.
std::unique_ptr<XBO_DiskFile> createFile(const std::string& path);
// The name trimmed, with ".dbf" when it has no extension.
std::string withDbfExtension(std::string name);

// Writes a table image: header and descriptors of the source, records given plain, memos
// copied from the source's memo file into a fresh one; everything enciphered under the
// target's password. Nothing is visible under the final names until the swap.
class TableImageWriter {
  public:
    TableImageWriter(XBO_dBHandler& source, const std::string& fileName,
                     const std::string& password);

    const std::string& memoName() const { return MemoName; }
    std::int64_t count() const { return Count; }
    // A copy gets no structural index: a flag left set would open a stale file of the
    // target's name with it.
    void withoutStructuralIndex() { Header[28] &= static_cast<std::uint8_t>(~0x01u); }

    // Appends one record (plain bytes, record length) with fresh copies of its memos.
    void add(std::span<const std::uint8_t> plain);

    // End mark, header, and both files on disk.
    void finish();

    // The written table must open under its password and read back as written before it
    // replaces anything; `shownName` is the file it is for.
    void verify(const std::string& shownName);

  private:
    void flushPending();
    // The new memo file is written front to back: each memo goes at its end, in a buffer
    // written out in large pieces. Returns the memo's first block.
    std::int64_t appendMemo();
    void flushMemo();
    // An empty memo file of the source's format and block size.
    void createMemo();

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

}  // namespace voltari
