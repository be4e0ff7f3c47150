/*
 * Implements the in-memory B-tree page cursor. Each XBobjIndexKey holds one decoded page and owns
 * at most one child, so the chain from the root down is the tag's current path. Decoding,
 * encoding, page recycling and key comparison go through the tag. Reads move CurIndex on each
 * level and copy the leaf entry they reach into the tag's CurrentKey. SeekKey halves and then
 * scans each level. Inserts and deletes work on the cached leaf, push changed maximum keys up
 * through the parents and mark pages Dirty; FlushPath writes dirty pages children first.
 */
#include "index/index_page.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "index/index_file.h"
#include "storage/bytes.h"

namespace voltari {

void XBobjIndexKeyData::AssignLinks(const XBobjIndexKeyData& other) {
    Assign(&other);
    RecNo = other.RecNo;
    Link = other.Link;
}

std::unique_ptr<XBobjIndexKeyData> XBobjIndexKeyData::CloneLinks() const {
    auto copy = std::make_unique<XBobjIndexKeyData>();
    copy->AssignLinks(*this);
    return copy;
}

XBobjIndexKey::XBobjIndexKey(XBobjIndexTag& tag, XBobjIndexKey* parent, std::int32_t pageNo)
    : PageNo(pageNo), Parent(parent), Tag(tag) {
    // Page number 0 leaves an empty page with no address, which PageStore gives one later.
    if (pageNo > 0) PageLoad();
}

XBobjIndexKey::~XBobjIndexKey() {
    // The normal ways out (GetChild, TagClose) have written the path already; this is the
    // unwinding of a failure, where a second failure must not escape a destructor.
    try {
        FlushPath();
    } catch (const std::exception&) {
    }
    FreeAll();
}

void XBobjIndexKey::FreeItem(std::unique_ptr<XBobjIndexKeyData> item) {
    Tag.RecycleEntry(std::move(item));
}

void XBobjIndexKey::releaseEntries() {
    for (auto& entry : Items) Tag.RecycleEntry(std::move(entry));
    Items.clear();
}

void XBobjIndexKey::PageLoad() {
    FreeAll();
    // Reserves room for MaxKeys plus two entries, with a negative MaxKeys counted as 0: MaxKeys
    // 100 reserves 102.
    Items.reserve(static_cast<std::size_t>(std::max<int>(Tag.MaxKeys, 0)) + 2);
    PageType = XBsetPageType::Unknown;
    Borrowed = false;
    // The epoch is recorded as of this decode, to be compared when the page leaves the path.
    LoadEpoch = Tag.IndexFile.CacheEpoch;
    // A page the tag cannot decode is a damaged file; Corrupt does not return.
    if (!Tag.PageLoad(PageNo, *this)) Tag.Corrupt(PageNo);
    Dirty = false;
}

void XBobjIndexKey::PageStore() {
    if (PageNo == 0) PageNo = Tag.IndexFile.GetAvailPage();
    Tag.PageStore(*this);
    Dirty = false;
}

void XBobjIndexKey::FlushPath() {
    // The child's path is written and the child is handed back to the tag before this page, so
    // pages reach the file bottom-up.
    if (Child) {
        Child->FlushPath();
        Tag.RecyclePage(std::move(Child));
    }
    if (Dirty) PageStore();
}

bool XBobjIndexKey::PathClean() const {
    for (const XBobjIndexKey* p = this; p; p = p->Child.get())
        if (p->Dirty) return false;
    return true;
}

int XBobjIndexKey::depth() const {
    int d = 0;
    for (const XBobjIndexKey* p = Parent; p; p = p->Parent) ++d;
    return d;
}

XBobjIndexKey* XBobjIndexKey::GetChild(std::int32_t page) {
    if (Child && Child->PageNo == page) return Child.get();
    if (Child) {
        Child->FlushPath();
        Tag.RecyclePage(std::move(Child));
    }
    // With the root at depth 0 and kMaxDepth 32, a page at depth 31 can no longer get a child.
    if (page <= 0 || depth() + 1 >= kMaxDepth) Tag.Corrupt(PageNo);
    // A link to any page already on the path, this one included, would make the walk loop forever.
    for (const XBobjIndexKey* p = this; p; p = p->Parent)
        if (p->PageNo == page) Tag.Corrupt(PageNo);
    Child = Tag.TakePage(this, page);
    return Child.get();
}

void XBobjIndexKey::reload(std::int32_t pageNo) {
    Child.reset();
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

XBobjIndexKey* XBobjIndexKey::CachedLeaf() {
    XBobjIndexKey* p = this;
    while (p->Child) p = p->Child.get();
    return p;
}

int XBobjIndexKey::CompareEntry(const XBobjIndexKeyData& key, int i, int mode) const {
    return Tag.CompareKeys(key, *Items[static_cast<std::size_t>(i)], mode);
}

int XBobjIndexKey::SeekKey(std::int32_t recNo, const XBobjIndexKeyData& key, int mode) {
    CurIndex = 0;
    if (Count() == 0) return 1;
    const bool inOrder = Tag.IndexFile.RecnoInOrder;
    // Where the key lies against entry i: > 0 beyond it.
    auto weigh = [&](int i) {
        int r = CompareEntry(key, i, mode);
        // kAfterEqual turns an equal key into one beyond the entry, so the search passes all equal
        // keys.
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
    // A lower bound on weights: for weights 1,1,0,-1, middle 1 moves low to 2, then middle 2 sets
    // high to 2 with weight 0, so the scan starts at entry 2 and returns 0 there without weighing
    // it again.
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
    while (result > 0 && CurIndex < Count()) {
        const XBobjIndexKeyData& entry = *Items[static_cast<std::size_t>(CurIndex)];
        result = highWeighed && CurIndex == high ? highWeight : weigh(CurIndex);
        // A page descends at the first entry the key does not lie beyond, or at its last entry
        // when the key lies beyond all of them.
        if (result <= 0 || CurIndex == Count() - 1) {
            if (!IsLeaf()) {
                // On an interior page the child's answer stands; a child answering > 0 sends the
                // scan on to the next entry and its subtree.
                result = GetChild(entry.Link)->SeekKey(recNo, key, mode);
            } else if (result == 0 && recNo != kAnyRecord && recNo != kAfterEqual) {
                if (inOrder)
                    result = recNo > entry.Link ? 1 : recNo < entry.Link ? -1 : 0;
                else if (entry.Link != recNo)
                    result = 1;
            }
        }
        if (result > 0) ++CurIndex;
    }
    return result;
}

int XBobjIndexKey::SeekNodeTag(std::int32_t page) const {
    for (int i = 0; i < Count(); ++i)
        if (Items[static_cast<std::size_t>(i)]->Link == page) return i;
    return -1;
}

bool XBobjIndexKey::copyCurrent() {
    XBobjIndexKey* leaf = CachedLeaf();
    // False when the path ends above the leaves, or when its position lies outside the leaf.
    if (!leaf->IsLeaf() || leaf->CurIndex < 0 || leaf->CurIndex >= leaf->Count()) return false;
    const XBobjIndexKeyData& entry = *leaf->Items[static_cast<std::size_t>(leaf->CurIndex)];
    Tag.CurrentKey.Assign(&entry);
    Tag.CurrentKey.Link = entry.Link;
    Tag.CurrentKey.RecNo = entry.RecNo;
    return true;
}

void XBobjIndexKey::descendTop() {
    XBobjIndexKey* p = this;
    for (;;) {
        p->CurIndex = 0;
        if (p->IsLeaf() || p->Count() == 0) return;
        p = p->GetChild(p->Items[0]->Link);
    }
}

void XBobjIndexKey::descendBottom() {
    XBobjIndexKey* p = this;
    for (;;) {
        p->CurIndex = p->Count() - 1;
        if (p->IsLeaf() || p->Count() == 0) return;
        p = p->GetChild(p->Items[static_cast<std::size_t>(p->CurIndex)]->Link);
    }
}

bool XBobjIndexKey::ReadTopKey() {
    descendTop();
    XBobjIndexKey* leaf = CachedLeaf();
    if (leaf->IsLeaf() && leaf->Count() > 0) return copyCurrent();
    // An empty leaf: ReadNextKey then starts from before its first entry and passes over empty
    // leaves.
    leaf->CurIndex = -1;
    return ReadNextKey();
}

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
            // At the end CurIndex equals Count(), so a later ReadPreviousKey steps back onto the
            // last entry.
            leaf->CurIndex = leaf->Count();
            return false;
        }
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
        leaf->CurIndex = std::min(leaf->CurIndex - 1, leaf->Count() - 1);
        if (leaf->CurIndex >= 0) return copyCurrent();
    }
    for (;;) {
        XBobjIndexKey* q = leaf->Parent;
        while (q && q->CurIndex <= 0) q = q->Parent;
        if (!q) {
            // At the start CurIndex is -1, so a later ReadNextKey moves onto the first entry.
            leaf->CurIndex = -1;
            return false;
        }
        q->CurIndex = std::min(q->CurIndex - 1, q->Count() - 1);
        q->GetChild(q->Items[static_cast<std::size_t>(q->CurIndex)]->Link)->descendBottom();
        leaf = CachedLeaf();
        if (leaf->Count() > 0) return copyCurrent();
    }
}

