/*
 * Implements the generic dataset machinery. TField turns typed reads and writes into the variant
 * value that the subclass keeps through GetFieldData and SetFieldData. TDataLink and TDataSource
 * hold pointer lists on both sides, so whichever is destroyed first unbinds the other. TDataSet
 * runs the state machine: it reads rows into its active and temp buffers with the subclass's
 * GetRecord, wraps each Internal* hook in Before/After events, and sends notifications to the
 * links of every bound source. Each move and edit call first goes through CheckBrowseMode, so a
 * pending edit or insert is settled before the cursor moves.
 */
#include "table/dataset_base.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "storage/blanks.h"
#include "storage/constants.h"
#include "storage/dates.h"
#include "storage/globals.h"

namespace voltari {

std::string_view dsTrimRight(std::string_view text) {
    return trimTrailingFill(text);
}

std::string_view dsTrim(std::string_view text) {
    return trimFill(text);
}

// Only ASCII a–z are changed; every other byte passes through, so non-ASCII letters in field names
// still compare case-sensitively.
std::string dsUpper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// formatMessage puts `argument` in place of the message's %s; the throw means this never returns.
void dataSetError(std::string_view message, std::string_view argument) {
    throw EXbaseError(formatMessage(message, {argument}));
}

// ---------------------------------------------------------------- TField

TField::TField(TDataSet& dataSet, std::string name, TFieldType type, int size, int fieldNo)
    : dataSet_(dataSet), name_(std::move(name)), type_(type), size_(size), fieldNo_(fieldNo) {}

// The dataset decides where the value comes from, normally the active record buffer.
TFieldValue TField::Value() const {
    return dataSet_.GetFieldData(*this);
}

void TField::SetValue(const TFieldValue& value) {
    dataSet_.SetFieldData(*this, value);
}

namespace {

// Gives the type word for the field-input error; float, currency, date-time and unknown all fall
// to "float".
const char* typeName(TFieldType type) {
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftMemo:
        case TFieldType::ftBlob:
            return "string";
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftLargeint:
            return "integer";
        case TFieldType::ftBoolean:
            return "boolean";
        case TFieldType::ftDate:
            return "date";
        case TFieldType::ftDateTime:
            return "date-time";
        default:
            return "float";
    }
}

// A non-positive day gives "", which is the "no date" value. snprintf truncates rather than
// overflows if a year were wider than four digits.
std::string isoDate(std::int64_t day) {
    if (day <= 0) return {};
    const CivilDate c = civilFromJulian(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
    return text;
}

// to_chars with no format gives the shortest text that reads back to the same double: 0.1 gives
// "0.1", 1e20 gives "1e+20".
std::string numberText(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Accepts an optional leading '+', which from_chars alone rejects, and requires the whole trimmed
// text to be consumed: " +42 " gives 42, while "4x", "" and out-of-range values fail.
bool parseWhole(std::string_view text, std::int64_t& value) {
    text = dsTrim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// strtod needs a NUL-terminated string, hence the copy. Trailing junk fails, and so do "inf",
// "nan" and overflow such as "1e400", because the result is not finite.
bool parseFloat(std::string_view text, double& value) {
    const std::string t(dsTrim(text));
    if (t.empty()) return false;
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && std::isfinite(value);
}

// "yyyy-mm-dd" or "yyyymmdd".
std::optional<std::int64_t> parseIsoDate(std::string_view text) {
    // Dashes are dropped wherever they stand, so "yyyy-mmdd" also passes; exactly eight digits
    // must remain. Range checks on month and day are left to julianFromCivil.
    std::string digits;
    for (char c : dsTrim(text))
        if (c != '-') digits.push_back(c);
    if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return {};
    return julianFromCivil(std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
                           std::stoi(digits.substr(6, 2)));
}

}  // namespace

// Alternatives are tried in variant order. A null value on a memo or blob field is read through a
// stream; a null on any other field gives "".
std::string TField::AsString() const {
    const TFieldValue v = Value();
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return type_ == TFieldType::ftDate ? isoDate(*i) : std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return numberText(*d);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (IsBlob()) {
        // A memo's text comes through its stream, as the grid's editor reads it.
        auto stream =
            dataSet_.CreateBlobStream(const_cast<TField&>(*this), TBlobStreamMode::bmRead);
        // Size() seeks to the end and back, so the read starts where the stream stood; a negative
        // size clamps to 0, and the text is shrunk to the bytes actually read.
        std::string text(static_cast<std::size_t>(std::max<std::int64_t>(stream->Size(), 0)), '\0');
        text.resize(static_cast<std::size_t>(
            stream->Read(text.data(), static_cast<std::int64_t>(text.size()))));
        return text;
    }
    return {};
}

// String, memo and blob fields take the text verbatim, blanks included. Every other type treats
// blank or whitespace-only text as null.
void TField::SetAsString(std::string_view text) {
    // Raises the field-input error with the type word and the field name.
    const auto invalid = [&] { xbError(_xbErrFieldInput, {typeName(type_), name_}); };
    switch (type_) {
        case TFieldType::ftString:
            SetValue(std::string(text));
            return;
        case TFieldType::ftMemo:
        case TFieldType::ftBlob: {
            // Commit stores the written bytes into the record and raises when that fails, so a
            // failed write surfaces here.
            auto stream = dataSet_.CreateBlobStream(*this, TBlobStreamMode::bmWrite);
            stream->Write(text.data(), static_cast<std::int64_t>(text.size()));
            stream->Commit();
            return;
        }
        default:
            break;
    }
    if (dsTrim(text).empty()) {
        Clear();
        return;
    }
    switch (type_) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftLargeint: {
            std::int64_t value = 0;
            if (!parseWhole(text, value)) invalid();
            SetValue(value);
            return;
        }
        case TFieldType::ftBoolean: {
            // Only the first non-blank character decides. It is looked up in LogicalTrue first, so
            // a character found in both sets counts as true.
            const char c = dsTrim(text).front();
            if (LogicalTrue.find(c) != std::string_view::npos)
                SetValue(true);
            else if (LogicalFalse.find(c) != std::string_view::npos)
                SetValue(false);
            else
                invalid();
            return;
        }
        case TFieldType::ftDate: {
            const auto day = parseIsoDate(text);
            if (!day) invalid();
            SetValue(static_cast<std::int64_t>(*day));
            return;
        }
        default: {
            double value = 0;
            if (!parseFloat(text, value)) invalid();
            SetValue(value);
            return;
        }
    }
}

// Doubles are rounded half away from zero (2.5 gives 3, -2.5 gives -3). Text is parsed and raises
// when it is not a whole number; null gives 0.
std::int64_t TField::AsInteger() const {
    const TFieldValue v = Value();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return std::llround(*d);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::int64_t value = 0;
        if (!parseWhole(*s, value)) xbError(_xbErrFieldInput, {"integer", name_});
        return value;
    }
    return 0;
}

// Text and blob fields go through SetAsString, so blobs are written by stream. Float-kind fields
// get a double, and integer and date fields get the raw number, so for a date it is a Julian day.
void TField::SetAsInteger(std::int64_t value) {
    if (type_ == TFieldType::ftString || IsBlob())
        SetAsString(std::to_string(value));
    else if (type_ == TFieldType::ftBoolean)
        SetValue(value != 0);
    else if (type_ == TFieldType::ftFloat || type_ == TFieldType::ftCurrency ||
             type_ == TFieldType::ftDateTime)
        SetValue(static_cast<double>(value));
    else
        SetValue(value);
}

double TField::AsFloat() const {
    const TFieldValue v = Value();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&v)) {
        double value = 0;
        if (!parseFloat(*s, value)) xbError(_xbErrFieldInput, {"float", name_});
        return value;
    }
    return 0;
}

