// The format-independent half of every index: file, tag, page and entry.
//
// An index file (XBobjIndexFile) holds one or more tags (XBobjIndexTag); a tag orders the
// table's records by a key expression in a B-tree of pages (XBobjIndexKey), each a list of
// entries (XBobjIndexKeyData: a key value and two links). A format (ntx, ndx, cdx, mdx, the
// memory index) derives its own file and tag classes and supplies only the virtual hooks:
// header load/store, page decode/encode (and the split), key normalisation (AdjustValue), page
// allocation and addressing, and the build from the whole table.
//
// Tree model shared by every format
// ---------------------------------
// Every interior entry carries the highest key of the subtree it points to (Link = child
// page); every leaf entry a key and its record number (Link = record number). Entries are in
// ascending order, or in inverted order when the tag has InvertCompare. Formats whose interior
// pages hold one more child link than keys map that last link to an extra entry whose key is an
// upper bound when the page is decoded, and drop that key when it is encoded. NTX, whose
// interior keys are real entries, also lends each leaf that is not the rightmost the separator
// that follows it in the parent (a "borrowed" last entry), so that reading the leaves in order
// visits every key once (see ntx.h).
//
// The page cache
// --------------
// Only the current root-to-leaf path is in memory: RootKey, its Child, that page's Child, ...
// One page per level. A page whose entries changed (Dirty) is written when it leaves the cache
// (its level moves to another child, TagClose, destruction of the tag); that write is also when
// an overfull page is split (PageStore), pushing one entry into its parent and, at the root,
// growing a new root that keeps the old root's page number. A child is always written before
// its parent, because the child's split changes the parent.
//
// A format may also keep clean pages that left the path (PageCacheOn): a seek then decodes
// only the pages it has not met since the file last changed. Every write through the file
// (PageWrite, a header write) empties those pages and advances CacheEpoch, so a page decoded
// before a write is never kept after it; a shared file is checked against the format's change
// counter each time the root is read again (NewRoot).
//
// Positions (what is valid after each call)
// -----------------------------------------
// CurrentKey.Link is the record under the tag's position; it is 0 exactly when TagBOF or TagEOF
// is set (no position). KeyRead, KeyFind, KeyAdd and TagOpen set both flags:
//   KeyRead(top)      first key in range; none: TagBOF and TagEOF both set, result 0.
//   KeyRead(bottom)   last key in range; none: both set.
//   KeyRead(next)     the following key; past the last (or the range): TagEOF, result 0.
//   KeyRead(previous) the preceding key; before the first: TagBOF, result 0.
//   KeyRead(current)  the key at the position again; none there: both set.
//   KeyFind(key)      found: result = the record, CurrentKey = the first matching entry. Not
//                     found: result 0 and CurrentKey holds the nearest greater key (in the
//                     tag's reading order) with its record, for a soft seek; TagEOF set when
//                     there is no greater key (or it lies beyond the range), TagBOF when the
//                     key lies before the first key. A failed find leaves the path on that
//                     nearest greater key, so KeyRead(next/previous) continues from there.
// A range makes keys outside it count as beyond the ends. Record numbers in entries are not
// checked against the table here; the handler reports a number outside the table as damage.
//
// Damaged files: every check of a page or header ends in Corrupt() (the message "Index file %s
// is corrupted" with the file name, and the byte offset in where()), never in a crash, a loop
// or a write. The tree is walked at most kMaxDepth levels deep, and a child link to a page
// already on the path is a loop.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "storage/constants.h"
#include "storage/disk_file.h"
#include "storage/tools.h"
#include "storage/variant.h"

namespace voltari {

class XBO_dBHandler;
class XBobjIndexFile;
class XBobjIndexTag;
class TxbExpHandler;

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
// Entries of decoded pages a tag keeps off its path (a few megabytes of short keys).
inline constexpr std::size_t kPageCacheEntries = 65536;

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
    void descendTop();
    void descendBottom();
    bool copyCurrent();
    int depth() const;
    friend class XBobjIndexTag;
};

// One ordering of the table's records.
class XBobjIndexTag {
  public:
    // Formats treat headerPage -1 as a new tag (take a header page, set HeaderChanged) and
    // otherwise call TagLoad in their own constructor (virtual calls do not reach a format
    // from here).
    XBobjIndexTag(XBobjIndexFile& indexFile, std::string_view tagName, std::int32_t headerPage);
    // Closes the path (writing it back) and the header when changed. Formats whose TagStore
    // or PageStore must run call Shutdown() in their own destructor.
    virtual ~XBobjIndexTag();
    XBobjIndexTag(const XBobjIndexTag&) = delete;
    XBobjIndexTag& operator=(const XBobjIndexTag&) = delete;

