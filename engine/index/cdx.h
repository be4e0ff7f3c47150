// The FoxPro compound index (CDX) on disk: tag headers, interior and compressed leaf nodes, key
// encodings and the General collation key. The byte layouts are drawn at the top of
// cdx.cpp. Nothing here knows tags, tables or the index framework: the codecs turn 512
// or 1024 bytes into plain values and back, and the tree walk checks a whole tag.
//
// Keys in memory (CDXNodeEntry::Key):
//   character  the text without trailing blanks (a General tag: its collation key)
//   N and D    the number (a date its day number) as an 8-byte double, big-endian, the sign
//              bit set when >= 0 and every bit inverted when < 0, trailing zero bytes dropped;
//              such keys compare as unsigned bytes, a shorter key before a longer one
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"
#include "index/sort.h"

namespace voltari {

inline constexpr int kCDXPageSize = 512;
inline constexpr int kCDXHeaderSize = 1024;
inline constexpr int kCDXMaxKeyLength = 240;
inline constexpr int kCDXLeafArea = 488;
inline constexpr int kCDXInteriorArea = 500;
// A tree deeper than this cannot hold 2^31 keys even with 240-byte keys: a deeper path is a loop.
inline constexpr int kCDXMaxDepth = 32;

enum class CDXKeyKind : std::uint8_t { Text, Binary, General };

// One entry of a node: the key, the record number and (interior entries) the child's offset.
struct CDXNodeEntry {
    std::string Key;
    std::int32_t RecNo = 0;
    std::int32_t Link = 0;
};

// The packed-integer layout of one leaf.
struct CDXLeafLayout {
    std::uint32_t RecMask = 0;
    std::uint8_t DupMask = 0;
    std::uint8_t TrailMask = 0;
    std::uint8_t RecBits = 0;
    std::uint8_t DupBits = 0;
    std::uint8_t TrailBits = 0;
    std::uint8_t Bytes = 0;

    // The smallest layout for the key length that holds record numbers up to maxRecord
    // (held at 31 bits).
    static CDXLeafLayout For(int keyLength, std::uint32_t maxRecord);
};

// Node attributes (bytes 0-1).
enum CDXNodeAttr : std::uint16_t {
    CDXInterior = 0,
    CDXInteriorRoot = 1,
    CDXLeaf = 2,
    CDXLeafRoot = 3
};

struct CDXNode {
    std::uint16_t Attributes = CDXLeafRoot;
    std::int32_t Left = -1;
    std::int32_t Right = -1;
    std::vector<CDXNodeEntry> Entries;
    bool IsLeaf() const { return Attributes >= CDXLeaf; }
};

// How a tag's nodes are coded.
struct CDXKeyFormat {
    int KeyLength = 10;
    CDXKeyKind Kind = CDXKeyKind::Text;
};

// Decodes one 512-byte node. A node whose attributes, key count or leaf layout cannot be
// right raises "Index file %s is corrupted" with `fileName` and the node's `offset`.
void CDXDecodeNode(std::span<const std::uint8_t> page, const CDXKeyFormat& format, CDXNode& node,
                   const std::string& fileName, std::int64_t offset);

// Bytes a leaf entry takes in the area (packed integer plus stored key bytes), given the key
// before it in the same leaf (null for the first).
int CDXLeafEntryBytes(const CDXKeyFormat& format, const CDXLeafLayout& layout,
                      const std::string& key, const std::string* previous);

// Encodes one leaf entry by entry: the compression of a key needs only the key before it, so a
// build fills its leaves as the keys come, without holding them.
class CDXLeafWriter {
  public:
    CDXLeafWriter(const CDXKeyFormat& format, const CDXLeafLayout& layout);
    // An empty leaf.
    void Start();
    // Appends a key (in memory form) and its record; false, changing nothing, when the entry
    // does not fit. A first entry always fits.
    bool Add(std::string_view key, std::int32_t record);
    int Count() const { return Entries; }
    // Completes the header; the page stays valid until the next Start.
    std::span<const std::uint8_t> Finish(std::uint16_t attributes, std::int32_t left,
                                         std::int32_t right);

