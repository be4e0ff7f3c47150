// TXbaseDataSet: index files and tags, key ranges, master-detail and searching.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "storage/globals.h"
#include "table/dataset.h"

namespace voltari {

namespace {

// Splits a list at ';', ',', '+' or '-', trims each piece and drops blank pieces; for example
// "NAME + CITY;ZIP" gives NAME, CITY and ZIP. The same splitter reads master field lists and the
// field names a key expression reports.
std::vector<std::string> splitNames(std::string_view list) {
    std::vector<std::string> names;
    std::string current;
    for (char c : list) {
        if (c == ';' || c == ',' || c == '+' || c == '-') {
            if (!dsTrim(current).empty()) names.emplace_back(dsTrim(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!dsTrim(current).empty()) names.emplace_back(dsTrim(current));
    return names;
}

// How many table fields a tag's key expression uses.
std::size_t keyFieldCount(const XBobjIndexTag& tag) {
    // A tag without a key handler counts as using no fields, so any master field list is then too
    // long for it.
    if (!tag.KeyHandler) return 0;
    // The handler's field list for the key is split with the same separators as master field
    // lists, so both counts can be compared directly.
    return splitNames(tag.KeyHandler->EnumerateType(kXbTableFieldKind)).size();
}

// Text values as key parts for the handler's key building.
std::vector<XBO_dBHandler::KeyPart> keyParts(const std::vector<std::string>& values) {
    // Each string becomes one KeyPart through the vector's range constructor, in the same order as
    // the values.
    return {values.begin(), values.end()};
}

}  // namespace

// ---------------------------------------------------------------- index files

std::string TXbaseDataSet::IndexFilePath(const std::string& item,
                                         const char* defaultExtension) const {
    // A name with a directory part is used as given; a bare name is prefixed with the database
    // alias path. For example, "CUST" with ".ndx" tries the alias path plus "CUST.ndx", then plus
    // "CUST.NDX".
    const std::filesystem::path p(item);
    const std::string base = p.has_parent_path() ? item : ConvertDatabaseNameAlias() + item;
    // The error_code overload keeps exists() from throwing, so a file system error counts the same
    // as a missing file.
    std::error_code ec;
    // An explicit extension is used unchanged and only checked for existence; the default
    // extension is not added.
    if (!p.extension().empty()) {
        if (!std::filesystem::exists(base, ec)) xbError(_xbErrCannotFindFile, {base});
        return base;
    }
    // The default extension is written in either case by the programs that made the files; on
    // a file system that tells cases apart, the other case is tried too.
    const std::string asGiven = base + defaultExtension;
    if (std::filesystem::exists(asGiven, ec)) return asGiven;
    std::string other = defaultExtension;
    // Every letter of the extension flips case, so ".Ndx" becomes ".nDX" rather than all upper or
    // all lower.
    for (char& c : other)
        c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                        : static_cast<char>(std::toupper(c));
    if (std::filesystem::exists(base + other, ec)) return base + other;
    // The error names the path in the given case, not the flipped one.
    xbError(_xbErrCannotFindFile, {asGiven});
}

// Reopens the stored file list on the handler and selects indexName_ without moving or range
// checks. The cached index definitions are dropped even when nothing is opened.
void TXbaseDataSet::OpenIndexList() {
    indexDefsStale_ = true;
    indexDefs_.clear();
    if (!handler_ || indexFiles_.empty()) return;
    DBFObject& t = *handler_;
    // The handler's open index list is cleared first, so only the files in indexFiles_ stay open.
    t.xbIndexClear();
    for (const std::string& item : indexFiles_) {
        // -1: open already (a production index), passed over
        t.xbIndexRoute(IndexFilePath(item, ".ndx"));
    }
    // Passing false only picks the tag: there is no re-read, no master range and no resync.
    SelectIndexName(false);
}

void TXbaseDataSet::SetIndexFiles(const std::vector<std::string>& files) {
    // Browse mode is only demanded while the table is open; a closed dataset just records the
    // list.
    if (handler_) CheckBrowseMode();
    indexDefsStale_ = true;
    indexFiles_.clear();
    for (const std::string& f : files)
        if (!dsTrim(f).empty()) indexFiles_.emplace_back(dsTrim(f));
    // With quiet_ set, or with no open table, only the list changes and the files are opened
    // later.
    if (!handler_ || quiet_) return;
    DBFObject& t = *handler_;
    // The active record number is taken before the indexes are cleared, because the handler's
    // position may change while files open.
    const std::int32_t here = HasActiveRecord() ? RecordNumberOf(ActiveBuffer()) : 0;
    t.xbIndexClear();
    if (indexFiles_.empty()) {
        indexName_.clear();
    } else {
        for (const std::string& item : indexFiles_) {
            const std::string path = IndexFilePath(item, ".NDX");
            // Unlike OpenIndexList, a -1 from routing is an error here, naming the resolved path.
            if (t.xbIndexRoute(path) == -1) xbError(_xbErrIndexAlreadyOpen, {path});
        }
    }
    // Re-reads the remembered record so the handler sits on it again before the order is
    // reselected. Record numbers above recordCount() are skipped.
    if (here > 0 && here <= t.recordCount()) t.xbGetRec(here);
    // The files that held the order may be gone (a temporary order always is): the view then
    // falls back to physical order instead of failing with the new files already open.
    if (!indexName_.empty() && !HasTag(indexName_)) indexName_.clear();
    SelectIndexName(true);
    DataEvent(TDataEvent::deDataSetChange);
}

bool TXbaseDataSet::HasTag(const std::string& name) const {
    // The name is trimmed, uppercased and cut to 17 characters before the lookup, so a longer name
    // matches on its first 17.
    const std::string wanted = dsUpper(dsTrim(name)).substr(0, 17);
    // Every index file slot from 1 to kMaxIndexFiles is checked; empty slots are skipped.
    for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot)
        if (XBobjIndexFile* file = Table().indexFile(slot); file && file->TagByName(wanted))
            return true;
    return false;
}

void TXbaseDataSet::SelectIndexName(bool reposition) {
    DBFObject& t = Table();
    // The handler is moved back to the displayed record first, so a tag change that keeps position
    // keeps this row.
    if (reposition && HasActiveRecord()) {
        const std::int32_t n = RecordNumberOf(ActiveBuffer());
        if (n > 0 && n <= t.recordCount()) t.xbGetRec(n);
    }
    // Position is kept only when repositioning was asked for and a row is shown; otherwise the
    // handler may move freely.
    const bool keep = reposition && HasActiveRecord();
    if (indexName_.empty()) {
        // With no name, a current tag is switched off to give physical order; with no current tag
        // the call is skipped.
        if (t.currentTag()) t.xbSetTagTo({}, keep);
    } else {
        t.xbSetTagTo(indexName_, keep);
    }
    if (!reposition) return;
    try {
        // Passing true makes any master range partial, whatever the key length.
        CheckMasterRange(true);
        bofFlag_ = eofFlag_ = false;
        // Starts from the first record when the handler reports OutOfOrder, shows no row, or is
        // not on a record; otherwise it resyncs on the current row.
        if (t.OutOfOrder || !HasActiveRecord() || !t.OnRecord) {
            InternalFirst();
            TRecordBuffer& active = ActiveBuffer();
            const bool found = GetRecord(active, TGetMode::gmNext, false) == TGetResult::grOK;
            SetHasRecord(found);
            // BOF is always set here, and EOF is set only when no record was read.
            SetBofEof(true, !found);
        } else {
            Resync();
        }
    } catch (const EXbaseException&) {
        // The order is selected; a row that cannot be read again shows on the next move.
    }
}

void TXbaseDataSet::SetIndexName(const std::string& name) {
    // While closed, the name is only stored; OpenIndexList and SetIndexFiles apply it later.
    if (!handler_) {
        indexName_ = name;
        return;
    }
    CheckBrowseMode();
    // The scroll events bracket the order change, so listeners see it as one scroll.
    DoBeforeScroll();
    indexName_ = name;
    SelectIndexName(true);
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TXbaseDataSet::IndexOn(const std::string& file, const std::string& tag,
                            const std::string& keyExpr, const std::string& forExpr,
                            XBsetIndexUnique unique, XBsetSortStatus order) {
    // The index is built by the handler inside an indexing activity, then the view moves to the
    // first record in whatever order the handler reports.
    CheckBrowseMode();
    DBFObject& t = Table();
    indexDefsStale_ = true;
    RunActivity(TxbDBFActivity::aIndexing,
                [&] { t.xbIndexTo(file, tag, keyExpr, forExpr, unique, order); });
    First();
}

void TXbaseDataSet::MemoryIndexAdd(const std::string& tag, const std::string& keyExpr,
                                   const std::string& forExpr, XBsetIndexUnique unique,
                                   XBsetSortStatus order) {
    CheckBrowseMode();
    DBFObject& t = Table();
    indexDefsStale_ = true;
    RunActivity(TxbDBFActivity::aIndexing,
                [&] { t.xbMemoryIndexAdd(tag, keyExpr, forExpr, unique, order); });
    // The dataset takes over the handler's current tag name after the memory index is added, so
    // later reselection keeps that order.
    indexName_ = t.currentTagName();
    First();
}

void TXbaseDataSet::Index(const std::string& fileList, const std::string& tag) {
    CheckBrowseMode();
    indexDefsStale_ = true;
    // Splits the file list at ',' or ';' outside double quotes. The quote characters are dropped,
    // so "\"my, file\",B" gives "my, file" and "B".
    std::vector<std::string> items;
    std::string current;
    bool quoted = false;
    for (char c : fileList) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == ';')) {
            if (!dsTrim(current).empty()) items.emplace_back(dsTrim(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!dsTrim(current).empty()) items.emplace_back(dsTrim(current));
    // The tag name is set before the files open, so SetIndexFiles selects it, or clears it when no
    // opened file has that tag.
    indexName_ = tag;
    SetIndexFiles(items);
}

void TXbaseDataSet::IndexFileInclude(const std::string& file) {
    // This does not check browse mode; the name is extended by the handler before it is routed,
    // and the routing result is not checked.
    DBFObject& t = Table();
    indexDefsStale_ = true;
    t.xbIndexRoute(t.xbIndexFileExtend(file));
    // indexFiles_ keeps the name as given, not extended; the duplicate check is an exact,
    // case-sensitive string comparison.
    if (std::find(indexFiles_.begin(), indexFiles_.end(), file) == indexFiles_.end())
        indexFiles_.push_back(file);
}

void TXbaseDataSet::IndexFileRemove(const std::string& file) {
    DBFObject& t = Table();
    CheckBrowseMode();
    indexDefsStale_ = true;
    t.xbIndexFileRemove(t.xbIndexFileExtend(file));
    // Every entry equal to the given name is removed from the list.
    std::erase(indexFiles_, file);
    // When the removed file held the current order, the handler has no tag left and the stored
    // name is cleared to match.
    if (!t.currentTag()) indexName_.clear();
    // Re-reads the shown record by number so the row stays the same in the new order.
    if (HasActiveRecord()) MoveToRecord(RecordNumberOf(ActiveBuffer()));
    DataEvent(TDataEvent::deDataSetChange);
}

void TXbaseDataSet::IndexTagRemove(const std::string& /*file*/, const std::string& tag) {
    DBFObject& t = Table();
    CheckBrowseMode();
    indexDefsStale_ = true;
    // The file argument is not used: the first open file that has a tag of this name, in slot
    // order, is the one changed.
    const std::string wanted = dsUpper(dsTrim(tag));
    if (wanted.empty()) return;
    for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
        XBobjIndexFile* file = t.indexFile(slot);
        if (!file) continue;
        XBobjIndexTag* found = file->TagByName(wanted);
        if (!found) continue;
        // The order is switched to physical (keeping position) before the tag is deleted, so the
        // handler never points at a deleted tag.
        if (found == t.currentTag()) {
            t.xbSetTagTo({}, true);
            indexName_.clear();
        }
        // A failed delete returns without repositioning or a change event.
        if (!file->DeleteTag(wanted)) return;
        // A file left with no tags is closed on the handler as well.
        if (file->TagCount() == 0) t.xbIndexFileRemove(file->GetFileName());
        if (HasActiveRecord()) MoveToRecord(RecordNumberOf(ActiveBuffer()));
        DataEvent(TDataEvent::deDataSetChange);
        return;
    }
}

void TXbaseDataSet::Reindex() {
    CheckBrowseMode();
    indexDefsStale_ = true;
    // After rebuilding, the view restarts at the first record.
    Table().xbReIndex();
    First();
}

int TXbaseDataSet::IndexCount() const {
    if (!handler_) return 0;
    int n = 0;
    while (handler_->xbIndexPointer(n + 1)) ++n;
    return n;
}

std::string TXbaseDataSet::IndexTagName(int n) const {
    // Each per-tag accessor below takes a 1-based tag number and returns an empty or zero value
    // when the table is closed or the number has no tag.
    const XBobjIndexTag* tag = handler_ ? handler_->xbIndexPointer(n) : nullptr;
    return tag ? tag->TagName : std::string();
}

std::string TXbaseDataSet::IndexExpression(int n) const {
    const XBobjIndexTag* tag = handler_ ? handler_->xbIndexPointer(n) : nullptr;
    return tag ? tag->KeyExpr : std::string();
}

std::string TXbaseDataSet::IndexFilter(int n) const {
    const XBobjIndexTag* tag = handler_ ? handler_->xbIndexPointer(n) : nullptr;
    return tag ? tag->ForExpr : std::string();
}

int TXbaseDataSet::IndexKeyLength(int n) const {
    const XBobjIndexTag* tag = handler_ ? handler_->xbIndexPointer(n) : nullptr;
    return tag ? tag->KeyLength : 0;
}

bool TXbaseDataSet::IndexUnique(int n) const {
    const XBobjIndexTag* tag = handler_ ? handler_->xbIndexPointer(n) : nullptr;
    return tag && tag->UniqueKey;
}

bool TXbaseDataSet::IndexAscending(int n) const {
    const XBobjIndexTag* tag = handler_ ? handler_->xbIndexPointer(n) : nullptr;
    // A missing tag reports ascending, unlike the other flags, which report false.
    return !tag || tag->Ascending;
}

std::string TXbaseDataSet::IndexFileName(int n) const {
    const XBobjIndexTag* tag = handler_ ? handler_->xbIndexPointer(n) : nullptr;
    return tag ? tag->IndexFile.GetFileName() : std::string();
}

std::string TXbaseDataSet::IndexCurrent() const {
    const XBobjIndexTag* tag = handler_ ? handler_->currentTag() : nullptr;
    return tag ? tag->TagName : std::string();
}

int TXbaseDataSet::IndexCurrentOrder() const {
    if (!handler_ || !handler_->currentTag()) return 0;
    // Returns the 1-based position of the current tag in the same numbering as xbIndexPointer, or
    // 0 without a current tag.
    for (int n = 1; XBobjIndexTag* tag = handler_->xbIndexPointer(n); ++n)
        if (tag == handler_->currentTag()) return n;
    return 0;
}

std::string TXbaseDataSet::IndexKeyValue(int n) {
    DBFObject& t = Table();
    XBobjIndexTag* tag = t.xbIndexPointer(n);
    const std::span<std::uint8_t> area = ActiveRecordArea();
    // Returns empty when there is no such tag, no key handler or no active record area.
    if (!tag || !tag->KeyHandler || area.empty()) return {};
    TxbVariant key;
    // The scope points the handler at the active record's bytes, so the key expression is
    // evaluated on the shown row and not on the handler's own record.
    XBRecordAreaScope scope(t, area);
    tag->KeyHandler->ExpressionAsVariant(key);
    return ToAnsi(key.GetString());
}

std::vector<std::string> TXbaseDataSet::GetIndexTagList() {
    const bool wasOpen = handler_ != nullptr;
    // A closed dataset is opened just to read the tag names and closed again afterwards.
    if (!wasOpen) Open();
    std::vector<std::string> names;
    for (int n = 1; XBobjIndexTag* tag = handler_->xbIndexPointer(n); ++n)
        names.push_back(tag->TagName);
    if (!wasOpen) Close();
    return names;
}

void TXbaseDataSet::RebuildIndexDefs() {
    indexDefs_.clear();
    for (int n = 1; n <= IndexCount(); ++n) {
        TIndexDef def;
        def.Name = IndexTagName(n);
        const std::string expr = IndexExpression(n);
        // A key with '(' is kept whole and marked as an expression; otherwise spaces are dropped
        // and '+' or '-' becomes ';', so "LAST + FIRST" gives "LAST;FIRST".
        if (expr.find('(') != std::string::npos) {
            def.Fields = expr;
            def.Expression = true;
        } else {
            for (char c : expr) {
                if (c == ' ') continue;
                def.Fields.push_back(c == '+' || c == '-' ? ';' : c);
            }
        }
        indexDefs_.push_back(std::move(def));
    }
    indexDefsStale_ = false;
}

const std::vector<TXbaseDataSet::TIndexDef>& TXbaseDataSet::IndexDefs() {
    // Without an open table the rebuild runs every time and yields an empty list, because
    // IndexCount is 0.
    if (indexDefsStale_ || !handler_) RebuildIndexDefs();
    return indexDefs_;
}

// ---------------------------------------------------------------- ranges

void TXbaseDataSet::SetRange(const std::string& low, const std::string& high) {
    CheckBrowseMode();
    DBFObject& t = Table();
    // Both limits belong to the range: a key equal to either (or, partial, starting with it)
    // is in it.
    if (t.xbSetRange(ToOem(low), ToOem(high), true, true, true)) First();
}

void TXbaseDataSet::SetRangeEx(const std::string& low, const std::string& high, bool lowInclusive,
                               bool highFlag, bool partial) {
    CheckBrowseMode();
    // Converts the limits to the file's code page, then delegates to the master-detail variant,
    // which expects keys already converted.
    SetRangeExMasterDetail(ToOem(low), ToOem(high), lowInclusive, highFlag, partial);
}

void TXbaseDataSet::SetRangeExMasterDetail(const std::string& low, const std::string& high,
                                           bool lowInclusive, bool highFlag, bool partial) {
    CheckBrowseMode();
    Table().xbSetRange(low, high, lowInclusive, highFlag, partial);
    // Unlike SetRange, the view restarts at the first record whatever xbSetRange returned.
    First();
}

// ---------------------------------------------------------------- master-detail

class TMasterDataLink : public TDataLink {
  public:
    // Forwards the master's link events to the detail: activation, data changes and scrolls
    // refresh the range, and deactivation drops it.
    explicit TMasterDataLink(TXbaseDataSet& detail) : detail_(detail) {}
    void ActiveChanged() override {
        if (Active())
            detail_.MasterChanged();
        else
            detail_.MasterDisabled();
    }
    void DataSetChanged() override { detail_.MasterChanged(); }
    void DataSetScrolled() override { detail_.MasterChanged(); }

  private:
    TXbaseDataSet& detail_;
};

void TXbaseDataSet::SetMasterSource(TDataSource* source) {
    // The chain of masters above `source` must not come back here.
    for (TDataSource* s = source; s;) {
        TDataSet* d = s->DataSet();
        if (d == this) dataSetError(kCircularLinks);
        auto* x = dynamic_cast<TXbaseDataSet*>(d);
        s = x ? x->MasterSource() : nullptr;
    }
    if (!source) {
        // Clearing the source drops the range only if a source was attached and the table is open.
        const bool had = masterLink_ && masterLink_->DataSource();
        masterLink_.reset();
        if (had && handler_) MasterDisabled();
        return;
    }
    // The link is created once and reused when the source changes.
    if (!masterLink_) masterLink_ = std::make_unique<TMasterDataLink>(*this);
    masterLink_->SetDataSource(source);
    if (handler_) MasterChanged();
}

TDataSource* TXbaseDataSet::MasterSource() const {
    return masterLink_ ? masterLink_->DataSource() : nullptr;
}

void TXbaseDataSet::SetMasterFields(const std::string& fields) {
    masterFields_ = fields;
    // New master fields take effect at once only while the table is open and a master is set.
    if (handler_ && MasterSource()) MasterChanged();
}

std::string TXbaseDataSet::MasterKey() {
    DBFObject& t = Table();
    XBobjIndexTag* tag = t.currentTag();
    // Building a key needs a current tag with a key handler.
    if (!tag || !tag->KeyHandler) xbError(_xbErrRelationIndex, {tableName_});
    TDataSet* master = masterLink_->DataSet();
    // While the master is inserting, a single 0x01 byte is returned; MasterRange reads it as "no
    // range".
    if (master->State() == TDataSetState::dsInsert) return std::string(1, '\x01');
    const std::vector<std::string> names = splitNames(masterFields_);
    std::vector<TField*> fields;
    // Each master field is looked up on the master by name, in the order of the list.
    for (const std::string& n : names) fields.push_back(&master->FieldByName(n));
    bool allStrings = true;
    std::size_t stringSize = 0;
    std::vector<std::string> values;
    for (TField* f : fields) {
        if (f->DataType() != TFieldType::ftString)
            allStrings = false;
        else
            stringSize += static_cast<std::size_t>(f->Size());
        values.push_back(f->AsString());
    }
    // Raises an error when the master names more fields than the tag's key expression uses.
    if (keyFieldCount(*tag) < fields.size()) xbError(_xbErrRelationFields, {tableName_});
    std::string text = t.xbBuildKey(keyParts(values), tag->KeyExpr);
    // When every master field is a string, the key is cut to their total size. For example, fields
    // of 10 and 5 characters cut a 20-byte key to 15, so the range matches on the key's leading
    // part.
    if (allStrings && !fields.empty() && text.size() > stringSize) text.resize(stringSize);
    return text;
}

std::optional<TXbaseDataSet::KeyRange> TXbaseDataSet::MasterRange(bool onOpen) {
    // No link, closed table or inactive master gives no range.
    if (!masterLink_ || !handler_) return std::nullopt;
    TDataSet* master = masterLink_->DataSet();
    if (!master || !master->Active()) return std::nullopt;
    if (master->IsEmpty()) {
        // An empty master gives both limits as a single 0xFF byte instead of no range.
        const std::string none(1, '\xFF');
        return KeyRange{none, none, true};
    }
    std::string key = MasterKey();
    if (key == std::string(1, '\x01')) return std::nullopt;
    const XBobjIndexTag* tag = handler_->currentTag();
    // The range is partial when called on open, without a current tag, or when the key's length
    // differs from the tag's KeyLength; for example, a 15-byte key in a 20-byte tag is partial.
    const bool partial = onOpen || !tag || static_cast<int>(key.size()) != tag->KeyLength;
    return KeyRange{key, std::move(key), partial};
}

void TXbaseDataSet::CheckMasterRange(bool onOpen) {
    // Keys made from the master's record are in the file's code page already.
    if (const auto range = MasterRange(onOpen))
        handler_->xbSetRange(range->low, range->high, true, true, range->partial);
}

void TXbaseDataSet::MasterChanged() {
    // Only a browsing, open detail follows the master; edits in progress are left alone.
    if (!handler_ || State() != TDataSetState::dsBrowse) return;
    if (!masterLink_ || !masterLink_->DataSet() || !masterLink_->DataSet()->Active()) return;
    if (const auto range = MasterRange(false))
        SetRangeExMasterDetail(range->low, range->high, true, true, range->partial);
    else
        First();
}

void TXbaseDataSet::MasterDisabled() {
    if (!handler_ || State() != TDataSetState::dsBrowse) return;
    // The range is reset only when a tag is current, then the view restarts at the first record.
    if (handler_->currentTag()) handler_->xbResetRange();
    First();
}

// ---------------------------------------------------------------- finding

bool TXbaseDataSet::FindInTag(const std::string& key, bool exact, bool nearMatch, bool translate) {
    CheckBrowseMode();
    DBFObject& t = Table();
    eofFlag_ = false;
    // Searching needs a current tag.
    if (!t.currentTag()) xbError(_xbErrIndexFind);
    // An empty table or a dataset with no shown record returns false without moving.
    if (t.recordCount() == 0 || !HasActiveRecord() || RecordNumberOf(ActiveBuffer()) == 0)
        return false;
    DoBeforeScroll();
    // Both match flags are set on the handler before each search, so earlier settings never carry
    // over.
    t.ExactMatch = exact;
    t.NearMatch = nearMatch;
    const bool found = t.xbFind(translate ? ToOem(key) : key);
    // A near match that stopped before EOF counts as a position even though the result is false;
    // any other miss leaves the view on the last record.
    if (found || (nearMatch && !t.atEOF())) {
        bofFlag_ = eofFlag_ = false;
        Resync();
        DataEvent(TDataEvent::deDataSetChange);
        DoAfterScroll();
    } else {
        Last();
    }
    return found;
}

bool TXbaseDataSet::Find(const std::string& key, bool exact, bool nearMatch) {
    return FindInTag(key, exact, nearMatch, true);
}

// The key of `values` in the current tag, without its trailing blanks, so that a shorter
// value finds the keys it starts.
std::string TXbaseDataSet::CurrentTagKey(const std::vector<std::string>& values) {
    DBFObject& t = Table();
    if (!t.currentTag() || !t.currentTag()->KeyHandler) xbError(_xbErrIndexFind);
    std::string key = t.xbBuildKey(keyParts(values), t.currentTag()->KeyExpr);
    // Trailing blanks are cut, so a value such as "SMI" in a 10-character key searches for "SMI"
    // rather than "SMI" padded with seven blanks.
    key.erase(dsTrimRight(key).size());
    return key;
}

bool TXbaseDataSet::FindOrStay(const std::string& key) {
    // Record 0 means no shown row, and nothing is restored later.
    const std::int32_t back = HasActiveRecord() ? RecordNumberOf(ActiveBuffer()) : 0;
    const bool found = FindInTag(key, false, false, true);
    // A miss leaves FindInTag on the last record, so the earlier row is read again and a change
    // event is sent.
    if (!found && back > 0 && back <= Table().recordCount()) {
        MoveToRecord(back);
        DataEvent(TDataEvent::deDataSetChange);
    }
    return found;
}

bool TXbaseDataSet::FindKey(const std::vector<std::string>& values) {
    CheckBrowseMode();
    // The built key is turned into Ansi here and back into the file's code page inside FindInTag.
    return FindOrStay(ToAnsi(CurrentTagKey(values)));
}

bool TXbaseDataSet::FindNearest(const std::vector<std::string>& values) {
    CheckBrowseMode();
    return FindInTag(ToAnsi(CurrentTagKey(values)), false, true, true);
}

void TXbaseDataSet::SetKey() {
    CheckBrowseMode();
    DBFObject& t = Table();
    // The key buffer is one byte longer than a record, filled with spaces, then blanked by the
    // handler through the scope.
    keyBuffer_.assign(recordLength_ + 1, ' ');
    {
        XBRecordAreaScope scope(t, keyBuffer_);
        t.xbBlank();
    }
    SetState(TDataSetState::dsSetKey);
}

void TXbaseDataSet::EditKey() {
    // Without an existing buffer this is SetKey; otherwise the values already entered are kept.
    if (keyBuffer_.empty()) {
        SetKey();
        return;
    }
    CheckBrowseMode();
    SetState(TDataSetState::dsSetKey);
}

std::string TXbaseDataSet::KeyBufferKey() {
    if (keyBuffer_.empty()) xbError(_xbErrIndexKey);
    // Browse state returns before the key is evaluated, so the state has changed even if the tag
    // check fails.
    SetState(TDataSetState::dsBrowse);
    DBFObject& t = Table();
    if (!t.currentTag() || !t.currentTag()->KeyHandler) xbError(_xbErrIndexFind);
    TxbVariant key;
    {
        XBRecordAreaScope scope(t, keyBuffer_);
        t.currentTag()->KeyHandler->ExpressionAsVariant(key);
    }
    // Only text keys lose trailing blanks, so a shorter text value finds the keys it starts.
    if (key.VarType == TxbVariantType::xbvtText) key.TrimR();
    return ToAnsi(key.GetString());
}

bool TXbaseDataSet::GotoKey() {
    return FindOrStay(KeyBufferKey());
}

void TXbaseDataSet::GotoNearest() {
    FindInTag(KeyBufferKey(), false, true, true);
}

bool TXbaseDataSet::Locate(const std::string& fields, const std::vector<std::string>& values,
                           TLocateOptions options) {
    return LocateNext(fields, values, options, 0);
}

bool TXbaseDataSet::LocateNext(const std::string& fields, const std::vector<std::string>& values,
                               TLocateOptions options, std::int64_t startRecord) {
    CheckBrowseMode();
    DBFObject& t = Table();
    const std::int32_t back = HasActiveRecord() ? RecordNumberOf(ActiveBuffer()) : 0;
    eofFlag_ = false;
    const std::vector<XBO_dBaseFld::StuffValue> stuff(values.begin(), values.end());
    // A start of -1 means the shown record; Locate passes 0.
    const std::int64_t start = startRecord == -1 ? back : startRecord;
    const bool found =
        t.xbLocateRecord(fields, stuff, options.loCaseInsensitive, options.loPartialKey, start);
    if (found) {
        DoBeforeScroll();
        bofFlag_ = eofFlag_ = false;
        Resync();
        DataEvent(TDataEvent::deDataSetChange);
        DoAfterScroll();
    } else if (back > 0 && back <= t.recordCount()) {
        t.xbGetRec(back);
        bofFlag_ = eofFlag_ = false;
    }
    return found;
}

TFieldValue TXbaseDataSet::Lookup(const std::string& keyFields,
                                  const std::vector<std::string>& values,
                                  const std::string& resultField) {
    CheckBrowseMode();
    DBFObject& t = Table();
    TField& result = FieldByName(resultField);
    const std::int32_t back = HasActiveRecord() ? RecordNumberOf(ActiveBuffer()) : 0;
    const std::vector<XBO_dBaseFld::StuffValue> stuff(values.begin(), values.end());
    TFieldValue value;
    if (t.xbLocateRecord(keyFields, stuff, false, false, 0)) {
        // The found record is the handler's own; the filter state reads from there.
        const TDataSetState previous = SetTempState(TDataSetState::dsFilter);
        try {
            value = GetFieldData(result);
        } catch (...) {
            RestoreState(previous);
            throw;
        }
        RestoreState(previous);
    }
    // The earlier record is re-read whether or not the lookup found one; a miss returns a default
    // value.
    if (back > 0 && back <= t.recordCount()) t.xbGetRec(back);
    return value;
}

int TXbaseDataSet::SearchDBF(const std::string& text, int& fieldNumber, std::int64_t& record,
                             std::int64_t lastRecord) {
    CheckBrowseMode();
    DBFObject& t = Table();
    // Controls stay disabled during the search and are enabled again even when it throws.
    DisableControls();
    int position = 0;
    try {
        position = t.xbSearchDBF(text, fieldNumber, record, lastRecord);
    } catch (...) {
        EnableControls();
        throw;
    }
    // A positive position means a hit; fieldNumber and record then hold where it was found, and
    // the view is resynced there.
    if (position > 0) {
        DoBeforeScroll();
        bofFlag_ = eofFlag_ = false;
        Resync();
    }
    EnableControls();
    // The after-scroll event runs only after controls are enabled again.
    if (position > 0) DoAfterScroll();
    return position;
}

std::int32_t TXbaseDataSet::HuntDuplicate(const std::string& tag, const std::string& key) {
    // A closed dataset returns -1 without searching.
    if (!handler_) return -1;
    TxbVariant value;
    // The key is converted to the file's code page before the handler searches the tag.
    value.PutString(ToOem(key));
    return handler_->xbHuntDuplicate(tag, value);
}

}  // namespace voltari
