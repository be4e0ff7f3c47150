/*
 * Adapts an xBase table handler (DBFObject) to the dataset framework: row buffers, bookmarks,
 * navigation, typed field access, editing under record locks, and whole-table operations. Each row
 * buffer holds the record image and end mark, then a 32-bit record number and a bookmark flag,
 * then the bookmark text. Most reads and writes point the handler's record area at a buffer for
 * their duration through XBRecordAreaScope. Memo values written in edit or insert state wait in
 * pendingMemos_ until InternalPost saves them before the record; cancel drops them. bofFlag_ and
 * eofFlag_ mark positions before the first and after the last row.
 */
#include "table/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "storage/dates.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "table/aliases.h"
#include "table/blob_stream.h"

namespace voltari {

namespace {

// Record buffer: record image (record length + the end mark an append writes), then the
// record information, then the bookmark.
constexpr std::size_t kInfoSize = 5;  // record number (32-bit) and bookmark flag
// Eleven bytes: the ten-character number WriteBookmark prints plus the terminating zero snprintf
// adds.
constexpr std::size_t kBookmarkSize = 11;

// Rounds with nearbyint, which under the default rounding mode sends halves to the even neighbour:
// 2.5 gives 2, 3.5 gives 4. NaN (the only value unequal to itself) gives 0, and results beyond
// about ±9.2e18 clamp to the int64 limits.
std::int64_t roundEven(long double value) {
    if (!(value == value)) return 0;
    const long double r = std::nearbyint(value);
    if (r >= 9.2e18L) return INT64_MAX;
    if (r <= -9.2e18L) return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

}  // namespace

TXbaseDataSet::TXbaseDataSet() = default;

// Close can raise when the files fail; the exception is swallowed so the master link and handler
// are still released.
TXbaseDataSet::~TXbaseDataSet() {
    try {
        Close();
    } catch (...) {
        // Closing after a failure of the files themselves: the handler still goes.
    }
    masterLink_.reset();
    handler_.reset();
}

// ---------------------------------------------------------------- names

void TXbaseDataSet::SetDatabaseName(const std::string& name) {
    // A name other than the default directory is stored without a trailing slash. If no alias has
    // that name, it is registered as an alias of itself so ConvertDatabaseNameAlias can resolve
    // it.
    if (name == databaseName_) return;
    std::string stored = name;
    if (dsUpper(name) != dsUpper(kDefaultDirectory)) {
        if (!stored.empty() && (stored.back() == '/' || stored.back() == '\\')) stored.pop_back();
        if (!AliasList().Value(stored)) AliasList().Append(stored + "=" + stored);
    }
    if (Active()) xbError(_xbErrTableIsActive);
    databaseName_ = stored;
}

void TXbaseDataSet::SetTableName(const std::string& name) {
    if (Active()) xbError(_xbErrTableIsActive);
    // A different table drops the index file list, which named the old table's files.
    if (name != tableName_) indexFiles_.clear();
    tableName_ = name;
}

std::string TXbaseDataSet::ConvertDatabaseNameAlias() const {
    std::string folder;
    // The default directory maps to the alias list's default folder; any other name goes through
    // the alias list and falls back to the name itself as a path. A non-empty result gets a
    // trailing "/" so a table name can be appended directly.
    if (dsUpper(databaseName_) == dsUpper(kDefaultDirectory)) {
        folder = AliasList().DefaultFolder();
    } else {
        folder = AliasList().Value(databaseName_).value_or(databaseName_);
    }
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

void TXbaseDataSet::SetEncryptionKey(const std::string& key) {
    // Ignored while open: the key only takes effect when OpenDBFFile opens the file.
    if (!Active()) encryptionKey_ = key;
}

std::vector<std::string> TXbaseDataSet::GetDatabaseNames() {
    std::vector<std::string> names;
    for (const std::string& line : AliasList().Lines()) names.push_back(aliasName(line));
    return names;
}

void TXbaseDataSet::AddAlias(std::string_view name, std::string_view path) {
    // Alias names are trimmed and upper-cased before the check, so " data " and "DATA" collide and
    // raise.
    const std::string upper = dsUpper(dsTrim(name));
    if (AliasList().HasName(upper)) xbError(_xbErrAliasAssigned, {upper});
    AliasList().Append(upper + "=" + std::string(dsTrim(path)));
}

std::string TXbaseDataSet::GetVersion() {
    return "VOLTARI xBase engine 6.95 (2026-12-13)";
}

bool TXbaseDataSet::CreateDBF(const std::string& fileName, char tableType,
                              const xbFieldCallback& callback) {
    return xbCreateDBF(fileName, tableType, callback);
}

std::vector<std::string> TXbaseDataSet::GetTableNames() const {
    std::vector<std::string> names;
    std::string folder = ConvertDatabaseNameAlias();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    // A folder that cannot be listed sets ec and yields an empty list instead of raising. Only
    // names longer than four characters that end in ".DBF" in any letter case are kept, then
    // sorted.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && dsUpper(name.substr(name.size() - 4)) == ".DBF")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------- opening

DBFObject& TXbaseDataSet::Table() const {
    if (!handler_) dataSetError(kClosedDataSet);
    return *handler_;
}

void TXbaseDataSet::CheckTableOpen() const {
    if (!handler_) dataSetError(kClosedDataSet);
}

void TXbaseDataSet::CheckActive() const {
    // RunActivity sets activity_ while copying or sorting runs; during that time every check
    // through here raises.
    if (activity_ == TxbDBFActivity::aIndexing) xbError(_xbErrBusyIndexing);
    if (activity_ == TxbDBFActivity::aCopying) xbError(_xbErrBusyCopying);
    TDataSet::CheckActive();
}

std::unique_ptr<DBFObject> TXbaseDataSet::OpenDBFFile(bool readWrite, bool shared,
                                                      TXbaseDataSet* owner) {
    if (tableName_.empty()) xbError(_xbErrNoTableName);
    // The added ".DBF" stays in tableName_, so later paths and bookmark errors use the extended
    // name.
    if (std::filesystem::path(tableName_).extension().empty()) tableName_ += ".DBF";
    const std::string path = TablePath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) xbError(_xbErrCannotFindFile, {path});
    auto table = std::make_unique<DBFObject>(path, encryptionKey_, readWrite, shared, owner);
    table->kvSetTranslateAscii(TranslateASCII);
    return table;
}

void TXbaseDataSet::InternalOpen() {
    // The handler gets the dataset's settings before the first positioning, and the filter is
    // applied before any index is chosen. The second InternalFirst leaves the view before the
    // first row once the index order and master range are in force.
    handler_ = OpenDBFFile(!readOnly_, !Exclusive, this);
    DBFObject& t = *handler_;
    t.AutoFlush = AutoFlush;
    t.UseDeleted = UseDeleted;
    t.xbSetDBFCache(dbfCache_);
    t.xbSetLockProtocol(LockProtocol);
    t.xbAssignUserID(UserID);
    t.TempDirectory = tempDirectory_;
    recordLength_ = t.recordLength();
    lockHeld_ = false;
    if (filtered_) ApplyFilter();
    InternalFirst();
    if (!indexFiles_.empty())
        OpenIndexList();
    else if (!indexName_.empty())
        SelectIndexName(false);
    CheckMasterRange(true);
    InternalFirst();
}

TFieldType dbfFieldType(const XBR_DBFField& field, TxbIntFields largeIntegerAs) {
    switch (field.type) {
        case 'C':
            return TFieldType::ftString;
        case 'D':
            return TFieldType::ftDate;
        case 'N':
        case 'F':
            // Decimals make a float. Otherwise the width decides: a 4-character field holds at
            // most 9999, which fits 16 bits, and 9 characters hold at most 999,999,999, which fits
            // 32 bits. So N(3,0) gives ftSmallint and N(12,0) depends on largeIntegerAs.
            if (field.decimals > 0)
                return TFieldType::ftFloat;
            else if (field.length <= 4)
                return TFieldType::ftSmallint;
            else if (field.length <= 9)
                return TFieldType::ftInteger;
            else if (largeIntegerAs == TxbIntFields::asLargeInt)
                return TFieldType::ftLargeint;
            else if (largeIntegerAs == TxbIntFields::asFloat)
                return TFieldType::ftFloat;
            else
                return TFieldType::ftInteger;
        case 'I':
            return TFieldType::ftInteger;
        case 'L':
            return TFieldType::ftBoolean;
        case 'M':
            return TFieldType::ftMemo;
        case 'B':
        case 'G':
            return TFieldType::ftBlob;
        case 'T':
            return TFieldType::ftDateTime;
        case 'Y':
            return TFieldType::ftCurrency;
        default:
            return TFieldType::ftUnknown;
    }
}

void TXbaseDataSet::InternalInitFieldDefs() {
    // A closed dataset reads the descriptors through a handler of its own for the moment.
    std::unique_ptr<DBFObject> temporary;
    // The temporary handler opens read-only and shared with no owner, and closes when the function
    // returns.
    if (!handler_) temporary = OpenDBFFile(false, true, nullptr);
    const DBFObject& t = handler_ ? *handler_ : *temporary;
    fieldDefs_.clear();
    for (const XBR_DBFField& f : t.fields()) {
        const TFieldType type = dbfFieldType(f, LargeIntegerAs);
        // No column for a type the dataset does not know.
        if (type == TFieldType::ftUnknown) continue;
        // Only strings carry a size, namely the field length.
        const int size = type == TFieldType::ftString ? static_cast<int>(f.length) : 0;
        fieldDefs_.push_back(TFieldDef{f.name, type, size, f.number});
    }
}

const std::vector<TFieldDef>& TXbaseDataSet::FieldDefs() {
    // The descriptors are read afresh on every call, through a temporary handler when the dataset
    // is closed.
    InternalInitFieldDefs();
    return fieldDefs_;
}

void TXbaseDataSet::CreateFields() {
    ClearFields();
    InternalInitFieldDefs();
    for (const TFieldDef& d : fieldDefs_)
        AddField(std::make_unique<TField>(*this, d.Name, d.DataType, d.Size, d.FieldNo));
}

void TXbaseDataSet::InternalClose() {
    // The record lock goes first, while handler_ still exists, because ReleaseLock unlocks through
    // it.
    ReleaseLock();
    pendingMemos_.clear();
    keyBuffer_.clear();
    indexDefs_.clear();
    indexDefsStale_ = true;
    handler_.reset();
    bofFlag_ = eofFlag_ = false;
}

void TXbaseDataSet::ApplyFilter() {
    DBFObject& t = Table();
    t.xbSetFilterActive(true);
    // The filter text is converted like stored texts, so comparisons meet OEM bytes when
    // TranslateASCII is on. Partial comparison is used unless foNoPartialCompare.
    t.xbSetFilterExpr(ToOem(filter_), filterOptions_.foCaseInsensitive,
                      !filterOptions_.foNoPartialCompare);
}

void TXbaseDataSet::SetFilter(const std::string& text) {
    // With a filter in force the new text takes effect at once and the view moves to its first
    // row; otherwise it is only stored until Filtered turns on or the table opens.
    if (handler_ && filtered_) {
        CheckBrowseMode();
        filter_ = text;
        ApplyFilter();
        First();
        return;
    }
    filter_ = text;
}

void TXbaseDataSet::SetFilterOptions(const TFilterOptions& options) {
    filterOptions_ = options;
    if (handler_ && filtered_) {
        CheckBrowseMode();
        ApplyFilter();
        First();
    }
}

void TXbaseDataSet::SetFiltered(bool value) {
    if (!handler_) {
        filtered_ = value;
        return;
    }
    CheckBrowseMode();
    if (value != filtered_) {
        filtered_ = value;
        handler_->xbSetFilterActive(value);
        if (value) {
            // While the filter was off its record set followed only this table's own writes (a
            // refresh passes it by): dropping the compiled filter makes ApplyFilter take it
            // afresh, so other programs' changes of the meantime are in the view.
            handler_->xbSetFilterExpr({}, false, true);
            ApplyFilter();
        }
    }
    // On an open dataset every call moves to the first row, even when the value did not change.
    First();
}

void TXbaseDataSet::DoOnStatus(int code, std::int64_t value1, std::int64_t value2) {
    if (!quiet_ && OnStatus) OnStatus(code, value1, value2);
}

void TXbaseDataSet::DoOnFilter(bool& accept) {
    // The hook is silent while quiet (RenameTable), packing, closed or unfiltered. The temporary
    // dsFilter state makes GetFieldData read the handler's own record area, the record under test.
    // RestoreState runs on both the normal and the raising path.
    if (quiet_ || packing_ || !handler_ || !filtered_ || !OnFilterRecord) return;
    const TDataSetState previous = SetTempState(TDataSetState::dsFilter);
    try {
        OnFilterRecord(*this, accept);
    } catch (...) {
        RestoreState(previous);
        throw;
    }
    RestoreState(previous);
}

std::size_t TXbaseDataSet::Translate(const char* source, char* destination, bool toOem) const {
    // A null source writes an empty string when there is a destination; a null destination only
    // reports the length. Without translation the bytes are moved with memmove, so overlapping
    // buffers work, and nothing is done when both pointers are the same.
    if (!source) {
        if (destination) *destination = '\0';
        return 0;
    }
    const std::size_t length = std::strlen(source);
    if (!destination) return length;
    if (TranslateASCII) {
        if (toOem)
            xbSysCharToOEM(source, destination, length);
        else
            xbSysOEMToChar(source, destination, length);
    } else if (source != destination) {
        std::memmove(destination, source, length);
    }
    return length;
}

std::string TXbaseDataSet::ToOem(std::string_view text) const {
    return TranslateASCII ? kvSysAnsiToOem(text) : std::string(text);
}

std::string TXbaseDataSet::ToAnsi(std::string_view text) const {
    return TranslateASCII ? kvSysOemToAnsi(text) : std::string(text);
}

// ---------------------------------------------------------------- buffers and bookmarks

std::size_t TXbaseDataSet::GetRecordBufferSize() const {
    // A record length of 100 gives 117 bytes: 0 to 100 hold the record and end mark, 101 to 105
    // the number and flag, and 106 to 116 the bookmark.
    return recordLength_ + 1 + kInfoSize + kBookmarkSize;
}

std::int32_t TXbaseDataSet::RecordNumberOf(const TRecordBuffer& buffer) const {
    std::int32_t n = 0;
    // A buffer too short for the number reads as 0, the number that names no record.
    if (buffer.size() >= recordLength_ + 1 + kInfoSize)
        std::memcpy(&n, buffer.data() + recordLength_ + 1, sizeof n);
    return n;
}

void TXbaseDataSet::SetRecordNumber(TRecordBuffer& buffer, std::int32_t number) {
    std::memcpy(buffer.data() + recordLength_ + 1, &number, sizeof number);
}

TBookmarkFlag TXbaseDataSet::GetBookmarkFlag(const TRecordBuffer& buffer) const {
    // The flag byte follows the 4-byte record number, at recordLength_ + 5.
    return static_cast<TBookmarkFlag>(buffer[recordLength_ + 1 + 4]);
}

void TXbaseDataSet::SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) {
    buffer[recordLength_ + 1 + 4] = static_cast<std::uint8_t>(flag);
}

void TXbaseDataSet::WriteBookmark(TRecordBuffer& buffer) {
    char text[kBookmarkSize + 1];
    // "%10d" right-aligns: record 42 becomes eight spaces then "42". Texts of equal width
    // therefore compare in numeric order, as CompareBookmarks needs.
    std::snprintf(text, sizeof text, "%10d", RecordNumberOf(buffer));
    std::memcpy(buffer.data() + recordLength_ + 1 + kInfoSize, text, kBookmarkSize);
}

TBookmark TXbaseDataSet::GetBookmarkData(const TRecordBuffer& buffer) const {
    const char* start =
        reinterpret_cast<const char*>(buffer.data() + recordLength_ + 1 + kInfoSize);
    return TBookmark(start, kBookmarkSize);
}

namespace {

// The record number a bookmark names; 0 when it names none.
std::int64_t bookmarkNumber(const TBookmark& bookmark) {
    // The text ends at the first zero byte and is trimmed. An empty text, more than ten digits or
    // any non-digit gives 0, so "        42" gives 42 and "4x" gives 0.
    const std::string_view text(bookmark.data(), strnlen(bookmark.data(), bookmark.size()));
    const std::string_view digits = dsTrim(text);
    if (digits.empty() || digits.size() > 10) return 0;
    std::int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

bool TXbaseDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (!handler_) return false;
    const std::int64_t n = bookmarkNumber(bookmark);
    // Only the range 1 to the physical record count is checked.
    return n > 0 && n <= handler_->recordCount();
}

int TXbaseDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    // Right-aligned numbers compare as their texts do.
    const std::string_view x(a.data(), strnlen(a.data(), a.size()));
    const std::string_view y(b.data(), strnlen(b.data(), b.size()));
    // An empty bookmark sorts before any other. For padded texts, "         9" comes before "
    // 10" because a space sorts before "1".
    if (x.empty() || y.empty()) return x.empty() ? (y.empty() ? 0 : -1) : 1;
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TXbaseDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
    const std::int64_t n = bookmarkNumber(bookmark);
    // Both an out-of-range number and a read that raises become the invalid-bookmark error, with
    // the table name appended to its text.
    if (!handler_ || n < 1 || n > handler_->recordCount())
        throw EXbaseError(messageText(_xbErrInvalidBookmark) + tableName_, {},
                          _xbErrInvalidBookmark);
    try {
        handler_->xbGetRec(n);
    } catch (const EXbaseException&) {
        throw EXbaseError(messageText(_xbErrInvalidBookmark) + tableName_, {},
                          _xbErrInvalidBookmark);
    }
    bofFlag_ = eofFlag_ = false;
}

void TXbaseDataSet::InternalSetToRecord(TRecordBuffer& buffer) {
    InternalGotoBookmark(GetBookmarkData(buffer));
}

// ---------------------------------------------------------------- reading

void TXbaseDataSet::InternalFirst() {
    // Nothing is read here; the next gmNext reads the top row.
    bofFlag_ = true;
    eofFlag_ = false;
}

void TXbaseDataSet::InternalLast() {
    // The handler stands on the bottom row while the view counts as after it; the next gmPrior
    // rereads that row instead of stepping past it.
    Table().xbGetRec(ReadBottom);
    eofFlag_ = true;
    bofFlag_ = false;
}

TGetResult TXbaseDataSet::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) {
    DBFObject& t = Table();
    TGetResult result = TGetResult::grOK;
    bool read = false;
    {
        // The handler reads straight into the row buffer: the record bytes and the end mark,
        // without the number or bookmark.
        XBRecordAreaScope scope(t, std::span<std::uint8_t>(buffer.data(), recordLength_ + 1));
        try {
            switch (mode) {
                case TGetMode::gmCurrent:
                    if (bofFlag_)
                        result = TGetResult::grBOF;
                    else if (eofFlag_)
                        result = TGetResult::grEOF;
                    else {
                        t.xbGetRec(ReadCurrent);
                        read = true;
                    }
                    break;
                case TGetMode::gmNext:
                    if (bofFlag_) {
                        t.xbGetRec(ReadTop);
                        bofFlag_ = false;
                        read = true;
                    } else if (eofFlag_) {
                        result = TGetResult::grEOF;
                    } else {
                        t.xbGetRec(ReadNext);
                        read = true;
                    }
                    break;
                case TGetMode::gmPrior:
                    if (bofFlag_) {
                        result = TGetResult::grBOF;
                    } else if (!eofFlag_) {
                        t.xbGetRec(ReadPrevious);
                        read = true;
                    } else {
                        // Stepping back from after the last row must deliver the bottom row
                        // itself, which InternalLast left current but not delivered.
                        t.xbGetRec(ReadBottom);
                        eofFlag_ = false;
                        read = true;
                    }
                    break;
            }
        } catch (const EXbaseException&) {
            // A read that raises becomes grError; doCheck decides below whether that raises again.
            result = TGetResult::grError;
        }
    }
    if (result == TGetResult::grOK && read) {
        // After a read the handler's own EOF or BOF, or a position on no record, overrides grOK.
        // An index or filter running out of rows thus reports an end instead of a stale record.
        if (t.atEOF())
            result = TGetResult::grEOF;
        else if (t.atBOF())
            result = TGetResult::grBOF;
        else if (!t.OnRecord)
            result = TGetResult::grEOF;
    }
    if (result == TGetResult::grOK) {
        SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
        // Only successful reads get a number and bookmark; the number is stored in 32 bits.
        SetRecordNumber(buffer, static_cast<std::int32_t>(t.currentRecord()));
        WriteBookmark(buffer);
    } else if (result == TGetResult::grError && doCheck) {
        xbError(_xbErrRecordOutOfRange);
    }
    return result;
}

std::int64_t TXbaseDataSet::GetRecNo() const {
    CheckTableOpen();
    // A row being inserted reports the 0 that InternalInitRecord stored, until it is posted.
    if (!HasActiveRecord() && State() != TDataSetState::dsInsert) return 0;
    return RecordNumberOf(ActiveBuffer());
}

void TXbaseDataSet::MoveToRecord(std::int64_t n) {
    Table().xbGetRec(n);
    bofFlag_ = eofFlag_ = false;
    Resync();
}

void TXbaseDataSet::SetRecNo(std::int64_t value) {
    CheckBrowseMode();
    // The range is the physical record count, whatever the index order or filter.
    if (value < 1 || value > Table().recordCount()) xbError(_xbErrRecordOutOfRange);
    DoBeforeScroll();
    MoveToRecord(value);
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

std::int64_t TXbaseDataSet::GetRecordCount() const {
    DBFObject& t = Table();
    // Without ExactCount the physical count is returned, which includes rows the filter or
    // deletion settings hide. With it, the view is walked in a scratch area so the active buffer
    // stays as it was, and the cost grows with the number of rows.
    if (!ExactCount) return t.recordCount();
    // Counts the rows of the view in a scratch area, then stands where it stood.
    std::vector<std::uint8_t> scratch(recordLength_ + 1, ' ');
    const std::int64_t back = t.currentRecord();
    std::int64_t count = 0;
    {
        XBRecordAreaScope scope(t, scratch);
        t.xbGetRec(ReadTop);
        while (!t.atEOF() && t.OnRecord) {
            ++count;
            t.xbGetRec(ReadNext);
        }
    }
    // The handler returns to the record it stood on, if that number is still in range.
    if (back > 0 && back <= t.recordCount()) t.xbGetRec(back);
    return count;
}

bool TXbaseDataSet::IsSequenced() const {
    // Record numbers follow the view's positions only with no tag and no filter in force.
    return handler_ && !handler_->currentTag() && !handler_->filterInForce();
}

// ---------------------------------------------------------------- fields

std::span<std::uint8_t> TXbaseDataSet::ActiveRecordArea() {
    switch (State()) {
        case TDataSetState::dsBrowse:
            // A browse with no active row has no area, so GetFieldData returns null.
            if (!HasActiveRecord()) return {};
            [[fallthrough]];
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsNewValue:
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsCurValue:
            return {ActiveBuffer().data(), recordLength_ + 1};
        case TDataSetState::dsSetKey:
            if (keyBuffer_.empty()) return {};
            return {keyBuffer_.data(), recordLength_ + 1};
        case TDataSetState::dsFilter:
            // While OnFilterRecord runs, fields come from the record the handler is testing.
            return Table().recordArea();
        case TDataSetState::dsOldValue: {
            // Under an edit lock the old value is the record as read under the lock (the handler's
            // saved copy), not the buffer being edited.
            if (lockHeld_) {
                const auto saved = Table().savedRecord();
                return {const_cast<std::uint8_t*>(saved.data()), saved.size()};
            }
            return {ActiveBuffer().data(), recordLength_ + 1};
        }
        default:
            return {};
    }
}

TFieldValue TXbaseDataSet::GetFieldData(const TField& field) {
    if (!handler_) return {};
    const std::span<std::uint8_t> area = ActiveRecordArea();
    if (area.empty()) return {};
    DBFObject& t = *handler_;
    const bool filterState = State() == TDataSetState::dsFilter;
    std::optional<XBRecordAreaScope> scope;
    // In filter state the handler already stands on the tested record, so its area is left alone.
    if (!filterState) scope.emplace(t, area);
    const int n = field.FieldNo();
    switch (field.DataType()) {
        case TFieldType::ftString: {
            std::string text = ToAnsi(t.xbStringGetN(n));
            if (text.empty()) return {};
            return text;
        }
        case TFieldType::ftSmallint:
            // The rounded value wraps into 16 bits by two's complement: 70000 becomes 4464 (70000
            // − 65536).
            return static_cast<std::int64_t>(static_cast<std::int16_t>(
                static_cast<std::uint16_t>(roundEven(t.xbNumberGetN(n)))));
        case TFieldType::ftInteger:
            return static_cast<std::int64_t>(static_cast<std::int32_t>(
                static_cast<std::uint32_t>(roundEven(t.xbNumberGetN(n)))));
        case TFieldType::ftLargeint:
            return roundEven(t.xbNumberGetN(n));
        case TFieldType::ftBoolean:
            return t.xbLogicGetN(n);
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
            return static_cast<double>(t.xbNumberGetN(n));
        case TFieldType::ftDate: {
            const StoredDate d = parseStoredDate(t.xbFieldGetN(n));
            // A blank or malformed date is null; a valid one is its Julian day number.
            if (d.state != StoredDate::State::Valid) return {};
            return static_cast<std::int64_t>(d.julian);
        }
        case TFieldType::ftDateTime: {
            const double v = static_cast<double>(t.xbNumberGetN(n));
            // A stored 0 is taken as no date-time and returned as null.
            if (v == 0) return {};
            return v;
        }
        case TFieldType::ftMemo:
        case TFieldType::ftBlob: {
            // In edit or insert a pending value wins over the memo file, so reads see unposted
            // writes; an empty pending value is null. Memos are converted to ANSI, while blobs
            // stay raw bytes.
            if (const auto p = pendingMemos_.find(n);
                p != pendingMemos_.end() &&
                (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert)) {
                if (p->second.empty()) return {};
                return field.DataType() == TFieldType::ftMemo ? ToAnsi(p->second) : p->second;
            }
            // A zero block reference means the record has no memo, so nothing is read from the
            // memo file.
            if (roundEven(t.xbNumberGetN(n)) == 0) return {};
            std::int64_t size = t.xbMemoSizeN(n);
            std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
            t.xbMemoLoadN(n, reinterpret_cast<std::uint8_t*>(bytes.data()), size);
            bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
            if (field.DataType() == TFieldType::ftMemo) bytes = ToAnsi(bytes);
            return bytes;
        }
        default:
            return {};
    }
}

void TXbaseDataSet::SetFieldData(TField& field, const TFieldValue& value) {
    const TDataSetState state = State();
    switch (state) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsSetKey:
        case TDataSetState::dsFilter:
        case TDataSetState::dsNewValue:
        case TDataSetState::dsInternalCalc:
            break;
        default:
            xbError(_xbErrNotEditing);
    }
    DBFObject& t = Table();
    // In set-key state only a field named in the current tag's key expression can be set. The name
    // must stand as a whole identifier: "AGE" matches in "AGE+STR(X)" at 0 but not inside "PAGE",
    // where "P" precedes it. With no current tag inKey stays false and the write raises.
    if (state == TDataSetState::dsSetKey && t.fieldCount() > 0) {
        bool inKey = false;
        if (XBobjIndexTag* tag = t.currentTag()) {
            const std::string expr = dsUpper(tag->KeyExpr);
            const std::string name = dsUpper(field.FieldName());
            std::size_t at = 0;
            while (!inKey && (at = expr.find(name, at)) != std::string::npos) {
                const auto isName = [](char c) {
                    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                };
                const bool startOk = at == 0 || !isName(expr[at - 1]);
                const bool endOk =
                    at + name.size() >= expr.size() || !isName(expr[at + name.size()]);
                inKey = startOk && endOk;
                // The search resumes one character on, so a rejected match inside a longer name
                // does not end it.
                ++at;
            }
        }
        if (!inKey) dataSetError(kFieldNotIndexed, field.FieldName());
    }
    // Read-only fields can still be written as search keys or filter values.
    if (field.ReadOnly && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter)
        dataSetError(kFieldReadOnly, field.FieldName());
    const std::span<std::uint8_t> area = ActiveRecordArea();
    if (area.empty()) xbError(_xbErrNotEditing);
    {
        std::optional<XBRecordAreaScope> scope;
        if (state != TDataSetState::dsFilter) scope.emplace(t, area);
        const int n = field.FieldNo();
        const bool isNull = std::holds_alternative<std::monostate>(value);
        // Any value turns into a number: integers and doubles as they are, true as 1 and false as
        // 0, texts through strtold ("12.5" gives 12.5, "abc" gives 0), and null as 0.
        const auto number = [&]() -> long double {
            if (const auto* i = std::get_if<std::int64_t>(&value))
                return static_cast<long double>(*i);
            if (const auto* d = std::get_if<double>(&value)) return *d;
            if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
            if (const auto* s = std::get_if<std::string>(&value))
                return std::strtold(s->c_str(), nullptr);
            return 0;
        };
        switch (field.DataType()) {
            case TFieldType::ftString: {
                const std::string* s = std::get_if<std::string>(&value);
                // A non-text value writes an empty string.
                t.xbStringPutN(n, s ? ToOem(*s) : std::string());
                break;
            }
            case TFieldType::ftBoolean: {
                const bool* b = std::get_if<bool>(&value);
                t.xbLogicPutN(n, b ? *b : number() != 0);
                break;
            }
            case TFieldType::ftDate: {
                // Null, a day of 0 or less, or a day that gives no valid calendar date all write
                // eight spaces, a blank date. Otherwise the date is written as YYYYMMDD.
                std::string text(8, ' ');
                if (!isNull) {
                    const std::int64_t day = static_cast<std::int64_t>(number());
                    const CivilDate c = civilFromJulian(day);
                    if (day > 0 && isValidDate(c.year, c.month, c.day)) {
                        char buf[16];
                        std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year, c.month, c.day);
                        text = buf;
                    }
                }
                t.xbFieldPutN(n, text);
                break;
            }
            case TFieldType::ftMemo:
            case TFieldType::ftBlob: {
                const std::string* s = std::get_if<std::string>(&value);
                std::string bytes = s ? *s : std::string();
                if (field.DataType() == TFieldType::ftMemo) bytes = ToOem(bytes);
                // In edit or insert the memo waits in pendingMemos_ until InternalPost; in other
                // states it goes to the memo file at once.
                if (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert) {
                    pendingMemos_[n] = std::move(bytes);
                } else {
                    std::int64_t size = static_cast<std::int64_t>(bytes.size());
                    t.xbMemoSaveN(n, reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
                }
                break;
            }
            default:
                // Every remaining type is stored as a number, and null is stored as 0.
                t.xbNumberPutN(n, isNull ? 0 : number());
                break;
        }
    }
    // Key, filter and new-value writes neither mark the row modified nor signal a field change.
    if (state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter &&
        state != TDataSetState::dsNewValue) {
        SetModified(true);
        DataEvent(TDataEvent::deFieldChange, &field);
    }
}

std::unique_ptr<TStream> TXbaseDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
    return std::make_unique<THCBlobStream>(field, *this, mode);
}

