// TXbaseDataSet: one DBF table, through its DBFObject handler, as a dataset (dataset_base.h).
//
// Opening: DatabaseName (a folder or an alias, aliases.h) and TableName (".DBF" is added when it
// has no extension) name the file; it opens shared unless Exclusive, read-write unless
// ReadOnly. Each DBF field becomes a TField in field order (table below); fields of other
// types get none. The dataset then stands on the first row of the view.
//
//   DBF TYPE  CONDITION                     FIELD TYPE       VALUE (TFieldValue)
//   C                                       ftString         text, ANSI; null when empty
//   D                                       ftDate           Julian day; null blank/invalid
//   N, F      decimals > 0                  ftFloat          double
//   N, F      no decimals, length 1-4       ftSmallint       int64 (16-bit range)
//   N, F      no decimals, length 5-9       ftInteger        int64 (32-bit range)
//   N, F      no decimals, length >= 10     LargeIntegerAs   ftInteger / ftLargeint / ftFloat
//   I                                       ftInteger        int64
//   L                                       ftBoolean        bool
//   M                                       ftMemo           the text, ANSI; null no memo
//   B, G                                    ftBlob           the bytes; null no memo
//   T                                       ftDateTime       ms since year 1; null when 0
//   Y                                       ftCurrency       double
//
// The view: records in the current order (IndexName's tag, else physical), deleted ones only
// with UseDeleted, only those the filter (Filter/Filtered and OnFilterRecord) accepts, and
// within the key range. RecNo is the physical record number of the active row (0 while
// inserting); RecordCount is the table's record count, or with ExactCount the rows of the view.
//
// Text: with TranslateASCII (the default) the file holds the OEM code page and field values,
// filters and keys are given and returned in the ANSI code page.
//
// Editing and locks:
//   Edit    locks the active record (the table's record lock under LockProtocol), then reads
//           it again, so the edit starts from what is on disk. When another program or
//           dataset holds that lock: "Record is locked by another user", the state stays
//           browse. The lock is held until Post or Cancel.
//   Post    writes the record (every open index follows) and releases the lock; a failed write
//           keeps the edit state and the lock, and leaves table, memo and indexes as they were.
//   Cancel  gives up the edit: memo blocks written for it are released, the record on disk
//           and its indexes were never touched; the lock is released.
//   Insert/Append  a blank record; Post appends it, Cancel returns to the row before.
//   Delete, Recall  lock the record for the write (refused as for Edit), set or clear its
//           deletion mark. Without UseDeleted a deleted row leaves the view.
// Field writes need edit, insert or set-key state: "Dataset not in edit or insert mode".
//
// Bookmarks: 11 bytes, the record number right-aligned in 10 characters, then a zero byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/constants.h"
#include "storage/dbf_build.h"
#include "table/dataset_base.h"
#include "table/dbf_object.h"

namespace voltari {

enum class TxbIntFields { asInteger, asLargeInt, asFloat };
// The field type of a DBF field in a dataset (the table above); ftUnknown for a type the
// dataset does not know.
TFieldType dbfFieldType(const XBR_DBFField& field, TxbIntFields largeIntegerAs);
enum class TxbDBFActivity { aNormal, aIndexing, aCopying };
using TxbLokProtocol = XBsetLokProtocol;

struct TFilterOptions {
    bool foCaseInsensitive = false;
    bool foNoPartialCompare = false;
};

struct TLocateOptions {
    bool loCaseInsensitive = false;
    bool loPartialKey = false;
};

// stat1, stat2, stat3 of the engine's progress reports.
using TxbStatusReport = std::function<void(int, std::int64_t, std::int64_t)>;

class THCBlobStream;

class TXbaseDataSet : public TDataSet {
  public:
    TXbaseDataSet();
    ~TXbaseDataSet() override;

    // ---- properties (set the naming and mode ones while closed) ----
    const std::string& DatabaseName() const { return databaseName_; }
    // Every folder given becomes its own alias; see aliases.h. Raises while open.
    void SetDatabaseName(const std::string& name);
    const std::string& TableName() const { return tableName_; }
    // Clears IndexFiles when the name changes. Raises while open.
    void SetTableName(const std::string& name);
    // The folder DatabaseName stands for, ending in a separator, or empty.
    std::string ConvertDatabaseNameAlias() const;
    // DatabaseName's folder followed by TableName.
    std::string TablePath() const { return ConvertDatabaseNameAlias() + tableName_; }

