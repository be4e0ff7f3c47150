// The index framework: entries, the cached page path, tag reading and upkeep, the file.
//
// Contents
//   XBobjIndexKeyData   copies
//   XBobjIndexKey       path cache, seeking, stepping, page maintenance
//   XBobjIndexTag       hooks, KeyRead / KeyFind / KeyAdd / KeyUpdate, ranges, open/close
//   XBobjIndexFile      opening, page I/O with the table's cipher, locks, TagUpdate
#include "index/index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <utility>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "storage/bytes.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/scope_exit.h"
#include "table/handler.h"

namespace voltari {

// ---------------------------------------------------------------------------------------------
// XBobjIndexKeyData

void XBobjIndexKeyData::AssignLinks(const XBobjIndexKeyData& other) {
    // The value is copied first; the record number and page link are then set on their own, so the
    // copy points at the same record and page as the original.
    Assign(&other);
    RecNo = other.RecNo;
    Link = other.Link;
}

// Page entries are owned one by one by their page, so anything inserted into a page goes in as a
// fresh heap copy made here, with the value, record number and link.
std::unique_ptr<XBobjIndexKeyData> XBobjIndexKeyData::CloneLinks() const {
    auto copy = std::make_unique<XBobjIndexKeyData>();
    copy->AssignLinks(*this);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// XBobjIndexKey

XBobjIndexKey::XBobjIndexKey(XBobjIndexTag& tag, XBobjIndexKey* parent, std::int32_t pageNo)
    : PageNo(pageNo), Parent(parent), Tag(tag) {
    // Page number 0 stands for a page with no place in the file yet; PageStore takes one from
    // GetAvailPage when it is first written. SetRoot builds its new root this way and nothing is
    // read for it.
    if (pageNo > 0) PageLoad();
}

XBobjIndexKey::~XBobjIndexKey() {
    // The normal ways out (GetChild, TagClose) have written the path already; this is the
    // unwinding of a failure, where a second failure must not escape a destructor.
    try {
        // Writes the cached children and then this page, where they are dirty.
        FlushPath();
    } catch (const std::exception&) {
    }
    FreeAll();
}

void XBobjIndexKey::FreeItem(std::unique_ptr<XBobjIndexKeyData> item) {
    // The entry goes back to the tag's spare pool, which keeps it only within its own limits.
    Tag.RecycleEntry(std::move(item));
}

void XBobjIndexKey::releaseEntries() {
    // Every entry is handed to the pool; the moved-from slots are then cleared so Count() is zero.
    for (auto& entry : Items) Tag.RecycleEntry(std::move(entry));
    Items.clear();
}

void XBobjIndexKey::PageLoad() {
    FreeAll();
    // Room for MaxKeys plus two entries; a negative MaxKeys counts as zero.
    Items.reserve(static_cast<std::size_t>(std::max<int>(Tag.MaxKeys, 0)) + 2);
    PageType = XBsetPageType::Unknown;
    Borrowed = false;
    // RecyclePage keeps an interior page in the cache only while this epoch still matches the
    // file's. Any page write bumps the epoch through DropPageCaches, so a page read before a write
    // is never cached.
    LoadEpoch = Tag.IndexFile.CacheEpoch;
    // The format's hook fills the page; the base hook returns false, which reports the page's
    // offset as corrupt.
    if (!Tag.PageLoad(PageNo, *this)) Tag.Corrupt(PageNo);
    Dirty = false;
}

void XBobjIndexKey::PageStore() {
    // A page never stored gets its file position here, before the format's hook writes it.
    if (PageNo == 0) PageNo = Tag.IndexFile.GetAvailPage();
    Tag.PageStore(*this);
    Dirty = false;
}

// Children are written before this page because writing a page can change the level above it (a
// new node key, even a new root, as TagClose expects), and that change must reach the file too.
// Each flushed child goes back to the tag's cache or spare list.
void XBobjIndexKey::FlushPath() {
    if (Child) {
        Child->FlushPath();
        Tag.RecyclePage(std::move(Child));
    }
    if (Dirty) PageStore();
}

// True only if neither this page nor any page below it on the cached path has unsaved changes;
// KeyFind keeps such a path between finds.
bool XBobjIndexKey::PathClean() const {
    for (const XBobjIndexKey* p = this; p; p = p->Child.get())
        if (p->Dirty) return false;
    return true;
}

// The number of ancestors: 0 for the root.
int XBobjIndexKey::depth() const {
    int d = 0;
    for (const XBobjIndexKey* p = Parent; p; p = p->Parent) ++d;
    return d;
}

// The same page again keeps the cached node and its cursor. Otherwise the old child and everything
// below it are written and recycled before the new one is taken.
XBobjIndexKey* XBobjIndexKey::GetChild(std::int32_t page) {
    if (Child && Child->PageNo == page) return Child.get();
    if (Child) {
        Child->FlushPath();
        Tag.RecyclePage(std::move(Child));
    }
    // A link to page 0 or below, or a path reaching kMaxDepth levels, is reported as damage at
    // this page.
    if (page <= 0 || depth() + 1 >= kMaxDepth) Tag.Corrupt(PageNo);
    // A page that is already an ancestor on the path would make the tree a cycle; reported as
    // damage.
    for (const XBobjIndexKey* p = this; p; p = p->Parent)
        if (p->PageNo == page) Tag.Corrupt(PageNo);
    Child = Tag.TakePage(this, page);
    return Child.get();
}

void XBobjIndexKey::reload(std::int32_t pageNo) {
    // Dropped without writing: pages reach the spare list only with no child and nothing dirty.
    Child.reset();
    // Every per-page field below is reset so that a reused node carries nothing over from the page
    // it held before.
    FreeAll();
    PageNo = pageNo;
    LeftPage = RightPage = -1;
    PageType = XBsetPageType::Unknown;
    CurIndex = -1;
    Dirty = OwnsParent = Borrowed = false;
    FreeBytes = 0;
    RecNoMask = 0;
    DupCountMask = TrailCountMask = RecNoBits = DupCountBits = TrailCountBits = BytesPerEntry = 0;
    AtFirst = AtLast = false;
    if (pageNo > 0) PageLoad();
}

// Follows the cached children to the deepest page on the path; this is an interior page when the
// path never reached a leaf.
XBobjIndexKey* XBobjIndexKey::CachedLeaf() {
    XBobjIndexKey* p = this;
    while (p->Child) p = p->Child.get();
    return p;
}

int XBobjIndexKey::CompareEntry(const XBobjIndexKeyData& key, int i, int mode) const {
    return Tag.CompareKeys(key, *Items[static_cast<std::size_t>(i)], mode);
}

// Positions the cursor at every level and returns 0 for a match, below 0 when standing on the
// first greater entry, above 0 when the key lies beyond every entry. kAnyRecord ignores record
// numbers; kAfterEqual counts equal keys as smaller, so the cursor lands after all of them.
int XBobjIndexKey::SeekKey(std::int32_t recNo, const XBobjIndexKeyData& key, int mode) {
    CurIndex = 0;
    // An empty page: the key lies beyond it, with the cursor at 0.
    if (Count() == 0) return 1;
    // In such a file equal keys are stored in record order, so the record number breaks ties.
    const bool inOrder = Tag.IndexFile.RecnoInOrder;
    // Where the key lies against entry i: > 0 beyond it.
    auto weigh = [&](int i) {
        int r = CompareEntry(key, i, mode);
        if (r == 0 && recNo == kAfterEqual) r = 1;
        if (r == 0 && recNo != kAnyRecord && inOrder) {
            const std::int32_t stored = Items[static_cast<std::size_t>(i)]->RecNo;
            r = recNo > stored ? 1 : recNo < stored ? -1 : 0;
        }
        return r;
    };
    // The scan below stops at the first entry the key does not lie beyond; entries are in
    // order, so halving finds where to start it.
    int low = 0, high = Count() - 1;
    // The weight of `high` once it was weighed: the scan then starts without weighing again.
    int highWeight = 1;
    bool highWeighed = false;
    // Weights fall as the index rises, so halving finds the first entry not lying below the key.
    // Example: weights 1, 1, 0, -1, -1 over five entries: middle 2 weighs 0, high = 2; middle 1
    // weighs 1, low = 2; CurIndex 2, and the scan reuses weight 0 without weighing again.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int w = weigh(middle);
        if (w > 0) {
            low = middle + 1;
        } else {
            high = middle;
            highWeight = w;
            highWeighed = true;
        }
    }
    CurIndex = low;
    int result = 1;
    // On an interior page the last entry is entered even when the key lies beyond it, so the seek
    // reaches the rightmost leaf; the child's result then decides whether this level steps past
    // its end.
    while (result > 0 && CurIndex < Count()) {
        const XBobjIndexKeyData& entry = *Items[static_cast<std::size_t>(CurIndex)];
        result = highWeighed && CurIndex == high ? highWeight : weigh(CurIndex);
        if (result <= 0 || CurIndex == Count() - 1) {
            if (!IsLeaf()) {
                // Below an interior page the child's answer replaces this page's own weight.
                result = GetChild(entry.Link)->SeekKey(recNo, key, mode);
            } else if (result == 0 && recNo != kAnyRecord && recNo != kAfterEqual) {
                if (inOrder)
                    result = recNo > entry.Link ? 1 : recNo < entry.Link ? -1 : 0;
                else if (entry.Link != recNo)
                    result = 1;
            }
        }
        // Stepping beyond the last entry leaves CurIndex at Count() and the result positive.
        if (result > 0) ++CurIndex;
    }
    return result;
}

// Linear search for the entry that links to the given page; -1 when there is none.
int XBobjIndexKey::SeekNodeTag(std::int32_t page) const {
    for (int i = 0; i < Count(); ++i)
        if (Items[static_cast<std::size_t>(i)]->Link == page) return i;
    return -1;
}

// Copies the entry under the leaf cursor into CurrentKey; false when the path stops on an interior
// page or the cursor is outside the page.
bool XBobjIndexKey::copyCurrent() {
    XBobjIndexKey* leaf = CachedLeaf();
    if (!leaf->IsLeaf() || leaf->CurIndex < 0 || leaf->CurIndex >= leaf->Count()) return false;
    const XBobjIndexKeyData& entry = *leaf->Items[static_cast<std::size_t>(leaf->CurIndex)];
    Tag.CurrentKey.Assign(&entry);
    Tag.CurrentKey.Link = entry.Link;
    Tag.CurrentKey.RecNo = entry.RecNo;
    return true;
}

// The leftmost path: cursor 0 on every level down to a leaf or an empty page.
void XBobjIndexKey::descendTop() {
    XBobjIndexKey* p = this;
    for (;;) {
        p->CurIndex = 0;
        if (p->IsLeaf() || p->Count() == 0) return;
        p = p->GetChild(p->Items[0]->Link);
    }
}

// The rightmost path; an empty page ends it with its cursor at -1.
void XBobjIndexKey::descendBottom() {
    XBobjIndexKey* p = this;
    for (;;) {
        p->CurIndex = p->Count() - 1;
        if (p->IsLeaf() || p->Count() == 0) return;
        p = p->GetChild(p->Items[static_cast<std::size_t>(p->CurIndex)]->Link);
    }
}

// An empty leftmost leaf is passed over by stepping forward from before its first entry; false
// then means the tree holds no entry.
bool XBobjIndexKey::ReadTopKey() {
    descendTop();
    XBobjIndexKey* leaf = CachedLeaf();
    if (leaf->IsLeaf() && leaf->Count() > 0) return copyCurrent();
    leaf->CurIndex = -1;
    return ReadNextKey();
}

// From past the end of an empty rightmost leaf the previous step climbs to the subtree before it.
bool XBobjIndexKey::ReadBottomKey() {
    descendBottom();
    XBobjIndexKey* leaf = CachedLeaf();
    if (leaf->IsLeaf() && leaf->Count() > 0) return copyCurrent();
    leaf->CurIndex = leaf->Count();
    return ReadPreviousKey();
}

bool XBobjIndexKey::ReadNextKey() {
    XBobjIndexKey* leaf = CachedLeaf();
    if (!leaf->IsLeaf()) {
        // A path that never reached a leaf: continue from the subtree it stands on.
        leaf->CurIndex = std::clamp(leaf->CurIndex, 0, std::max(0, leaf->Count() - 1));
        if (leaf->Count() == 0) return false;
        leaf->GetChild(leaf->Items[static_cast<std::size_t>(leaf->CurIndex)]->Link)->descendTop();
        leaf = CachedLeaf();
        if (leaf->Count() > 0) return copyCurrent();
    }
    if (leaf->CurIndex + 1 < leaf->Count()) {
        // A cursor at -1 moves to entry 0.
        leaf->CurIndex = std::max(leaf->CurIndex + 1, 0);
        return copyCurrent();
    }
    // Climb to the first level with an entry to the right, descend along its left edge; empty
    // leaves on the way are passed over. Every step moves some level to the right, so the walk
    // ends.
    for (;;) {
        XBobjIndexKey* q = leaf->Parent;
        while (q && q->CurIndex + 1 >= q->Count()) q = q->Parent;
        if (!q) {
            // Past the end: a later ReadPreviousKey from here, with Count 5 and cursor 5, gives
            // entry 4, the last one.
            leaf->CurIndex = leaf->Count();
            return false;
        }
        // The first level with room moves one entry right; its subtree is entered at its left
        // edge.
        ++q->CurIndex;
        q->GetChild(q->Items[static_cast<std::size_t>(q->CurIndex)]->Link)->descendTop();
        leaf = CachedLeaf();
        if (leaf->Count() > 0) return copyCurrent();
    }
}

bool XBobjIndexKey::ReadPreviousKey() {
    XBobjIndexKey* leaf = CachedLeaf();
    if (!leaf->IsLeaf()) {
        leaf->CurIndex = std::clamp(leaf->CurIndex, 0, std::max(0, leaf->Count() - 1));
        if (leaf->Count() == 0) return false;
        leaf->GetChild(leaf->Items[static_cast<std::size_t>(leaf->CurIndex)]->Link)
            ->descendBottom();
        leaf = CachedLeaf();
        if (leaf->Count() > 0) return copyCurrent();
    }
    if (leaf->CurIndex > 0) {
        // A cursor past the end, say 5 on a page of 5, comes back to the last entry, 4.
        leaf->CurIndex = std::min(leaf->CurIndex - 1, leaf->Count() - 1);
        if (leaf->CurIndex >= 0) return copyCurrent();
    }
    for (;;) {
        XBobjIndexKey* q = leaf->Parent;
        while (q && q->CurIndex <= 0) q = q->Parent;
        if (!q) {
            // Before the start: a later ReadNextKey moves from -1 to entry 0.
            leaf->CurIndex = -1;
            return false;
        }
        // A cursor past the end of this level comes back onto its last entry before stepping left.
        q->CurIndex = std::min(q->CurIndex - 1, q->Count() - 1);
        q->GetChild(q->Items[static_cast<std::size_t>(q->CurIndex)]->Link)->descendBottom();
        leaf = CachedLeaf();
        if (leaf->Count() > 0) return copyCurrent();
    }
}

bool XBobjIndexKey::ReadCurrentKey() {
    return copyCurrent();
}

// Copies the current entry and returns bit 1 when every level's cursor is on its first entry (the
// first key of the tree) and bit 2 when every level is on its last. Example: root at 0 of 2, leaf
// at 0 of 3 gives 1. Off a leaf entry the result is 0.
int XBobjIndexKey::RetrieveKey(XBobjIndexKeyData& into) {
    XBobjIndexKey* leaf = CachedLeaf();
    if (!leaf->IsLeaf() || leaf->CurIndex < 0 || leaf->CurIndex >= leaf->Count()) {
        leaf->AtFirst = leaf->AtLast = false;
        return 0;
    }
    const XBobjIndexKeyData& entry = *leaf->Items[static_cast<std::size_t>(leaf->CurIndex)];
    into.Assign(&entry);
    into.Link = entry.Link;
    into.RecNo = entry.RecNo;
    bool first = true, last = true;
    for (const XBobjIndexKey* p = leaf; p; p = p->Parent) {
        if (p->CurIndex != 0) first = false;
        if (p->CurIndex != p->Count() - 1) last = false;
    }
    leaf->AtFirst = first;
    leaf->AtLast = last;
    return (first ? 1 : 0) | (last ? 2 : 0);
}

void XBobjIndexKey::InsertKey(const XBobjIndexKeyData& entry, bool after) {
    XBobjIndexKey* leaf = CachedLeaf();
    // The slot before the cursor, or after it; clamped into 0..Count().
    int pos = std::clamp(leaf->CurIndex + (after ? 1 : 0), 0, leaf->Count());
    // An entry added after the last one becomes the leaf's maximum, so the parent's node key for
    // this leaf is replaced first and the change climbs while it stays the last.
    if (pos == leaf->Count() && leaf->Parent) leaf->ReplaceNodeKey(entry);
    auto copy = entry.CloneLinks();
    leaf->Insert(pos, std::move(copy));
    leaf->CurIndex = pos;
    // The leaf is only marked; it reaches the file when the path is flushed.
    leaf->Dirty = true;
}

void XBobjIndexKey::DeleteKey() {
    XBobjIndexKey* leaf = CachedLeaf();
    // No entry under the cursor: nothing is removed.
    if (leaf->CurIndex < 0 || leaf->CurIndex >= leaf->Count()) return;
    const bool wasLast = leaf->CurIndex == leaf->Count() - 1;
    leaf->FreeOne(leaf->At(leaf->CurIndex));
    leaf->Dirty = true;
    // Removing the last entry moves the cursor back onto the new last one.
    if (leaf->CurIndex >= leaf->Count()) leaf->CurIndex = leaf->Count() - 1;
    // Only the loss of a leaf's last entry changes the key its parent holds for it, and the root
    // has no parent.
    if (!wasLast || !leaf->Parent) return;
    if (leaf->Count() > 0) {
        leaf->ReplaceNodeKey(*leaf->Items.back());
    } else if (!(Tag.InteriorKeysAreEntries && !leaf->Borrowed)) {
        leaf->DeleteNodeKey();
    }
    // An emptied rightmost leaf of a tree whose interior keys are entries stays: removing the
    // parent's last link would drop the interior key before it.
}

// Registers this page with its parent under the given key. With no parent, SetRoot first builds a
// new root above the tag's root node, which is then this page's parent.
void XBobjIndexKey::AddNodeKey(const XBobjIndexKeyData& entry) {
    if (!Parent) {
        Tag.SetRoot(PageNo);
        OwnsParent = true;
    }
    // The new entry goes in before this page's own entry, so it links to a page left of it;
    // without one it is appended.
    int idx = Parent->SeekNodeTag(PageNo);
    if (idx < 0) idx = Parent->Count();
    Parent->Insert(idx, entry.CloneLinks());
    // The parent's cursor stays on the entry it stood on: inserting at 1 with the cursor at 2
    // moves it to 3.
    if (idx <= Parent->CurIndex) ++Parent->CurIndex;
    Parent->Dirty = true;
}

// The parent's entry for this page becomes a copy of the given key with its link set to this page;
// with no such entry the copy is appended.
void XBobjIndexKey::ReplaceNodeKey(const XBobjIndexKeyData& entry) {
    if (!Parent) return;
    auto copy = entry.CloneLinks();
    copy->Link = PageNo;
    int idx = Parent->SeekNodeTag(PageNo);
    // Worked out before the change, since the entry is replaced in place.
    const bool last = idx < 0 || idx == Parent->Count() - 1;
    if (idx < 0) {
        Parent->Add(std::move(copy));
    } else {
        Parent->FreeOne(Parent->At(idx));
        Parent->Insert(idx, std::move(copy));
    }
    Parent->Dirty = true;
    // The parent's entry is the maximum of its subtree too when it is the parent's last.
    if (last && Parent->Parent) Parent->ReplaceNodeKey(entry);
}

void XBobjIndexKey::DeleteNodeKey() {
    if (!Parent) {
        // The root lost its last entry: the tree is empty, the root a leaf.
        PageType = XBsetPageType::Leaf;
        Dirty = true;
        return;
    }
    XBobjIndexKey* parent = Parent;
    int idx = parent->SeekNodeTag(PageNo);
    // A page the parent does not link to leaves the tree unchanged.
    if (idx < 0) return;
    const bool wasLast = idx == parent->Count() - 1;
    parent->FreeOne(parent->At(idx));
    // Removing an entry before the cursor shifts it back one, so it stays on the same entry; the
    // next line pulls it into range.
    if (idx < parent->CurIndex) --parent->CurIndex;
    if (parent->CurIndex >= parent->Count()) parent->CurIndex = parent->Count() - 1;
    parent->Dirty = true;
    // This page is no longer in the tree; it is not written again (nor reused).
    Dirty = false;
    // Format hook for a page leaving the tree; the base does nothing.
    Tag.PageFreed(*this);
    if (parent->Count() == 0) {
        // A parent left with no entry leaves the tree in turn; a parent that lost its last entry
        // passes its new maximum upward.
        parent->DeleteNodeKey();
    } else if (wasLast) {
        parent->ReplaceNodeKey(*parent->Items.back());
    }
}

// ---------------------------------------------------------------------------------------------
// XBobjIndexTag

XBobjIndexTag::XBobjIndexTag(XBobjIndexFile& indexFile, std::string_view tagName,
                             std::int32_t headerPage)
    : TagName(tagName), IndexFile(indexFile), HeaderPage(headerPage) {}

XBobjIndexTag::~XBobjIndexTag() {
    // The open path is written on the way out; a failure is swallowed because it cannot leave a
    // destructor.
    try {
        if (RootKey) {
            RootKey->FlushPath();
            RootKey.reset();
        }
    } catch (const std::exception&) {
    }
}

void XBobjIndexTag::Shutdown() {
    try {
        // On failure the path is dropped without being written, so the tag is closed either way.
        TagClose();
    } catch (const std::exception&) {
        RootKey.reset();
    }
}

// Format hook that shapes a value into key form; the base leaves it as it is.
void XBobjIndexTag::AdjustValue(TxbVariant&, bool) {}

void XBobjIndexTag::PageFreed(XBobjIndexKey&) {}

// Records the definition and compiles both expressions; a FOR condition counts as present whenever
// its text is not empty. The base creates nothing on file and returns false.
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

bool XBobjIndexTag::KeyAdd(const XBobjIndexKeyData& key) {
    // Outside an update, or with no path open, a fresh path is read from the root.
    if (!Updating || !RootKey) TagOpen(2);
    XBobjIndexKeyData copy;
    copy.AssignLinks(key);
    AdjustValue(copy, true);
    TagBOF = TagEOF = false;
    const bool inOrder = IndexFile.RecnoInOrder;
    // In record order the seek finds the place among equal keys by record number; otherwise the
    // new entry goes after every equal key.
    std::int32_t target = inOrder ? key.Link : kAfterEqual;
    if (UniqueKey) {
        // A unique tag refuses a second entry for any key value already stored, whatever its
        // record.
        if (RootKey->SeekKey(kAnyRecord, copy, -1) == 0) return false;
        target = key.Link;
    }
    const int result = RootKey->SeekKey(target, copy, -1);
    // At or before the found entry the new one goes before it; beyond every key it goes after the
    // last entry.
    if (result <= 0) {
        RootKey->InsertKey(copy, false);
    } else {
        RootKey->ReadBottomKey();
        RootKey->InsertKey(copy, true);
    }
    // Outside an update the change is written at once and a clean path reopened, on which the
    // cursor is placed on the new entry for the caller.
    if (!Updating) {
        TagClose();
        TagOpen(2);
        // Back onto the new entry: after all equal keys, one step back.
        if (RootKey->SeekKey(inOrder ? key.Link : kAfterEqual, copy, -1) > 0 || !inOrder)
            RootKey->ReadPreviousKey();
        const int flags = RootKey->RetrieveKey(CurrentKey);
        TagBOF = flags & 1;
        TagEOF = flags & 2;
        // The flags describe stored order; read backwards, first and last trade places.
        if (ReverseRead) std::swap(TagBOF, TagEOF);
    }
    KeyUpdated = true;
    return true;
}

// The base keeps the root page it already has.
std::int32_t XBobjIndexTag::NewRoot() {
    return RootPage;
}

// Base hooks: no page is read or written, so loading any page through the base reports damage.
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

// Nothing is compiled without an owner table or for empty text; strings in the expression take
// KeyStrWidth as their default width.
std::unique_ptr<TxbExpHandler> XBobjIndexTag::compile(const std::string& text) {
    XBO_dBHandler* table = IndexFile.Owner;
    if (!table || text.empty()) return nullptr;
    TxbExpUserLink* link = xbTableLink(*table);
    link->DefaultStrWidth = KeyStrWidth;
    return std::make_unique<TxbExpHandler>(link, text);
}

// The field shortcut is cleared first and set again only when the whole key expression is one
// field of this table.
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
    XBO_dBHandler* table = IndexFile.Owner;
    if (!var || var->FieldVarObject->FieldVarType() != kXbTableFieldKind) return;
    const std::string name = var->FieldVarObject->FieldVarName();
    // The name must resolve back to the very same object, or the shortcut would read another
    // field.
    if (xbTableLink(*table)->FindFieldVar(name) != var->FieldVarObject) return;
    KeyFieldNo = table->xbFieldNo(name);
    KeyFieldType = KeyFieldNo ? table->xbFieldType(KeyFieldNo) : 0;
    KeyFieldDecimals = KeyFieldNo ? table->xbFieldDecimals(KeyFieldNo) : 0;
}