// Integer and date fields round half away from zero, so 2.5 stores 3. Text fields get numberText's
// shortest form.
void TField::SetAsFloat(double value) {
    switch (type_) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftLargeint:
        case TFieldType::ftDate:
            SetValue(static_cast<std::int64_t>(std::llround(value)));
            return;
        case TFieldType::ftBoolean:
            SetValue(value != 0);
            return;
        case TFieldType::ftString:
        case TFieldType::ftMemo:
        case TFieldType::ftBlob:
            SetAsString(numberText(value));
            return;
        default:
            SetValue(value);
    }
}

// Text is tested by its first character without trimming, so " T" is false; empty text is false.
bool TField::AsBoolean() const {
    const TFieldValue v = Value();
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    if (const auto* s = std::get_if<std::string>(&v))
        return !s->empty() && LogicalTrue.find(s->front()) != std::string_view::npos;
    return false;
}

// Numeric fields get 1 or 0 through SetAsInteger, which stores 1.0 or 0.0 in float-kind fields.
void TField::SetAsBoolean(bool value) {
    if (type_ == TFieldType::ftBoolean)
        SetValue(value);
    else if (type_ == TFieldType::ftString || IsBlob())
        SetAsString(value ? "T" : "F");
    else
        SetAsInteger(value ? 1 : 0);
}

