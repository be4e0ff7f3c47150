// XBO_dBHandler: one table with its memo file and up to 63 open index files as one unit.
//
// This is the part of the handler the indexes need: it owns the index files (slots 1..63),
// opens and creates them by extension through one factory, has a current tag, keeps every
// open tag current through the table's write event, locks the index files around every write
// and puts the table into its indexing state for a build. Navigation in index order, filters,
// ranges and finding build on it.
//
// Write path: xbPutRec / xbAppend take the index locks (every open file, in slot order), do the
// table's write, whose dbPostWrite event runs TagUpdate on every open file, and release the
// locks also when the write fails. A write therefore never leaves an open index stale.
//
// The handler makes index files through one factory per extension: it knows the four formats
// (".ntx", ".ndx", ".cdx", ".mdx") itself, and registerIndexFormat adds or replaces one.
//
// Navigation (xbGetRec with a KeyReadCode, xbSkip) runs in the current order: the current
// tag's (within its range), or physical order without one. It delivers only records that are
// not deleted (unless UseDeleted), whose bit in the filter set is on (while a filter is in
// force) and that xbTestFilter accepts. A read by record number always delivers that record.
// After every navigation:
//   OnRecord  a record was delivered; it is current and in RecordArea.
//   AtEOF     next (or top, or current with nothing acceptable from there on) found no record.
//   AtBOF     previous (or bottom) found no record. An empty view sets both (top, bottom).
//   When an end is reached the record current before the call is current again (re-read),
//   so a record that was passed over is never left in RecordArea; next and previous always
//   continue from the current record, also after an end was reached.
//   OutOfOrder  the current record has no place in the current view: its key is not in the
//               current tag, or a filter is in force and the record does not satisfy it.
// The record cache serves single-record reads of sequential passes from one window of whole
// records (DBFCacheSize bytes); it is on in natural order and for whole-table passes, and
// every write through this table updates the window. Another program's change must never hide
// in it: a read while this table holds any lock comes from the file, taking a lock empties the
// window, and so does a header read that shows another program's change. On a shared file the
// window serves only whole-table passes (CachePass), which hold no lock.
//
// Key upkeep of a put starts from the record as the file holds it under the index locks (read
// into SavedRecord just before the write), so no read between a field change and the write can
// make a tag miss the change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "index/index.h"
#include "storage/dbf_fields.h"
#include "storage/tools.h"

namespace voltari {

class TxbExpHandler;
class XBO_dBHandler;
struct SwapSettlement;

// Bytes of the record cache's window (rounded down to whole records, at least one).
inline constexpr std::uint16_t DBFCacheSize = 32768;

// xbSearchDBF options (SearchOptions, added together).
enum XBsearchOption : std::uint16_t {
    SearchIgnoreCase = 1,
    SearchAtStart = 2,
    SearchWildcards = 4,
    SearchInView = 8,
    SearchInOrder = 16,
    SearchNotInside = 32,
};

// How an index file is made: open an existing file (create false) or create it anew.
struct IndexOpenRequest {
    std::string name;  // full path
    bool readWrite = true;
    bool shared = true;
    bool create = false;
    bool overwrite = false;
};
using IndexFormatFactory =
    std::function<std::unique_ptr<XBobjIndexFile>(XBO_dBHandler&, const IndexOpenRequest&)>;
// Registers the factory of a lower-case extension with its dot (".ntx"); replaces an earlier
// one. Not thread-safe; called while the program starts (or by a format's first use).
void registerIndexFormat(std::string extension, IndexFormatFactory factory);
// The factory for a file name by its extension (any letter case); null when none.
const IndexFormatFactory* indexFormatFor(std::string_view fileName);

class XBO_dBHandler : public XBO_dBaseFld {
  public:
    static constexpr int kMaxIndexFiles = 63;

    // Opens the table as XBO_dBaseFld does, then its production index when the header flags
    // one and its format is registered.
    // A swap that an interrupted whole-table operation left is finished first when the open is
    // for writing (swap_intent.h); an intent file that cannot be carried out makes the open
    // read-only, with a warning in openWarnings().
    XBO_dBHandler(const std::string& fileName, const std::string& password, bool readWrite,
                  bool shared);
    ~XBO_dBHandler() override;

