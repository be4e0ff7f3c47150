// Table builders: collect field definitions, then write an empty table and, when a memo-like
// field (B, G, M) was defined, the empty memo file of the table family.
//
// New table file: header, descriptors, terminator, end mark (header length + 1 bytes).
//
//   OFFSET  SIZE DESCRIPTION
//      0      1  0x03, or with a memo field 0x83 (dBase III), 0x8B (dBase IV), 0xF5 (FoxPro)
//      1      3  today: year mod 100, month, day
//      4      4  record count 0
//      8      2  header length = 32 * fields + 33
//     10      2  record length = 1 + the field lengths
//     12     20  zero (byte 29, the language driver, may be set by the caller)
//     32   32*n  descriptors: name (10 characters, upper case, NUL-padded), type at 11,
//                length at 16, decimals at 17 (type C: length low byte at 16, high at 17)
//   32+32n    1  0x0D
//   33+32n    1  0x1A
//
// Empty memo files:
//
//   FAMILY     SIZE  CONTENT
//   dBase III   513  block 0 of 512 bytes: next free block 1 (LE32 at 0), table name at 8;
//                    then one 0x1A
//   dBase IV     24  next free block 1 (LE32 at 0), table name at 8, 2 at 18, 1 at 19,
//                    block size 512 (LE16 at 20); the memo object extends it to one block
//   FoxPro      512  next free block 8 (BE32 at 0: 512 bytes in blocks of 64), block size 64
//                    (BE16 at 6)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/disk_file.h"
#include "storage/tools.h"

namespace voltari {

// One field descriptor as the builder writes it (the 32 bytes of XBR_DBFField on disk).
using XBR_FieldBytes = std::array<std::uint8_t, 32>;

// The builder's items are the descriptors in definition order.
class XBO_DBFBuild : public TxbCollection<XBR_FieldBytes> {
  public:
    // `fileName` is trimmed; ".DBF" is added when it has no extension.
    explicit XBO_DBFBuild(const std::string& fileName);
    // Writes the files when nothing was written yet (see Complete).
    virtual ~XBO_DBFBuild();
    XBO_DBFBuild(const XBO_DBFBuild&) = delete;
    XBO_DBFBuild& operator=(const XBO_DBFBuild&) = delete;

    // Appends one descriptor. An empty name adds nothing; the name is upper-cased and cut to 10
    // characters. B, G, M get length 10 (and make a memo file), D length 8, L length 1, C any
    // length up to 65535; other types keep length and decimals modulo 256. Nothing is checked.
    virtual void InsertField(std::string_view name, char type, int length, int decimals);
    // Writes the table (and memo file) when WriteFlag is set; the table file stays open here.
    virtual void Complete();
    virtual void WriteDBF();
    virtual void WriteDBT();

    // Hands the open table file to the caller; null when none was written.
    std::unique_ptr<XBO_DiskFile> ReleaseFile();

    const std::string& fileName() const { return FileName; }
    bool hasMemoField() const { return HasMemoField; }
    std::uint32_t recordLength() const { return RecordLength; }
    std::size_t fieldCount() const { return Items.size(); }
    const XBR_FieldBytes& descriptor(int index) const { return *At(index); }
    std::uint8_t versionByte() const { return HasMemoField ? MemoVersion : 0x03; }

    bool WriteFlag = true;
    // Header byte 29 of the new table (0: none named).
    std::uint8_t LanguageDriver = 0;

  protected:
    // Descriptors are plain bytes: nothing to do beyond releasing them.
    void FreeItem(std::unique_ptr<XBR_FieldBytes> item) override { item.reset(); }
    // Complete, when nothing was written yet, with failures swallowed. Every family's
    // destructor calls it, so that its own WriteDBT runs.
    void completeOnDestruction();
    // The memo file's name: the table's with `extension`, its letter case following the table
    // extension's (so a "t.dbf" gets "t.dbt", a "T.DBF" gets "T.DBT").
    std::string memoName(std::string_view extension) const;
    void writeMemoFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

    std::string FileName;
    std::string TableName;
    std::uint8_t MemoVersion = 0x83;
    bool HasMemoField = false;
    std::uint32_t RecordLength = 1;
    std::unique_ptr<XBO_DiskFile> File;
    bool Completed = false;
};

class XBO_DB4Build : public XBO_DBFBuild {
  public:
    explicit XBO_DB4Build(const std::string& fileName);
    ~XBO_DB4Build() override;
    void WriteDBT() override;
};

class XBO_DBFoxBuild : public XBO_DBFBuild {
  public:
    explicit XBO_DBFoxBuild(const std::string& fileName);
    ~XBO_DBFoxBuild() override;
    void WriteDBT() override;
};

// Asked for field i (from 1): fills name, type, length and decimals and returns whether to go
// on. An empty name ends the list (and, returned with true, writes it); false cancels.
using xbFieldCallback =
    std::function<bool(int index, std::string& name, char& type, int& length, int& decimals)>;

// Builds a table of kind "3" or "C" (dBase III memo), "4" or "5" (dBase IV), "F" (FoxPro).
// Returns the new table file, open, or null when the name, callback or kind is missing or the
// callback cancelled. `languageDriver` goes into header byte 29.
std::unique_ptr<XBO_DiskFile> xbCreateDBFEx(const std::string& fileName, char tableType,
                                            const xbFieldCallback& callback,
                                            std::uint8_t languageDriver = 0);
// As xbCreateDBFEx; true when a file was written (and closed).
bool xbCreateDBF(const std::string& fileName, char tableType, const xbFieldCallback& callback,
                 std::uint8_t languageDriver = 0);

}  // namespace voltari
