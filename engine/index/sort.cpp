// Index build sort: a bounded trie of keys, written out as prefix-compressed runs, merged on
// retrieval.
//
// Trie node (TxbSortTrie, 10 bytes, 4096 to a 40960-byte block, at most 32 blocks)
//   OFFSET SIZE DESCRIPTION
//   0      4    Child: first child node number (0 none)
//   4      4    Next: next sibling node number, or when Flags bits 0-2 are not 0, that many
//                packed bytes that follow this node's byte (first byte least significant)
//   8      1    Flags: bits 0-2 packed byte count (0-4); bit 3 end-of-key node; bits 4-6 tag;
//                bit 7 the node's children have a sibling index (sort.h)
//   9      1    KeyByte: the byte of this node (unused in an end-of-key node)
//
// A stored key is its own bytes, one end-of-key node, then the record number as 4 bytes, most
// significant first. The end-of-key node sorts before every byte at its level (after every
// byte when descending), so a key that is a prefix of another keeps its place before it and
// never ends inside another key's path; record-number bytes never meet key bytes. Siblings are
// in sort order; text bytes compare by collation weight. A node created as the only child of
// its parent packs up to four following bytes (never across its key's end) and never has
// siblings until it is unpacked by one level, which happens before any sibling is added.
//
// Run page (16384 bytes), entries back to back
//   OFFSET SIZE DESCRIPTION
//   0      1    type tag: 0x10 binary, 0x20 text, 0x30 float, 0x40 date; 0 ends the page
//   1      1    t: stored key length, record number included (at most 255)
//   2      1    s: number of trailing bytes in which this key differs from the previous one
//   3      s    those bytes (the run's first entry holds all of them)
// An entry is started on a new page unless t + position + 3 <= 16383; prefix compression
// continues across pages.
//
// Stored key bytes by type
//   text   the bytes without trailing blanks (0x20)
//   float  8 bytes: the double's bits big-endian, all inverted when negative, else the sign
//          bit set (order-preserving; kept whole so that equal prefixes never meet the
//          record number bytes)
//   date   the 32-bit day number, big-endian
//   binary the bytes as they are
#include "index/sort.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/bytes.h"
#include "storage/globals.h"