    void xbAppend() override;
    std::int64_t xbRead(std::int64_t offset, void* buffer, std::int64_t count) override;
    void xbWrite(std::int64_t offset, const void* buffer, std::int64_t count) override;
    // See "Navigation" above. Code: a KeyReadCode or a record number.
    void xbGetRec(std::int64_t code) override;
    // In natural order, the records navigation would deliver, read in runs (one read a
    // record made a memory index's build cost ten times the file's reading); the current
    // record stays where it was.
    void xbForEachViewed(const std::function<void(std::int32_t)>& visit) override;
    bool xbDBFEvent(dbFileEvent event, std::int64_t recordNumber) override;
    void xbPutRec(std::int64_t recordNumber) override;
    bool xbLockAppend() override;
    bool xbFLock() override;
    bool xbLockFullFile() override;
    bool xbRLock() override;
    void xbSetLockProtocol(XBsetLokProtocol protocol) override;
    bool xbWithIndex() override;
    void xbStatusUpdate(int code, std::int64_t value1, std::int64_t value2) override;

    // Moves n records in the current view (n < 0 back); 0 re-reads the current record. Passing
    // an end leaves the last record reached current with AtEOF (forward) or AtBOF (back).
    virtual void xbSkip(std::int64_t n);
    // A subclass's own test of the record in RecordArea during navigation. Here: true.
    virtual bool xbTestFilter();
    virtual bool xbLockIndexes();
    virtual void xbUnLockIndexes();
    void xbRefresh() { xbGetRec(ReadCurrent); }
    // What opening found wrong without refusing the table (a missing or damaged structural
    // index), for the caller to show.
    const std::vector<std::string>& openWarnings() const { return OpenWarnings; }

    // ---- filter and range ----
    // Compiles the filter (empty: none) and builds its record set by one pass in the current
    // order; the filter's state of being switched on is kept. Raises "Filter expression must
    // return boolean result" (no filter is then in force).
    void xbSetFilterExpr(const std::string& expression, bool caseInsensitive, bool partialCompare);
    void xbSetFilterActive(bool flag);
    // Rebuilds the record set of a filter in force.
    void xbRefreshFilter();
    // Limits the current tag to keys between low and high (an empty text: no limit on that
    // side) and moves to the first record in range; when nothing lies in range the record is
    // blanked and AtBOF set. False without a tag or when the range did not change.
    bool xbSetRange(const std::string& low, const std::string& high, bool lowInclusive,
                    bool highFlag, bool partial);
    bool xbSetRange(const TxbVariant* low, const TxbVariant* high, bool lowInclusive, bool highFlag,
                    bool partial);
    void xbResetRange();

    // The folder the owner names for temporary files. The engine's own scratch tables stay
    // beside the table they replace: only there is the final rename atomic.
    std::string TempDirectory;

    // ---- record cache ----
    void xbSetDBFCache(bool on);
    void xbSetDBFCacheAllowed(bool allowed);
    bool cacheOn() const { return CacheOn; }

    // ---- index files ----
    // Opens an existing index file (a name without folder is in the table's folder, one
    // without extension gets ".ndx"). 0 opened, -1 already open or no name. Raises "Index file
    // %s is corrupted" or "File %s could not be found".
    int xbIndexRoute(const std::string& name);
    std::string xbIndexFileExtend(const std::string& name) const;
    // Slot (1..63) of an open file of that file name (folder ignored, any case), 0 none.
    int xbIndexFileIsOpen(const std::string& name) const;
    // 0 closed, 1 not open.
    int xbIndexFileRemove(const std::string& name);
    // First free slot for an opened file, -1 when all are taken (the file is then kept by the
    // caller).
    int xbIndexInsert(std::unique_ptr<XBobjIndexFile>& file);
    void xbIndexClear();
    // Builds a new index (".ntx"/".ndx" files are created anew; ".cdx"/".mdx" get the tag)
    // from the whole table; the file is not left open. Returns 0.
    int xbIndexTo(const std::string& fileName, const std::string& tagName,
                  const std::string& keyExpr, const std::string& forExpr, XBsetIndexUnique unique,
                  XBsetSortStatus order);
    // A temporary order: a memory index named by the tag (trimmed, upper case), built from
    // the records the view shows now, put in the first free slot and made current (the first
    // record of its order is read). An open index of that name is closed first. Raises "Tag
    // field is empty", "No index key has been created" or "Index file %s is corrupted" (with
    // "<TAG>(Memory)"). Returns 1.
    int xbMemoryIndexAdd(const std::string& tagName, const std::string& keyExpr,
                         const std::string& forExpr, XBsetIndexUnique unique,
                         XBsetSortStatus order);
    // Rebuilds every open index file from the table.
    void xbReIndex();
    // Selects the tag ordering navigation ("" natural order). Raises "Cannot find index tag
    // %s". Returns the slot of the tag's file, 0 for natural order.
    // With keepPosition the current record stays current when it has a place in the new order;
    // otherwise (and without keepPosition) the first record of the order is read.
    int xbSetTagTo(const std::string& tagName, bool keepPosition = false);
    // Selects tag n (xbIndexPointer), natural order when there is none.
    void xbIndexOrder(int n);
    // The n-th tag over the open files in slot order (1-based); null when none.
    XBobjIndexTag* xbIndexPointer(int n) const;
    XBobjIndexFile* indexFile(int slot) const {
        return slot >= 1 && slot <= kMaxIndexFiles ? IndexFiles[slot - 1].get() : nullptr;
    }
    XBobjIndexTag* currentTag() const { return CurrentTag; }
    const std::string& currentTagName() const { return CurrentTagName; }