  private:
    CDXKeyFormat Format;
    CDXLeafLayout Layout;
    std::array<std::uint8_t, kCDXPageSize> Page{};
    int Entries = 0;
    int Position = kCDXLeafArea;
    std::array<std::uint8_t, 256> Previous{};  // the disk form of the last key
    int PreviousLength = 0;
};

// Encodes a leaf; false (page untouched beyond its header) when the entries overflow the area.
bool CDXEncodeLeaf(const CDXNode& node, const CDXKeyFormat& format, const CDXLeafLayout& layout,
                   std::span<std::uint8_t> page);
// Encodes an interior node; false when more than 500 / (key length + 8) entries.
bool CDXEncodeInterior(const CDXNode& node, const CDXKeyFormat& format,
                       std::span<std::uint8_t> page);

// Tag header (1024 bytes).
struct CDXHeader {
    std::int32_t Root = 0;
    std::int32_t FreeList = 0;
    std::uint32_t Version = 0;
    std::uint16_t KeyLength = 0;
    std::uint8_t Options = 0x60;
    std::uint8_t Signature = 1;
    std::string Collation;  // "GENERAL", "MACHINE" or empty
    bool Descending = false;
    std::string KeyExpr;
    std::string ForExpr;

    bool Unique() const { return (Options & 0x01) != 0; }
    bool HasFor() const { return (Options & 0x08) != 0; }

    static CDXHeader Parse(std::span<const std::uint8_t> bytes);
    // The image from zero bytes; `directory` leaves the expression lengths at 0/1/1.
    void Write(std::span<std::uint8_t> bytes) const;
};

// Key encodings.
std::string CDXNumberKey(double value);
double CDXNumberFromKey(std::string_view key);
// The four-byte key of a tag on a Visual FoxPro integer field (a numeric tag of key length 4):
// the integer big-endian with its sign bit turned over, trailing zero bytes cut as stored.
std::string CDXIntegerKey(double value);
// The collation key of a General tag (primary weights, then the secondary ones).
std::string CDXGeneralKey(std::string_view text);

// Reads `length` bytes at an offset; returns the number read.
using CDXPageReader = std::function<std::int64_t(std::int64_t, std::uint8_t*, std::int64_t)>;

// Walks a whole tag from its root, checking every node: offsets that are multiples of 512 and
// inside the file, no node reached twice, no path deeper than kCDXMaxDepth, interior keys equal
// to the last key of their child, leaf siblings linked left to right, keys in ascending
// order (record numbers ordering equal keys). `leafEntry` receives every leaf entry in stored
// order. A damaged tree raises "Index file %s is corrupted" with the node's offset.
void CDXWalkTag(const CDXPageReader& read, std::int64_t fileSize, std::int32_t root,
                const CDXKeyFormat& format, const std::string& fileName,
                const std::function<void(const CDXNodeEntry&)>& leafEntry);

// Follows a free-page chain from `head` (each free page's bytes 0-3, little-endian, name the
// next; 0 ends it) and returns the number of pages in it. A chain that leaves the file, is not
// page-aligned or comes back to a page raises "Index file %s is corrupted".
int CDXCountFreeList(const CDXPageReader& read, std::int64_t fileSize, std::int32_t head,
                     const std::string& fileName);

// ---------------------------------------------------------------------------------------------
// The CDX file and its tags on the index framework.

enum class XBsetCDXCollateType : std::uint8_t { NoCollate, Machine, General };

class XBobjCDXFile;

// One tag of a CDX file, the file's directory, or the one tag of a memory index. Pages are
// byte offsets in a CDX file and buffer numbers in a memory index (the file's unit).
class XBobjCDXTag : public XBobjIndexTag {
  public:
    // headerPage -1: a new tag (two pages for the header, HeaderChanged); otherwise the header
    // is read, and a header that fails validation sets the file's Corrupted flag.
    XBobjCDXTag(XBobjIndexFile& file, std::string_view tagName, std::int32_t headerPage,
                bool directory = false);
    ~XBobjCDXTag() override;