// The base has no field shortcut, so BuildKey evaluates the expression.
bool XBobjIndexTag::FieldKey(XBobjIndexKeyData&) {
    return false;
}

// Character fields only: the field's stored bytes become the key without evaluating the
// expression.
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

// Returns false only when there is no key expression; ok is never cleared here.
bool XBobjIndexTag::SolveExpression(TxbVariant& value, bool& ok) {
    ok = true;
    if (!KeyHandler) return false;
    KeyHandler->ExpressionAsVariant(value);
    return true;
}

// No FOR expression, or a result that is not a boolean, counts as not accepted.
bool XBobjIndexTag::SolveFilter() {
    if (!ForHandler) return false;
    TxbVariant result;
    ForHandler->ExpressionAsVariant(result);
    return result.VarType == TxbVariantType::xbvtBoolean && result.GetBoolean();
}

// The field shortcut is tried first; when it is off or declines, the expression is evaluated and
// shaped by AdjustValue. Both Link and RecNo become the record number.
bool XBobjIndexTag::BuildKey(XBobjIndexKeyData& key, std::int32_t recordNumber) {
    if (!(KeyFieldNo && FieldKey(key))) {
        bool ok = true;
        if (!SolveExpression(key, ok)) return false;
        AdjustValue(key, true);
    }
    key.Link = key.RecNo = recordNumber;
    return true;
}