bool XBobjIndexKey::ReadCurrentKey() {
    return copyCurrent();
}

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
        // AtFirst holds only when every level of the path is at index 0, and AtLast only when
        // every level is at its last entry.
        if (p->CurIndex != 0) first = false;
        if (p->CurIndex != p->Count() - 1) last = false;
    }
    leaf->AtFirst = first;
    leaf->AtLast = last;
    return (first ? 1 : 0) | (last ? 2 : 0);
}

void XBobjIndexKey::InsertKey(const XBobjIndexKeyData& entry, bool after) {
    XBobjIndexKey* leaf = CachedLeaf();
    // With after set, the entry goes behind the current one; pos is clamped into 0..Count(), so
    // CurIndex -1 with after false inserts at 0.
    int pos = std::clamp(leaf->CurIndex + (after ? 1 : 0), 0, leaf->Count());
    // An entry appended at the end of a non-root leaf becomes the leaf's maximum, so the parent's
    // key for this leaf is replaced first.
    if (pos == leaf->Count() && leaf->Parent) leaf->ReplaceNodeKey(entry);
    auto copy = entry.CloneLinks();
    leaf->Insert(pos, std::move(copy));
    leaf->CurIndex = pos;
    leaf->Dirty = true;
}

void XBobjIndexKey::DeleteKey() {
    XBobjIndexKey* leaf = CachedLeaf();
    if (leaf->CurIndex < 0 || leaf->CurIndex >= leaf->Count()) return;
    const bool wasLast = leaf->CurIndex == leaf->Count() - 1;
    leaf->FreeOne(leaf->At(leaf->CurIndex));
    leaf->Dirty = true;
    if (leaf->CurIndex >= leaf->Count()) leaf->CurIndex = leaf->Count() - 1;
    // Only removing the last entry changes the maximum that the parent holds for this leaf.
    if (!wasLast || !leaf->Parent) return;
    if (leaf->Count() > 0) {
        leaf->ReplaceNodeKey(*leaf->Items.back());
    } else if (!(Tag.InteriorKeysAreEntries && !leaf->Borrowed)) {
        leaf->DeleteNodeKey();
    }
    // An emptied rightmost leaf of a tree whose interior keys are entries stays: removing the
    // parent's last link would drop the interior key before it.
}