    void AdjustValue(TxbVariant& value, bool trim) override;
    bool IndexTagNew(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                     bool ascending, bool unique) override;
    bool KeyAdd(const XBobjIndexKeyData& key) override;
    std::int32_t NewRoot() override;
    bool PageLoad(std::int32_t pageNo, XBobjIndexKey& page) override;
    bool PageStore(XBobjIndexKey& page) override;
    void TagLoad() override;
    void TagStore() override;
    // Links the freed page's neighbours to each other, so that a reader walking the siblings
    // never meets its stale entries.
    void PageFreed(XBobjIndexKey& page) override;

    // Collects the keys of the whole table, sorts them and writes the tree bottom-up.
    void DoIndex();
    // How the tag's nodes are coded.
    CDXKeyFormat keyFormat() const;
    // Largest record number the leaves must hold (the directory: the file size).
    std::uint32_t maxRecord() const;
    bool loaded() const { return Loaded; }

    std::uint8_t TagOptions = 0x60;
    XBsetCDXCollateType Collation = XBsetCDXCollateType::NoCollate;
    std::uint32_t Version = 0;
    const bool Directory;

  protected:
    bool FieldKey(XBobjIndexKeyData& key) override;

  private:
    bool validPage(std::int64_t page) const;
    void writeNode(std::int32_t page, const CDXNode& node, bool leaf);
    void relink(std::int32_t page, int at, std::int32_t to);
    bool Loaded = false;
    // PageLoad decodes into this node, whose entries keep their storage between pages.
    CDXNode DecodedNode;
};

class XBobjCDXFile : public XBobjIndexFile {
  public:
    // Opens (or with `create` makes, keeping an existing file unless `overwrite`) the file;
    // ".cdx" is added when the name has none. OpenOK tells whether it opened, Corrupted
    // whether a header or the directory is damaged. A file named after the table becomes the
    // table's production index (header byte 28).
    XBobjCDXFile(XBO_dBaseFld* table, const std::string& name, bool readWrite, bool shared,
                 bool create, bool overwrite);
    ~XBobjCDXFile() override;

    // Builds the tag (replacing one of that name) from the whole table. Tag names are upper
    // case and at most 10 characters (the directory's key length); longer names are cut.
    // General collation when GeneralCollate is set.
    bool AddTag(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                bool ascending, bool unique) override;
    bool DeleteTag(std::string_view tagName) override;
    std::int32_t GetAvailPage() override;
    std::int32_t ResetAvailPage() override;
    void Reindex() override;
    bool TagUpdate(std::int32_t recordNumber, bool isNew) override;
    bool ExternalChange() override;

    std::unique_ptr<XBobjCDXTag> DirectoryTag;

  private:
    void loadTags();
    void addDirectoryKey(const std::string& name, std::int32_t headerOffset);
    void removeDirectoryKey(const std::string& name, std::int32_t headerOffset);
    void insertInNameOrder(std::unique_ptr<XBobjIndexTag> tag);
};

// Writes sorted keys bottom-up: one node under construction per level, each written once.
class XBobjSortCDX : public TxbSort {
  public:
    XBobjSortCDX(XBobjCDXTag& tag, bool unique, const TxbCollateTable* collate);
    // Pulls every key and writes the nodes; the root page. With no keys an empty root leaf.
    std::int32_t WriteTree();

  private:
    // An interior level's node under construction (Levels[0] is the level above the leaves).
    struct Level {
        CDXNode node;
        std::int32_t page = 0;
    };
    void addLeafKey(std::string_view key, std::int32_t record);
    // Writes the leaf; `root` when it is the only node.
    void flushLeaf(std::int32_t right, bool root);
    void add(std::size_t level, CDXNodeEntry entry);
    void flush(std::size_t level, std::int32_t right);

    XBobjCDXTag& Tag;
    CDXKeyFormat Format;
    CDXLeafLayout Layout;
    CDXLeafWriter Leaf;
    std::int32_t LeafPage = 0;
    std::int32_t LeafLeft = -1;
    std::string LastKey;  // the leaf's last key and record, for the level above
    std::int32_t LastRecord = 0;
    std::vector<Level> Levels;
    std::int64_t Written = 0;
};

}  // namespace voltari
