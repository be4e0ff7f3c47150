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
// Index formats register a factory per extension (registerIndexFormat); ".ntx" is registered
// by the engine itself, the others by their units.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "index/index.h"
#include "storage/dbf_fields.h"

namespace voltari {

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
    XBO_dBHandler(const std::string& fileName, const std::string& password, bool readWrite,
                  bool shared);
    ~XBO_dBHandler() override;

    void xbAppend() override;
    bool xbDBFEvent(dbFileEvent event, std::int64_t recordNumber) override;
    void xbPutRec(std::int64_t recordNumber) override;
    void xbSetLockProtocol(XBsetLokProtocol protocol) override;
    bool xbWithIndex() override;
    void xbStatusUpdate(int code, std::int64_t value1, std::int64_t value2) override;

    virtual bool xbLockIndexes();
    virtual void xbUnLockIndexes();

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
    // Rebuilds every open index file from the table.
    void xbReIndex();
    // Selects the tag ordering navigation ("" natural order). Raises "Cannot find index tag
    // %s". Returns the slot of the tag's file, 0 for natural order.
    int xbSetTagTo(const std::string& tagName);
    // The n-th tag over the open files in slot order (1-based); null when none.
    XBobjIndexTag* xbIndexPointer(int n) const;
    XBobjIndexFile* indexFile(int slot) const {
        return slot >= 1 && slot <= kMaxIndexFiles ? IndexFiles[slot - 1].get() : nullptr;
    }
    XBobjIndexTag* currentTag() const { return CurrentTag; }

    // ---- finding ----
    // Looks the key up in the current tag (a text, number or date, brought into the tag's
    // form by its format). Found: that record is read and Found is true; a key that is a
    // prefix of the record's key counts unless ExactMatch. Not found: with NearMatch the
    // record of the next greater key in the tag's order is read (AtEOF when there is none);
    // without it AtEOF is set and the current record is kept. Returns Found.
    bool xbFind(const TxbVariant& key);

    // Index pages of an encrypted table are enciphered with the table's passwords.
    void indexCipher(std::uint8_t* bytes, std::size_t count, bool encrypt);

    // Reads records from..from+count-1 (deciphered) into `buffer` (count * record length bytes)
    // in one read; the count read. For whole-table passes.
    std::int64_t readRecordRun(std::int64_t from, std::int64_t count, std::uint8_t* buffer) {
        if (count <= 0 || RecordLength == 0) return 0;
        return xbReadRecords(
            from, count,
            std::span<std::uint8_t>(buffer, static_cast<std::size_t>(count) * RecordLength));
    }

    // Points RecordArea at every record in turn, in physical order, and calls `visit` with its
    // number; records are read in runs of about a megabyte. RecordArea designates what it did
    // before afterwards, also when `visit` raises.
    void xbForEachRecord(const std::function<void(std::int32_t)>& visit);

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

  protected:
    std::array<std::unique_ptr<XBobjIndexFile>, kMaxIndexFiles> IndexFiles;
    XBobjIndexTag* CurrentTag = nullptr;
    std::string CurrentTagName;

  private:
    friend class XBobjSortDB;
    friend class TableImageWriter;
    void openProductionIndex();
    // Whole-table helpers (whole_table.cpp).
    void walkRecords(bool ordered, bool skipDeleted, bool filtered,
                     const std::function<void(std::int64_t, std::span<const std::uint8_t>)>& take);
    void replaceTable(const std::string& password, bool allRecords, bool noRecords);
    void reopenAfterSwap(const std::string& password);
    std::unique_ptr<XBobjIndexFile> makeIndexFile(const IndexOpenRequest& request);
};

}  // namespace voltari
