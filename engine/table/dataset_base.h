// TDataSet: the generic dataset a table window and its grid talk to: states, one active record
// buffer, typed field objects, bookmarks, before/after events, the filter hook, blob streams
// and the data links of master-detail. A subclass (TXbaseDataSet) supplies the records through
// the protected virtual operations.
//
// States and the moves between them:
//
//   dsInactive --Open--> dsBrowse --Edit--> dsEdit   --Post/Cancel--> dsBrowse
//                        dsBrowse --Insert/Append--> dsInsert --Post/Cancel--> dsBrowse
//                        dsBrowse --SetKey/EditKey--> dsSetKey --GotoKey/Cancel/Post--> dsBrowse
//   any open state --Close--> dsInactive (an open edit or insert is cancelled first)
//   dsFilter, dsCalcFields, dsOldValue, dsNewValue: passing states while the subclass asks the
//   filter hook, or a caller reads a field's old or new value; the previous state comes back.
//
// The active record buffer is the row the dataset stands on; every field read and write works
// on it. Bof()/Eof() after each move (leveldb's iterator contract, in dataset terms):
//   First()  Bof() true; Eof() true only when the view is empty (then IsEmpty()).
//   Last()   Eof() true; Bof() true only when the view is empty.
//   Next()   at the last row: no move, Eof() true. Otherwise Bof() false.
//   Prior()  at the first row: no move, Bof() true. Otherwise Eof() false.
//   MoveBy(n) repeats Next or Prior; returns the rows actually moved.
// Every move checks browse mode first: an edit or insert in progress is posted.
//
// Bookmarks are opaque byte strings of the subclass's making; GotoBookmark raises when one is
// not valid for the table. A bookmark stays valid while the record exists.
//
// Events run in this order: BeforeX, the work, AfterX. A Before event that throws stops the
// work (EAbort-like: the exception passes to the caller unchanged).
//
// Data links: a TDataSource binds one dataset to any number of TDataLink objects (a grid's
// model, a detail dataset's master link). The dataset tells them about state changes, scrolls
// and whole-data changes, and disables that traffic while DisableControls is in force.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace voltari {

enum class TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsInternalCalc
};

enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftFloat,
    ftCurrency,
    ftBoolean,
    ftDate,
    ftDateTime,
    ftMemo,
    ftBlob
};

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TDataEvent {
    deActiveChange,
    deDataSetChange,
    deDataSetScroll,
    deRecordChange,
    deUpdateState,
    deFieldChange
};
enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A field's value: null; text (string, memo, blob: the bytes); a whole number (small, plain
// and large integers; dates as Julian day numbers); a floating number (float, currency, and
// date-time as milliseconds since the start of year 1); a logical value.
using TFieldValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

using TBookmark = std::string;
using TRecordBuffer = std::vector<std::uint8_t>;

class TDataSet;

// A stream over one memo or blob value. Reads and writes move the position; a write stream's
// content is stored into the record when the stream is destroyed (see the subclass).
class TStream {
  public:
    virtual ~TStream() = default;
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    // Stores what was written where it belongs; raises when that fails.
    virtual void Commit() {}
    std::int64_t Size() {
        const std::int64_t here = Seek(0, TSeekOrigin::soCurrent);
        const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
        Seek(here, TSeekOrigin::soBeginning);
        return end;
    }
};

// One column of the dataset. Values are read from and written to the active record buffer
// through the dataset; a field object lives as long as the dataset stays open.
class TField {
  public:
    TField(TDataSet& dataSet, std::string name, TFieldType type, int size, int fieldNo);

    const std::string& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    // String: the field length; other types 0.
    int Size() const { return size_; }
    // 1-based number of the table field behind it.
    int FieldNo() const { return fieldNo_; }
    TDataSet& DataSet() const { return dataSet_; }
    bool IsBlob() const { return type_ == TFieldType::ftMemo || type_ == TFieldType::ftBlob; }
    bool ReadOnly = false;

    TFieldValue Value() const;
    void SetValue(const TFieldValue& value);
    bool IsNull() const { return std::holds_alternative<std::monostate>(Value()); }
    void Clear() { SetValue(std::monostate{}); }

