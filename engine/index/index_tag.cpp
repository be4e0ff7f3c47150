/*
 * Keeps one ordering of the table's records: the key and FOR expressions are compiled against the
 * owning table, keys are built per record, and a B-tree is walked through a path of page objects
 * hanging from RootKey. Reads (KeyRead, KeyFind) open or reuse that path and move along it. They
 * then apply the optional range limits and set TagBOF/TagEOF, swapped when ReverseRead so callers
 * see ends in reading order. KeyUpdate sets Updating, which turns range checks off and makes finds
 * exact, then replaces the record's entry and closes the tag so changed pages are written. Page
 * coding, the header and key adjustment come from virtual hooks whose base versions do nothing or
 * fail, while pages and entries leaving the path are recycled through Pages and SpareEntries.
 */
#include "index/index_tag.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "index/index_file.h"
#include "storage/bytes.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/scope_exit.h"

namespace voltari {

// Only the identity is stored; the tag has no root and no position until TagOpen runs.
XBobjIndexTag::XBobjIndexTag(XBobjIndexFile& indexFile, std::string_view tagName,
                             std::int32_t headerPage)
    : TagName(tagName), IndexFile(indexFile), HeaderPage(headerPage) {}

// Writes the path back but, unlike TagClose, neither stores the header nor recycles pages;
// exceptions are swallowed because a destructor must not throw.
XBobjIndexTag::~XBobjIndexTag() {
    try {
        if (RootKey) {
            RootKey->FlushPath();
            RootKey.reset();
        }
    } catch (const std::exception&) {
    }
}

// When closing throws, the root is dropped so that the base destructor does not try to write the
// same path a second time.
void XBobjIndexTag::Shutdown() {
    try {
        TagClose();
    } catch (const std::exception&) {
        RootKey.reset();
    }
}

void XBobjIndexTag::AdjustValue(TxbVariant&, bool) {}

void XBobjIndexTag::PageFreed(XBobjIndexKey&) {}

// HasFor follows from whether a FOR text was given; both expressions are compiled here, and the
// base reports failure so that a format does the rest.
bool XBobjIndexTag::IndexTagNew(std::string_view tagName, std::string_view keyExpr,
                                std::string_view forExpr, bool ascending, bool unique) {
    TagName = tagName;
    KeyExpr = keyExpr;
    ForExpr = forExpr;
    Ascending = ascending;
    UniqueKey = unique;
    HasFor = !ForExpr.empty();
    PostTagExpression();
    PostTagFilter();
    return false;
}

// Outside an update, or with no path, a fresh root is opened first; during an update the caller's
// path is used as it is.
bool XBobjIndexTag::KeyAdd(const XBobjIndexKeyData& key) {
    if (!Updating || !RootKey) TagOpen(2);
    XBobjIndexKeyData copy;
    copy.AssignLinks(key);
    AdjustValue(copy, true);
    TagBOF = TagEOF = false;
    // With record numbers in order, the seek targets this record's place among equal keys;
    // otherwise it goes after all of them.
    const bool inOrder = IndexFile.RecnoInOrder;
    std::int32_t target = inOrder ? key.Link : kAfterEqual;
    // A unique tag refuses a key any record already holds; a seek for any record returning 0 means
    // an equal key exists.
    if (UniqueKey) {
        if (RootKey->SeekKey(kAnyRecord, copy, -1) == 0) return false;
        target = key.Link;
    }
    // A result above 0 means the key sorts beyond every entry, so the path moves to the bottom key
    // and the insert is made there with its flag set.
    const int result = RootKey->SeekKey(target, copy, -1);
    if (result <= 0) {
        RootKey->InsertKey(copy, false);
    } else {
        RootKey->ReadBottomKey();
        RootKey->InsertKey(copy, true);
    }
    // Outside an update, the pages are written by closing and reopening, and the position is set
    // on the new entry.
    if (!Updating) {
        TagClose();
        TagOpen(2);
        // Back onto the new entry: after all equal keys, one step back.
        if (RootKey->SeekKey(inOrder ? key.Link : kAfterEqual, copy, -1) > 0 || !inOrder)
            RootKey->ReadPreviousKey();
        // RetrieveKey's flags: bit 1 at the first entry, bit 2 at the last.
        const int flags = RootKey->RetrieveKey(CurrentKey);
        TagBOF = flags & 1;
        TagEOF = flags & 2;
        if (ReverseRead) std::swap(TagBOF, TagEOF);
    }
    KeyUpdated = true;
    return true;
}

std::int32_t XBobjIndexTag::NewRoot() {
    return RootPage;
}

bool XBobjIndexTag::PageLoad(std::int32_t, XBobjIndexKey&) {
    return false;
}
bool XBobjIndexTag::PageStore(XBobjIndexKey&) {
    return false;
}
void XBobjIndexTag::TagLoad() {
    HeaderChanged = false;
}
void XBobjIndexTag::TagStore() {
    HeaderChanged = false;
}

// No table or empty text gives no handler; an empty FOR text therefore leaves ForHandler null. The
// link's default string width is taken from KeyStrWidth before the text is compiled.
std::unique_ptr<TxbExpHandler> XBobjIndexTag::compile(const std::string& text) {
    XBO_dBaseFld* table = IndexFile.Owner;
    if (!table || text.empty()) return nullptr;
    TxbExpUserLink* link = xbTableLink(*table);
    link->DefaultStrWidth = KeyStrWidth;
    return std::make_unique<TxbExpHandler>(link, text);
}

// The field fields are cleared first, so any key that is not one plain field of this table leaves
// KeyFieldNo 0 and BuildKey evaluates the expression.
void XBobjIndexTag::PostTagExpression() {
    KeyHandler.reset();
    KeyFieldNo = 0;
    KeyFieldType = 0;
    KeyFieldDecimals = 0;
    KeyHandler = compile(KeyExpr);
    if (!KeyHandler) return;
    // Only a field of this table itself: an alias may name another table's field of the
    // same name, and a variable can shadow a field.
    const auto* var = dynamic_cast<const TxbExpFieldvar*>(KeyHandler->RootObject.get());
    XBO_dBaseFld* table = IndexFile.Owner;
    if (!var || var->FieldVarObject->FieldVarType() != kXbTableFieldKind) return;
    const std::string name = var->FieldVarObject->FieldVarName();
    if (xbTableLink(*table)->FindFieldVar(name) != var->FieldVarObject) return;
    // A field number of 0 leaves type and decimals 0 as well.
    KeyFieldNo = table->xbFieldNo(name);
    KeyFieldType = KeyFieldNo ? table->xbFieldType(KeyFieldNo) : 0;
    KeyFieldDecimals = KeyFieldNo ? table->xbFieldDecimals(KeyFieldNo) : 0;
}

bool XBobjIndexTag::FieldKey(XBobjIndexKeyData&) {
    return false;
}

// Only character fields take this path: the raw field bytes become the key, then they are adjusted
// with trimming.
bool XBobjIndexTag::TextFieldKey(XBobjIndexKeyData& key) {
    if (KeyFieldType != 'C') return false;
    key.PutString(IndexFile.Owner->fieldBytes(KeyFieldNo));
    AdjustValue(key, true);
    return true;
}

void XBobjIndexTag::PostTagFilter() {
    ForHandler.reset();
    ForHandler = compile(ForExpr);
}

bool XBobjIndexTag::SolveExpression(TxbVariant& value, bool& ok) {
    ok = true;
    if (!KeyHandler) return false;
    KeyHandler->ExpressionAsVariant(value);
    return true;
}

// A result that is not logical counts as false, as does a missing FOR handler.
bool XBobjIndexTag::SolveFilter() {
    if (!ForHandler) return false;
    TxbVariant result;
    ForHandler->ExpressionAsVariant(result);
    return result.VarType == TxbVariantType::xbvtBoolean && result.GetBoolean();
}

// The field path runs only when KeyFieldNo is set and the format's FieldKey succeeds; FieldKey
// adjusts its own key, so only the evaluated key is adjusted here.
bool XBobjIndexTag::BuildKey(XBobjIndexKeyData& key, std::int32_t recordNumber) {
    if (!(KeyFieldNo && FieldKey(key))) {
        bool ok = true;
        if (!SolveExpression(key, ok)) return false;
        AdjustValue(key, true);
    }
    // Link and RecNo both carry the record, which seeks use to place equal keys.
    key.Link = key.RecNo = recordNumber;
    return true;
}

// Worked example, no collation, 'C' tag: partial (mode 0) search "AB" against "ABC" compares 2
// bytes and gives 0; exact (mode -1) compares 3, and the padded blank sorts below 'C', giving -1.
int XBobjIndexTag::CompareKeys(const TxbVariant& key, const TxbVariant& entry, int mode) const {
    int result;
    if (key.VarType == TxbVariantType::xbvtText && entry.VarType == TxbVariantType::xbvtText) {
        // Text keys compare as if both were padded with blanks to the key length, so trailing
        // blanks never decide, except those of a partial search key, which must match. Keys
        // of numbers and dates held as text always compare whole.
        const auto a = key.Bytes();
        const auto b = entry.Bytes();
        const bool partial = mode == 0 && KeyType == 'C';
        const std::size_t n = partial ? a.size() : std::max(a.size(), b.size());
        const TxbCollateTable* collate = pCollateTable;
        // Equal raw bytes are equal without a lookup; under a collation table, bytes of equal
        // weight also count as equal.
        auto differ = [collate](unsigned ca, unsigned cb) {
            if (ca == cb) return 0;
            if (collate) {
                ca = (*collate)[ca];
                cb = (*collate)[cb];
                if (ca == cb) return 0;
            }
            return ca < cb ? -1 : 1;
        };
        result = 0;
        // Most bytes are equal: skip them in bulk, weigh only where they differ.
        const std::size_t common = std::min({a.size(), b.size(), n});
        std::size_t i = 0;
        while (i < common && result == 0) {
            // Moves i past the run of equal bytes; where it stops short of common, that one pair
            // decides.
            i += firstDifference(a.data() + i, b.data() + i, common - i);
            if (i < common) {
                result = differ(a[i], b[i]);
                ++i;
            }
        }
        // Past the end of the shorter value, its missing bytes count as blanks.
        for (; i < n && result == 0; ++i)
            result = differ(i < a.size() ? a[i] : ' ', i < b.size() ? b[i] : ' ');
    } else {
        // Non-text values compare by their own Compare: partial only in mode 0, whole otherwise.
        result = key.Compare(entry, pCollateTable, mode == 0 ? 0 : -1);
    }
    // InvertCompare turns the order around for every kind of key.
    return InvertCompare ? -result : result;
}

// A reused entry is reset to look new; its value buffer's capacity stays, which is the point of
// reusing it.
std::unique_ptr<XBobjIndexKeyData> XBobjIndexTag::NewEntry() {
    if (SpareEntries.empty()) return std::make_unique<XBobjIndexKeyData>();
    std::unique_ptr<XBobjIndexKeyData> entry = std::move(SpareEntries.back());
    SpareEntries.pop_back();
    entry->Length = 0;
    entry->VarType = TxbVariantType::xbvtUnknown;
    entry->RecNo = 0;
    entry->Link = 0;
    return entry;
}

// Null entries are dropped; spares are capped at 4096 and at a capacity of 256 bytes each.
void XBobjIndexTag::RecycleEntry(std::unique_ptr<XBobjIndexKeyData> entry) {
    // Enough for a full path of the widest pages; a long key's buffer is not worth keeping.
    constexpr std::size_t kMaxSpares = 4096;
    if (entry && SpareEntries.size() < kMaxSpares && entry->Capacity <= 256)
        SpareEntries.push_back(std::move(entry));
}

// A cached page is used as it was decoded: only its parent and position (CurIndex -1, neither end)
// are set anew.
std::unique_ptr<XBobjIndexKey> XBobjIndexTag::TakePage(XBobjIndexKey* parent, std::int32_t pageNo) {
    if (std::unique_ptr<XBobjIndexKey> page = Pages.take(pageNo)) {
        page->Parent = parent;
        page->CurIndex = -1;
        page->AtFirst = page->AtLast = false;
        return page;
    }
    // Otherwise a spare object reloads the page, or a new one is built when there is no spare.
    std::unique_ptr<XBobjIndexKey> page = Pages.takeSpare();
    if (!page) return std::make_unique<XBobjIndexKey>(*this, parent, pageNo);
    page->Parent = parent;
    page->reload(pageNo);
    return page;
}

// Dirty pages and pages with a child are not kept; leaving the function destroys them.
void XBobjIndexTag::RecyclePage(std::unique_ptr<XBobjIndexKey> page) {
    if (!page || page->Dirty || page->Child) return;
    page->Parent = nullptr;
    // Leaves are not kept: a seek seldom meets the same leaf again, and a walk never does.
    const bool cache = PageCacheOn && !page->IsLeaf() && page->PageNo > 0 &&
                       page->LoadEpoch == IndexFile.CacheEpoch;
    Pages.keep(std::move(page), cache);
}

void XBobjIndexTag::DropPageCache() {
    Pages.clear();
}

// Each tag of the file compares the stamp itself, but a change empties the caches of every tag in
// the file.
void XBobjIndexTag::CheckPageStamp(std::uint64_t stamp) {
    if (stamp == PageStamp) return;
    IndexFile.DropPageCaches();
    PageStamp = stamp;
}

void XBobjIndexTag::Corrupt(std::int64_t offset) const {
    IndexFile.Corrupt(offset);
}

// Always closes first, so the previous path is written before a new root is taken.
void XBobjIndexTag::TagOpen(int mode) {
    TagClose();
    RootPage = NewRoot();
    RootKey = TakePage(nullptr, RootPage);
    if (mode == 2) return;
    XBO_dBaseFld* table = IndexFile.Owner;
    // Mode 1 positions on the current record only when it lies within 1..recordCount and the tree
    // has entries; otherwise it falls through to the top.
    if (mode == 1 && KeyHandler && table && table->currentRecord() >= 1 &&
        table->currentRecord() <= table->recordCount() && RootKey->Count() > 0) {
        XBobjIndexKeyData key(256);
        const auto record = static_cast<std::int32_t>(table->currentRecord());
        bool found = false;
        try {
            // An expression error while building the key counts as not found, so opening still
            // ends on a valid position.
            found = BuildKey(key, record) && RootKey->SeekKey(record, key, -1) == 0;
        } catch (const EXbaseExpression&) {
            found = false;
        }
        if (found) {
            RootKey->RetrieveKey(CurrentKey);
            // ReadCurrent returns 0 when the entry lies outside the range; the top of the range is
            // used then.
            if (KeyRead(ReadCurrent) == 0) KeyRead(ReadTop);
            return;
        }
    }
    KeyRead(ReadTop);
}

void XBobjIndexTag::TagClose() {
    if (RootKey) {
        // The root may grow a new root above itself while it is written; then write that too.
        for (;;) {
            XBobjIndexKey* root = RootKey.get();
            root->FlushPath();
            if (RootKey.get() == root) break;
        }
        // The root object goes to the spares or cache only after its whole path is written.
        RecyclePage(std::move(RootKey));
        RootKey.reset();
    }
    if (HeaderChanged) TagStore();
    // The position is cleared: after closing, the tag points at no record.
    CurrentKey.Link = 0;
}

// The argument is unused. The new root takes the old root's page number, so the header's root page
// stays valid, and the old root moves to a fresh page.
void XBobjIndexTag::SetRoot(std::int32_t) {
    XBobjIndexKey* old = RootKey.get();
    auto root = std::make_unique<XBobjIndexKey>(*this, nullptr, 0);
    root->PageNo = old->PageNo;
    root->PageType = XBsetPageType::Root;
    old->PageNo = IndexFile.GetAvailPage();
    // The single entry copies the old root's last key and links to its new page; an empty old root
    // gets an empty entry.
    auto entry =
        old->Count() > 0 ? old->Items.back()->CloneLinks() : std::make_unique<XBobjIndexKeyData>();
    entry->Link = old->PageNo;
    root->Add(std::move(entry));
    root->CurIndex = 0;
    root->Dirty = true;
    old->Parent = root.get();
    root->Child = std::move(RootKey);
    RootKey = std::move(root);
    HeaderChanged = true;
}

std::string XBobjIndexTag::GetIndexExpression() const {
    return KeyHandler ? KeyHandler->GetExpression() : std::string();
}

// Does nothing during an update, without a range, or when an end is already reached.
void XBobjIndexTag::rangeCheck() {
    if (Updating || !GetRangeActive() || TagBOF || TagEOF) return;
    if (!RangeHigh.IsEmpty()) {
        // A negative result means the high limit sorts below the current key, so the key lies
        // beyond the range.
        int r = RangeHigh.Compare(CurrentKey, pCollateTable, RangeHighMode == 0 ? 0 : -1);
        if (InvertCompare) r = -r;
        if (r < 0) {
            TagEOF = true;
            return;
        }
    }
    if (!RangeLow.IsEmpty()) {
        int r = RangeLow.Compare(CurrentKey, pCollateTable, 0);
        if (InvertCompare) r = -r;
        // A positive result, or equality with an exclusive low limit, puts the key before the
        // range.
        if (r > 0 || (r == 0 && !RangeLowIncl)) TagBOF = true;
    }
}

// Under ReverseRead, top and bottom and next and previous trade places, and the ends are swapped
// back at the end.
std::int32_t XBobjIndexTag::KeyRead(int mode) {
    CurrentKey.Link = 0;
    if (ReverseRead) {
        switch (mode) {
            case ReadTop:
                mode = ReadBottom;
                break;
            case ReadBottom:
                mode = ReadTop;
                break;
            case ReadNext:
                mode = ReadPrevious;
                break;
            case ReadPrevious:
                mode = ReadNext;
                break;
            default:
                break;
        }
    }
    TagBOF = TagEOF = false;
    // Range limits are ignored while an update is running, so updates see every entry.
    const bool ranged = !Updating;
    switch (mode) {
        case ReadTop: {
            TagOpen(2);
            if (!ranged || RangeLow.IsEmpty()) {
                TagBOF = !RootKey->ReadTopKey();
            } else {
                XBobjIndexKeyData low;
                low.AssignLinks(RangeLow);
                // A seek result of 1 means every key sorts below the low limit: nothing is in
                // range.
                const int r = RootKey->SeekKey(kAnyRecord, low, 0);
                TagEOF = r == 1;
                if (!TagEOF) {
                    RootKey->RetrieveKey(CurrentKey);
                    // An exclusive low limit steps over the keys equal to it.
                    if (!RangeLowIncl) {
                        while (!TagEOF && RangeLow.Compare(CurrentKey, pCollateTable, 0) == 0)
                            TagEOF = !RootKey->ReadNextKey();
                    }
                }
            }
            rangeCheck();
            // Top of an empty range: whichever end was hit, both flags end up set.
            if (TagEOF) TagBOF = true;
            TagEOF = TagBOF;
            break;
        }
        case ReadBottom: {
            TagOpen(2);
            if (!ranged || RangeHigh.IsEmpty()) {
                TagEOF = !RootKey->ReadBottomKey();
            } else {
                XBobjIndexKeyData high;
                high.AssignLinks(RangeHigh);
                // -1 lands on the first key greater than the high limit, so one step back is the
                // last key in range; above 1 every key is below it, so the bottom key is used.
                const int r = RootKey->SeekKey(kAfterEqual, high, RangeHighMode);
                if (r == -1) {
                    TagBOF = !RootKey->ReadPreviousKey();
                } else if (r == 0) {
                    RootKey->RetrieveKey(CurrentKey);
                } else {
                    TagEOF = !RootKey->ReadBottomKey();
                }
            }
            rangeCheck();
            // As at the top, an empty result sets both flags.
            if (TagBOF) TagEOF = true;
            TagBOF = TagEOF;
            break;
        }
        // Without an open path, relative reads have nothing to move from and report both ends.
        case ReadPrevious:
            if (!RootKey) {
                TagBOF = TagEOF = true;
                break;
            }
            TagBOF = !RootKey->ReadPreviousKey();
            rangeCheck();
            break;
        case ReadNext:
            if (!RootKey) {
                TagBOF = TagEOF = true;
                break;
            }
            TagEOF = !RootKey->ReadNextKey();
            rangeCheck();
            break;
        case ReadCurrent:
            if (!RootKey) {
                TagBOF = TagEOF = true;
                break;
            }
            TagEOF = TagBOF = !RootKey->ReadCurrentKey();
            rangeCheck();
            break;
        default:
            return 0;
    }
    // At either end the record is 0.
    if (TagBOF || TagEOF) CurrentKey.Link = 0;
    if (ReverseRead) std::swap(TagBOF, TagEOF);
    return CurrentKey.Link;
}

std::int32_t XBobjIndexTag::KeyFind(const XBobjIndexKeyData& key, bool exact) {
    CurrentKey.Link = 0;
    // A clean path stays between finds on a file nobody else can change, and on a shared one
    // whose header tells no change since its pages were read.
    bool keep = RootKey && IndexFile.DiskFile && RootKey->PathClean() && !Updating;
    if (keep && IndexFile.DiskFile->isShared()) {
        // NewRoot may empty the file's caches through CheckPageStamp; the path is kept only if the
        // root page and the cache epoch survive that call unchanged.
        const std::uint64_t epoch = IndexFile.CacheEpoch;
        keep = PageCacheOn && NewRoot() == RootKey->PageNo && IndexFile.CacheEpoch == epoch;
    }
    if (!keep) TagOpen(2);
    // Trailing blanks of a search key are part of what is searched for.
    XBobjIndexKeyData& copy = SearchKey;
    copy.AssignLinks(key);
    AdjustValue(copy, false);
    TagBOF = TagEOF = false;
    // -1 is an exact match, 0 a partial one; an update always searches exactly.
    const int mode = exact || Updating ? -1 : 0;
    if (ReverseRead && !Updating && key.Link == kAnyRecord) {
        // Read backwards, the first match in reading order is the last one stored, and a
        // failed find lands on the next smaller key: the entry before all greater ones.
        const int after = RootKey->SeekKey(kAfterEqual, copy, mode);
        const bool have = after > 0 ? RootKey->ReadBottomKey() : RootKey->ReadPreviousKey();
        if (have && CompareKeys(copy, CurrentKey, mode) == 0 && KeyInRange() == 0)
            return CurrentKey.Link;
        if (!have) TagEOF = true;
        if (have && KeyInRange() != 0) TagEOF = true;
        if (TagEOF) CurrentKey.Link = 0;
        return 0;
    }
    // 0 found, below 0 positioned on the nearest greater key, above 0 beyond every key.
    const int result = RootKey->SeekKey(key.Link, copy, mode);
    if (result == 0) {
        RootKey->RetrieveKey(CurrentKey);
        // A found key outside the range counts as not found and ends the read.
        if (Updating || KeyInRange() == 0) return CurrentKey.Link;
        TagEOF = true;
    } else if (result < 0) {
        const int flags = RootKey->RetrieveKey(CurrentKey);
        // The nearest greater key is a real position even when it is the last key; only a
        // key beyond the range (or beyond every key) is the end.
        if (flags & 1) TagBOF = true;
        if (!Updating && KeyInRange() == -1) TagEOF = true;
    } else {
        TagEOF = true;
    }
    if (ReverseRead) std::swap(TagBOF, TagEOF);
    return 0;
}

// ScopeExit clears Updating on every return, including the early ones.
bool XBobjIndexTag::KeyUpdate(std::int32_t recordNumber, bool isNew) {
    KeyUpdated = false;
    XBO_dBaseFld* table = IndexFile.Owner;
    if (!table) return false;
    Updating = true;
    ScopeExit done([this] { Updating = false; });
    // The FOR condition is judged on the record as now written, before any key is built.
    const bool forOK = HasFor ? SolveFilter() : true;
    XBobjIndexKeyData newKey(256);
    if (!BuildKey(newKey, recordNumber)) return false;
    if (isNew) {
        if (forOK) {
            TagOpen(2);
            if (KeyAdd(newKey)) KeyUpdated = true;
        }
    } else {
        // The old key comes from the record as it was read.
        std::vector<std::uint8_t> saved(table->savedRecord().begin(), table->savedRecord().end());
        // One trailing blank makes the buffer one byte longer than the record, like the windows
        // firstRecordWithKey gives the record area.
        saved.push_back(' ');
        XBobjIndexKeyData oldKey(256);
        {
            XBRecordAreaScope area(*table, std::span<std::uint8_t>(saved.data(), saved.size()));
            BuildKey(oldKey, recordNumber);
        }
        // The old entry counts only when the exact find lands on this record itself.
        const bool found = KeyFind(oldKey, true) == recordNumber;
        const bool differ = CompareKeys(newKey, oldKey, -1) != 0;
        // The entry goes when the key changed or the FOR condition now rejects the record; it is
        // added again only if the record is accepted.
        if (differ || (HasFor && !forOK)) {
            if (found) {
                RootKey->DeleteKey();
                KeyUpdated = true;
                // The record held the key for all that have it: the next one takes it over.
                if (UniqueKey) {
                    if (const std::int32_t next = firstRecordWithKey(oldKey, recordNumber)) {
                        XBobjIndexKeyData heir(256);
                        heir.AssignLinks(oldKey);
                        heir.Link = heir.RecNo = next;
                        KeyAdd(heir);
                    }
                }
            }
            if (forOK && addUpdatedKey(newKey)) KeyUpdated = true;
        } else if (!found && forOK) {
            if (addUpdatedKey(newKey)) KeyUpdated = true;
        }
    }
    // Changed pages go to the disk before the index lock is released.
    TagClose();
    return KeyUpdated;
}

// Worked example: record 7 holds the key. Updating record 3 deletes 7's entry and adds 3; updating
// record 9 adds nothing and returns false.
bool XBobjIndexTag::addUpdatedKey(const XBobjIndexKeyData& key) {
    if (!UniqueKey) return KeyAdd(key);
    XBobjIndexKeyData search(256);
    search.AssignLinks(key);
    search.Link = kAnyRecord;
    const std::int32_t holder = KeyFind(search, true);
    if (holder > 0) {
        if (holder <= key.Link) return false;
        RootKey->DeleteKey();
    }
    return KeyAdd(key);
}

// The header is reread so that the record count is current.
std::int32_t XBobjIndexTag::firstRecordWithKey(const XBobjIndexKeyData& key, std::int32_t skip) {
    XBO_dBaseFld* table = IndexFile.Owner;
    if (!table || !KeyHandler) return 0;
    table->xbHdrRead();
    const std::int64_t count = table->recordCount();
    const std::int64_t length = std::max<std::uint32_t>(table->recordLength(), 1);
    // Runs of about 64 KiB: a record length of 100 gives 655 records per read.
    const std::int64_t perRun = std::max<std::int64_t>(1, (1 << 16) / length);
    std::vector<std::uint8_t> run(static_cast<std::size_t>(perRun * length + 1), ' ');
    XBobjIndexKeyData candidate(256);
    for (std::int64_t first = 1; first <= count; first += perRun) {
        const std::int64_t wanted = std::min(perRun, count - first + 1);
        const std::int64_t got = table->readRecordRun(first, wanted, run.data());
        for (std::int64_t i = 0; i < got; ++i) {
            const auto record = static_cast<std::int32_t>(first + i);
            if (record == skip) continue;
            // Each window is one byte longer than the record, taken from the blank-filled buffer.
            XBRecordAreaScope area(*table,
                                   std::span<std::uint8_t>(run.data() + i * length,
                                                           static_cast<std::size_t>(length + 1)));
            if (HasFor && !ForExpr.empty() && !SolveFilter()) continue;
            // A key that cannot be built ends the search with 0.
            if (!BuildKey(candidate, record)) return 0;
            if (CompareKeys(candidate, key, -1) == 0) return record;
        }
        // A short read means the file ends before the counted records; the scan stops there.
        if (got < wanted) break;
    }
    return 0;
}

std::int32_t XBobjIndexTag::KeySync(std::int32_t recordNumber) {
    // Only a position on another record is rebuilt; a matching one is returned as it is.
    if (CurrentKey.Link != recordNumber) TagOpen(1);
    return CurrentKey.Link;
}

// The path is detached so that KeyFind opens its own; TagClose then writes and drops that path
// before ScopeExit puts back the old path, position and flags.
std::int32_t XBobjIndexTag::HuntDuplicate(const XBobjIndexKeyData& key) {
    std::unique_ptr<XBobjIndexKey> detached = std::move(RootKey);
    XBobjIndexKeyData remembered(256);
    remembered.AssignLinks(CurrentKey);
    const bool bof = TagBOF, eof = TagEOF;
    ScopeExit restore([&] {
        RootKey = std::move(detached);
        CurrentKey.AssignLinks(remembered);
        TagBOF = bof;
        TagEOF = eof;
    });
    XBobjIndexKeyData search;
    search.AssignLinks(key);
    search.Link = kAnyRecord;
    const std::int32_t found = KeyFind(search, true);
    TagClose();
    return found;
}

bool XBobjIndexTag::SetRange(const TxbVariant* low, bool lowIncl, const TxbVariant* high,
                             bool highFlag, bool partial) {
    // An all-blank text limit is adjusted without trimming, so its blanks stay part of the limit.
    auto adjusted = [this](const TxbVariant* limit) {
        XBobjIndexKeyData value;
        if (limit && !limit->IsEmpty()) {
            value.Assign(limit);
            const bool blank = value.VarType == TxbVariantType::xbvtText &&
                               value.View().find_first_not_of(' ') == std::string_view::npos;
            AdjustValue(value, !blank);
        }
        return value;
    };
    XBobjIndexKeyData newLow = adjusted(low), newHigh = adjusted(high);
    // An absent limit has no type; it equals only another absent limit.
    auto same = [](const XBobjIndexKeyData& a, const XBobjIndexKeyData& b) {
        if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
        return a.VarType == b.VarType && a.Compare(b, nullptr, -1) == 0;
    };
    // Unchanged limits leave the position alone; new ones move it to the top of the new range.
    if (same(newLow, RangeLow) && same(newHigh, RangeHigh)) return false;
    RangeLow.AssignLinks(newLow);
    RangeHigh.AssignLinks(newHigh);
    RangeHighMode = partial ? 0 : -1;
    RangeLowIncl = lowIncl;
    RangeHighFlag = highFlag;
    KeyRead(ReadTop);
    return true;
}

// Worked example, low limit "B": key "A" gives 2; key "B" gives 0 when inclusive and 1 when
// exclusive; key "C" gives 0.
int XBobjIndexTag::KeyInRange() {
    if (!GetRangeActive()) return 0;
    if (TagEOF) return 1;
    if (TagBOF) return -1;
    int r = RangeHigh.IsEmpty() ? 0 : RangeHigh.Compare(CurrentKey, pCollateTable, RangeHighMode);
    if (InvertCompare) r = -r;
    if (RangeHighFlag && r == 0) r = 1;
    if (r < 0) return -1;
    if (!RangeLow.IsEmpty()) {
        r = RangeLow.Compare(CurrentKey, pCollateTable, 0);
        if (InvertCompare) r = -r;
        if (RangeLowIncl && r == 0) r = -1;
        return r + 1 > 0 ? r + 1 : 0;
    }
    return 0;
}

}  // namespace voltari