    bool Exclusive = false;
    bool AutoFlush = false;
    bool ExactCount = false;
    bool TranslateASCII = true;
    bool UseDeleted = false;
    std::uint32_t UserID = 0;
    TxbIntFields LargeIntegerAs = TxbIntFields::asInteger;
    TxbLokProtocol LockProtocol = TxbLokProtocol::Default;
    TxbStatusReport OnStatus;

    const std::string& EncryptionKey() const { return encryptionKey_; }
    // Only while closed (ignored while open).
    void SetEncryptionKey(const std::string& key);

    // Filter expression (Part of the expression language), in the ANSI code page.
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& text);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool value);
    const TFilterOptions& FilterOptions() const { return filterOptions_; }
    void SetFilterOptions(const TFilterOptions& options);

    // ---- field definitions ----
    // One per field the dataset shows, in field order, as the fields of an open dataset would
    // be. While closed the table is opened for the moment (read-only, shared) to read them.
    const std::vector<TFieldDef>& FieldDefs();

    // ---- code page ----
    // Converts the zero-terminated `source` (null: empty) into `destination`, which takes as
    // many bytes, to the OEM code page or back; without TranslateASCII it copies. Returns the
    // length of `source`. No terminator is written unless `source` is null.
    std::size_t Translate(const char* source, char* destination, bool toOem) const;

    // ---- record number and count ----
    std::int64_t RecNo() const override { return GetRecNo(); }
    void SetRecNo(std::int64_t value) override;
    bool IsSequenced() const;

    // ---- bookmarks ----
    bool BookmarkValid(const TBookmark& bookmark) override;
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;

    // ---- the active record ----
    bool IsDeleted() const;
    // Copies the active row's record image (deletion flag, then the fields as stored) into
    // `buffer`; false, and nothing copied, when there is no stored row (empty, inserting) or
    // the buffer is shorter than a record.
    bool GetCurrentRecord(std::span<std::uint8_t> buffer) const;
    // Clears the deletion mark of the active row (which the view shows only with UseDeleted).
    void Recall();
    bool LockHeld() const { return lockHeld_; }
    TxbDBFActivity Activity() const { return activity_; }
    void Post() override;

    // Typed access to the active row by field name; the put forms need edit or insert state.
    std::string FieldGet(std::string_view name);
    void FieldPut(std::string_view name, std::string_view text);
    std::string StringGet(std::string_view name);
    void StringPut(std::string_view name, std::string_view text);
    double FloatGet(std::string_view name);
    void FloatPut(std::string_view name, double value);
    std::int64_t IntegerGet(std::string_view name);
    void IntegerPut(std::string_view name, std::int64_t value);
    bool LogicGet(std::string_view name);
    void LogicPut(std::string_view name, bool value);
    std::int32_t DateGet(std::string_view name);
    void DatePut(std::string_view name, std::int32_t day);
    std::int64_t MemoSize(std::string_view name);
    std::string MemoLoad(std::string_view name);
    void MemoSave(std::string_view name, std::string_view text);
    // The same by field number (1-based, in the table's field order). A number out of range is
    // no error: gets give "", 0, false; puts return false (as they do for a value that does not
    // fit).
    std::string FieldGetN(int n);
    bool FieldPutN(int n, std::string_view text);
    std::string StringGetN(int n);
    bool StringPutN(int n, std::string_view text);
    double FloatGetN(int n);
    bool FloatPutN(int n, double value);
    std::int64_t IntegerGetN(int n);
    bool IntegerPutN(int n, std::int64_t value);
    bool LogicGetN(int n);
    bool LogicPutN(int n, bool value);
    std::int32_t DateGetN(int n);
    bool DatePutN(int n, std::int32_t day);
    std::int64_t MemoSizeN(int n);
    std::string MemoLoadN(int n);
    // Memo values are kept with the row and written by its post. False for a field that holds
    // no memo.
    bool MemoSaveN(int n, std::string_view text);

    // Record lock of the active row, table lock, release of the last lock taken.
    bool RLock();
    bool FLock();
    bool Unlock();
    // Re-reads the active row, then flushes table and indexes.
    void FlushDBF();

    // ---- whole-table operations ----
    // Needs the table opened Exclusive; ends on the first row.
    void Pack();
    void Zap();
    void CopyTo(const std::string& fileName, const std::string& password = {});
    void SortTo(const std::string& fileName, const std::string& keyExpression,
                XBsetSortStatus order, const std::string& password = {});
    // An empty table of the same fields (and memo file); with a password it is encrypted.
    void CopyStructure(const std::string& fileName, const std::string& password = {});
    // Appends the active row (with fresh copies of its memos) to `other`, which must be open,
    // and makes it the active row there.
    void CopyRecordTo(TXbaseDataSet& other);
    // Re-enciphers the table (opened Exclusive) under `password` (empty: plain) and, once that
    // succeeded, keeps it as EncryptionKey (a failure leaves the key the table opens with).
    void EncryptFile(const std::string& password);
    void EncryptDBFFile(const std::string& password) { EncryptFile(password); }
    // Renames the closed table (with its memo file and the index files of its name) to
    // `newPath`; DatabaseName and TableName follow.
    void RenameTable(const std::string& newPath);
    void ReturnDateTimeUser(std::uint32_t& date, std::uint32_t& time, std::uint32_t& user);
    int ExternalChange();
    void AssignUserID(std::uint32_t id);
    // Sets or clears the header's production-index flag.
    void IndexIsProduction(bool flag);
    // What the open found wrong without refusing the table (a missing or damaged structural
    // index), for the program to show once after opening; empty while closed.
    std::vector<std::string> OpenWarnings() const;
    // Set while open, it stays true when the file is not open read-write.
    void SetReadOnly(bool flag);
    bool GetReadOnly() const { return readOnly_; }
    // At most 260 characters, a separator appended when missing; passed on at once when open.
    void SetTempDirectory(std::string_view folder);
    const std::string& GetTempDirectory() const { return tempDirectory_; }
    // Index file names in the table's folder: "*.cdx", "*.mdx", "*.ndx", "*.ntx" in that order.
    std::vector<std::string> GetIndexNames() const;
    void SetDBFCache(bool on);
    void SetLockProtocol(TxbLokProtocol protocol);
    // The file names matching "*.dbf" in the table's folder, sorted.
    std::vector<std::string> GetTableNames() const;
    // The name part of every alias line.
    static std::vector<std::string> GetDatabaseNames();
    // Appends "NAME=path" (name upper-cased and trimmed); "Alias %s already assigned".
    static void AddAlias(std::string_view name, std::string_view path);
    static std::string GetVersion();
    // A new table through the engine's builders (dbf_build.h): kind "3", "4" or "F", fields
    // asked from `callback`. True when a file was written.
    static bool CreateDBF(const std::string& fileName, char tableType,
                          const xbFieldCallback& callback);

    // ---- index files, order, ranges (dataset_index.cpp) ----
    const std::vector<std::string>& IndexFiles() const { return indexFiles_; }
    // Replaces the list and, while open, reopens the index files (see dataset_index.cpp).
    void SetIndexFiles(const std::vector<std::string>& files);
    const std::string& IndexName() const { return indexName_; }
    // Selects the tag ordering the view ("" physical order) and stays on the active record
    // when it has a place in the new order, else goes to the first row.
    void SetIndexName(const std::string& name);
    void SetTagTo(const std::string& tag) { SetIndexName(tag); }
    // Builds a tag (".ntx"/".ndx": a new file; ".cdx"/".mdx": a tag added) from the table; the
    // file is not opened (add it to IndexFiles), and the dataset goes to its first row.
    void IndexOn(const std::string& file, const std::string& tag, const std::string& keyExpr,
                 const std::string& forExpr, XBsetIndexUnique unique, XBsetSortStatus order);
    void MemoryIndexAdd(const std::string& tag, const std::string& keyExpr,
                        const std::string& forExpr, XBsetIndexUnique unique, XBsetSortStatus order);
    // Splits `fileList` at commas and semicolons (double quotes keep separators), opens them as
    // IndexFiles, then selects `tag`.
    void Index(const std::string& fileList, const std::string& tag);
    void IndexFileInclude(const std::string& file);
    void IndexFileRemove(const std::string& file);
    void IndexTagRemove(const std::string& file, const std::string& tag);
    void Reindex();
    int IndexCount() const;
    std::string IndexTagName(int n) const;
    std::string IndexExpression(int n) const;
    std::string IndexFilter(int n) const;
    int IndexKeyLength(int n) const;
    bool IndexUnique(int n) const;
    bool IndexAscending(int n) const;
    std::string IndexFileName(int n) const;
    std::string IndexCurrent() const;
    int IndexCurrentOrder() const;
    std::string IndexKeyValue(int n);
    std::vector<std::string> GetIndexTagList();
    // Index definitions: name, fields text ("LAST;FIRST", or the whole expression) and
    // whether the key is an expression.
    struct TIndexDef {
        std::string Name;
        std::string Fields;
        bool Expression = false;
    };
    const std::vector<TIndexDef>& IndexDefs();
    // The index files as IndexFiles lists them.
    const std::vector<std::string>& GetIndexList() const { return indexFiles_; }
    // Limits the view to keys from low to high of the current tag (empty: no limit); goes to
    // the first row in range. Two empty keys remove the range.
    void SetRange(const std::string& low, const std::string& high);
    void SetRangeEx(const std::string& low, const std::string& high, bool lowInclusive,
                    bool highFlag, bool partial);
    void CancelRange() { SetRange({}, {}); }
    // SetRangeEx for keys already in the file's code page (a master's key).
    void SetRangeExMasterDetail(const std::string& low, const std::string& high, bool lowInclusive,
                                bool highFlag, bool partial);

    // ---- searching ----
    // Looks the key (ANSI text) up in the current tag: "No index is assigned for Find
    // operation" without one. Found (or near: the next greater key): that row becomes active.
    // Not found: the last row. Returns found.
    bool Find(const std::string& key, bool exact, bool nearMatch);
    // Builds the key from values of the tag's key fields in order and finds it exactly
    // (FindKey: back to the row it started on when not found) or the nearest.
    bool FindKey(const std::vector<std::string>& values);
    bool FindNearest(const std::vector<std::string>& values);
    // Set-key state: field writes go into the key buffer; GotoKey finds its key.
    void SetKey();
    void EditKey();
    bool GotoKey();
    void GotoNearest();
    // Finds a row whose fields (";"-separated names) hold the values; found: it is active.
    bool Locate(const std::string& fields, const std::vector<std::string>& values,
                TLocateOptions options);
    bool LocateNext(const std::string& fields, const std::vector<std::string>& values,
                    TLocateOptions options, std::int64_t startRecord);
    // The value of `resultField` in the row Locate would find; the active row stays.
    TFieldValue Lookup(const std::string& keyFields, const std::vector<std::string>& values,
                       const std::string& resultField);
    // Free-text search (the handler's SearchOptions) from the record after `record`;
    // a match makes its row active. Returns the match position, 0 none.
    int SearchDBF(const std::string& text, int& fieldNumber, std::int64_t& record,
                  std::int64_t lastRecord = 0);
    std::int32_t HuntDuplicate(const std::string& tag, const std::string& key);

    // ---- master-detail ----
    // Follows the active row of `source`'s dataset: the view is limited to the rows whose key
    // in the current tag starts with the master's MasterFields values. "Circular datalinks are
    // not allowed" when `source` reaches this dataset.
    void SetMasterSource(TDataSource* source);
    TDataSource* MasterSource() const;
    const std::string& MasterFields() const { return masterFields_; }
    void SetMasterFields(const std::string& fields);

    // ---- the handler, for the hooks and whole-table work ----
    DBFObject* Handler() const { return handler_.get(); }
    void DoOnStatus(int code, std::int64_t value1, std::int64_t value2);
    void DoOnFilter(bool& accept);

    // Byte offsets in a record buffer.
    std::size_t RecordImageSize() const { return recordLength_ + 1; }

  protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return handler_ != nullptr; }
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) override;
    std::size_t GetRecordBufferSize() const override;
    void InternalGotoBookmark(const TBookmark& bookmark) override;
    void InternalSetToRecord(TRecordBuffer& buffer) override;
    void InternalInitRecord(TRecordBuffer& buffer) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    virtual void InternalRecall();
    void InternalRefresh() override;
    TBookmark GetBookmarkData(const TRecordBuffer& buffer) const override;
    TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const override;
    void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) override;
    std::int64_t GetRecNo() const override;
    std::int64_t GetRecordCount() const override;
    bool GetCanModify() const override { return !readOnly_; }
    void CheckActive() const override;
    void DoAfterInsert() override;
    void CreateFields() override;
    // Fills FieldDefs from the open handler, or from the table opened for the moment.
    void InternalInitFieldDefs();

  public:
    TFieldValue GetFieldData(const TField& field) override;
    void SetFieldData(TField& field, const TFieldValue& value) override;
    std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;

  private:
    friend class THCBlobStream;
    friend class TMasterDataLink;
    // The record area the current state works on; empty when none.
    std::span<std::uint8_t> ActiveRecordArea();
    std::int32_t RecordNumberOf(const TRecordBuffer& buffer) const;
    void SetRecordNumber(TRecordBuffer& buffer, std::int32_t number);
    void WriteBookmark(TRecordBuffer& buffer);
    DBFObject& Table() const;
    void CheckTableOpen() const;
    void RequireEditing() const;
    // Runs `read` with the handler on the active row.
    template <class F>
    auto OnActiveRow(F read);
    // Needs edit or insert state; runs `write` on the active row and marks the row modified
    // when it wrote.
    template <class F>
    bool WriteActiveRow(F write);
    std::string ToOem(std::string_view text) const;
    std::string ToAnsi(std::string_view text) const;
    void ApplyFilter();
    // Reads record n into the handler's own buffer (its position), then the active row.
    void MoveToRecord(std::int64_t n);
    void ReleaseLock();
    // Runs `write` on the active record under its record lock, with deleted records visible.
    void LockedFlagWrite(const std::function<void()>& write, MessageId failure);
    // Runs a long whole-table job with the controls detached and Activity() telling what it is;
    // both are put back whether the job ends or fails.
    void RunActivity(TxbDBFActivity activity, const std::function<void()>& job);

    // dataset_index.cpp
    // Opens the table file named by DatabaseName and TableName (".DBF" added to the name when
    // it has none): "Table name missing", "Cannot find file %s".
    std::unique_ptr<DBFObject> OpenDBFFile(bool readWrite, bool shared, TXbaseDataSet* owner);
    void OpenIndexList();
    // An index file named in IndexFiles as a path: `defaultExtension` added when it has none,
    // the database folder when it names none; "Cannot find file %s" when it does not exist.
    std::string IndexFilePath(const std::string& item, const char* defaultExtension) const;
    void SelectIndexName(bool reposition);
    // Whether an open index file has the tag.
    bool HasTag(const std::string& name) const;
    void RebuildIndexDefs();
    std::string MasterKey();
    struct KeyRange {
        std::string low, high;
        bool partial = false;
    };
    // The range the master's active row asks for; none when it asks for no change.
    std::optional<KeyRange> MasterRange(bool onOpen);
    void CheckMasterRange(bool onOpen);
    void MasterChanged();
    void MasterDisabled();
    bool FindInTag(const std::string& key, bool exact, bool nearMatch, bool translate);
    // Finds `key` (ANSI) exactly; back on the row it started on when not found.
    bool FindOrStay(const std::string& key);
    std::string CurrentTagKey(const std::vector<std::string>& values);
    // Leaves set-key state and gives the key of the key buffer in the current tag (ANSI).
    std::string KeyBufferKey();

    std::unique_ptr<DBFObject> handler_;
    std::vector<TFieldDef> fieldDefs_;
    std::size_t recordLength_ = 0;
    std::string databaseName_;
    std::string tableName_;
    std::string encryptionKey_;
    std::string filter_;
    bool filtered_ = false;
    TFilterOptions filterOptions_;
    bool bofFlag_ = false;
    bool eofFlag_ = false;
    bool lockHeld_ = false;
    bool quiet_ = false;
    bool packing_ = false;
    bool dbfCache_ = false;
    bool readOnly_ = false;
    std::string tempDirectory_;
    TxbDBFActivity activity_ = TxbDBFActivity::aNormal;

    std::vector<std::string> indexFiles_;
    std::string indexName_;
    std::vector<TIndexDef> indexDefs_;
    bool indexDefsStale_ = true;
    TRecordBuffer keyBuffer_;
    // Memo values of the row being edited or inserted, by field number, in the file's code
    // page; written to the memo file only by the post, so a cancel leaves it untouched.
    std::map<int, std::string> pendingMemos_;
    std::unique_ptr<TDataLink> masterLink_;
    std::string masterFields_;
};

}  // namespace voltari