    // Conversions: text of any type (dates "yyyy-mm-dd", logical "True"/"False", memo and blob
    // their whole content); numbers of numeric, date and logical fields. Reading a null gives
    // "", 0, 0.0 or false. Setting text that does not fit the type raises "Invalid %s value for
    // field %s".
    std::string AsString() const;
    void SetAsString(std::string_view text);
    std::int64_t AsInteger() const;
    void SetAsInteger(std::int64_t value);
    double AsFloat() const;
    void SetAsFloat(double value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    // Julian day number, 0 for none.
    std::int32_t AsDate() const;
    void SetAsDate(std::int32_t day);

  private:
    TDataSet& dataSet_;
    std::string name_;
    TFieldType type_;
    int size_;
    int fieldNo_;
};

// What a field of the dataset will be: made before the field objects, also while closed.
struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    // String: the field length; other types 0.
    int Size = 0;
    // 1-based number of the table field behind it.
    int FieldNo = 0;
};

class TDataSource;

// Receives a data source's notifications. A grid model or a detail's master link derives.
class TDataLink {
  public:
    virtual ~TDataLink();
    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return source_; }
    // The dataset of the source, null when none.
    TDataSet* DataSet() const;
    bool Active() const;

    // The dataset opened or closed.
    virtual void ActiveChanged() {}
    // Rows changed as a whole (open, refresh, filter, order, range, delete, post).
    virtual void DataSetChanged() {}
    // The active row moved.
    virtual void DataSetScrolled() {}
    // A field of the active row changed (field null: the whole row).
    virtual void RecordChanged(const TField* /*field*/) {}
    // The state changed (browse, edit, insert, ...).
    virtual void EditingChanged() {}

  private:
    friend class TDataSource;
    TDataSource* source_ = nullptr;
};

class TDataSource {
  public:
    TDataSource() = default;
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const { return dataSet_; }
    // Whether `link` (or a link of a dataset that `link`'s source reaches) is bound here.
    bool HasLink(const TDataLink* link) const;
    const std::vector<TDataLink*>& Links() const { return links_; }

  private:
    friend class TDataLink;
    friend class TDataSet;
    void Notify(TDataEvent event, const TField* field);
    TDataSet* dataSet_ = nullptr;
    std::vector<TDataLink*> links_;
};

class TDataSet {
  public:
    using Event = std::function<void(TDataSet&)>;