// A whole number counts only in a date field, so a plain integer field gives 0. Doubles, including
// date-time, give 0. Text is parsed as a date.
std::int32_t TField::AsDate() const {
    const TFieldValue v = Value();
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return type_ == TFieldType::ftDate ? static_cast<std::int32_t>(*i) : 0;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const auto day = parseIsoDate(*s);
        return day ? static_cast<std::int32_t>(*day) : 0;
    }
    return 0;
}

// For a non-date field a non-positive day becomes "", which SetAsString stores as an empty string
// in a string field and as null in a numeric field.
void TField::SetAsDate(std::int32_t day) {
    if (type_ == TFieldType::ftDate) {
        if (day <= 0)
            Clear();
        else
            SetValue(static_cast<std::int64_t>(day));
    } else {
        SetAsString(isoDate(day));
    }
}

// ---------------------------------------------------------------- links

TDataLink::~TDataLink() {
    // Unbinding here keeps the source from holding a dangling pointer to this link.
    SetDataSource(nullptr);
}

// Keeps both sides' lists in step. Binding the same source again is a no-op, so a link is never
// listed twice; no notification is sent here.
void TDataLink::SetDataSource(TDataSource* source) {
    if (source == source_) return;
    if (source_) std::erase(source_->links_, this);
    source_ = source;
    if (source_) source_->links_.push_back(this);
}

TDataSet* TDataLink::DataSet() const {
    return source_ ? source_->DataSet() : nullptr;
}

bool TDataLink::Active() const {
    const TDataSet* d = DataSet();
    return d && d->Active();
}

// Unbinding the dataset first tells the links ActiveChanged. Their back pointers are then cleared
// so they no longer point at this source.
TDataSource::~TDataSource() {
    SetDataSet(nullptr);
    for (TDataLink* link : links_) link->source_ = nullptr;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) std::erase(dataSet_->sources_, this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->sources_.push_back(this);
    // Iterates a copy because a link's ActiveChanged may unbind itself and erase from links_.
    for (TDataLink* link : std::vector<TDataLink*>(links_)) link->ActiveChanged();
}

bool TDataSource::HasLink(const TDataLink* link) const {
    return std::find(links_.begin(), links_.end(), link) != links_.end();
}

void TDataSource::Notify(TDataEvent event, const TField* field) {
    // A link may unbind itself while it is told.
    for (TDataLink* link : std::vector<TDataLink*>(links_)) {
        // Skips links that unbound during an earlier callback of this same pass.
        if (!HasLink(link)) continue;
        switch (event) {
            case TDataEvent::deActiveChange:
                link->ActiveChanged();
                break;
            case TDataEvent::deDataSetChange:
                link->DataSetChanged();
                break;
            case TDataEvent::deDataSetScroll:
                link->DataSetScrolled();
                break;
            case TDataEvent::deRecordChange:
            case TDataEvent::deFieldChange:
                link->RecordChanged(field);
                break;
            case TDataEvent::deUpdateState:
                link->EditingChanged();
                break;
        }
    }
}

// ---------------------------------------------------------------- TDataSet

TDataSet::~TDataSet() {
    // Sources that outlive the dataset then see a null DataSet(); their links are not told.
    for (TDataSource* source : std::vector<TDataSource*>(sources_)) source->dataSet_ = nullptr;
}

void TDataSet::CheckActive() const {
    if (!Active()) dataSetError(kClosedDataSet);
}

TField* TDataSet::FindField(std::string_view name) const {
    // Trailing blanks of the wanted name are cut and both sides are upper-cased, so "name  " finds
    // "Name". The first match in field order wins.
    const std::string wanted = dsUpper(dsTrimRight(name));
    for (const auto& f : fields_)
        if (dsUpper(f->FieldName()) == wanted) return f.get();
    return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
    TField* f = FindField(name);
    if (!f) xbError(_xbErrFieldName, {name});
    return *f;
}