    // ---- virtual hooks, in slot order ----
    // Turns an evaluated key value into the format's comparable form; trims text keys on the
    // right when `trim`. Base: nothing.
    virtual void AdjustValue(TxbVariant& value, bool trim);
    // Base: stores the expressions and flags, compiles both and returns false; a format then
    // fixes key type and geometry, writes its header and builds the tag.
    virtual bool IndexTagNew(std::string_view tagName, std::string_view keyExpr,
                             std::string_view forExpr, bool ascending, bool unique);
    // Inserts an entry for key (Link = record); false when a unique tag already has the key.
    virtual bool KeyAdd(const XBobjIndexKeyData& key);
    // The root page as the header names it. Base: RootPage.
    virtual std::int32_t NewRoot();
    // Decodes page `pageNo` into `page` (entries in order, PageType Node or Leaf, interior
    // Links = child pages); false on failure. Base: false.
    virtual bool PageLoad(std::int32_t pageNo, XBobjIndexKey& page);
    // Encodes `page` under page.PageNo, splitting it when it holds more than a page can.
    // Base: false.
    virtual bool PageStore(XBobjIndexKey& page);
    // Read and write the tag header at HeaderPage. Base: clear HeaderChanged.
    virtual void TagLoad();
    virtual void TagStore();
    // Compile KeyExpr / ForExpr against the table's link (none without a table).
    virtual void PostTagExpression();
    virtual void PostTagFilter();
    // Evaluates the key expression for the record RecordArea designates into `value`; true
    // when there is a key expression. `ok` is always set true.
    virtual bool SolveExpression(TxbVariant& value, bool& ok);
    // True only when a FOR expression is compiled, its result is logical and true.
    virtual bool SolveFilter();
    // `page` has just left the tree (emptied by deletions) and is not written again; formats
    // that link sibling pages take it out of the chain. Base: nothing.
    virtual void PageFreed(XBobjIndexKey& page);

    // ---- reading ----
    // mode: ReadCurrent, ReadBottom, ReadTop, ReadPrevious, ReadNext (storage/dbf_table.h);
    // other values clear the position and return 0. Returns the record or 0.
    std::int32_t KeyRead(int mode);
    // key.Link: kAnyRecord for the first equal key, or a record number. Partial match unless
    // the file's ExactMatch (or an update is running). See "Positions" above.
    std::int32_t KeyFind(const XBobjIndexKeyData& key);
    // Keeps the tag's entries for one record current after it was written; KeyUpdated. The old
    // key is the one of the table's SavedRecord (the record as the file held it before the
    // write), compared for every write whatever RecordModified says. A unique tag stays what a
    // build writes: each key for the first record, in record order, that has it.
    bool KeyUpdate(std::int32_t recordNumber, bool isNew);
    // Repositions on the record when the position is elsewhere; the record of the position.
    std::int32_t KeySync(std::int32_t recordNumber);
    // The record of an entry with that key, 0 when none; the position is untouched.
    std::int32_t HuntDuplicate(const XBobjIndexKeyData& key);

    // ---- ranges ----
    // Empty or null limits clear that side. False (nothing changed) when both limits equal
    // the stored ones.
    bool SetRange(const TxbVariant* low, bool lowIncl, const TxbVariant* high, bool highFlag,
                  bool partial);
    bool GetRangeActive() const { return !RangeLow.IsEmpty() || !RangeHigh.IsEmpty(); }
    // 0 inside (or no range), -1 above the high limit (or EOF), 1 equal to an exclusive low
    // limit, 2 below the low limit (or BOF).
    int KeyInRange();

    // ---- the path ----
    // mode 2: a fresh root only; 1: positioned on the table's current record (top when it has
    // no entry); 0: at the top.
    void TagOpen(int mode);
    // Writes the path back, stores a changed header, clears the position.
    void TagClose();
    // A new root above the current one (which moves to a fresh page).
    void SetRoot(std::int32_t page);
    std::string GetIndexExpression() const;