    TDataSet() = default;
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // ---- opening ----
    void Open();
    // Cancels an edit or insert in progress, then closes.
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return state_; }

    // ---- fields (valid while open) ----
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) const { return *fields_.at(static_cast<std::size_t>(index)); }
    // Case-insensitive; null when none.
    TField* FindField(std::string_view name) const;
    // Raises "There is no field name %s" when none.
    TField& FieldByName(std::string_view name) const;

    // ---- navigation ----
    void First();
    void Last();
    void Next();
    void Prior();
    std::int64_t MoveBy(std::int64_t distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    // Open with no row in the view.
    bool IsEmpty() const { return Active() && !hasRecord_ && state_ != TDataSetState::dsInsert; }
    // Re-reads the active row (and the view of the subclass, e.g. a filter's record set).
    void Refresh();

    // ---- bookmarks ----
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // < 0, 0, > 0; an empty bookmark sorts first.
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

    // ---- record number and count ----
    virtual std::int64_t RecNo() const { return GetRecNo(); }
    virtual void SetRecNo(std::int64_t value);
    std::int64_t RecordCount() const { return GetRecordCount(); }

    // ---- editing ----
    void Edit();
    void Insert();
    void Append();
    // Writes the edit or insert; stays in edit or insert state when the write fails.
    virtual void Post();
    void Cancel();
    void Delete();
    // Posts an edit or insert in progress; raises on a closed dataset.
    void CheckBrowseMode();
    bool Modified() const { return modified_; }
    bool CanModify() const { return GetCanModify(); }

    // ---- blob fields ----
    virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) = 0;

    // ---- filter ----
    // The subclass's filter hook calls this for each record it tests.
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll, BeforeEdit,
        AfterEdit, BeforeInsert, AfterInsert, BeforePost, AfterPost, BeforeCancel, AfterCancel,
        BeforeDelete, AfterDelete, OnNewRecord, OnCalcFields;
    std::function<void(TDataSet&, bool& accept)> OnFilterRecord;

    // ---- links ----
    void DisableControls() { ++disableCount_; }
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // ---- field data, for TField ----
    virtual TFieldValue GetFieldData(const TField& field) = 0;
    virtual void SetFieldData(TField& field, const TFieldValue& value) = 0;

    // Sets a passing state (dsFilter, dsCalcFields, ...) and returns the previous one.
    TDataSetState SetTempState(TDataSetState state);
    void RestoreState(TDataSetState previous) { state_ = previous; }

  protected:
    // ---- the subclass's hooks ----
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) = 0;
    virtual std::size_t GetRecordBufferSize() const = 0;
    virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer& buffer) = 0;
    virtual void InternalInitRecord(TRecordBuffer& buffer) = 0;
    virtual void InternalEdit() = 0;
    virtual void InternalPost() = 0;
    virtual void InternalCancel() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() = 0;
    virtual TBookmark GetBookmarkData(const TRecordBuffer& buffer) const = 0;
    virtual TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const = 0;
    virtual void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) = 0;
    virtual std::int64_t GetRecNo() const = 0;
    virtual std::int64_t GetRecordCount() const = 0;
    virtual bool GetCanModify() const { return true; }
    virtual void CheckActive() const;
    virtual void DoAfterInsert();
    // Builds the field objects; called by Open after InternalOpen.
    virtual void CreateFields() = 0;

    // ---- for subclasses ----
    void AddField(std::unique_ptr<TField> field) { fields_.push_back(std::move(field)); }
    void ClearFields() { fields_.clear(); }
    TRecordBuffer& ActiveBuffer() { return active_; }
    const TRecordBuffer& ActiveBuffer() const { return active_; }
    bool HasActiveRecord() const { return hasRecord_; }
    // Reads the row at the subclass's current position into the active buffer (gmCurrent),
    // falling back to the next, then the previous row; empty view when none.
    void Resync();
    void SetState(TDataSetState state);
    void DataEvent(TDataEvent event, const TField* field = nullptr);
    void DoBeforeScroll() { Fire(BeforeScroll); }
    void DoAfterScroll();
    void Fire(const Event& event) {
        if (event) event(*this);
    }
    void SetModified(bool value) { modified_ = value; }
    void SetBofEof(bool bof, bool eof) {
        bof_ = bof;
        eof_ = eof;
    }
    void SetHasRecord(bool value) { hasRecord_ = value; }
    // The data sources bound to this dataset.
    std::vector<TDataSource*> sources_;
    friend class TDataSource;

  private:
    void FreeBuffers();
    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<std::unique_ptr<TField>> fields_;
    TRecordBuffer active_;
    TRecordBuffer temp_;
    // The row the dataset stood on before an insert, to go back to on cancel.
    std::optional<TBookmark> beforeInsert_;
    bool hasRecord_ = false;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    int disableCount_ = 0;
};

// Messages of the dataset machinery itself (not of the engine's table).
inline constexpr std::string_view kClosedDataSet =
    "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view kFieldNotIndexed =
    "Field '%s' is not indexed and cannot be modified";
inline constexpr std::string_view kCircularLinks = "Circular datalinks are not allowed";
inline constexpr std::string_view kEmptyDataSet =
    "Cannot perform this operation on an empty dataset";

// Text helpers of the dataset units: blanks (and NULs) cut off; ASCII upper case.
std::string_view dsTrimRight(std::string_view text);
std::string_view dsTrim(std::string_view text);
std::string dsUpper(std::string_view text);

// Raises EXbaseError with one of the messages above, "%s" replaced by `argument`.
[[noreturn]] void dataSetError(std::string_view message, std::string_view argument = {});

}  // namespace voltari