// Notifies only on a real change. SetTempState sets the state without any event, for passing
// states.
void TDataSet::SetState(TDataSetState state) {
    if (state_ == state) return;
    state_ = state;
    DataEvent(TDataEvent::deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
    const TDataSetState previous = state_;
    state_ = state;
    return previous;
}

void TDataSet::DataEvent(TDataEvent event, const TField* field) {
    // While controls are disabled, events other than deActiveChange are dropped, not queued;
    // EnableControls makes up for them with one deDataSetChange. Sources are copied because a
    // notification may rebind them.
    if (disableCount_ > 0 && event != TDataEvent::deActiveChange) return;
    for (TDataSource* source : std::vector<TDataSource*>(sources_)) source->Notify(event, field);
}

void TDataSet::EnableControls() {
    // The count nests, so only the outermost EnableControls fires. A call when nothing is disabled
    // does nothing.
    if (disableCount_ > 0 && --disableCount_ == 0) DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::DoAfterScroll() {
    Fire(AfterScroll);
}

// Leaves the flags as for an empty view; the dataset's fields are cleared by the callers, not
// here.
void TDataSet::FreeBuffers() {
    active_.clear();
    temp_.clear();
    hasRecord_ = false;
    bof_ = eof_ = true;
    beforeInsert_.reset();
}

// A throwing BeforeOpen leaves the dataset inactive. Buffers are sized only after InternalOpen and
// CreateFields, since the subclass knows its record size only then.
void TDataSet::Open() {
    if (Active()) return;
    Fire(BeforeOpen);
    try {
        state_ = TDataSetState::dsBrowse;  // the subclass reads its first rows while opening
        InternalOpen();
        CreateFields();
        active_.assign(GetRecordBufferSize(), 0);
        temp_.assign(GetRecordBufferSize(), 0);
        modified_ = false;
        InternalFirst();
        const bool found = GetRecord(active_, TGetMode::gmNext, false) == TGetResult::grOK;
        hasRecord_ = found;
        bof_ = true;
        eof_ = !found;
    } catch (...) {
        if (IsCursorOpen()) InternalClose();
        fields_.clear();
        FreeBuffers();
        state_ = TDataSetState::dsInactive;
        throw;
    }
    DataEvent(TDataEvent::deActiveChange);
    Fire(AfterOpen);
    Fire(AfterScroll);
}

void TDataSet::Close() {
    if (!Active()) return;
    // A pending edit or insert is cancelled, not posted, so unsaved changes are lost.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
    Fire(BeforeClose);
    // The state goes inactive before InternalClose, so Active() is already false inside the hook.
    state_ = TDataSetState::dsInactive;
    InternalClose();
    fields_.clear();
    FreeBuffers();
    DataEvent(TDataEvent::deActiveChange);
    Fire(AfterClose);
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    switch (state_) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
            // A modified edit or insert is posted; an unmodified one is cancelled. dsSetKey leaves
            // through Post, which only returns to browse.
            if (modified_)
                Post();
            else
                Cancel();
            break;
        case TDataSetState::dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    InternalFirst();
    const bool found = GetRecord(active_, TGetMode::gmNext, false) == TGetResult::grOK;
    hasRecord_ = found;
    bof_ = true;
    eof_ = !found;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    InternalLast();
    // After InternalLast the cursor stands past the end, so the last row is read backwards with
    // gmPrior.
    const bool found = GetRecord(active_, TGetMode::gmPrior, false) == TGetResult::grOK;
    hasRecord_ = found;
    eof_ = true;
    bof_ = !found;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

// Each step reads into temp_ and swaps only on success, so a failed read leaves the active row
// unchanged. With three rows, standing on the first, MoveBy(5) moves 2, sets eof_ and returns 2.
std::int64_t TDataSet::MoveBy(std::int64_t distance) {
    CheckBrowseMode();
    if (distance == 0 || !hasRecord_) return 0;
    // No scroll events fire when no move is possible.
    if ((distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
    DoBeforeScroll();
    std::int64_t moved = 0;
    const TGetMode mode = distance > 0 ? TGetMode::gmNext : TGetMode::gmPrior;
    while (moved != distance) {
        if (GetRecord(temp_, mode, false) != TGetResult::grOK) {
            if (distance > 0)
                eof_ = true;
            else
                bof_ = true;
            break;
        }
        std::swap(active_, temp_);
        if (distance > 0) {
            bof_ = false;
            ++moved;
        } else {
            eof_ = false;
            --moved;
        }
    }
    // Scroll events fire even when the first read failed and nothing moved, for example Next on
    // the last row before eof_ was set.
    DataEvent(TDataEvent::deDataSetScroll);
    DoAfterScroll();
    return moved;
}

void TDataSet::Next() {
    MoveBy(1);
}

void TDataSet::Prior() {
    MoveBy(-1);
}

// After a delete or post, the current row may be gone; the fallback lands on the following row, or
// the previous one at the end. bof_ and eof_ are both true only for an empty view.
void TDataSet::Resync() {
    TGetResult r = GetRecord(active_, TGetMode::gmCurrent, false);
    if (r != TGetResult::grOK) r = GetRecord(active_, TGetMode::gmNext, false);
    if (r != TGetResult::grOK) r = GetRecord(active_, TGetMode::gmPrior, false);
    hasRecord_ = r == TGetResult::grOK;
    bof_ = eof_ = !hasRecord_;
}

// Unlike the other moves, this sends no scroll events.
void TDataSet::Refresh() {
    CheckBrowseMode();
    InternalRefresh();
    Resync();
    DataEvent(TDataEvent::deDataSetChange);
}

// An empty bookmark means no row, or a closed dataset.
TBookmark TDataSet::GetBookmark() const {
    if (!Active() || !hasRecord_) return {};
    return GetBookmarkData(active_);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark);
    Resync();
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
    return !bookmark.empty();
}

// Empty sorts before any non-empty bookmark; otherwise the bytes are compared.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

void TDataSet::SetRecNo(std::int64_t /*value*/) {}

// Already editing or inserting: nothing to do. An empty view becomes an Append, and write access
// is checked before BeforeEdit fires.
void TDataSet::Edit() {
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
    CheckBrowseMode();
    if (!hasRecord_) {
        Append();
        return;
    }
    if (!CanModify()) xbError(_xbErrDataSetReadOnly);
    Fire(BeforeEdit);
    InternalEdit();
    SetState(TDataSetState::dsEdit);
    modified_ = false;
    DataEvent(TDataEvent::deRecordChange);
    Fire(AfterEdit);
}

// The current row's bookmark is kept so Cancel can return to it. The state is set before
// InternalInitRecord so the hook already sees dsInsert, and the buffer is zeroed first so no bytes
// of the previous row remain.
void TDataSet::Insert() {
    CheckBrowseMode();
    if (!CanModify()) xbError(_xbErrDataSetReadOnly);
    Fire(BeforeInsert);
    DoBeforeScroll();
    beforeInsert_.reset();
    if (hasRecord_) beforeInsert_ = GetBookmarkData(active_);
    std::fill(active_.begin(), active_.end(), 0);
    SetState(TDataSetState::dsInsert);
    InternalInitRecord(active_);
    SetBookmarkFlag(active_, TBookmarkFlag::bfInserted);
    modified_ = false;
    Fire(OnNewRecord);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Append() {
    Insert();
}

void TDataSet::DoAfterInsert() {
    Fire(AfterInsert);
}

// Outside edit and insert, Post only leaves dsSetKey. The state changes after InternalPost, so a
// throwing write leaves the dataset in edit or insert.
void TDataSet::Post() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
        if (state_ == TDataSetState::dsSetKey) SetState(TDataSetState::dsBrowse);
        return;
    }
    Fire(BeforePost);
    InternalPost();
    beforeInsert_.reset();
    SetState(TDataSetState::dsBrowse);
    modified_ = false;
    Resync();
    DataEvent(TDataEvent::deDataSetChange);
    Fire(AfterPost);
}

void TDataSet::Cancel() {
    if (state_ == TDataSetState::dsSetKey) {
        SetState(TDataSetState::dsBrowse);
        return;
    }
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    const bool inserting = state_ == TDataSetState::dsInsert;
    Fire(BeforeCancel);
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    modified_ = false;
    if (inserting) {
        // Moved out and then reset, so beforeInsert_ is empty afterwards whatever the move left in
        // it.
        const std::optional<TBookmark> back = std::move(beforeInsert_);
        beforeInsert_.reset();
        // BookmarkValid is virtual, so the subclass can reject a bookmark whose row is gone; then
        // the view falls back to the first row.
        if (back && BookmarkValid(*back)) {
            InternalGotoBookmark(*back);
            Resync();
        } else {
            InternalFirst();
            const bool found = GetRecord(active_, TGetMode::gmNext, false) == TGetResult::grOK;
            hasRecord_ = found;
            bof_ = true;
            eof_ = !found;
        }
    } else {
        Resync();
    }
    DataEvent(TDataEvent::deDataSetChange);
    Fire(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    // Deleting an unposted insert just discards it; dsSetKey is simply left.
    if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    // An edit in progress is given up: the row goes as it stands in the table.
    if (state_ == TDataSetState::dsEdit) Cancel();
    if (!hasRecord_) dataSetError(kEmptyDataSet);
    Fire(BeforeDelete);
    DoBeforeScroll();
    InternalDelete();
    SetState(TDataSetState::dsBrowse);
    // The cursor stands where the deleted row was; Resync moves to the following row, or the
    // previous one at the end.
    Resync();
    DataEvent(TDataEvent::deDataSetChange);
    Fire(AfterDelete);
    DoAfterScroll();
}

}  // namespace voltari
