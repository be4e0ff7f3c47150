// The dBASE III NDX index: one ascending tag per file, a B+-tree of 512-byte blocks. All
// integers little-endian; blocks are numbered, block n lying at byte n * 512.
//
// Header, block 0 (written from zero bytes):
//
//   OFFSET SIZE DESCRIPTION
//      0     4  root block
//      4     4  blocks in use (the next free block)
//      8     4  0
//     12     2  key length (8 for numeric and date keys)
//     14     2  maximum keys per block = 504 / entry length
//     16     2  key type: 1 numeric or date (IEEE doubles), 0 character
//     18     2  entry length = key length + 8, rounded up to a multiple of 4
//     20     3  0
//     23     1  1 when unique
//     24     -  key expression, NUL-terminated
//
// Block, 512 bytes:
//
//   OFFSET                SIZE         DESCRIPTION
//      0                    4          number of keys n (written as 16 bits, upper half 0)
//   4 + i * entry length    4          child block (0 in a leaf)
//                  + 4      4          record number (0 in an interior block)
//                  + 8  key length     key: text padded with blanks, or an 8-byte double
//
// An interior block holds n keys and n + 1 children: entry n carries only the rightmost child.
// A block is interior when entry 0's child is not 0. Every key lives in a leaf; an interior
// key is the highest key of the subtree to its left.
//
// Keys: text as it is (trailing blanks cut on reading); a number as its double; a date as its
// Julian day number as a double, the empty date as 1E100 so that it sorts after every date.
// Numeric keys of a tag this file object created take 12 bytes in an entry (the double and 4
// zero bytes) while the header says 8, as dBASE does; only the 8 are read.
//
// In memory (see index.h): an interior block gets its rightmost child as an extra entry whose
// key is an upper bound ("\377", or 1.7E308 for numbers and dates). A split writes the first
// half to a new block and pushes its last key up; a leaf keeps that key, an interior block
// keeps only its child, as the new block's rightmost link.
//
// Damaged files end in "Index file %s is corrupted" (with the byte offset): a header whose
// geometry cannot be, a root or child block outside the file or naming the header, a key count
// larger than a block holds, a child link back into the path.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/sort.h"

namespace voltari {

class XBobjNDXFile;

class XBobjNDXTag : public XBobjIndexTag {
  public:
    static constexpr int BlockSize = 512;
    // Upper bounds carried by the extra entry of an interior block.
    static constexpr double NumericUpperBound = 1.7E308;
    // The key of the empty date.
    static constexpr double EmptyDateKey = 1E100;

    // headerBlock -1: a new tag (header at block 0); otherwise the header is read (TagLoad).
    XBobjNDXTag(XBobjNDXFile& file, std::string_view tagName, std::int32_t headerBlock);
    ~XBobjNDXTag() override;

    void AdjustValue(TxbVariant& value, bool trim) override;
    bool IndexTagNew(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                     bool ascending, bool unique) override;
    // Clears RecNo (NDX entries order by key alone) and inserts.
    bool KeyAdd(const XBobjIndexKeyData& key) override;
    std::int32_t NewRoot() override;
    bool PageLoad(std::int32_t pageNo, XBobjIndexKey& page) override;
    bool PageStore(XBobjIndexKey& page) override;
    void TagLoad() override;
    void TagStore() override;

    // Reads the whole table and writes the tree bottom-up (the build of IndexTagNew and
    // Reindex).
    void DoIndex();

    // Bytes of a key in an entry: KeyLength, or 12 for a numeric key of a tag created here.
    int KeyBytes() const { return KeyBytesInEntry; }
    bool NumericKeys() const { return KeyType == 'N' || KeyType == 'D'; }
    // The key as an entry holds it: text padded with blanks, or the double.
    void EncodeKey(const TxbVariant& key, std::uint8_t* out) const;

  private:
    XBobjNDXFile& ndx();
    void setGeometry(int keyBytes);
    void decideKeyType();
    void writeBlock(const XBobjIndexKey& page, int from, int to, bool interior, std::int32_t block);

    int KeyBytesInEntry = 0;
};

class XBobjNDXFile : public XBobjIndexFile {
  public:
    // Opens `name` (".ndx" added when it has no extension); with `create` the file is made
    // anew (or kept when it exists and not `overwrite`) and gets no tag until AddTag. OpenOK
    // tells whether it opened; Corrupted whether its header is damaged.
    XBobjNDXFile(XBO_dBaseFld* table, const std::string& name, bool readWrite, bool shared,
                 bool create, bool overwrite);
    ~XBobjNDXFile() override;

    // The only tag, replacing any earlier one; built from the table. `ascending` is kept but
    // the order is always ascending; a FOR condition is applied to record updates while this
    // object stays open but neither built nor stored.
    bool AddTag(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                bool ascending, bool unique) override;
    std::int32_t GetAvailPage() override;
    std::int32_t ResetAvailPage() override;
    bool PageRead(std::int64_t page, std::span<std::uint8_t> buffer) override;
    bool PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer) override;
    // Rebuilds the tag from the table under a lock on the whole file.
    void Reindex() override;
    // Empties the index: header and one empty root block, under a lock on the whole file.
    virtual void Zap();

    XBobjNDXTag* tag() const;
    // Blocks in the file (its size / 512, rounded up).
    std::int32_t FileBlocks() const;
};

// Builds the tree of an NDX tag bottom-up from the keys of a sorter, one block per level.
class XBobjSortNdx : public TxbSort {
  public:
    explicit XBobjSortNdx(XBobjNDXTag& tag);
    // Pulls every key from the sorter and writes the blocks; the root block.
    std::int32_t WriteTree();

  private:
    struct Level {
        std::array<std::uint8_t, XBobjNDXTag::BlockSize> block{};
        int count = 0;  // entries held, the rightmost child of an interior block included
    };
    void add(std::size_t level, const std::uint8_t* key, std::uint32_t record, std::uint32_t child);
    std::int32_t writeBlock(Level& level, bool interior);

    XBobjNDXTag& Tag;
    std::vector<Level> Levels;
    std::vector<std::uint8_t> Encoded;
};

}  // namespace voltari
