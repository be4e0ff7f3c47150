// The Clipper NTX index: one tag per file, a classic B-tree of 1024-byte pages in which every
// key, also in interior pages, is an entry with its record number. All integers little-endian;
// pages are addressed by byte offset.
//
// Header, 1024 bytes at offset 0 (written from zero bytes):
//
//   OFFSET SIZE DESCRIPTION
//      0     2  signature: 6, or 7 when the tag has a FOR condition (bit 0)
//      2     2  version counter, + 1 for every record write that reaches the index
//      4     4  offset of the root page
//      8     4  0
//     12     2  entry length = key length + 8
//     14     2  key length
//     16     2  decimals of a numeric key
//     18     2  maximum keys per page: 1022 / (key length + 10) - 1, made even
//     20     2  half of the maximum
//     22   256  key expression, NUL-terminated
//    278     1  1 when unique
//    279     1  0
//    280     1  1 when descending (where the files of other programs have it)
//    282     -  FOR expression, NUL-terminated (when there is one)
//
// Page, 1024 bytes:
//
//   OFFSET          SIZE           DESCRIPTION
//      0              2            number of keys n
//      2     2 * (maximum + 1)     offsets of the items within the page; we write item i at
//                                  2 * maximum + 4 + i * entry length, others may permute them
//   item + 0          4            offset of the page with the keys below this one (0: leaf)
//   item + 4          4            record number
//   item + 8     key length        key, padded with blanks
//
// An interior page uses items 0..n-1 and item n, whose only content is its rightmost child.
// A page is interior when item 0's child offset is not 0.
//
// Keys are text: character keys as they are, dates as YYYYMMDD (blanks for the empty date, as
// other programs write it), numbers as their absolute value in the field's width and decimals
// with blanks turned to "0", and for negative values every digit c turned into 92 - c, so that
// text order is numeric order.
//
// In memory (see index.h): an interior page gets one extra entry for item n (key "\377" at the
// root and on a page without keys, else a copy of the parent's separator), and a leaf that is
// not the rightmost of the tree borrows the separator that follows it from the parent, so that
// reading leaves in order visits every key once. A split moves the last entry of the left half
// up into the parent.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "index/index.h"
#include "index/sort.h"

namespace voltari {

class XBobjNTXFile;

class XBobjNTXTag : public XBobjIndexTag {
  public:
    static constexpr int PageSize = 1024;

    // headerPage -1: a new tag (header at 0); otherwise the header is read (TagLoad).
    XBobjNTXTag(XBobjNTXFile& file, std::string_view tagName, std::int32_t headerPage);
    ~XBobjNTXTag() override;

    void AdjustValue(TxbVariant& value, bool trim) override;
    bool IndexTagNew(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                     bool ascending, bool unique) override;
    std::int32_t NewRoot() override;
    bool PageLoad(std::int32_t pageNo, XBobjIndexKey& page) override;
    bool PageStore(XBobjIndexKey& page) override;
    void TagLoad() override;
    void TagStore() override;

    // Reads the whole table and writes the tree bottom-up (the build of IndexTagNew).
    void DoIndex();

    std::int16_t Decimals = 0;

  protected:
    bool FieldKey(XBobjIndexKeyData& key) override;

  private:
    XBobjNTXFile& ntx();
    void setGeometry();
    void decideKeyType();
    // Encodes entries[from, to) as one page at `offset` holding `keys` keys; for an interior
    // page item `keys` carries the last entry's link as the rightmost child.
    void writeEntries(const XBobjIndexKey& page, int from, int to, int keys, bool interior,
                      std::int32_t offset);
};

class XBobjNTXFile : public XBobjIndexFile {
  public:
    // Opens `name` (".ntx" added when it has no extension); with `create` the file is made
    // anew (or kept when it exists and not `overwrite`) and gets no tag until AddTag. OpenOK
    // tells whether it opened; Corrupted whether its header is damaged.
    XBobjNTXFile(XBO_dBaseFld* table, const std::string& name, bool readWrite, bool shared,
                 bool create, bool overwrite);
    ~XBobjNTXFile() override;

    bool AddTag(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                bool ascending, bool unique) override;
    std::int32_t GetAvailPage() override;
    std::int32_t ResetAvailPage() override;
    void Reindex() override;
    bool TagUpdate(std::int32_t recordNumber, bool isNew) override;
    bool ExternalChange() override;
    // Empties the index: header and one empty root page, under a lock on the whole file.
    virtual void Zap();

    XBobjNTXTag* tag() const;
    // Bytes of the header's first 512 (deciphered for a protected table).
    bool readHeader(std::int64_t offset, std::span<std::uint8_t> bytes);
    void writeHeader(std::int64_t offset, std::span<const std::uint8_t> bytes);

    std::uint16_t Version = 1;

  private:
    bool enciphered() const;
    void lockWholeFile();
    // Version = the counter on disk + 1 (after 0x7FFF it restarts at 1).
    void advanceVersion();
};

// Builds the tree of an NTX tag bottom-up from the keys of a sorter, one page per level.
class XBobjSortNTX : public TxbSort {
  public:
    XBobjSortNTX(XBobjNTXTag& tag, std::int32_t expectedKeys);
    // Pulls every key from the sorter and writes the pages; the root's offset.
    std::int32_t WriteTree();

  private:
    struct Level {
        std::array<std::uint8_t, XBobjNTXTag::PageSize> page{};
        int count = 0;
    };
    void add(std::size_t level, const std::uint8_t* key, std::uint32_t record, std::uint32_t child);
    void putItem(Level& level, int index, const std::uint8_t* key, std::uint32_t record,
                 std::uint32_t child);
    std::int32_t writePage(Level& level);
    void resetPage(Level& level);

    XBobjNTXTag& Tag;
    std::vector<Level> Levels;
    int PerPage = 1;
    std::int64_t Written = 0;
};

}  // namespace voltari