int XBobjIndexTag::CompareKeys(const TxbVariant& key, const TxbVariant& entry, int mode) const {
    int result;
    if (key.VarType == TxbVariantType::xbvtText && entry.VarType == TxbVariantType::xbvtText) {
        // Text keys compare as if both were padded with blanks to the key length, so trailing
        // blanks never decide, except those of a partial search key, which must match. Keys
        // of numbers and dates held as text always compare whole.
        const auto a = key.Bytes();
        const auto b = entry.Bytes();
        // A partial search compares only the search key's length, so "AB" finds "ABC"; a search
        // key "AB " does not, since its blank must meet the 'C'.
        const bool partial = mode == 0 && KeyType == 'C';
        // For full comparisons the shorter side is padded: "AB" and "AB  " weigh equal, the last
        // two places giving a blank against a blank.
        const std::size_t n = partial ? a.size() : std::max(a.size(), b.size());
        const TxbCollateTable* collate = pCollateTable;
        // Bytes that differ but collate alike count as equal, and the scan goes on after them.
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
            i += firstDifference(a.data() + i, b.data() + i, common - i);
            if (i < common) {
                result = differ(a[i], b[i]);
                ++i;
            }
        }
        // Beyond the shorter key its missing bytes read as blanks.
        for (; i < n && result == 0; ++i)
            result = differ(i < a.size() ? a[i] : ' ', i < b.size() ? b[i] : ' ');
    } else {
        // Other types use the value's own comparison, partial only in mode 0.
        result = key.Compare(entry, pCollateTable, mode == 0 ? 0 : -1);
    }
    // InvertCompare turns every result around, so a descending tag seeks with the same code.
    return InvertCompare ? -result : result;
}