    // ---- finding ----
    // Looks the key up in the current tag (a text, number or date, brought into the tag's
    // form by its format). Found: that record is read and Found is true; a key that is a
    // prefix of the record's key counts unless ExactMatch. Not found: with NearMatch the
    // record of the next greater key in the tag's order is read (AtEOF when there is none);
    // without it AtEOF is set and the current record is kept. Returns Found.
    // Records that navigation would skip (deleted ones unless UseDeleted, those outside the
    // filter) are stepped over in the tag's order before the key is compared.
    bool xbFind(const TxbVariant& key);
    bool xbFind(const std::string& key);
    // KeyRead(mode) on the current tag: the text of the key it stands on, and its record; 0 and
    // an empty text without a tag or at an end.
    std::int32_t xbGetKey(int mode, std::string& key);
    // The record of an entry with exactly that key in the named tag, 0 none, -1 no such tag.
    // The tag's position is untouched.
    std::int32_t xbHuntDuplicate(const std::string& tagName, const TxbVariant& key);
    // One value for xbBuildKey; monostate stands for no value.
    using KeyPart = std::variant<std::monostate, std::int64_t, bool, double, std::string>;
    // The text of `keyExpr` for a record whose fields hold `values`: the i-th value goes to the
    // i-th field the expression uses (in the order it names them), other fields are blank.
    // Numbers become decimal text, logicals "T"/"F". The current record is untouched.
    std::string xbBuildKey(std::span<const KeyPart> values, const std::string& keyExpr);
    // Finds a record whose fields (";"-separated list) hold the values: through a tag whose key
    // is made of exactly those fields when there is one (and no start record), else by a pass
    // in physical order (within the current tag's range when one is set) from the start
    // record's successor (0: from the top; a negative start: a pass from the top even when a
    // tag could find). A search that ignores case never goes
    // through a tag (tags compare case-sensitively). With partial the last field need only
    // start with its value. Found: that record is current. Returns found.
    bool xbLocateRecord(const std::string& fieldList, std::span<const StuffValue> values,
                        bool caseInsensitive, bool partial, std::int64_t startRecord);
    // Values and texts of both searches are the program's (ANSI) text; a table that translates
    // holds them in its OEM form.
    // Free-text search from the record after `recordNumber` (0: from the top) up to
    // `lastRecord` (0: no limit) in field `fieldNumber` (0: every field), as SearchOptions
    // sets. A match: its 1-based position (1 for D, N, F, L), recordNumber and fieldNumber name
    // it and the record is current; none: 0 and the record current before is read again.
    int xbSearchDBF(const std::string& text, int& fieldNumber, std::int64_t& recordNumber,
                    std::int64_t lastRecord);

