// Index build sort: keys collected in bounded blocks, sorted and written out as
// prefix-compressed runs, merged on retrieval.
//
// Key entry in a block (40960 bytes; an entry never spans two blocks)
//   OFFSET SIZE DESCRIPTION
//   0      1    type tag
//   1      1    L: key length
//   2      L    the stored key bytes
//   2+L    4    record number, most significant first
//   6+L    L    text keys under a collation table only: the key bytes' weights
// Beside the blocks, a sort index holds for every entry its first twelve sort bytes (the
// weights or the key bytes, zero-padded) and its place, and the sort uses a scratch index of
// the same size. The blocks and both indexes together stay within MaxBlocks blocks; when a key
// does not fit, the index is sorted and the keys are written out as a run, and collecting
// starts again at the first block.
//
// Order of stored keys: sort bytes ascending, a key that is a prefix of another before it, then
// record numbers; a descending sort writes its runs in the exact reverse. The same key with the
// same record number is kept once per run.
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
#include <array>
#include <bit>
#include <cstring>

#include "storage/bytes.h"
#include "storage/globals.h"

namespace voltari {

namespace {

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

// The first `width` (8 or 4) of n bytes as a big-endian number, zero-padded.
template <typename T>
T loadPadded(const std::uint8_t* p, int n) {
    constexpr int width = sizeof(T);
    if (n >= width) return width == 8 ? static_cast<T>(loadBE64(p)) : static_cast<T>(getBE32(p));
    T v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<T>(p[i]) << (8 * (width - 1 - i));
    return v;
}

// Copies n bytes where `room` bytes may be read and written: most suffixes are short, and
// one fixed 16-byte move beats a call to memcpy for them.
inline void copySmall(std::uint8_t* to, const std::uint8_t* from, int n, int room) {
    if (n <= 16 && room >= 16) {
        std::uint8_t chunk[16];
        std::memcpy(chunk, from, 16);
        std::memcpy(to, chunk, 16);
    } else {
        std::memcpy(to, from, static_cast<std::size_t>(n));
    }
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
        Pages.push_back(Owner.NewRunPage());
        Page = Pages.back();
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
    Page = Pages[0];
    Pos = 0;
    Advance();
}

inline bool TxbPageCollection::Advance() {
    if (Pos < 0) return false;
    if (Page[Pos] == 0) {
        if (PageIndex + 1 < Pages.size()) {
            Page = Pages[++PageIndex];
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
    copySmall(
        KeyBytes.data() + total - suffix, Page + Pos + 3, suffix,
        std::min<int>(PageSize - Pos - 3, static_cast<int>(KeyBytes.size()) - total + suffix));
    KeyLen = total;
    Pos += 3 + suffix;
    const int length = total - 4;
    const std::uint8_t* sortBytes = KeyBytes.data();
    std::array<std::uint8_t, 16> weights;
    if (Tag == TxbSort::TagText && Owner.CollateTable) {
        const TxbCollateTable& table = *Owner.CollateTable;
        for (int i = 0; i < 16; ++i) weights[i] = table[KeyBytes[i]];
        sortBytes = weights.data();
    }
    // Sixteen bytes are always there to read (KeyBytes is longer); those past the key are
    // masked off.
    auto mask = [](int n) {
        return n <= 0 ? 0 : (n >= 8 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (64 - 8 * n));
    };
    Head = loadBE64(sortBytes) & mask(length);
    Head2 = loadBE64(sortBytes + 8) & mask(length - 8);
    Record = getBE32(KeyBytes.data() + length);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TxbSort: construction and adding keys

TxbSort::TxbSort(int keyLength, bool unique, bool ascending, const TxbCollateTable* collateTable)
    : Unique(unique), Ascending(ascending), KeyLength(keyLength), CollateTable(collateTable) {
    if (keyLength < 1 || keyLength > MaxKeyLength)
        xbError(_xbErrSortLength, {MaxKeyLength, keyLength});
    Blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(BlockBytes));
    Items.reserve(static_cast<std::size_t>(MaxBlockCount) * BlockBytes / 64);
}

TxbSort::TxbSort(int keyLength, bool unique, XBsetSortStatus status,
                 const TxbCollateTable* collateTable)
    : TxbSort(keyLength, unique, statusAscending(status), statusCollation(status, collateTable)) {
    KeepOrder = status == XBsetSortStatus::NoSort;
}

TxbSort::~TxbSort() = default;

std::size_t TxbSort::MemoryInUse() const {
    return Blocks.size() * static_cast<std::size_t>(BlockBytes) +
           (Items.capacity() + Scratch.capacity()) * sizeof(SortItem) + SlabBytes;
}

std::uint8_t* TxbSort::NewRunPage() {
    constexpr std::size_t page = TxbPageCollection::PageSize;
    if (Slabs.empty() || SlabUsed + page > SlabSize) {
        SlabSize = Slabs.empty() ? std::size_t{256} << 10 : kLargeBufferUnit;
        Slabs.push_back(allocateLargeBuffer(SlabSize));
        SlabBytes += SlabSize;
        SlabUsed = 0;
    }
    std::uint8_t* p = Slabs.back().get() + SlabUsed;
    SlabUsed += page;
    return p;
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
// Collecting and writing runs

std::size_t TxbSort::budgetUsed(int blocks, std::size_t items) const {
    // Each item has its place in the sort's scratch array too.
    return static_cast<std::size_t>(blocks) * BlockBytes + items * 2 * sizeof(SortItem);
}

std::uint8_t* TxbSort::SizeTriePointer(int n) {
    const std::size_t budget = static_cast<std::size_t>(std::max(MaxBlocks, 1)) * BlockBytes;
    if (BlockPos + n > BlockBytes) {
        if (budgetUsed(CurrentBlock + 2, Items.size() + 1) > budget) {
            CompressKeys();
        } else {
            ++CurrentBlock;
            BlockPos = 0;
        }
    } else if (budgetUsed(CurrentBlock + 1, Items.size() + 1) > budget) {
        CompressKeys();
    }
    if (CurrentBlock >= static_cast<int>(Blocks.size()))
        Blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(BlockBytes));
    return Blocks[static_cast<std::size_t>(CurrentBlock)].get() + BlockPos;
}

void TxbSort::StuffKey(int length, std::int32_t recordNumber, std::uint8_t tag) {
    if (OnlyTag != tag) OnlyTag = OnlyTag == 0xFF ? tag : 0;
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

    const bool weighted = tag == TagText && CollateTable;
    const int size = 2 + n + (weighted ? length : 0);
    std::uint8_t* entry = SizeTriePointer(size);
    entry[0] = tag;
    entry[1] = static_cast<std::uint8_t>(length);
    std::memcpy(entry + 2, WorkKey.data(), static_cast<std::size_t>(n));
    const std::uint8_t* sortBytes = entry + 2;
    if (weighted) {
        std::uint8_t* w = entry + 2 + n;
        const TxbCollateTable& table = *CollateTable;
        for (int i = 0; i < length; ++i) w[i] = table[WorkKey[static_cast<std::size_t>(i)]];
        sortBytes = w;
    }
    Items.push_back(
        {loadPadded<std::uint64_t>(sortBytes, length),
         loadPadded<std::uint32_t>(sortBytes + 8, std::max(length - 8, 0)),
         static_cast<std::uint32_t>(CurrentBlock) << 16 | static_cast<std::uint32_t>(BlockPos)});
    BlockPos += size;
    ++KeyCount;
}

int TxbSort::compareItems(const SortItem& a, const SortItem& b) const {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix ? -1 : 1;
    if (a.Prefix2 != b.Prefix2) return a.Prefix2 < b.Prefix2 ? -1 : 1;
    const std::uint8_t* ea = entryOf(a);
    const std::uint8_t* eb = entryOf(b);
    const int la = ea[1];
    const int lb = eb[1];
    const std::uint8_t* sa = ea[0] == TagText && CollateTable ? ea + 6 + la : ea + 2;
    const std::uint8_t* sb = eb[0] == TagText && CollateTable ? eb + 6 + lb : eb + 2;
    // Equal prefixes: the first twelve bytes (or all of the shorter key) agree.
    const int common = std::min(la, lb);
    int i = PrefixBytes;
    for (; i + 8 <= common; i += 8) {
        const std::uint64_t x = loadBE64(sa + i);
        const std::uint64_t y = loadBE64(sb + i);
        if (x != y) return x < y ? -1 : 1;
    }
    for (; i < common; ++i)
        if (sa[i] != sb[i]) return sa[i] < sb[i] ? -1 : 1;
    if (la != lb) return la < lb ? -1 : 1;
    const int r = std::memcmp(ea + 2 + la, eb + 2 + lb, 4);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void TxbSort::ReinitSorting() {
    Items.clear();
    BlockPos = 0;
    CurrentBlock = 0;
    Accepting = true;
}

void TxbSort::sortItems(SortItem* items, SortItem* other, std::size_t n, int depth,
                        bool intoOther) const {
    // Byte by byte of the prefix from the most significant, each pass moving the items between
    // their array and the scratch array of the same size (the budget counts both); bytes that
    // all items share are stepped over without moving them. Small buckets and items whose
    // twelve prefix bytes agree go to a comparison sort. The order ends in `other` when
    // `intoOther`, else in `items`.
    for (;;) {
        if (n <= 48 || depth == PrefixBytes) {
            std::sort(items, items + n, [this](const SortItem& a, const SortItem& b) {
                return compareItems(a, b) < 0;
            });
            if (intoOther && n > 0) std::memcpy(other, items, n * sizeof(SortItem));
            return;
        }
        const bool high = depth < 8;
        const unsigned shift = high ? 56 - 8 * depth : 24 - 8 * (depth - 8);
        auto byteOf = [high, shift](const SortItem& item) -> unsigned {
            return static_cast<unsigned>((high ? item.Prefix : item.Prefix2) >> shift) & 0xFF;
        };
        std::array<std::size_t, 256> count{};
        std::uint64_t differ = 0;
        std::uint32_t differ2 = 0;
        const std::uint64_t head = items[0].Prefix;
        const std::uint32_t head2 = items[0].Prefix2;
        for (std::size_t i = 0; i < n; ++i) {
            ++count[byteOf(items[i])];
            differ |= items[i].Prefix ^ head;
            differ2 |= items[i].Prefix2 ^ head2;
        }
        if (count[byteOf(items[0])] == n) {
            // Every byte that all items share, at once.
            depth = differ != 0 ? std::countl_zero(differ) / 8
                                : (differ2 != 0 ? 8 + std::countl_zero(differ2) / 8 : PrefixBytes);
            continue;
        }
        std::array<std::size_t, 256> next;
        std::size_t at = 0;
        for (int b = 0; b < 256; ++b) {
            next[b] = at;
            at += count[b];
        }
        for (std::size_t i = 0; i < n; ++i) other[next[byteOf(items[i])]++] = items[i];
        std::size_t begin = 0;
        for (int b = 0; b < 256; ++b) {
            if (count[b] > 0)
                sortItems(other + begin, items + begin, count[b], depth + 1, !intoOther);
            begin += count[b];
        }
        return;
    }
}

void TxbSort::InitKeyCollection() {
    CollectPos = 0;
    PreviousItem = nullptr;
    CurrentRun = nullptr;
    if (Items.empty()) return;
    if (Scratch.size() < Items.size()) Scratch.resize(Items.size());
    sortItems(Items.data(), Scratch.data(), Items.size(), 0, false);
    Runs.push_back(std::make_unique<TxbPageCollection>(*this));
    CurrentRun = Runs.back().get();
}

bool TxbSort::CollectKeys() {
    while (CollectPos < Items.size()) {
        const std::size_t at = Ascending ? CollectPos : Items.size() - 1 - CollectPos;
        ++CollectPos;
        const SortItem& item = Items[at];
        if (PreviousItem && compareItems(*PreviousItem, item) == 0) continue;
        const std::uint8_t* entry = entryOf(item);
        const int n = entry[1] + 4;
        int shared = 0;
        if (PreviousItem) {
            const std::uint8_t* prev = entryOf(*PreviousItem);
            shared = static_cast<int>(firstDifference(
                prev + 2, entry + 2, static_cast<std::size_t>(std::min(n, prev[1] + 4))));
        }
        CurrentRun->AddEntry(entry[0], entry + 2, n, n - shared);
        PreviousItem = &item;
        return true;
    }
    return false;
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

TxbSort::MergeNode TxbSort::loadHead(std::uint32_t run) {
    const TxbPageCollection& r = *Runs[run];
    const bool end = r.Exhausted();
    Heads[run] = {r.Head, r.Head2, r.Record, static_cast<std::uint8_t>(r.KeyLen - 4), r.Tag, end};
    const std::uint64_t flip = Ascending ? 0 : ~std::uint64_t{0};
    return {end ? ~std::uint64_t{0} : r.Head ^ flip, end ? ~std::uint64_t{0} : r.Head2 ^ flip, run};
}

inline bool TxbSort::nodeBefore(const MergeNode& a, const MergeNode& b) const {
    // Keys of one type whose heads differ, as most are: two comparisons decide, and their
    // outcome is computed rather than branched on, being anyone's guess.
    const bool same = a.Order == b.Order;
    if (OnlyTag == 0 || (same & (a.Order2 == b.Order2))) [[unlikely]]
        return tiedBefore(a.Run, b.Run);
    return (a.Order < b.Order) | (same & (a.Order2 < b.Order2));
}

bool TxbSort::tiedBefore(std::uint32_t a, std::uint32_t b) const {
    const RunHead& x = Heads[a];
    const RunHead& y = Heads[b];
    // An exhausted run counts as past every key.
    if (x.End || y.End) return x.End && y.End ? a < b : y.End;
    int r = 0;
    if (x.Tag == y.Tag && (x.Head != y.Head || x.Head2 != y.Head2)) {
        // Heads that differ order the keys.
        r = x.Head != y.Head ? (x.Head < y.Head ? -1 : 1) : (x.Head2 < y.Head2 ? -1 : 1);
        if (!Ascending) r = -r;
    } else if (x.Tag == y.Tag && x.Length <= 16 && y.Length <= 16) {
        // Equal heads hold the whole keys: the shorter key first, then the record.
        r = x.Length != y.Length ? (x.Length < y.Length ? -1 : 1)
                                 : (x.Record != y.Record ? (x.Record < y.Record ? -1 : 1) : 0);
        if (!Ascending) r = -r;
    } else {
        r = compareRuns(*Runs[a], *Runs[b]);
    }
    return r < 0 || (r == 0 && a < b);
}

void TxbSort::replay(MergeNode node) {
    // The node climbs its run's path, trading places with every match it loses. The nodes on
    // the path do not depend on the outcomes, so their loads overlap; the trades are made by
    // masks rather than branches.
    const std::size_t k = Runs.size();
    for (std::size_t at = (node.Run + k) / 2; at > 0; at /= 2) {
        MergeNode& slot = Tree[at];
        const MergeNode held = slot;
        const std::uint64_t mask = std::uint64_t{0} - nodeBefore(held, node);
        const std::uint64_t swap = (held.Order ^ node.Order) & mask;
        const std::uint64_t swap2 = (held.Order2 ^ node.Order2) & mask;
        const std::uint32_t swapRun = (held.Run ^ node.Run) & static_cast<std::uint32_t>(mask);
        slot = {held.Order ^ swap, held.Order2 ^ swap2, held.Run ^ swapRun};
        node = {node.Order ^ swap, node.Order2 ^ swap2, node.Run ^ swapRun};
    }
    Tree[0] = node;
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
    // Assigning {} would keep their room.
    std::vector<SortItem>().swap(Items);
    std::vector<SortItem>().swap(Scratch);
    Accepting = false;
    // A tournament over the runs: Tree[0] the node of the run holding the next key,
    // Tree[1..k-1] the nodes that lost at each match, so that advancing one run replays only its
    // path to the top.
    const std::size_t k = Runs.size();
    Heads.resize(k);
    std::vector<MergeNode> winners(2 * k);
    for (std::size_t i = 0; i < k; ++i) winners[k + i] = loadHead(static_cast<std::uint32_t>(i));
    Tree.assign(k, {});
    for (std::size_t at = k - 1; at > 0; --at) {
        const MergeNode& left = winners[2 * at];
        const MergeNode& right = winners[2 * at + 1];
        const bool leftWins = nodeBefore(left, right);
        winners[at] = leftWins ? left : right;
        Tree[at] = leftWins ? right : left;
    }
    Tree[0] = winners[1];  // with one run, its own leaf
    return GetNextAvailKey(key, recordNumber);
}

bool TxbSort::takeNext() {
    if (Tree.empty()) return false;
    const std::uint32_t winner = Tree[0].Run;
    TxbPageCollection& run = *Runs[winner];
    if (run.Exhausted()) return false;
    OutLen = run.KeyLen;
    OutTag = run.Tag;
    std::memcpy(OutKey.data(), run.KeyBytes.data(), static_cast<std::size_t>(OutLen));
    run.Advance();
    replay(loadHead(winner));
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