    // The key of the table's current record, adjusted (trimmed) and with Link = recordNumber.
    // False when the tag has no key expression.
    bool BuildKey(XBobjIndexKeyData& key, std::int32_t recordNumber);
    // Comparison of a search key with an entry value (collation, mode, InvertCompare).
    int CompareKeys(const TxbVariant& key, const TxbVariant& entry, int mode) const;
    // An empty entry (no value, RecNo and Link 0) for a page being decoded, from the spares
    // when there are any.
    std::unique_ptr<XBobjIndexKeyData> NewEntry();
    // Keeps a freed entry for NewEntry (up to a bound).
    void RecycleEntry(std::unique_ptr<XBobjIndexKeyData> entry);
    // Page `pageNo` loaded below `parent` (null for the root), in a spare object when there
    // is one.
    std::unique_ptr<XBobjIndexKey> TakePage(XBobjIndexKey* parent, std::int32_t pageNo);
    // Keeps a page object that has left the path for TakePage: decoded and unchanged since the
    // file's last write, among the cached pages (PageCacheOn); otherwise as a spare object. One
    // still holding unwritten changes or a child is simply destroyed (which writes it back).
    void RecyclePage(std::unique_ptr<XBobjIndexKey> page);
    // Forgets the cached pages (their objects become spares).
    void DropPageCache();
    // For a format's NewRoot: `stamp` tells the file's state as its header counts changes;
    // another stamp than the one the cached pages were read under empties the file's caches.
    void CheckPageStamp(std::uint64_t stamp);
    // Ends in "Index file %s is corrupted" for this tag's file at `offset`.
    [[noreturn]] void Corrupt(std::int64_t offset) const;
    // Writes the path back and the header; for format destructors.
    void Shutdown();

    std::string FormatName = "UNK";
    std::string TagName;
    std::string KeyExpr;
    std::int16_t KeyLength = 0;
    std::int16_t KeyStrWidth = 10;
    std::int16_t EntrySize = 0;
    std::int16_t MaxKeys = 0;
    std::int16_t HalfPage = 0;
    std::string ForExpr;
    XBobjIndexKeyData RangeLow;
    XBobjIndexKeyData RangeHigh;
    std::int32_t RangeHighMode = -1;
    bool RangeLowIncl = true;
    bool RangeHighFlag = false;
    XBobjIndexFile& IndexFile;
    std::int32_t HeaderPage = -1;
    std::int32_t RootPage = 0;
    // Entries of pages that left the path, reused (with their value buffers) by the next page
    // decoded: a seek decodes a page per level, and allocating its entries cost more than
    // the rest of the seek. Declared before RootKey, which returns its entries here.
    std::vector<std::unique_ptr<XBobjIndexKeyData>> SpareEntries;
    // Page objects that left the path written back, for the next page loaded (TakePage).
    std::vector<std::unique_ptr<XBobjIndexKey>> SparePages;
    // Clean decoded interior pages off the path by page number (the levels every seek passes),
    // least recently used first in CachedOrder; bounded by kPageCacheEntries entries. A cached
    // page that a path took keeps its place with no page until it comes back.
    struct CachedPage {
        std::unique_ptr<XBobjIndexKey> page;
        std::list<std::int32_t>::iterator order;
    };
    std::unordered_map<std::int32_t, CachedPage> PageCache;
    std::list<std::int32_t> CachedOrder;
    std::size_t CachedEntries = 0;
    bool PageCacheOn = false;
    std::uint64_t PageStamp = 0;
    std::unique_ptr<XBobjIndexKey> RootKey;
    bool HeaderChanged = false;
    bool Ascending = true;
    bool UniqueKey = false;
    bool HasFor = false;
    char KeyType = 'C';
    XBobjIndexKeyData CurrentKey{256};
    // KeyFind's adjusted copy of the key it searches for (kept for its buffer).
    XBobjIndexKeyData SearchKey{256};
    bool TagBOF = true;
    bool TagEOF = true;
    bool KeyUpdated = false;
    bool InvertCompare = false;
    bool ReverseRead = false;
    bool Updating = false;
    // Interior keys are entries of their own (NTX): an emptied rightmost leaf stays in the tree
    // so that the interior key before it is not lost with the parent's last link.
    bool InteriorKeysAreEntries = false;
    std::unique_ptr<TxbExpHandler> KeyHandler;
    std::unique_ptr<TxbExpHandler> ForHandler;
    // When the whole key expression is one field of the owning table: its number and type
    // (0 otherwise), so that a format can take the key from the record's bytes.
    int KeyFieldNo = 0;
    char KeyFieldType = 0;
    int KeyFieldDecimals = 0;

  protected:
    // Builds the adjusted key of the current record from the field's bytes without evaluating
    // the expression; false when the format cannot for this key (BuildKey evaluates then).
    // Base: false.
    virtual bool FieldKey(XBobjIndexKeyData& key);
    // FieldKey's work for a character field: its bytes as the expression gives them, adjusted.
    bool TextFieldKey(XBobjIndexKeyData& key);
    // Whether this object is exactly a T and not a subclass, which may evaluate or adjust keys
    // its own way; found once, after construction.
    template <class T>
    bool IsExactly() {
        if (ExactClass < 0) ExactClass = typeid(*this) == typeid(T);
        return ExactClass > 0;
    }
    signed char ExactClass = -1;
    void rangeCheck();
    void evictCachedPage();
    // KeyUpdate's insert (Updating): on a unique tag the key goes to the lowest record that has
    // it, so the entry moves to key.Link when a higher record holds it.
    bool addUpdatedKey(const XBobjIndexKeyData& key);
    // The first record, in record order and other than `skip`, whose key equals `key` and that
    // the FOR condition accepts, read from the table file; 0 when none.
    std::int32_t firstRecordWithKey(const XBobjIndexKeyData& key, std::int32_t skip);
    std::unique_ptr<TxbExpHandler> compile(const std::string& text);
};