// A spare entry is cleared of value length, type, record and link before reuse.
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

void XBobjIndexTag::RecycleEntry(std::unique_ptr<XBobjIndexKeyData> entry) {
    // Enough for a full path of the widest pages; a long key's buffer is not worth keeping.
    constexpr std::size_t kMaxSpares = 4096;
    // Kept only while the pool is under 4096 and the buffer holds at most 256 bytes.
    if (entry && SpareEntries.size() < kMaxSpares && entry->Capacity <= 256)
        SpareEntries.push_back(std::move(entry));
}

// A cached page is handed out from the cache; otherwise a spare node is reloaded or a new one
// built.
std::unique_ptr<XBobjIndexKey> XBobjIndexTag::TakePage(XBobjIndexKey* parent, std::int32_t pageNo) {
    if (const auto hit = PageCache.find(pageNo); hit != PageCache.end() && hit->second.page) {
        // The page's place in the cache stays while it is on the path: it comes back there
        // when the path leaves it, without a new node.
        std::unique_ptr<XBobjIndexKey> page = std::move(hit->second.page);
        // The cache's entry count drops while the page is out on the path; RecyclePage adds it
        // back.
        CachedEntries -= static_cast<std::size_t>(page->Count());
        page->Parent = parent;
        // A page from the cache starts with no cursor, like a freshly read one.
        page->CurIndex = -1;
        page->AtFirst = page->AtLast = false;
        return page;
    }
    if (SparePages.empty()) return std::make_unique<XBobjIndexKey>(*this, parent, pageNo);
    std::unique_ptr<XBobjIndexKey> page = std::move(SparePages.back());
    SparePages.pop_back();
    page->Parent = parent;
    page->reload(pageNo);
    return page;
}