    // ---- whole-table operations (whole_table.cpp) ----
    // A table file beside this one with the same header and descriptors and an empty memo.
    void xbCopyStructure(const std::string& newName);
    // Writes the records in the current order (tag, deleted rule, CopyFilter) into a new table
    // under `password` (empty: plain); an existing table of that name is replaced whole.
    void xbCopyFile(const std::string& newName, const std::string& password);
    // Appends the current record with fresh copies of its memos to `target`.
    void xbCopyRecord(XBO_dBHandler& target);
    // Copies the current record's memos into target's memo file and points target's
    // RecordArea fields at them.
    void xbCopyMemoRecord(XBO_dBHandler& target);
    // A copy in the order of `keyExpr` (1 to 240 characters); SortUp ascending, else down.
    void xbSortFile(const std::string& newName, const std::string& password,
                    const std::string& keyExpr, XBsetSortStatus order);
    // Drops deleted records and their memos and rebuilds every open index; exclusive use.
    void xbPack();
    void xbPackMemo();
    // Empties table and memo file and rebuilds every open index; exclusive use.
    void xbZap();
    // Re-enciphers records, descriptors, memos and open indexes under `newPassword`.
    virtual void xbSetPassword(const std::string& newPassword);
    // Rewrites the current record's memos from ReadPassword to WritePassword in place.
    void xbRewriteMemoRecord();
    // Records a copy or sort takes, with the record in RecordArea; none set: all.
    std::function<bool()> CopyFilter;

    // Progress of long work (index builds); receives xbStatusUpdate.
    std::function<void(int, std::int64_t, std::int64_t)> StatusLink;

    bool ExactMatch = false;
    bool NearMatch = false;
    bool Found = false;
    bool OnRecord = false;
    bool OutOfOrder = false;
    std::uint16_t SearchOptions = SearchIgnoreCase;
    bool filterInForce() const { return FilterSetActive; }
    const TxbHugeSet* filterSet() const { return FilterSet.get(); }

  protected:
    std::array<std::unique_ptr<XBobjIndexFile>, kMaxIndexFiles> IndexFiles;
    XBobjIndexTag* CurrentTag = nullptr;
    // xbFind's search key, kept for its buffer.
    XBobjIndexKeyData FindKey{256};
    std::string CurrentTagName;

    std::string FilterText;
    std::unique_ptr<TxbExpHandler> FilterHandler;
    std::unique_ptr<TxbHugeSet> FilterSet;
    bool FilterActive = false;
    bool FilterSetActive = false;
    bool FilterCaseInsensitive = false;
    bool FilterPartial = true;
    bool CacheOn = false;
    bool CacheAllowed = true;
    std::vector<std::uint8_t> CacheBuffer;
    std::int64_t CacheStart = -1;
    std::int64_t CacheEnd = 0;
    // Whole-table passes running: only they read a shared file through the cache.
    int CachePasses = 0;

    // One whole-table pass in physical order (when `active`): the cache is on for it and serves
    // it also on a shared file, from a window filled during the pass; afterwards the cache is
    // as it was.
    class CachePass {
      public:
        CachePass(XBO_dBHandler& table, bool active);
        ~CachePass();
        CachePass(const CachePass&) = delete;
        CachePass& operator=(const CachePass&) = delete;

      private:
        XBO_dBHandler& Table;
        bool Active;
        bool CacheWas;
    };

  private:
    XBO_dBHandler(const std::string& fileName, const std::string& password, bool readWrite,
                  bool shared, const SwapSettlement& settled);
    std::vector<std::string> OpenWarnings;
    friend class XBobjSortDB;
    friend class TableImageWriter;
    friend class XBAppendUndo;
    friend class XBAppendBatch;
    void openProductionIndex();
    // Whole-table helpers (whole_table.cpp).
    void walkRecords(bool ordered, bool skipDeleted, bool filtered,
                     const std::function<void(std::int64_t, std::span<const std::uint8_t>)>& take);
    void replaceTable(const std::string& password, bool allRecords, bool noRecords);
    void reopenAfterSwap(const std::string& password);
    // One step of navigation: the next record candidate of `code` in the current order, or 0
    // when an end was reached (AtEOF/AtBOF set).
    std::int64_t navigationStep(std::int64_t code);
    bool recordAccepted();
    // Text in the form case-insensitive comparisons use (ANSI, upper case).
    std::string fold(std::string_view text) const;
    bool filterAccepts();
    // Whether the window may serve a record read now (see the cache above).
    bool cacheServes() const;
    void buildFilterSet();
    void updateOutOfOrder(bool tagDelivered);
    std::unique_ptr<XBobjIndexFile> makeIndexFile(const IndexOpenRequest& request);
};

}  // namespace voltari
