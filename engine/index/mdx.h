// The dBase IV multiple index (MDX): up to 48 tags in one file of 512-byte blocks. The byte
// layouts are drawn at the top of mdx.cpp.
//
// Keys in memory: character keys as text without trailing blanks; date keys as the day number
// and numeric keys as the number, both floats (numbers kept to the 15 significant digits the
// file holds). A descending tag stores its keys in descending order (InvertCompare).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"
#include "index/sort.h"

namespace voltari {

inline constexpr int kMDXBlockSize = 512;
inline constexpr int kMDXTagSlots = 48;

// The 12-byte decimal form of a numeric key, and back.
std::array<std::uint8_t, 12> MDXNumberBytes(double value);
double MDXNumberFromBytes(const std::uint8_t* bytes);

class XBobjMDXFile;

class XBobjMDXTag : public XBobjIndexTag {
  public:
    // headerBlock -1: a new tag (a header block is taken, HeaderChanged); otherwise the header
    // is read, and one that cannot be right sets the file's Corrupted flag.
    XBobjMDXTag(XBobjMDXFile& file, std::string_view tagName, std::int32_t headerBlock);
    ~XBobjMDXTag() override;

    void AdjustValue(TxbVariant& value, bool trim) override;
    bool IndexTagNew(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                     bool ascending, bool unique) override;
    bool KeyAdd(const XBobjIndexKeyData& key) override;
    std::int32_t NewRoot() override;
    bool PageLoad(std::int32_t pageNo, XBobjIndexKey& page) override;
    bool PageStore(XBobjIndexKey& page) override;
    void TagLoad() override;
    void TagStore() override;

    // Reads the whole table, sorts the keys and writes the tree bottom-up.
    void DoIndex();
    // The entry's key in its on-disk form (entry length - 4 bytes).
    void encodeKey(const TxbVariant& key, std::uint8_t* out) const;
    void decodeKey(const std::uint8_t* in, XBobjIndexKeyData& key) const;
    // The key of an interior node's extra (rightmost) entry.
    void boundKey(XBobjIndexKeyData& key) const;
    // Takes a fresh node block for this tag and chains it after the last one.
    std::int32_t takeBlock();
    void writeNode(std::int32_t block, const XBobjIndexKey& page, int from, int to, bool interior,
                   std::int32_t previous);
    bool loaded() const { return Loaded; }

    XBobjMDXFile& Mdx;
    std::int32_t FirstBlock = 0;
    std::int32_t LastBlock = 0;

  private:
    bool Loaded = false;
};

class XBobjMDXFile : public XBobjIndexFile {
  public:
    // Opens (or with `create` makes) the file; ".mdx" is added when the name has none. A file
    // named after the table becomes its production index (header byte 28).
    XBobjMDXFile(XBO_dBaseFld* table, const std::string& name, bool readWrite, bool shared,
                 bool create, bool overwrite);
    ~XBobjMDXFile() override;

    // Tag names are upper case and at most 10 characters; longer names are cut. A tag beyond
    // what the header area's tag table holds (47 in a 2048-byte area; slot 0 is no tag) is
    // refused (false).
    bool AddTag(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                bool ascending, bool unique) override;
    bool DeleteTag(std::string_view tagName) override;
    std::int32_t GetAvailPage() override;
    std::int32_t ResetAvailPage() override;
    // Pages are block numbers.
    bool PageRead(std::int64_t page, std::span<std::uint8_t> buffer) override;
    bool PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer) override;
    void Reindex() override;

    int BlockLength = 1024;  // bytes of a node or tag header
    int BlocksPerNode = 2;   // 512-byte blocks a node takes
    int HeaderArea = 2048;   // bytes before the first tag block
    bool TagTableChanged = false;
    int maxTags() const { return std::min(kMDXTagSlots - 1, (HeaderArea - 544) / 32); }

  private:
    void writeTagTable();
    void createHeader();
};

// Writes sorted keys bottom-up, one node per level.
class XBobjSortMDX : public TxbSort {
  public:
    XBobjSortMDX(XBobjMDXTag& tag, const TxbCollateTable* collate);
    // Pulls every key and writes the nodes; the root block.
    std::int32_t WriteTree();

  private:
    struct Level {
        std::vector<std::uint8_t> node;
        int count = 0;
    };
    void add(std::size_t level, const std::uint8_t* key, std::int32_t number);
    std::int32_t writeLevel(std::size_t level, bool interior);

    XBobjMDXTag& Tag;
    std::vector<Level> Levels;
    std::int64_t Written = 0;
};

}  // namespace voltari