namespace voltari {

namespace {

constexpr std::uint8_t kPackMask = 0x07;
constexpr std::uint8_t kEndOfKey = 0x08;
constexpr std::uint8_t kTagMask = 0x70;
// The node's children have a sibling index (the tags use bits 4-6 only).
constexpr std::uint8_t kIndexed = 0x80;
// A walk along this many siblings gives their parent a sibling index.
constexpr int kIndexAfterSteps = 8;

bool statusAscending(XBsetSortStatus status) {
    switch (status) {
        case XBsetSortStatus::Descending:
        case XBsetSortStatus::SortDown:
        case XBsetSortStatus::SortDictDown:
        case XBsetSortStatus::DescendingGeneral:
            return false;
        default:
            return true;
    }
}

const TxbCollateTable* statusCollation(XBsetSortStatus status, const TxbCollateTable* given) {
    const bool dictionary =
        status == XBsetSortStatus::SortDictUp || status == XBsetSortStatus::SortDictDown;
    return dictionary && pDictionaryTable ? pDictionaryTable : given;
}

std::uint64_t loadBE64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(_MSC_VER)
    return _byteswap_uint64(v);
#else
    return __builtin_bswap64(v);
#endif
}

// Sign of the first difference of a and b over n bytes, by weight when a table is given.
int compareKeyBytes(const std::uint8_t* a, const std::uint8_t* b, int n,
                    const TxbCollateTable* weights) {
    int i = 0;
    if (weights) {
        const TxbCollateTable& w = *weights;
        for (; i < n; ++i)
            if (w[a[i]] != w[b[i]]) return w[a[i]] < w[b[i]] ? -1 : 1;
        return 0;
    }
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = loadBE64(a + i);
        const std::uint64_t y = loadBE64(b + i);
        if (x != y) return x < y ? -1 : 1;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TxbPageCollection

void TxbPageCollection::AddEntry(std::uint8_t tag, const std::uint8_t* key, int total, int suffix) {
    if (Pages.empty() || total + Pos + 3 > PageSize - 1) {
        Pages.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(PageSize));
        Page = Pages.back().get();
        PageIndex = Pages.size() - 1;
        Pos = 0;
    }
    Page[Pos] = tag;
    Page[Pos + 1] = static_cast<std::uint8_t>(total);
    Page[Pos + 2] = static_cast<std::uint8_t>(suffix);
    std::memcpy(Page + Pos + 3, key + total - suffix, static_cast<std::size_t>(suffix));
    Pos += 3 + suffix;
    Page[Pos] = 0;
}

void TxbPageCollection::Rewind() {
    KeyLen = 0;
    PageIndex = 0;
    if (Pages.empty()) {
        Page = nullptr;
        Pos = -1;
        return;
    }
    Page = Pages[0].get();
    Pos = 0;
    Advance();
}

bool TxbPageCollection::Advance() {
    if (Pos < 0) return false;
    if (Page[Pos] == 0) {
        if (PageIndex + 1 < Pages.size()) {
            Page = Pages[++PageIndex].get();
            Pos = 0;
        }
        if (Page[Pos] == 0) {
            Pos = -1;
            return false;
        }
    }
    const int total = Page[Pos + 1];
    const int suffix = Page[Pos + 2];
    Tag = Page[Pos];
    std::memcpy(KeyBytes.data() + total - suffix, Page + Pos + 3, static_cast<std::size_t>(suffix));
    KeyLen = total;
    Pos += 3 + suffix;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TxbSort: construction and adding keys

TxbSort::TxbSort(int keyLength, bool unique, bool ascending, const TxbCollateTable* collateTable)
    : Unique(unique), Ascending(ascending), KeyLength(keyLength), CollateTable(collateTable) {
    if (keyLength < 1 || keyLength > MaxKeyLength)
        xbError(_xbErrSortLength, {MaxKeyLength, keyLength});
    Blocks.push_back(std::make_unique<TxbSortTrie[]>(NodesPerBlock));
}

TxbSort::TxbSort(int keyLength, bool unique, XBsetSortStatus status,
                 const TxbCollateTable* collateTable)
    : TxbSort(keyLength, unique, statusAscending(status), statusCollation(status, collateTable)) {
    KeepOrder = status == XBsetSortStatus::NoSort;
}

TxbSort::~TxbSort() = default;

std::size_t TxbSort::MemoryInUse() const {
    std::size_t bytes = Blocks.size() * static_cast<std::size_t>(BlockBytes) +
                        SiblingIndexes.size() * sizeof(SiblingIndex);
    for (const auto& run : Runs) bytes += run->Pages.size() * TxbPageCollection::PageSize;
    return bytes;
}

void TxbSort::checkKeyLength(int length) const {
    if (length > KeyLength) xbError(_xbErrSortLength, {KeyLength, length});
}

void TxbSort::AddKey(const TxbVariant& key, std::int32_t recordNumber) {
    if (!Accepting) xbError(_xbErrSortBegun);
    checkKeyLength(key.Length);
    switch (key.VarType) {
        case TxbVariantType::xbvtText:
            AddTextKey(key, recordNumber);
            break;
        case TxbVariantType::xbvtFloat:
            AddFloatKey(key, recordNumber);
            break;
        case TxbVariantType::xbvtDate:
            AddDateKey(key, recordNumber);
            break;
        case TxbVariantType::xbvtBinary:
            if (key.Length > 0)
                std::memcpy(WorkKey.data(), key.Data.get(), static_cast<std::size_t>(key.Length));
            StuffKey(key.Length, recordNumber, TagBinary);
            break;
        default:
            xbError(_xbErrVariantSort);
    }
}

void TxbSort::AddTextKey(const TxbVariant& key, std::int32_t recordNumber) {
    int length = key.Length;
    while (length > 0 && key.Data[length - 1] == ' ') --length;
    if (length > 0) std::memcpy(WorkKey.data(), key.Data.get(), static_cast<std::size_t>(length));
    StuffKey(length, recordNumber, TagText);
}

void TxbSort::AddFloatKey(const TxbVariant& key, std::int32_t recordNumber) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(key.GetFloat());
    bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
    for (int k = 0; k < 8; ++k) WorkKey[k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
    StuffKey(8, recordNumber, TagFloat);
}

void TxbSort::AddDateKey(const TxbVariant& key, std::int32_t recordNumber) {
    putBE32(WorkKey.data(), static_cast<std::uint32_t>(key.GetDate()));
    StuffKey(4, recordNumber, TagDate);
}

// ---------------------------------------------------------------------------------------------
// The trie

void TxbSort::SizeTriePointer(int n) {
    // n key bytes and record bytes, one end-of-key node, and one node where an unpacked level
    // meets a new branch.
    const int need = n + 2;
    if (CurrentBlock >= std::min(MaxBlocks, NodeBlockLimit) - 1 && BlockPos + need > NodesPerBlock)
        CompressKeys();
}

std::uint32_t TxbSort::GetTriePointer() {
    if (BlockPos == NodesPerBlock) {
        // SizeTriePointer wrote the trie out before any key could run past the last block.
        ++CurrentBlock;
        if (CurrentBlock >= static_cast<int>(Blocks.size()))
            Blocks.push_back(std::make_unique<TxbSortTrie[]>(NodesPerBlock));
        BlockPos = 0;
    }
    return static_cast<std::uint32_t>(CurrentBlock * NodesPerBlock + BlockPos++ + 1);
}

void TxbSort::StuffKey(int length, std::int32_t recordNumber, std::uint8_t tag) {
    putBE32(WorkKey.data() + length, static_cast<std::uint32_t>(recordNumber));
    const int n = length + 4;

    if (KeepOrder) {
        // One run in arrival order; CollectKey holds the previous key for the compression.
        if (!CurrentRun) {
            Runs.push_back(std::make_unique<TxbPageCollection>(*this));
            CurrentRun = Runs.back().get();
            CollectDepth = 0;
        }
        int shared = 0;
        const int limit = std::min(n, CollectDepth);
        while (shared < limit && WorkKey[shared] == CollectKey[shared]) ++shared;
        CurrentRun->AddEntry(tag, WorkKey.data(), n, n - shared);
        std::memcpy(CollectKey.data() + shared, WorkKey.data() + shared,
                    static_cast<std::size_t>(n - shared));
        CollectDepth = n;
        ++KeyCount;
        return;
    }

    SizeTriePointer(n);

    // Symbols: key bytes 0..length-1, the end-of-key mark at `length`, then the record bytes.
    // A symbol's rank: the end mark -1, key bytes by weight, record bytes as they are. All
    // children of one node lie on the same side of the end mark, so one rule ranks them all.
    const TxbCollateTable* weights = tag == TagText ? CollateTable : nullptr;
    const int symbols = n + 1;

    TxbSortTrie* parent = &Root;
    std::uint32_t parentId = 0;
    int depth = 0;  // symbol index
    while (depth < symbols) {
        if (parent->Child) {
            const std::uint32_t oldId = parent->Child;
            const int packed = node(oldId).Flags & kPackMask;
            if (packed > 0) {
                const std::uint32_t id = GetTriePointer();
                TxbSortTrie& nd = node(id);
                TxbSortTrie& old = node(oldId);
                nd.Child = old.Child;
                nd.KeyByte = static_cast<std::uint8_t>(old.Next);
                nd.Next = old.Next >> 8;
                // The children of the old node's last packed byte now hang below the new node.
                nd.Flags =
                    static_cast<std::uint8_t>((old.Flags & (kTagMask | kIndexed)) | (packed - 1));
                old.Child = id;
                old.Next = 0;
                old.Flags = static_cast<std::uint8_t>(old.Flags & ~(kPackMask | kIndexed));
                if (nd.Flags & kIndexed) moveSiblingIndex(oldId, id);
            }
        }

        const bool endMark = depth == length;
        const bool keyByte = depth < length;
        const std::uint8_t c = endMark ? 0 : WorkKey[keyByte ? depth : depth - 1];
        const int rank = endMark ? -1 : (keyByte && weights ? (*weights)[c] : c);
        const int order = Ascending ? rank + 1 : 255 - rank;  // 0..256 along the sibling list

        std::uint32_t prev = 0;
        std::uint32_t cur = parent->Child;
        bool found = false;
        SiblingIndex* index = nullptr;
        if (parent->Flags & kIndexed) {
            index = SiblingIndexes[SiblingIndexOf[findSiblingIndex(parentId)].Index].get();
            if (index->Node[order]) {
                cur = index->Node[order];
                found = true;
            } else {
                prev = index->predecessor(order);
                cur = prev ? node(prev).Next : parent->Child;
            }
        } else {
            int steps = 0;
            while (cur) {
                const TxbSortTrie& sibling = node(cur);
                const int other =
                    (sibling.Flags & kEndOfKey)
                        ? -1
                        : (keyByte && weights ? (*weights)[sibling.KeyByte] : sibling.KeyByte);
                const int d = Ascending ? rank - other : other - rank;
                if (d <= 0) {
                    found = d == 0;
                    break;
                }
                prev = cur;
                cur = sibling.Next;
                ++steps;
            }
            if (steps >= kIndexAfterSteps)
                index = buildSiblingIndex(parentId, *parent, keyByte, weights);
        }
        ++depth;
        if (found) {
            parent = &node(cur);
            parentId = cur;
            continue;
        }

        const std::uint32_t id = GetTriePointer();
        TxbSortTrie& nd = node(id);
        nd.Child = 0;
        nd.Next = 0;
        nd.KeyByte = c;
        nd.Flags = static_cast<std::uint8_t>(tag | (endMark ? kEndOfKey : 0));
        if (index) index->add(order, id);
        if (cur) {
            nd.Next = cur;
            if (prev)
                node(prev).Next = id;
            else
                parent->Child = id;
        } else if (prev) {
            node(prev).Next = id;
        } else {
            parent->Child = id;
            // An only child: pack up to four following bytes, stopping at the end mark.
            int packed = 0;
            while (packed < 4 && depth < symbols && depth != length) {
                const std::uint8_t b = WorkKey[depth < length ? depth : depth - 1];
                nd.Next |= std::uint32_t{b} << (8 * packed);
                ++packed;
                ++depth;
            }
            nd.Flags = static_cast<std::uint8_t>(nd.Flags | packed);
        }
        parent = &nd;
        parentId = id;
    }
    parent->Flags = static_cast<std::uint8_t>((parent->Flags & ~kTagMask) | tag);
    ++KeyCount;
}

std::uint32_t TxbSort::SiblingIndex::predecessor(int order) const {
    int word = order >> 6;
    std::uint64_t bits =
        Present[static_cast<std::size_t>(word)] & ((std::uint64_t{1} << (order & 63)) - 1);
    for (;;) {
        if (bits) return Node[static_cast<std::size_t>(word * 64 + 63 - std::countl_zero(bits))];
        if (--word < 0) return 0;
        bits = Present[static_cast<std::size_t>(word)];
    }
}

void TxbSort::SiblingIndex::add(int order, std::uint32_t id) {
    Node[static_cast<std::size_t>(order)] = id;
    Present[static_cast<std::size_t>(order >> 6)] |= std::uint64_t{1} << (order & 63);
}

TxbSort::SiblingIndex* TxbSort::buildSiblingIndex(std::uint32_t parentId, TxbSortTrie& parent,
                                                  bool keyBytes, const TxbCollateTable* weights) {
    if (SiblingIndexesUsed == SiblingIndexes.size()) {
        // A new index takes its room from the node blocks, so that nodes and indexes together
        // stay within the blocks' bound.
        const std::size_t bytes = (SiblingIndexes.size() + 1) * sizeof(SiblingIndex);
        const std::size_t budget =
            static_cast<std::size_t>(MaxBlocks) * static_cast<std::size_t>(BlockBytes);
        const int limit = MaxBlocks - static_cast<int>((bytes + BlockBytes - 1) / BlockBytes);
        if (bytes > budget / 8 || CurrentBlock + 1 >= limit) return nullptr;
        SiblingIndexes.push_back(std::make_unique<SiblingIndex>());
        NodeBlockLimit = limit;
        if (static_cast<int>(Blocks.size()) > limit) Blocks.resize(static_cast<std::size_t>(limit));
    }
    const std::uint32_t slot = static_cast<std::uint32_t>(SiblingIndexesUsed++);
    SiblingIndex& index = *SiblingIndexes[slot];
    index.Node.fill(0);
    index.Present.fill(0);
    for (std::uint32_t id = parent.Child; id; id = node(id).Next) {
        const TxbSortTrie& sibling = node(id);
        const int rank =
            (sibling.Flags & kEndOfKey)
                ? -1
                : (keyBytes && weights ? (*weights)[sibling.KeyByte] : sibling.KeyByte);
        index.add(Ascending ? rank + 1 : 255 - rank, id);
    }
    parent.Flags = static_cast<std::uint8_t>(parent.Flags | kIndexed);
    // A free slot: the table never gets more than half full.
    std::size_t at = hashSlot(parentId);
    while (SiblingIndexOf[at].Parent < kSlotRemoved) at = (at + 1) & (SiblingIndexOf.size() - 1);
    SiblingIndexOf[at] = {parentId, slot};
    return &index;
}

std::size_t TxbSort::hashSlot(std::uint32_t parentId) const {
    return (parentId * 2654435761u) & (SiblingIndexOf.size() - 1);
}

std::size_t TxbSort::findSiblingIndex(std::uint32_t parentId) const {
    std::size_t at = hashSlot(parentId);
    while (SiblingIndexOf[at].Parent != parentId) at = (at + 1) & (SiblingIndexOf.size() - 1);
    return at;
}

void TxbSort::moveSiblingIndex(std::uint32_t from, std::uint32_t to) {
    const std::size_t old = findSiblingIndex(from);
    const std::uint32_t slot = SiblingIndexOf[old].Index;
    SiblingIndexOf[old].Parent = kSlotRemoved;
    std::size_t at = hashSlot(to);
    while (SiblingIndexOf[at].Parent < kSlotRemoved) at = (at + 1) & (SiblingIndexOf.size() - 1);
    SiblingIndexOf[at] = {to, slot};
}

void TxbSort::ReinitSorting() {
    BlockPos = 0;
    CurrentBlock = 0;
    Root = TxbSortTrie{};
    Accepting = true;
    for (auto& entry : SiblingIndexOf) entry.Parent = kSlotFree;
    SiblingIndexesUsed = 0;
}

void TxbSort::InitKeyCollection() {
    NodeStack.clear();
    CollectDepth = 0;
    CurrentRun = nullptr;
    if (Root.Child) {
        NodeStack.push_back(std::uint32_t{Root.Child});
        Runs.push_back(std::make_unique<TxbPageCollection>(*this));
        CurrentRun = Runs.back().get();
    }
}

bool TxbSort::CollectKeys() {
    if (NodeStack.empty()) return false;
    const int start = CollectDepth;
    // Down to the next leaf, writing each node's bytes.
    for (;;) {
        const TxbSortTrie& nd = node(NodeStack.back());
        if (!(nd.Flags & kEndOfKey)) CollectKey[CollectDepth++] = nd.KeyByte;
        std::uint32_t packed = nd.Next;
        const int packedCount = nd.Flags & kPackMask;
        for (int k = packedCount; k > 0; --k, packed >>= 8)
            CollectKey[CollectDepth++] = static_cast<std::uint8_t>(packed);
        // The sibling is visited once this node's subtree is done; start loading it now.
        if (packedCount == 0 && nd.Next) prefetch(nd.Next);
        if (!nd.Child) break;
        NodeStack.push_back(std::uint32_t{nd.Child});  // a copy: the member is unaligned
    }
    const std::uint8_t tag = node(NodeStack.back()).Flags & kTagMask;
    CurrentRun->AddEntry(tag, CollectKey.data(), CollectDepth, CollectDepth - start);
    // Up to the next sibling.
    while (!NodeStack.empty()) {
        const TxbSortTrie& nd = node(NodeStack.back());
        NodeStack.pop_back();
        const int packed = nd.Flags & kPackMask;
        CollectDepth -= ((nd.Flags & kEndOfKey) ? 0 : 1) + packed;
        if (packed == 0 && nd.Next) {
            NodeStack.push_back(std::uint32_t{nd.Next});
            break;
        }
    }
    return true;
}

void TxbSort::CompressKeys() {
    InitKeyCollection();
    if (CurrentRun) {
        while (CollectKeys()) {
        }
        CurrentRun->Rewind();
    }
    ReinitSorting();
}

// ---------------------------------------------------------------------------------------------
// Retrieval

int TxbSort::compareRuns(const TxbPageCollection& a, const TxbPageCollection& b) const {
    const int la = a.KeyLen - 4;
    const int lb = b.KeyLen - 4;
    const TxbCollateTable* weights = a.Tag == TagText && b.Tag == TagText ? CollateTable : nullptr;
    int r = compareKeyBytes(a.KeyBytes.data(), b.KeyBytes.data(), std::min(la, lb), weights);
    if (r == 0)
        r = la == lb ? compareKeyBytes(a.KeyBytes.data() + la, b.KeyBytes.data() + lb, 4, nullptr)
                     : (la < lb ? -1 : 1);
    return Ascending ? r : -r;
}

bool TxbSort::runBefore(std::uint32_t a, std::uint32_t b) const {
    // An exhausted run counts as past every key.
    const bool endA = Runs[a]->Exhausted();
    const bool endB = Runs[b]->Exhausted();
    if (endA || endB) return endA && endB ? a < b : endB;
    const int r = compareRuns(*Runs[a], *Runs[b]);
    return r < 0 || (r == 0 && a < b);
}

void TxbSort::replay(std::uint32_t run) {
    const std::size_t k = Runs.size();
    for (std::size_t at = (run + k) / 2; at > 0; at /= 2)
        if (runBefore(Tree[at], run)) std::swap(Tree[at], run);
    Tree[0] = run;
}

bool TxbSort::GetFirstKey(TxbVariant& key, std::int32_t& recordNumber) {
    if (KeepOrder) {
        if (CurrentRun) CurrentRun->Rewind();
    } else {
        CompressKeys();
    }
    if (Runs.empty()) return false;
    Blocks.clear();
    Blocks.shrink_to_fit();
    SiblingIndexes.clear();
    SiblingIndexOf = {};
    NodeStack = {};
    Accepting = false;
    // A tournament over the runs: Tree[0] the run holding the next key, Tree[1..k-1] the runs
    // that lost at each match, so that advancing one run replays only its path to the top.
    const std::size_t k = Runs.size();
    std::vector<std::uint32_t> winners(2 * k);
    Tree.assign(k, 0);
    for (std::size_t i = 0; i < k; ++i) winners[k + i] = static_cast<std::uint32_t>(i);
    for (std::size_t at = k - 1; at > 0; --at) {
        const std::uint32_t left = winners[2 * at];
        const std::uint32_t right = winners[2 * at + 1];
        const bool leftWins = runBefore(left, right);
        winners[at] = leftWins ? left : right;
        Tree[at] = leftWins ? right : left;
    }
    Tree[0] = k == 1 ? 0 : winners[1];
    return GetNextAvailKey(key, recordNumber);
}

bool TxbSort::takeNext() {
    if (Tree.empty()) return false;
    const std::uint32_t winner = Tree[0];
    TxbPageCollection& run = *Runs[winner];
    if (run.Exhausted()) return false;
    OutLen = run.KeyLen;
    OutTag = run.Tag;
    std::memcpy(OutKey.data(), run.KeyBytes.data(), static_cast<std::size_t>(OutLen));
    run.Advance();
    replay(winner);
    return true;
}

void TxbSort::decodeOut(TxbVariant& key, std::int32_t& recordNumber) const {
    const int length = OutLen - 4;
    recordNumber = static_cast<std::int32_t>(getBE32(OutKey.data() + length));
    switch (OutTag) {
        case TagFloat: {
            std::uint64_t bits = 0;
            for (int k = 0; k < 8; ++k)
                bits = (bits << 8) | (k < length ? OutKey[static_cast<std::size_t>(k)] : 0);
            bits = (bits >> 63) ? bits & ~(std::uint64_t{1} << 63) : ~bits;
            key.PutFloat(std::bit_cast<double>(bits));
            break;
        }
        case TagDate:
            key.PutDate(length >= 4 ? static_cast<std::int32_t>(getBE32(OutKey.data())) : 0);
            break;
        case TagText:
            key.PutBinary(OutKey.data(), length);
            key.VarType = TxbVariantType::xbvtText;
            break;
        default:
            key.PutBinary(OutKey.data(), length);
            break;
    }
}

bool TxbSort::GetNextAvailKey(TxbVariant& key, std::int32_t& recordNumber) {
    if (Accepting) return GetFirstKey(key, recordNumber);
    if (!takeNext()) return false;
    decodeOut(key, recordNumber);
    return true;
}

bool TxbSort::sameAsLast() const {
    if (LastKeyLen != OutLen || LastTag != OutTag) return false;
    const TxbCollateTable* weights = OutTag == TagText ? CollateTable : nullptr;
    return compareKeyBytes(OutKey.data(), LastKey.data(), OutLen - 4, weights) == 0;
}

bool TxbSort::GetNextKey(TxbVariant& key, std::int32_t& recordNumber) {
    bool found = GetNextAvailKey(key, recordNumber);
    while (found && Unique && LastKeyLen >= 0 && sameAsLast()) {
        found = takeNext();
        if (found) decodeOut(key, recordNumber);
    }
    if (!found) {
        if (!Accepting && !Finished) {
            Finished = true;
            if (Returned > 0) report(ProgressEnd, 0, 0);
        }
        return false;
    }
    if (Unique) {
        LastKeyLen = OutLen;
        LastTag = OutTag;
        std::memcpy(LastKey.data(), OutKey.data(), static_cast<std::size_t>(OutLen));
    }
    if (Returned == 0) report(ProgressBegin, StatusCode, KeyCount);
    ++Returned;
    report(StatusCode, Returned, 0);
    return true;
}

}  // namespace voltari