void XBobjIndexTag::RecyclePage(std::unique_ptr<XBobjIndexKey> page) {
    // A dirty page or one with a child is not kept; its destructor writes what it holds.
    if (!page || page->Dirty || page->Child) return;
    page->Parent = nullptr;
    // Leaves are not kept: a seek seldom meets the same leaf again, and a walk never does.
    const auto count = static_cast<std::size_t>(page->Count());
    // Only interior pages with a file position, read in the current epoch and small enough for the
    // budget are cached.
    if (PageCacheOn && !page->IsLeaf() && page->PageNo > 0 &&
        page->LoadEpoch == IndexFile.CacheEpoch && count <= kPageCacheEntries) {
        const std::int32_t pageNo = page->PageNo;
        auto [at, fresh] = PageCache.try_emplace(pageNo);
        CachedPage& slot = at->second;
        // A new slot, or the slot left by this page while it was on the path; a slot already
        // holding another node falls through to the spare list.
        if (fresh || !slot.page) {
            if (fresh) {
                CachedOrder.push_back(pageNo);
                slot.order = std::prev(CachedOrder.end());
            } else {
                // Moved to the back of the order, which marks the most recently used page.
                CachedOrder.splice(CachedOrder.end(), CachedOrder, slot.order);
            }
            slot.page = std::move(page);
            CachedEntries += count;
            while (CachedEntries > kPageCacheEntries) evictCachedPage();
            return;
        }
    }
    // At most kMaxDepth spare nodes are kept; beyond that the node is freed.
    if (SparePages.size() >= kMaxDepth) return;
    page->releaseEntries();
    SparePages.push_back(std::move(page));
}

void XBobjIndexTag::evictCachedPage() {
    // The front of the order is the least recently used page.
    const auto hit = PageCache.find(CachedOrder.front());
    CachedOrder.pop_front();
    std::unique_ptr<XBobjIndexKey> page = std::move(hit->second.page);
    PageCache.erase(hit);
    // A page on the path has only its place here; it is not kept when it comes back.
    if (!page) return;
    CachedEntries -= static_cast<std::size_t>(page->Count());
    if (SparePages.size() >= kMaxDepth) return;
    page->releaseEntries();
    SparePages.push_back(std::move(page));
}

// Empties the cache page by page, the nodes going to the spare list while it has room.
void XBobjIndexTag::DropPageCache() {
    while (!CachedOrder.empty()) evictCachedPage();
}

void XBobjIndexTag::CheckPageStamp(std::uint64_t stamp) {
    // A stamp unchanged since the last check keeps every cache; otherwise all tags of the file
    // drop theirs and the epoch moves on.
    if (stamp == PageStamp) return;
    IndexFile.DropPageCaches();
    PageStamp = stamp;
}

void XBobjIndexTag::Corrupt(std::int64_t offset) const {
    IndexFile.Corrupt(offset);
}

void XBobjIndexTag::TagOpen(int mode) {
    // Any open path is written first. Mode 2 only reads the root; mode 1 tries to land on the
    // owner's current record; any other mode reads the top.
    TagClose();
    RootPage = NewRoot();
    RootKey = TakePage(nullptr, RootPage);
    if (mode == 2) return;
    XBO_dBHandler* table = IndexFile.Owner;
    if (mode == 1 && KeyHandler && table && table->currentRecord() >= 1 &&
        table->currentRecord() <= table->recordCount() && RootKey->Count() > 0) {
        XBobjIndexKeyData key(256);
        const auto record = static_cast<std::int32_t>(table->currentRecord());
        bool found = false;
        try {
            found = BuildKey(key, record) && RootKey->SeekKey(record, key, -1) == 0;
        } catch (const EXbaseExpression&) {
            found = false;
        }
        if (found) {
            RootKey->RetrieveKey(CurrentKey);
            // When the entry found is not readable as the current key, for example outside a
            // range, the read starts at the top.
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
            // Flushing can replace RootKey with a new root above the old one; the loop writes
            // again until the root stays the same.
            XBobjIndexKey* root = RootKey.get();
            root->FlushPath();
            if (RootKey.get() == root) break;
        }
        RecyclePage(std::move(RootKey));
        RootKey.reset();
    }
    // A changed header (a new root, say) is written after the pages.
    if (HeaderChanged) TagStore();
    // Link 0 marks that no record is current.
    CurrentKey.Link = 0;
}