// One index file (or one memory index); owns its tags and its disk file.
class XBobjIndexFile {
  public:
    // `table` may be null. ExactMatch from the table (true without one).
    explicit XBobjIndexFile(XBO_dBHandler* table);
    // Destroys the tags (each writes its path and header back), then the disk file.
    virtual ~XBobjIndexFile();
    XBobjIndexFile(const XBobjIndexFile&) = delete;
    XBobjIndexFile& operator=(const XBobjIndexFile&) = delete;

    // Opens or creates the file (see index.cpp); null when it does not exist and is not to be
    // created. The extension is added when the name has none; a name without a folder is
    // placed in the table's folder.
    std::unique_ptr<XBO_DiskFile> IndexFileOpen(XBO_dBHandler* table, const std::string& name,
                                                std::string_view extension, bool readWrite,
                                                bool shared, bool create, bool overwrite);

    // ---- virtual hooks, in slot order ----
    virtual bool AddTag(std::string_view tagName, std::string_view keyExpr,
                        std::string_view forExpr, bool ascending, bool unique);
    virtual bool DeleteTag(std::string_view tagName);
    virtual std::int32_t GetAvailPage();
    virtual std::int32_t ResetAvailPage();
    // Reads/writes `buffer` at the page's byte position (formats convert page numbers first),
    // deciphering/enciphering 512-byte pieces for an encrypted table. Read: true when every
    // byte was read. Write: false only without a disk file.
    virtual bool PageRead(std::int64_t page, std::span<std::uint8_t> buffer);
    virtual bool PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer);
    // A tag built from the whole table writes each of its pages once: while `build` runs, the
    // pages are gathered and written in file order in large pieces (a write per page cost more
    // than the rest of a build). A read, a new look at the file's end and the end of `build`
    // write what is gathered first. Returns what `build` returns.
    std::int32_t BuildPages(const std::function<std::int32_t()>& build);
    void FlushPageBatch();
    virtual void Reindex();
    virtual void Rename(const std::string& newName);
    // After record `recordNumber` was written (isNew for an append): every tag updated. True
    // when any tag changed.
    virtual bool TagUpdate(std::int32_t recordNumber, bool isNew);
    virtual bool ExternalChange();
    virtual void ixSetLockProtocol(XBsetLokProtocol protocol);
    // Re-enciphers every whole 512-byte block from the read to the write password.
    virtual void ixEncrypt();

    int TagCount() const { return TagList.Count(); }
    XBobjIndexTag* TagByNumber(int i) const;
    XBobjIndexTag* TagByName(std::string_view name) const;
    const std::string& GetFileName() const { return IndexName; }
    bool IsFileName(std::string_view path) const;
    // Locks the file's region (only a shared file), retrying; raises "Can not Lock file %s".
    // A file without a disk file returns false.
    bool IndexLock();
    void IndexUnlock();
    // Ends in "Index file %s is corrupted" with `offset` in where().
    [[noreturn]] void Corrupt(std::int64_t offset) const;

    std::string IndexName;
    TxbCollection<XBobjIndexTag> TagList;
    XBO_dBHandler* Owner = nullptr;
    std::unique_ptr<XBO_DiskFile> DiskFile;
    bool RecnoInOrder = false;
    bool GeneralCollate = false;
    std::int32_t NextAvailPage = -1;
    bool ExactMatch = true;
    bool OpenOK = false;
    bool Corrupted = false;
    XBsetLokProtocol LockProtocol = XBsetLokProtocol::Default;
    std::uint32_t AppendLockOffset = 0x7FFFFFFE;
    std::uint32_t FileLockOffset = 0x40000000;
    std::uint32_t FileLockLength = 0x3FFFFFFF;
    // Advances with every write through this object and every change seen from elsewhere.
    std::uint64_t CacheEpoch = 0;
    // Empties the page caches of every tag and advances CacheEpoch.
    void DropPageCaches();

  protected:
    void cipher(std::uint8_t* bytes, std::size_t count, bool encrypt) const;

  private:
    struct BatchedPage {
        std::int64_t offset;
        std::size_t at, size;  // within BatchBytes
    };
    bool Batching = false;
    std::vector<BatchedPage> BatchPages, BatchOrder;
    std::vector<std::uint8_t> BatchBytes, BatchRun;
};

}  // namespace voltari