void XBobjIndexKey::AddNodeKey(const XBobjIndexKeyData& entry) {
    // The lines below dereference Parent, so at the root they rely on SetRoot leaving this page a
    // Parent.
    if (!Parent) {
        Tag.SetRoot(PageNo);
        OwnsParent = true;
    }
    int idx = Parent->SeekNodeTag(PageNo);
    // A page not yet linked in the parent is appended as the parent's last entry.
    if (idx < 0) idx = Parent->Count();
    Parent->Insert(idx, entry.CloneLinks());
    if (idx <= Parent->CurIndex) ++Parent->CurIndex;
    Parent->Dirty = true;
}

void XBobjIndexKey::ReplaceNodeKey(const XBobjIndexKeyData& entry) {
    if (!Parent) return;
    auto copy = entry.CloneLinks();
    // The copy keeps the key but links to this page, as the parent's entry for it must.
    copy->Link = PageNo;
    int idx = Parent->SeekNodeTag(PageNo);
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
    if (idx < 0) return;
    const bool wasLast = idx == parent->Count() - 1;
    parent->FreeOne(parent->At(idx));
    if (idx < parent->CurIndex) --parent->CurIndex;
    if (parent->CurIndex >= parent->Count()) parent->CurIndex = parent->Count() - 1;
    parent->Dirty = true;
    // This page is no longer in the tree; it is not written again (nor reused).
    Dirty = false;
    // The tag is told only after the page is unlinked and no longer Dirty.
    Tag.PageFreed(*this);
    if (parent->Count() == 0) {
        // An emptied parent is removed in turn, up to the root, which then becomes an empty leaf.
        parent->DeleteNodeKey();
    } else if (wasLast) {
        // Removing the parent's last entry gives the parent a new maximum, which is passed further
        // up.
        parent->ReplaceNodeKey(*parent->Items.back());
    }
}

}  // namespace voltari
