// XBobjIndexTag: one ordering of the table's records, the B-tree of one key expression (index.h
// describes the tree, the path and the positions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "index/index_page.h"
#include "index/page_cache.h"
#include "storage/constants.h"
#include "storage/variant.h"

namespace voltari {

class XBobjIndexFile;
class TxbExpHandler;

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
    // `exact` (or an update is running). See "Positions" above.
    std::int32_t KeyFind(const XBobjIndexKeyData& key, bool exact);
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
    // Pages off the path: clean interior pages for the next seeks, spare page objects.
    XBobjPageCache Pages;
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
    // KeyUpdate's insert (Updating): on a unique tag the key goes to the lowest record that has
    // it, so the entry moves to key.Link when a higher record holds it.
    bool addUpdatedKey(const XBobjIndexKeyData& key);
    // The first record, in record order and other than `skip`, whose key equals `key` and that
    // the FOR condition accepts, read from the table file; 0 when none.
    std::int32_t firstRecordWithKey(const XBobjIndexKeyData& key, std::int32_t skip);
    std::unique_ptr<TxbExpHandler> compile(const std::string& text);
};

}  // namespace voltari