// ---------------------------------------------------------------- editing

void TXbaseDataSet::ReleaseLock() {
    if (lockHeld_ && handler_) {
        // The flag is cleared before unlocking, so it is already false if xbLockOff raises.
        lockHeld_ = false;
        handler_->xbLockOff();
    }
    lockHeld_ = false;
}

void TXbaseDataSet::InternalInitRecord(TRecordBuffer& buffer) {
    DBFObject& t = Table();
    pendingMemos_.clear();
    XBRecordAreaScope scope(t, std::span<std::uint8_t>(buffer.data(), recordLength_ + 1));
    // A new row is blank with record number 0. Its bookmark "         0" names no record, so
    // BookmarkValid rejects it.
    t.xbBlank();
    SetRecordNumber(buffer, 0);
    WriteBookmark(buffer);
}

void TXbaseDataSet::DoAfterInsert() {
    // A new row counts as after the last row until it is posted.
    bofFlag_ = false;
    eofFlag_ = true;
    TDataSet::DoAfterInsert();
}

void TXbaseDataSet::InternalEdit() {
    DBFObject& t = Table();
    const std::int32_t n = RecordNumberOf(ActiveBuffer());
    pendingMemos_.clear();
    XBRecordAreaScope scope(t, std::span<std::uint8_t>(ActiveBuffer().data(), recordLength_ + 1));
    // The lock comes first and the record is read again under it, so that a change another
    // program posted in between is what this edit starts from and is not overwritten.
    t.xbRLockFresh(n, XBLockWait::Once);
    // lockHeld_ is set only once the lock and fresh read succeeded; ActiveRecordArea's old value
    // then comes from the handler's saved record.
    lockHeld_ = true;
}