// The new root takes over the old root's page number, so the root keeps its place in the file, and
// the old root's content moves to a fresh page. Example: root at P becomes a one-entry root at P
// linking to the old page, now at GetAvailPage().
void XBobjIndexTag::SetRoot(std::int32_t) {
    XBobjIndexKey* old = RootKey.get();
    auto root = std::make_unique<XBobjIndexKey>(*this, nullptr, 0);
    root->PageNo = old->PageNo;
    root->PageType = XBsetPageType::Root;
    old->PageNo = IndexFile.GetAvailPage();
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

void XBobjIndexTag::rangeCheck() {
    // Limits apply only when not updating, a range is set and the cursor stands on a key.
    if (Updating || !GetRangeActive() || TagBOF || TagEOF) return;
    if (!RangeHigh.IsEmpty()) {
        // A key beyond the high limit ends the read; mode 0 compares the limit as a prefix.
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
        // A key below the low limit, or equal to an exclusive one, counts as before the start.
        if (r > 0 || (r == 0 && !RangeLowIncl)) TagBOF = true;
    }
}

// Returns the record of the key read, 0 when none. Backwards reading maps every direction onto its
// opposite here and swaps BOF and EOF back at the end.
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
    const bool ranged = !Updating;
    switch (mode) {
        case ReadTop: {
            TagOpen(2);
            if (!ranged || RangeLow.IsEmpty()) {
                TagBOF = !RootKey->ReadTopKey();
            } else {
                XBobjIndexKeyData low;
                low.AssignLinks(RangeLow);
                // The first key not below the low limit, compared as a prefix and by any record; 1
                // means no key reaches the limit.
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
            // At the top any failure leaves both BOF and EOF set.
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
                // Seeks past every key equal to the high limit: -1 stands on the first key above
                // it, so one step back gives the last key within; a positive result means all keys
                // lie at or below it.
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
            // At the bottom any failure leaves both flags set.
            if (TagBOF) TagEOF = true;
            TagBOF = TagEOF;
            break;
        }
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
    // No record is reported when the read ends outside the keys or the range.
    if (TagBOF || TagEOF) CurrentKey.Link = 0;
    if (ReverseRead) std::swap(TagBOF, TagEOF);
    return CurrentKey.Link;
}

std::int32_t XBobjIndexTag::KeyFind(const XBobjIndexKeyData& key) {
    // The owner table's exact-match setting applies to this find.
    if (IndexFile.Owner) IndexFile.ExactMatch = IndexFile.Owner->ExactMatch;
    CurrentKey.Link = 0;
    // A clean path stays between finds on a file nobody else can change, and on a shared one
    // whose header tells no change since its pages were read.
    bool keep = RootKey && IndexFile.DiskFile && RootKey->PathClean() && !Updating;
    if (keep && IndexFile.DiskFile->isShared()) {
        const std::uint64_t epoch = IndexFile.CacheEpoch;
        // The path stays only if the root is unchanged and reading it did not move the cache
        // epoch, which a change by another user would.
        keep = PageCacheOn && NewRoot() == RootKey->PageNo && IndexFile.CacheEpoch == epoch;
    }
    if (!keep) TagOpen(2);
    // Trailing blanks of a search key are part of what is searched for.
    XBobjIndexKeyData& copy = SearchKey;
    copy.AssignLinks(key);
    AdjustValue(copy, false);
    TagBOF = TagEOF = false;
    // Exact matching or an update compares whole keys; otherwise the search key may be a prefix.
    const int mode = IndexFile.ExactMatch || Updating ? -1 : 0;
    if (ReverseRead && !Updating && key.Link == kAnyRecord) {
        // Read backwards, the first match in reading order is the last one stored, and a
        // failed find lands on the next smaller key: the entry before all greater ones.
        const int after = RootKey->SeekKey(kAfterEqual, copy, mode);
        // Beyond every key the last entry is the candidate; otherwise the entry before the first
        // greater key.
        const bool have = after > 0 ? RootKey->ReadBottomKey() : RootKey->ReadPreviousKey();
        if (have && CompareKeys(copy, CurrentKey, mode) == 0 && KeyInRange() == 0)
            return CurrentKey.Link;
        if (!have) TagEOF = true;
        if (have && KeyInRange() != 0) TagEOF = true;
        if (TagEOF) CurrentKey.Link = 0;
        return 0;
    }
    // The search key's Link is the record sought; kAnyRecord takes any record with the key.
    const int result = RootKey->SeekKey(key.Link, copy, mode);
    if (result == 0) {
        RootKey->RetrieveKey(CurrentKey);
        if (Updating || KeyInRange() == 0) return CurrentKey.Link;
        TagEOF = true;
    } else if (result < 0) {
        // No match: the cursor stands on the nearest greater key, which becomes current.
        const int flags = RootKey->RetrieveKey(CurrentKey);
        // The nearest greater key is a real position even when it is the last key; only a
        // key beyond the range (or beyond every key) is the end.
        if (flags & 1) TagBOF = true;
        // KeyInRange gives -1 for a key past the high limit.
        if (!Updating && KeyInRange() == -1) TagEOF = true;
    } else {
        // The key lies beyond every stored key.
        TagEOF = true;
    }
    if (ReverseRead) std::swap(TagBOF, TagEOF);
    return 0;
}

bool XBobjIndexTag::KeyUpdate(std::int32_t recordNumber, bool isNew) {
    KeyUpdated = false;
    XBO_dBHandler* table = IndexFile.Owner;
    if (!table) return false;
    Updating = true;
    // Cleared on every way out, so later reads apply ranges again.
    ScopeExit done([this] { Updating = false; });
    // The FOR condition is judged on the record as it is now.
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
        saved.push_back(' ');
        XBobjIndexKeyData oldKey(256);
        {
            XBRecordAreaScope area(*table, std::span<std::uint8_t>(saved.data(), saved.size()));
            BuildKey(oldKey, recordNumber);
        }
        // Found only when the old key's entry belongs to this very record.
        const bool found = KeyFind(oldKey) == recordNumber;
        const bool differ = CompareKeys(newKey, oldKey, -1) != 0;
        // A changed key, or a record the FOR condition now rejects, loses its old entry.
        if (differ || (HasFor && !forOK)) {
            if (found) {
                RootKey->DeleteKey();
                KeyUpdated = true;
                // The record held the key for all that have it: the next one takes it over.
                if (UniqueKey) {
                    // Scans the table for the first other record with the old key and still
                    // accepted by the FOR condition; 0 when none.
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

bool XBobjIndexTag::addUpdatedKey(const XBobjIndexKeyData& key) {
    // In a unique tag the lowest record number holds each key value.
    if (!UniqueKey) return KeyAdd(key);
    XBobjIndexKeyData search(256);
    search.AssignLinks(key);
    search.Link = kAnyRecord;
    const std::int32_t holder = KeyFind(search);
    if (holder > 0) {
        // A holder with an equal or lower record number keeps the entry. Example: holder 7, new
        // record 3: entry 7 is removed and 3 added.
        if (holder <= key.Link) return false;
        RootKey->DeleteKey();
    }
    return KeyAdd(key);
}

std::int32_t XBobjIndexTag::firstRecordWithKey(const XBobjIndexKeyData& key, std::int32_t skip) {
    XBO_dBHandler* table = IndexFile.Owner;
    if (!table || !KeyHandler) return 0;
    table->xbHdrRead();
    const std::int64_t count = table->recordCount();
    // A record length of 0 counts as 1, so the run size below stays finite.
    const std::int64_t length = std::max<std::uint32_t>(table->recordLength(), 1);
    // About 64 KB of records per read: with records of 100 bytes, 655 at a time.
    const std::int64_t perRun = std::max<std::int64_t>(1, (1 << 16) / length);
    // One blank byte after the run, matching the extra byte each record area is given below.
    std::vector<std::uint8_t> run(static_cast<std::size_t>(perRun * length + 1), ' ');
    XBobjIndexKeyData candidate(256);
    for (std::int64_t first = 1; first <= count; first += perRun) {
        const std::int64_t wanted = std::min(perRun, count - first + 1);
        const std::int64_t got = table->readRecordRun(first, wanted, run.data());
        for (std::int64_t i = 0; i < got; ++i) {
            const auto record = static_cast<std::int32_t>(first + i);
            if (record == skip) continue;
            XBRecordAreaScope area(*table,
                                   std::span<std::uint8_t>(run.data() + i * length,
                                                           static_cast<std::size_t>(length + 1)));
            if (HasFor && !ForExpr.empty() && !SolveFilter()) continue;
            // A key that cannot be built ends the search with no record.
            if (!BuildKey(candidate, record)) return 0;
            if (CompareKeys(candidate, key, -1) == 0) return record;
        }
        // A short read means the table ends here.
        if (got < wanted) break;
    }
    return 0;
}

std::int32_t XBobjIndexTag::KeySync(std::int32_t recordNumber) {
    // Repositions only when the current key is not already this record's.
    if (CurrentKey.Link != recordNumber) TagOpen(1);
    return CurrentKey.Link;
}

std::int32_t XBobjIndexTag::HuntDuplicate(const XBobjIndexKeyData& key) {
    // The open path is set aside and a fresh one used for the search; the scope exit puts the old
    // path, current key and flags back.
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
    IndexFile.ExactMatch = true;
    XBobjIndexKeyData search;
    search.AssignLinks(key);
    search.Link = kAnyRecord;
    const std::int32_t found = KeyFind(search);
    // The search path is written and recycled before the old one returns.
    TagClose();
    return found;
}

bool XBobjIndexTag::SetRange(const TxbVariant* low, bool lowIncl, const TxbVariant* high,
                             bool highFlag, bool partial) {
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
        // With an absent side on either limit, the two are the same only if both are absent.
        if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
        return a.VarType == b.VarType && a.Compare(b, nullptr, -1) == 0;
    };
    // Returns false when both limits are as before, leaving the position alone; otherwise it reads
    // from the top of the new range.
    if (same(newLow, RangeLow) && same(newHigh, RangeHigh)) return false;
    RangeLow.AssignLinks(newLow);
    RangeHigh.AssignLinks(newHigh);
    // A partial range compares the high limit as a prefix.
    RangeHighMode = partial ? 0 : -1;
    RangeLowIncl = lowIncl;
    RangeHighFlag = highFlag;
    KeyRead(ReadTop);
    return true;
}

// Returns 0 when the current key lies within the range or no range is set, -1 past the high limit
// or at BOF, 1 at EOF, and a positive value below the low limit.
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
        // Example: a key equal to an exclusive low limit gives r = 0 and returns 1; an inclusive
        // one gives r = -1 and returns 0.
        return r + 1 > 0 ? r + 1 : 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// XBobjIndexFile

XBobjIndexFile::XBobjIndexFile(XBO_dBHandler* table)
    : Owner(table), ExactMatch(table ? table->ExactMatch : true) {}

XBobjIndexFile::~XBobjIndexFile() {
    // Tags go before the file, since their destructors may still write pages through it.
    TagList.FreeAll();
    DiskFile.reset();
}

std::unique_ptr<XBO_DiskFile> XBobjIndexFile::IndexFileOpen(XBO_dBHandler* table,
                                                            const std::string& name,
                                                            std::string_view extension,
                                                            bool readWrite, bool shared,
                                                            bool create, bool overwrite) {
    namespace fs = std::filesystem;
    std::string trimmed = name;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
    fs::path path(trimmed);
    // A name with no extension gets the format's; a bare name is placed beside the table.
    if (!path.has_extension()) path += std::string(extension);
    if (!path.has_parent_path() && table) path = fs::path(table->fileName()).parent_path() / path;
    IndexName = path.filename().string();
    const std::string full = path.string();
    std::error_code ec;
    const bool exists = fs::exists(full, ec);
    auto file =
        std::make_unique<XBO_DiskFile>(full, create ? true : readWrite, create ? false : shared);
    // An existing file is overwritten only when asked; otherwise it is opened below.
    if (create && (overwrite || !exists)) {
        file->xbReWrite();
        return file;
    }
    // A file that does not exist is opened only when creating; otherwise the result is null.
    if (!exists) return nullptr;
    file->xbReset();
    return file;
}

// Base hooks: no tags, no free pages, no external changes.
bool XBobjIndexFile::AddTag(std::string_view, std::string_view, std::string_view, bool, bool) {
    return false;
}
bool XBobjIndexFile::DeleteTag(std::string_view) {
    return false;
}
std::int32_t XBobjIndexFile::GetAvailPage() {
    return -1;
}
std::int32_t XBobjIndexFile::ResetAvailPage() {
    return -1;
}
void XBobjIndexFile::Reindex() {}
bool XBobjIndexFile::ExternalChange() {
    return false;
}

void XBobjIndexFile::cipher(std::uint8_t* bytes, std::size_t count, bool encrypt) const {
    if (!Owner || !Owner->encrypted()) return;
    // Pages are enciphered in 512-byte pieces whatever the page size of the format.
    for (std::size_t at = 0; at < count; at += 512)
        Owner->indexCipher(bytes + at, std::min<std::size_t>(512, count - at), encrypt);
}

bool XBobjIndexFile::PageRead(std::int64_t page, std::span<std::uint8_t> buffer) {
    if (!DiskFile || page < 0) return false;
    // Batched writes reach the file first, so the read sees them.
    FlushPageBatch();
    const auto n = static_cast<std::int64_t>(buffer.size());
    // A short read counts as failure.
    if (DiskFile->xbRead(page, buffer.data(), n) != n) return false;
    cipher(buffer.data(), buffer.size(), false);
    return true;
}

bool XBobjIndexFile::PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer) {
    if (!DiskFile) return false;
    // Any write invalidates every tag's page cache through a new epoch.
    DropPageCaches();
    if (Batching) {
        constexpr std::size_t kBatchBytes = 4 << 20;
        if (BatchBytes.capacity() < kBatchBytes) BatchBytes.reserve(kBatchBytes + 4096);
        BatchPages.push_back({page, BatchBytes.size(), buffer.size()});
        BatchBytes.insert(BatchBytes.end(), buffer.begin(), buffer.end());
        // The batch holds enciphered bytes; the caller's buffer stays plain.
        cipher(BatchBytes.data() + BatchPages.back().at, buffer.size(), true);
        // Past 4 MB the batch is written out.
        if (BatchBytes.size() >= kBatchBytes) FlushPageBatch();
        return true;
    }
    if (Owner && Owner->encrypted()) {
        // Enciphered in a copy so the page in memory stays readable.
        std::vector<std::uint8_t> copy(buffer.begin(), buffer.end());
        cipher(copy.data(), copy.size(), true);
        DiskFile->xbWrite(page, copy.data(), static_cast<std::int64_t>(copy.size()));
    } else {
        DiskFile->xbWrite(page, buffer.data(), static_cast<std::int64_t>(buffer.size()));
    }
    return true;
}

// Page writes during build are gathered and written in offset order; on success the batch buffers
// are released entirely.
std::int32_t XBobjIndexFile::BuildPages(const std::function<std::int32_t()>& build) {
    Batching = true;
    std::int32_t result = 0;
    try {
        result = build();
    } catch (...) {
        // What was built so far reaches the file as it did page by page.
        Batching = false;
        try {
            FlushPageBatch();
        } catch (...) {
        }
        throw;
    }
    Batching = false;
    FlushPageBatch();
    BatchPages = {};
    BatchOrder = {};
    BatchBytes = {};
    BatchRun = {};
    return result;
}

void XBobjIndexFile::FlushPageBatch() {
    if (BatchPages.empty()) return;
    // The buffers keep their room between flushes: fresh memory costs a page fault per 4 KB.
    ScopeExit clear([this] {
        BatchPages.clear();
        BatchBytes.clear();
    });
    std::vector<BatchedPage>& order = BatchOrder;
    // BatchOrder keeps its room between flushes as well.
    order.assign(BatchPages.begin(), BatchPages.end());
    // Equal offsets keep their order, so the later write of a page wins.
    std::stable_sort(order.begin(), order.end(), [](const BatchedPage& a, const BatchedPage& b) {
        return a.offset < b.offset;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const BatchedPage& a = order[i - 1];
        // Neighbours at different offsets that overlap cannot be merged or deduplicated, so the
        // batch is written in the order it came.
        if (order[i].offset != a.offset &&
            order[i].offset < a.offset + static_cast<std::int64_t>(a.size)) {
            // Pieces of different sizes over each other: written as they came.
            for (const BatchedPage& p : BatchPages)
                DiskFile->xbWrite(p.offset, BatchBytes.data() + p.at,
                                  static_cast<std::int64_t>(p.size));
            return;
        }
    }
    // Of the writes of one page, the last.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Stable sorting left a page's writes in batch order, so the last of each group is the
        // latest.
        if (i + 1 < order.size() && order[i + 1].offset == order[i].offset) continue;
        order[kept++] = order[i];
    }
    order.resize(kept);
    // Runs of pages that follow each other in the file are one write; where they also follow
    // each other in the batch, straight from it.
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        bool inPlace = true;
        while (j < order.size() &&
               order[j].offset ==
                   order[j - 1].offset + static_cast<std::int64_t>(order[j - 1].size)) {
            // A run stays one slice of the batch only if its pieces also lie back to back there;
            // otherwise it is copied together in BatchRun.
            if (order[j].at != order[j - 1].at + order[j - 1].size) inPlace = false;
            ++j;
        }
        const std::int64_t start = order[i].offset;
        // Example: pages at 512 and 1024, 512 bytes each and batched one after the other, go out
        // as one 1024-byte write starting at 512.
        const std::int64_t length =
            order[j - 1].offset + static_cast<std::int64_t>(order[j - 1].size) - start;
        if (inPlace) {
            DiskFile->xbWrite(start, BatchBytes.data() + order[i].at, length);
        } else {
            BatchRun.clear();
            for (std::size_t k = i; k < j; ++k) {
                const auto from = BatchBytes.begin() + static_cast<std::ptrdiff_t>(order[k].at);
                BatchRun.insert(BatchRun.end(), from,
                                from + static_cast<std::ptrdiff_t>(order[k].size));
            }
            DiskFile->xbWrite(start, BatchRun.data(), length);
        }
        i = j;
    }
}

void XBobjIndexFile::Rename(const std::string& newName) {
    if (!DiskFile) return;
    namespace fs = std::filesystem;
    fs::path target(newName);
    // The index keeps its own extension under the new name.
    target.replace_extension(fs::path(DiskFile->fileName()).extension());
    DiskFile->xbRename(target.string());
    IndexName = fs::path(DiskFile->fileName()).filename().string();
}

bool XBobjIndexFile::TagUpdate(std::int32_t recordNumber, bool isNew) {
    // Cleared before the tags update; each tag's update is made even when an earlier one already
    // changed something.
    NextAvailPage = -1;
    bool changed = false;
    for (int i = 0; i < TagList.Count(); ++i)
        if (TagList[i]->KeyUpdate(recordNumber, isNew)) changed = true;
    return changed;
}

void XBobjIndexFile::ixSetLockProtocol(XBsetLokProtocol protocol) {
    LockProtocol = protocol;
    // The lock offsets and length follow from the chosen protocol.
    const LockGeometry g = lockGeometry(protocol);
    FileLockOffset = g.FileLockOffset;
    AppendLockOffset = g.AppendLockOffset;
    FileLockLength = g.FileLockLength;
}

void XBobjIndexFile::DropPageCaches() {
    // Pages already out on paths carry the old epoch, so RecyclePage will not cache them either.
    ++CacheEpoch;
    for (const auto& tag : TagList) tag->DropPageCache();
}

void XBobjIndexFile::ixEncrypt() {
    if (!DiskFile || !Owner) return;
    DropPageCaches();
    const std::int64_t size = DiskFile->xbFileSize();
    std::uint8_t block[512];
    // Every whole 512-byte block is read, deciphered, enciphered and written back in place; a
    // trailing part block is left as it is.
    for (std::int64_t at = 0; at + 512 <= size; at += 512) {
        if (DiskFile->xbRead(at, block, 512) != 512) break;
        Owner->indexCipher(block, 512, false);
        Owner->indexCipher(block, 512, true);
        DiskFile->xbWrite(at, block, 512);
    }
}

XBobjIndexTag* XBobjIndexFile::TagByNumber(int i) const {
    // An index outside the list gives null.
    return i >= 0 && i < TagList.Count() ? TagList[i] : nullptr;
}

XBobjIndexTag* XBobjIndexFile::TagByName(std::string_view name) const {
    // Tag names compare without regard to case.
    for (const auto& tag : TagList)
        if (xbStrCompareI(tag->TagName, name) == 0) return tag.get();
    return nullptr;
}

bool XBobjIndexFile::IsFileName(std::string_view path) const {
    // Only the file-name part is compared, without regard to case.
    const std::string part = std::filesystem::path(std::string(path)).filename().string();
    return xbStrCompareI(part, IndexName) == 0;
}

bool XBobjIndexFile::IndexLock() {
    if (!DiskFile) return false;
    // An unshared file needs no lock.
    if (!DiskFile->isShared()) return true;
    const LockRegion region = wholeFileLockRegion(LockProtocol);
    // The whole-file region is tried through retryLock; when every try fails, an error names the
    // index.
    if (!retryLock([&] { return DiskFile->xbLockRecord(region.offset, region.length); }))
        xbError(_xbErrLockFailed, {IndexName});
    return true;
}

void XBobjIndexFile::IndexUnlock() {
    // Only shared files were locked.
    if (DiskFile && DiskFile->isShared()) DiskFile->xbUnLock();
}

void XBobjIndexFile::Corrupt(std::int64_t offset) const {
    // Reports damage at the given offset, naming the index file.
    xbCorrupt(_xbErrIndexCorrupted, IndexName, offset);
}

}  // namespace voltari
