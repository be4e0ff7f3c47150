// An index page in memory (XBobjIndexKey) with its entries (XBobjIndexKeyData): the page
// cursor. A tag keeps one page per level of its current root-to-leaf path (index.h says how the
// path moves and what each read leaves valid).
#pragma once

#include <cstdint>
#include <memory>

#include "storage/tools.h"
#include "storage/variant.h"

namespace voltari {

class XBobjIndexTag;

enum class XBsetPageType : std::uint8_t { Unknown, Root, Node, Leaf, RootLeaf };
// Unknown, Root and Node are interior pages; Leaf and RootLeaf leaves.
inline bool isInteriorPage(XBsetPageType type) {
    return type < XBsetPageType::Leaf;
}

// The "any record" and "after all equal keys" record numbers of a search key.
inline constexpr std::int32_t kAnyRecord = -1;
inline constexpr std::int32_t kAfterEqual = 0x7FFFFFFF;
// Deepest tree walked; deeper is a damaged file (a 1024-byte page holds at least 3 keys).
inline constexpr int kMaxDepth = 32;

// One entry: a key value plus RecNo and Link.
//   RecNo  the entry's record number; with RecnoInOrder it takes part in interior ordering; 0
//          when unknown.
//   Link   leaf: the record number; interior: the child page; in a tag's CurrentKey: the record
//          of the position (0 none); in a search key kAnyRecord means any record.
class XBobjIndexKeyData : public TxbVariant {
  public:
    // `capacity`: bytes of value buffer to reserve (256 for search keys, 0 for decoded entries).
    explicit XBobjIndexKeyData(std::uint16_t capacity = 0) : TxbVariant(capacity) {}
    // Copies value, RecNo and Link.
    void AssignLinks(const XBobjIndexKeyData& other);
    std::unique_ptr<XBobjIndexKeyData> CloneLinks() const;

    std::int32_t RecNo = 0;
    std::int32_t Link = 0;
};

// One B-tree page in memory; owns its entries and the one cached child page below it.
class XBobjIndexKey : public TxbCollection<XBobjIndexKeyData> {
  public:
    // Loads the page through the tag's PageLoad when pageNo > 0. `parent` is null for the root.
    XBobjIndexKey(XBobjIndexTag& tag, XBobjIndexKey* parent, std::int32_t pageNo);
    // Frees the child first, then writes this page back (PageStore) when Dirty.
    ~XBobjIndexKey() override;

    // Drops all entries and decodes the page PageNo through the tag; clears Dirty.
    void PageLoad();
    // Writes the cached path below this page and then this page back (children first).
    void FlushPath();
    // True when no page of the path from here down is Dirty.
    bool PathClean() const;
    // Takes a page address first when PageNo is 0; encodes (and splits) through the tag; clears
    // Dirty.
    void PageStore();

    // Interior pages: the cached child when it is `page`, otherwise the old child written back
    // and freed and `page` loaded (a link to a page on the path, or too deep a tree, is a
    // damaged file). Returns the child.
    XBobjIndexKey* GetChild(std::int32_t page);
    // The last page of the cached path (this page when it has no child).
    XBobjIndexKey* CachedLeaf();

    // Reads move the path and copy the entry reached (value and Link) into the tag's
    // CurrentKey; false when there is none (the path then stays at the end it reached).
    bool ReadTopKey();
    bool ReadBottomKey();
    bool ReadNextKey();
    bool ReadPreviousKey();
    bool ReadCurrentKey();
    // Copies the leaf entry at the path's positions (value and Link) into `into`; sets AtFirst
    // and AtLast; returns bit 0 = AtFirst, bit 1 = AtLast. 0 and nothing copied without one.
    int RetrieveKey(XBobjIndexKeyData& into);
    // Positions this page and the path below it: -1 on the first entry greater than the key,
    // 0 found, 1 after the last entry. recNo: kAnyRecord finds the first equal key, a record
    // number that record's entry, kAfterEqual goes past all equal keys. mode: -1 full
    // comparison, 0 a key that is a prefix of an entry matches it.
    int SeekKey(std::int32_t recNo, const XBobjIndexKeyData& key, int mode);
    // Index of the entry whose Link is `page`, or -1.
    int SeekNodeTag(std::int32_t page) const;

    // Page maintenance (on the cached leaf, or on this page for the node variants).
    // AddNodeKey on the root grows a new root first (SetRoot), which moves this page to a
    // fresh PageNo: a format's split reads PageNo again after calling it.
    void InsertKey(const XBobjIndexKeyData& entry, bool after);
    void DeleteKey();
    void AddNodeKey(const XBobjIndexKeyData& entry);
    void ReplaceNodeKey(const XBobjIndexKeyData& entry);
    void DeleteNodeKey();

    bool IsLeaf() const { return !isInteriorPage(PageType); }
    // The tag's comparison of `key` with entry i (sign reversed under InvertCompare).
    int CompareEntry(const XBobjIndexKeyData& key, int i, int mode) const;

    std::int32_t PageNo = 0;
    std::int32_t LeftPage = -1;
    std::int32_t RightPage = -1;
    XBobjIndexKey* Parent = nullptr;
    std::unique_ptr<XBobjIndexKey> Child;
    XBobjIndexTag& Tag;
    XBsetPageType PageType = XBsetPageType::Unknown;
    std::int32_t CurIndex = -1;
    bool Dirty = false;
    // This page grew the root above itself (the tag's RootKey owns the new root, which owns
    // this page as its child).
    bool OwnsParent = false;
    // NTX: the last entry is the separator borrowed from the parent (not stored in this page).
    bool Borrowed = false;
    // CDX leaf coding while a leaf is decoded or encoded; unused by the other formats.
    std::uint16_t FreeBytes = 0;
    std::uint32_t RecNoMask = 0;
    std::uint8_t DupCountMask = 0;
    std::uint8_t TrailCountMask = 0;
    std::uint8_t RecNoBits = 0;
    std::uint8_t DupCountBits = 0;
    std::uint8_t TrailCountBits = 0;
    std::uint8_t BytesPerEntry = 0;
    bool AtFirst = false;
    bool AtLast = false;
    // The file's CacheEpoch when the page was decoded: only a page decoded since the last write
    // may be kept once it leaves the path.
    std::uint64_t LoadEpoch = 0;

  protected:
    // Freed entries go back to the tag for reuse.
    void FreeItem(std::unique_ptr<XBobjIndexKeyData> item) override;

  private:
    // Turns this object (no child, written back) into page `pageNo` freshly loaded, as a new
    // object would be: a seek replaces a page per level, and reusing the object keeps its
    // entries' storage.
    void reload(std::int32_t pageNo);
    // The entries back to the tag's spares at once (FreeAll calls back for each).
    void releaseEntries();
    friend class XBobjIndexTag;
    friend class XBobjPageCache;
    void descendTop();
    void descendBottom();
    bool copyCurrent();
    int depth() const;
    friend class XBobjIndexTag;
};

}  // namespace voltari