void TXbaseDataSet::InternalPost() {
    DBFObject& t = Table();
    TRecordBuffer& buffer = ActiveBuffer();
    const std::span<std::uint8_t> area(buffer.data(), recordLength_ + 1);
    std::int64_t written = 0;
    const auto saveMemos = [&] {
        // The memo file changes only now; a write that fails gives these blocks up again.
        for (const auto& [n, bytes] : pendingMemos_) {
            std::int64_t size = static_cast<std::int64_t>(bytes.size());
            t.xbMemoSaveN(n, reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
        }
    };
    if (State() == TDataSetState::dsEdit) {
        // The edited row's number comes from its buffer, not from the handler, which may have
        // moved since the edit began.
        written = RecordNumberOf(buffer);
        if (t.currentRecord() != written) {
            // The put restores what the table held when it fails; it takes that from the last
            // read of the record, so the record is read, into a scratch area, first.
            std::vector<std::uint8_t> scratch(recordLength_ + 1, ' ');
            XBRecordAreaScope scope(t, scratch);
            t.xbGetRec(written);
        }
        XBRecordAreaScope scope(t, area);
        try {
            saveMemos();
            t.xbPutRec(written);
        } catch (...) {
            t.xbMemoCancel();
            throw;
        }
    } else {
        XBRecordAreaScope scope(t, area);
        // Visual FoxPro auto-increment fields the user left at 0 take the table's next value,
        // as that program numbers them.
        std::vector<std::uint16_t> numbered;
        // Auto-increment field numbers are 1-based. A field counts as left untouched only when
        // every one of its bytes is zero, so any non-zero byte keeps the value the user gave.
        for (const std::uint16_t number : t.autoIncrementFields()) {
            const XBR_DBFField& f = t.fields()[number - 1];
            if (std::all_of(area.begin() + f.offset, area.begin() + f.offset + f.length,
                            [](std::uint8_t b) { return b == 0; }))
                numbered.push_back(number);
        }
        try {
            saveMemos();
            t.xbNumberNextAppend(std::move(numbered));
            t.xbAppend();
        } catch (...) {
            t.xbMemoCancel();
            throw;
        }
        // After the append the handler stands on the new record, so its number becomes the written
        // one.
        written = t.currentRecord();
    }
    pendingMemos_.clear();
    ReleaseLock();
    bofFlag_ = eofFlag_ = false;
    // The written record becomes current in the view's order.
    t.xbGetRec(written);
}

void TXbaseDataSet::Post() {
    TDataSet::Post();
    // A Post that ends a key entry returns the dataset to browse state.
    if (State() == TDataSetState::dsSetKey) SetState(TDataSetState::dsBrowse);
}

void TXbaseDataSet::InternalCancel() {
    DBFObject& t = Table();
    {
        XBRecordAreaScope scope(t,
                                std::span<std::uint8_t>(ActiveBuffer().data(), recordLength_ + 1));
        // Memo blocks given out for this row are handed back while the handler's area is the row
        // buffer.
        t.xbMemoCancel();
    }
    pendingMemos_.clear();
    const bool editing = State() == TDataSetState::dsEdit;
    ReleaseLock();
    if (editing) {
        const std::int32_t n = RecordNumberOf(ActiveBuffer());
        // An edit rereads its row from the file, so the buffer loses the unposted changes; an
        // insert has no row to reread.
        if (n > 0 && n <= t.recordCount()) MoveToRecord(n);
    }
}

void TXbaseDataSet::LockedFlagWrite(const std::function<void()>& write, MessageId failure) {
    DBFObject& t = Table();
    const std::int32_t n = RecordNumberOf(ActiveBuffer());
    // UseDeleted is forced on for the flag write and set back to the dataset's setting on both
    // paths.
    t.UseDeleted = true;
    bool locked = false;
    try {
        XBRecordAreaScope scope(t,
                                std::span<std::uint8_t>(ActiveBuffer().data(), recordLength_ + 1));
        // Another program editing this record would write its old deletion mark back.
        t.xbRLockFresh(n, XBLockWait::Once);
        locked = true;
        write();
    } catch (const EXbaseException& e) {
        if (locked) t.xbLockOff();
        t.UseDeleted = UseDeleted;
        // A record already locked elsewhere passes through with its own error; any other handler
        // failure becomes `failure` (delete or recall failed).
        if (e.id() == _xbErrRecordLockAlready) throw;
        xbError(failure);
    }
    if (locked) t.xbLockOff();
    t.UseDeleted = UseDeleted;
}

void TXbaseDataSet::InternalDelete() {
    DBFObject& t = Table();
    LockedFlagWrite([&] { t.xbDeleteRec(); }, _xbErrDeleteRecord);
    bofFlag_ = eofFlag_ = false;
    t.xbGetRec(ReadCurrent);
    // The view then stands on the current row or, when that read ends at EOF, on the row before
    // it.
    if (t.atEOF()) {
        t.xbGetRec(ReadPrevious);
        if (!t.atBOF()) eofFlag_ = false;
    }
}

void TXbaseDataSet::InternalRecall() {
    DBFObject& t = Table();
    LockedFlagWrite([&] { t.xbUndelete(); }, _xbErrUnDeleteRecord);
}

void TXbaseDataSet::Recall() {
    CheckActive();
    // Recall in insert or key state only cancels: there is no stored row to undelete.
    if (State() == TDataSetState::dsInsert || State() == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (!HasActiveRecord()) dataSetError(kEmptyDataSet);
    CheckBrowseMode();
    DoBeforeScroll();
    InternalRecall();
    SetState(TDataSetState::dsBrowse);
    // The row is reread so its buffer shows the cleared deletion mark.
    MoveToRecord(RecordNumberOf(ActiveBuffer()));
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

bool TXbaseDataSet::GetCurrentRecord(std::span<std::uint8_t> buffer) const {
    // Only a buffer that holds a row read from the table (flag bfCurrent) is copied, record bytes
    // without the end mark. An insert, a missing row or a target shorter than the record returns
    // false.
    if (!handler_ || !HasActiveRecord() || State() == TDataSetState::dsInsert ||
        GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent ||
        buffer.size() < recordLength_)
        return false;
    std::copy_n(ActiveBuffer().begin(), recordLength_, buffer.begin());
    return true;
}

bool TXbaseDataSet::IsDeleted() const {
    // A "*" in the first byte marks a deleted record.
    return HasActiveRecord() && !ActiveBuffer().empty() && ActiveBuffer()[0] == '*';
}

void TXbaseDataSet::InternalRefresh() {
    DBFObject& t = Table();
    if (HasActiveRecord()) {
        const std::int32_t n = RecordNumberOf(ActiveBuffer());
        if (n > 0 && n <= t.recordCount()) t.xbGetRec(n);
    }
    // The filter's record set is brought up to date with other programs' changes, beyond this
    // table's own writes.
    t.xbRefreshFilter();
    bofFlag_ = eofFlag_ = false;
}

// ---------------------------------------------------------------- typed access

void TXbaseDataSet::RequireEditing() const {
    if (State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert)
        xbError(_xbErrNotEditing);
}

namespace {

// Runs `f` with the handler's record area on the dataset's active row.
template <class F>
auto onActive(DBFObject& t, std::span<std::uint8_t> area, F f) {
    // With no active row the access goes to whatever the handler's own record area holds.
    if (area.empty()) {
        return f();
    }
    XBRecordAreaScope scope(t, area);
    return f();
}

}  // namespace

std::string TXbaseDataSet::FieldGet(std::string_view name) {
    return onActive(Table(), ActiveRecordArea(), [&] { return Table().xbFieldGet(name); });
}
void TXbaseDataSet::FieldPut(std::string_view name, std::string_view text) {
    RequireEditing();
    onActive(Table(), ActiveRecordArea(), [&] { Table().xbFieldPut(name, text); });
    // The name-based puts always mark the row modified; the numbered ones below do so only when
    // the put reports success.
    SetModified(true);
}
std::string TXbaseDataSet::StringGet(std::string_view name) {
    return ToAnsi(onActive(Table(), ActiveRecordArea(), [&] { return Table().xbStringGet(name); }));
}
void TXbaseDataSet::StringPut(std::string_view name, std::string_view text) {
    RequireEditing();
    onActive(Table(), ActiveRecordArea(), [&] { Table().xbStringPut(name, ToOem(text)); });
    SetModified(true);
}
double TXbaseDataSet::FloatGet(std::string_view name) {
    return static_cast<double>(
        onActive(Table(), ActiveRecordArea(), [&] { return Table().xbNumberGet(name); }));
}
void TXbaseDataSet::FloatPut(std::string_view name, double value) {
    RequireEditing();
    onActive(Table(), ActiveRecordArea(), [&] { Table().xbNumberPut(name, value); });
    SetModified(true);
}
std::int64_t TXbaseDataSet::IntegerGet(std::string_view name) {
    // Rounding, not truncation: 2.5 gives 2 and 2.6 gives 3.
    return roundEven(
        onActive(Table(), ActiveRecordArea(), [&] { return Table().xbNumberGet(name); }));
}
void TXbaseDataSet::IntegerPut(std::string_view name, std::int64_t value) {
    RequireEditing();
    onActive(Table(), ActiveRecordArea(),
             [&] { Table().xbNumberPut(name, static_cast<long double>(value)); });
    SetModified(true);
}
bool TXbaseDataSet::LogicGet(std::string_view name) {
    return onActive(Table(), ActiveRecordArea(), [&] { return Table().xbLogicGet(name); });
}
void TXbaseDataSet::LogicPut(std::string_view name, bool value) {
    RequireEditing();
    onActive(Table(), ActiveRecordArea(), [&] { Table().xbLogicPut(name, value); });
    SetModified(true);
}
std::int32_t TXbaseDataSet::DateGet(std::string_view name) {
    return onActive(Table(), ActiveRecordArea(), [&] { return Table().xbDateGet(name); });
}
void TXbaseDataSet::DatePut(std::string_view name, std::int32_t day) {
    RequireEditing();
    onActive(Table(), ActiveRecordArea(), [&] { Table().xbDatePut(name, day); });
    SetModified(true);
}
std::int64_t TXbaseDataSet::MemoSize(std::string_view name) {
    // The name resolves to a field number, then the pending-aware numbered path runs.
    return MemoSizeN(Table().xbMemoFieldNumber(name));
}
std::string TXbaseDataSet::MemoLoad(std::string_view name) {
    return MemoLoadN(Table().xbMemoFieldNumber(name));
}
void TXbaseDataSet::MemoSave(std::string_view name, std::string_view text) {
    RequireEditing();
    MemoSaveN(Table().xbMemoFieldNumber(name), text);
}

template <class F>
auto TXbaseDataSet::OnActiveRow(F read) {
    return onActive(Table(), ActiveRecordArea(), read);
}

template <class F>
bool TXbaseDataSet::WriteActiveRow(F write) {
    RequireEditing();
    // Modified is set only when the handler's put returns true.
    const bool written = onActive(Table(), ActiveRecordArea(), write);
    if (written) SetModified(true);
    return written;
}

std::string TXbaseDataSet::FieldGetN(int n) {
    return OnActiveRow([&] { return Table().xbFieldGetN(n); });
}
bool TXbaseDataSet::FieldPutN(int n, std::string_view text) {
    return WriteActiveRow([&] { return Table().xbFieldPutN(n, text); });
}
std::string TXbaseDataSet::StringGetN(int n) {
    return ToAnsi(OnActiveRow([&] { return Table().xbStringGetN(n); }));
}
bool TXbaseDataSet::StringPutN(int n, std::string_view text) {
    return WriteActiveRow([&] { return Table().xbStringPutN(n, ToOem(text)); });
}
double TXbaseDataSet::FloatGetN(int n) {
    return static_cast<double>(OnActiveRow([&] { return Table().xbNumberGetN(n); }));
}
bool TXbaseDataSet::FloatPutN(int n, double value) {
    return WriteActiveRow([&] { return Table().xbNumberPutN(n, value); });
}
std::int64_t TXbaseDataSet::IntegerGetN(int n) {
    return roundEven(OnActiveRow([&] { return Table().xbNumberGetN(n); }));
}
bool TXbaseDataSet::IntegerPutN(int n, std::int64_t value) {
    return WriteActiveRow([&] { return Table().xbNumberPutN(n, static_cast<long double>(value)); });
}
bool TXbaseDataSet::LogicGetN(int n) {
    return OnActiveRow([&] { return Table().xbLogicGetN(n); });
}
bool TXbaseDataSet::LogicPutN(int n, bool value) {
    return WriteActiveRow([&] { return Table().xbLogicPutN(n, value); });
}
std::int32_t TXbaseDataSet::DateGetN(int n) {
    return OnActiveRow([&] { return Table().xbDateGetN(n); });
}
bool TXbaseDataSet::DatePutN(int n, std::int32_t day) {
    return WriteActiveRow([&] { return Table().xbDatePutN(n, day); });
}
std::int64_t TXbaseDataSet::MemoSizeN(int n) {
    // A pending value is reported first, whatever the state, so an edit sees its own unposted
    // memo.
    if (const auto p = pendingMemos_.find(n); p != pendingMemos_.end())
        return static_cast<std::int64_t>(p->second.size());
    return OnActiveRow([&] { return Table().xbMemoSizeN(n); });
}
std::string TXbaseDataSet::MemoLoadN(int n) {
    if (const auto p = pendingMemos_.find(n); p != pendingMemos_.end()) return p->second;
    return OnActiveRow([&] {
        std::int64_t size = Table().xbMemoSizeN(n);
        std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
        Table().xbMemoLoadN(n, reinterpret_cast<std::uint8_t*>(bytes.data()), size);
        bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
        return bytes;
    });
}
bool TXbaseDataSet::MemoSaveN(int n, std::string_view text) {
    RequireEditing();
    const char type = Table().xbFieldType(n);
    // Only M, B and G fields take a memo; any other type returns false and leaves the pending
    // values unchanged.
    if (type != 'M' && type != 'B' && type != 'G') return false;
    // The text is kept as given until InternalPost writes it or a cancel drops it.
    pendingMemos_[n] = std::string(text);
    SetModified(true);
    return true;
}

// ---------------------------------------------------------------- locks and whole table

bool TXbaseDataSet::RLock() {
    DBFObject& t = Table();
    const std::int32_t n = RecordNumberOf(ActiveBuffer());
    // No active row or a number below 1 returns false without locking.
    if (!HasActiveRecord() || n < 1) return false;
    std::vector<std::uint8_t> scratch(recordLength_ + 1, ' ');
    // The record is read into a scratch area so the active buffer keeps its contents. The lock is
    // not noted in lockHeld_, so Unlock, not ReleaseLock, frees it.
    XBRecordAreaScope scope(t, scratch);
    t.xbGetRec(n);
    return t.xbRLock();
}

bool TXbaseDataSet::FLock() {
    return Table().xbFLock();
}

bool TXbaseDataSet::Unlock() {
    return Table().xbLockOff();
}

void TXbaseDataSet::FlushDBF() {
    CheckBrowseMode();
    DBFObject& t = Table();
    // The active row is reread before the flush.
    if (HasActiveRecord()) MoveToRecord(RecordNumberOf(ActiveBuffer()));
    t.xbFlush();
}

void TXbaseDataSet::Pack() {
    CheckBrowseMode();
    DBFObject& t = Table();
    // Records only OnFilterRecord rejects are kept: the hook is silent during the copy.
    packing_ = true;
    // The record cache is switched off for the pack and back on whether or not the pack raised.
    // The record length is read again afterwards.
    t.xbSetDBFCacheAllowed(false);
    try {
        t.xbPack();
    } catch (...) {
        packing_ = false;
        t.xbSetDBFCacheAllowed(true);
        throw;
    }
    packing_ = false;
    t.xbSetDBFCacheAllowed(true);
    recordLength_ = t.recordLength();
    First();
}

void TXbaseDataSet::Zap() {
    CheckBrowseMode();
    Table().xbZap();
    First();
}

void TXbaseDataSet::CopyTo(const std::string& fileName, const std::string& password) {
    CheckBrowseMode();
    DBFObject& t = Table();
    // While the copy runs CheckActive refuses other work and controls are disabled; both are reset
    // on every path.
    RunActivity(TxbDBFActivity::aCopying, [&] { t.xbCopyFile(fileName, password); });
    First();
}

void TXbaseDataSet::RunActivity(TxbDBFActivity activity, const std::function<void()>& job) {
    activity_ = activity;
    DisableControls();
    try {
        job();
    } catch (...) {
        activity_ = TxbDBFActivity::aNormal;
        EnableControls();
        throw;
    }
    activity_ = TxbDBFActivity::aNormal;
    EnableControls();
}

void TXbaseDataSet::SortTo(const std::string& fileName, const std::string& keyExpression,
                           XBsetSortStatus order, const std::string& password) {
    CheckBrowseMode();
    DBFObject& t = Table();
    RunActivity(TxbDBFActivity::aCopying,
                [&] { t.xbSortFile(fileName, password, keyExpression, order); });
    First();
}

void TXbaseDataSet::CopyStructure(const std::string& fileName, const std::string& password) {
    DBFObject& t = Table();
    t.xbCopyStructure(fileName);
    // The password is set by opening the new copy through a separate handler; an empty password
    // leaves the copy plain.
    if (!password.empty()) {
        XBO_dBHandler copy(fileName, "", true, false);
        copy.xbSetPassword(password);
    }
}

void TXbaseDataSet::CopyRecordTo(TXbaseDataSet& other) {
    if (!other.handler_) dataSetError(kClosedDataSet);
    other.CheckBrowseMode();
    DBFObject& t = Table();
    if (!HasActiveRecord()) dataSetError(kEmptyDataSet);
    {
        // The active row's buffer is what xbCopyRecord copies, including unposted field values.
        XBRecordAreaScope scope(t, ActiveRecordArea());
        t.xbCopyRecord(*other.handler_);
    }
    other.DoBeforeScroll();
    // The other dataset moves to the record its handler now stands on and signals the change; this
    // dataset is refreshed afterwards.
    other.MoveToRecord(other.handler_->currentRecord());
    other.DataEvent(TDataEvent::deDataSetChange);
    other.DoAfterScroll();
    Refresh();
}

void TXbaseDataSet::EncryptFile(const std::string& password) {
    CheckBrowseMode();
    Table().xbSetPassword(password);
    // The key is kept so a later reopen uses the new password.
    encryptionKey_ = password;
    Resync();
}

void TXbaseDataSet::RenameTable(const std::string& newPath) {
    if (Active()) xbError(_xbErrTableIsActive);
    namespace fs = std::filesystem;
    // The table is opened exclusively, unfiltered and quiet for the rename; the previous settings
    // return on every path.
    const bool exclusive = Exclusive, filtered = filtered_;
    Exclusive = true;
    filtered_ = false;
    quiet_ = true;
    const auto restore = [&] {
        Exclusive = exclusive;
        filtered_ = filtered;
        quiet_ = false;
    };
    try {
        Open();
        DBFObject& t = Table();
        const std::string oldStem = dsUpper(fs::path(tableName_).stem().string());
        fs::path target(newPath);
        // A path without extension gets ".dbf": "/x/new" becomes "/x/new.dbf".
        if (target.extension().empty()) target += ".dbf";
        t.xbRename(target.string());
        // Index files are renamed only when their stem equals the old table's stem, compared
        // upper-cased; others stay where they are.
        for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot)
            if (XBobjIndexFile* f = t.indexFile(slot))
                if (dsUpper(fs::path(f->GetFileName()).stem().string()) == oldStem)
                    f->Rename(target.string());
        for (std::string& item : indexFiles_)
            if (dsUpper(fs::path(item).stem().string()) == oldStem) {
                fs::path renamed = target;
                // Each listed index keeps its own extension: with the old table "Sales.dbf",
                // "SALES.MDX" becomes "/x/new.MDX".
                renamed.replace_extension(fs::path(item).extension());
                item = renamed.string();
            }
        Close();
        // The folder is stored directly, not through SetDatabaseName, and ConvertDatabaseNameAlias
        // falls back to it as a path when no alias has that name.
        databaseName_ = target.parent_path().string();
        tableName_ = target.filename().string();
    } catch (...) {
        Close();
        restore();
        throw;
    }
    restore();
}

void TXbaseDataSet::ReturnDateTimeUser(std::uint32_t& date, std::uint32_t& time,
                                       std::uint32_t& user) {
    Table().xbReturnDateTimeUser(date, time, user);
}

int TXbaseDataSet::ExternalChange() {
    return Table().xbExternalChange();
}

void TXbaseDataSet::AssignUserID(std::uint32_t id) {
    UserID = id;
    // The id is kept for the next open and passed to an open handler at once; the setters below
    // work the same way.
    if (handler_) handler_->xbAssignUserID(id);
}

void TXbaseDataSet::IndexIsProduction(bool flag) {
    Table().xbSetProductionIndex(flag);
}

std::vector<std::string> TXbaseDataSet::OpenWarnings() const {
    return handler_ ? handler_->openWarnings() : std::vector<std::string>{};
}

std::vector<std::string> TXbaseDataSet::GetIndexNames() const {
    std::vector<std::string> names;
    std::string folder = ConvertDatabaseNameAlias();
    if (folder.empty()) folder = ".";
    // Names are grouped by extension in this order, each group sorted; a folder that cannot be
    // listed adds nothing.
    for (const char* ext : {".CDX", ".MDX", ".NDX", ".NTX"}) {
        std::vector<std::string> group;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && dsUpper(name.substr(name.size() - 4)) == ext)
                group.push_back(name);
        }
        std::sort(group.begin(), group.end());
        names.insert(names.end(), group.begin(), group.end());
    }
    return names;
}

void TXbaseDataSet::SetDBFCache(bool on) {
    dbfCache_ = on;
    if (handler_) handler_->xbSetDBFCache(on);
}

void TXbaseDataSet::SetReadOnly(bool flag) {
    // An open handler without write access keeps the dataset read-only whatever the flag.
    readOnly_ = flag || (handler_ && !handler_->isReadWrite());
}

void TXbaseDataSet::SetTempDirectory(std::string_view folder) {
    constexpr std::size_t kMaxPath = 260;
    // The folder is cut to 260 characters before a "/" is added, so the stored path can reach 261.
    std::string path(folder.substr(0, kMaxPath));
    if (!path.empty() && path.back() != '/') path += '/';
    tempDirectory_ = std::move(path);
    if (handler_) handler_->TempDirectory = tempDirectory_;
}

void TXbaseDataSet::SetLockProtocol(TxbLokProtocol protocol) {
    LockProtocol = protocol;
    if (handler_) handler_->xbSetLockProtocol(protocol);
}

}  // namespace voltari
