// TxbSort: the in-memory sorter under every index build and every sorted table copy.
//
// A builder adds each record's key (a TxbVariant) with its record number, then pulls the keys
// back one by one in sort order. Keys are collected in at most 32 blocks (1,310,720 bytes,
// their sort index and its scratch copy included); when the blocks are full the keys are
// sorted and written out, in order, as one run of prefix-compressed keys in 16 KB pages, and
// collecting starts again. Retrieval merges the runs. Nothing is written to disk. The page and
// block layouts are drawn at the top of sort.cpp.
//
// Order: keys ascending (or descending) by their stored bytes, text bytes by collation weight
// when a table is given, a key that is a prefix of another before it (after it when
// descending); equal keys by record number in the same direction. Text keys lose their
// trailing blanks; floats and dates come back with their exact values.
//
// States: collecting (AddKey allowed) until the first GetNextKey that finds a key; then
// retrieving until GetNextKey returns false. A sorter never returns to collecting.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "storage/constants.h"
#include "storage/system.h"
#include "storage/tools.h"
#include "storage/variant.h"

namespace voltari {

class TxbSort;

// One run: keys in sort order, each stored as the trailing bytes in which it differs from the
// key before it, in 16384-byte pages.
class TxbPageCollection {
  public:
    static constexpr int PageSize = 16384;

    explicit TxbPageCollection(TxbSort& owner) : Owner(owner) {}

    // Appends one entry: `total` key bytes (record number included), of which the last
    // `suffix` differ from the previous entry.
    void AddEntry(std::uint8_t tag, const std::uint8_t* key, int total, int suffix);
    // Back to the first entry, which becomes the current key (the run may be empty).
    void Rewind();
    // The next entry becomes the current key; false (and Pos -1) when the run is exhausted.
    bool Advance();
    bool Exhausted() const { return Pos < 0; }

    TxbSort& Owner;
    // The run's pages, carved from the sorter's slabs (TxbSort::NewRunPage).
    std::vector<std::uint8_t*> Pages;
    // The current key, rebuilt from the entries: KeyBytes[0..KeyLen), record number last.
    std::array<std::uint8_t, 256> KeyBytes{};
    int KeyLen = 0;
    std::uint8_t Tag = 0;
    // The current key's first sixteen sort bytes (weights for collated text), big-endian and
    // zero-padded: the merge compares these first.
    std::uint64_t Head = 0;
    std::uint64_t Head2 = 0;
    std::uint32_t Record = 0;  // the current key's record number
    int Pos = -1;
    std::size_t PageIndex = 0;
    std::uint8_t* Page = nullptr;
};

// Receives progress: (ProgressBegin, code, number of keys) on the first key retrieved, (code,
// keys returned so far, 0) for every key, (ProgressEnd, 0, 0) when retrieval ends.
using TxbSortStatusLink = std::function<void(int code, int value1, int value2)>;

class TxbSort {
  public:
    static constexpr int MaxKeyLength = 251;
    static constexpr int BlockBytes = 40960;
    static constexpr int MaxBlockCount = 32;

    static constexpr std::uint8_t TagBinary = 0x10;
    static constexpr std::uint8_t TagText = 0x20;
    static constexpr std::uint8_t TagFloat = 0x30;
    static constexpr std::uint8_t TagDate = 0x40;

    // keyLength: the longest key accepted (1 to 251, otherwise "Sort key length must be 1-%d
    // bytes, is %d"). collateTable: weights for text bytes, or null for byte order.
    TxbSort(int keyLength, bool unique, bool ascending, const TxbCollateTable* collateTable);
    // The same with an order from XBsetSortStatus: Ascending, SortUp, SortDictUp and
    // AscendingGeneral sort up; Descending, SortDown, SortDictDown and DescendingGeneral down;
    // the dictionary orders use pDictionaryTable when the program set one; NoSort keeps the
    // keys in the order they were added.
    TxbSort(int keyLength, bool unique, XBsetSortStatus status,
            const TxbCollateTable* collateTable);
    virtual ~TxbSort();
    TxbSort(const TxbSort&) = delete;
    TxbSort& operator=(const TxbSort&) = delete;

    // Adds one key. Raises "Cannot add sort keys after beginning retrieval" once retrieval has
    // begun, "Sort key length must be 1-%d bytes, is %d" for a key longer than KeyLength, and
    // "Variant type cannot be sorted" for a logical or untyped key; a failed call changes
    // nothing.
    void AddKey(const TxbVariant& key, std::int32_t recordNumber);

    // The next key in sort order with its record number; false when there are no more. The
    // first call that finds a key ends collecting. The key comes back with its type: text
    // without trailing blanks, floats and dates decoded, binary as stored. In unique mode only
    // the first record of each key value comes back.
    bool GetNextKey(TxbVariant& key, std::int32_t& recordNumber);

    void SetStatusLink(TxbSortStatusLink link, int code = ProgressIndexWrite) {
        StatusLink = std::move(link);
        StatusCode = code;
    }

    bool Unique;
    bool Ascending;
    std::int32_t KeyCount = 0;
    const int BlockSize = BlockBytes;
    const int KeyLength;

    int RunCount() const { return static_cast<int>(Runs.size()); }
    int BlockCount() const { return static_cast<int>(Blocks.size()); }
    // Bytes held by key blocks, their sort index and run pages (the working memory).
    std::size_t MemoryInUse() const;

  protected:
    friend class TxbPageCollection;
    // A fresh run page from the current slab; a full slab is followed by a bigger one (the
    // first is small, so that a small sort stays small).
    std::uint8_t* NewRunPage();
    std::vector<LargeBuffer> Slabs;
    std::size_t SlabSize = 0;
    std::size_t SlabUsed = 0;
    std::size_t SlabBytes = 0;

    void AddTextKey(const TxbVariant& key, std::int32_t recordNumber);
    void AddFloatKey(const TxbVariant& key, std::int32_t recordNumber);
    void AddDateKey(const TxbVariant& key, std::int32_t recordNumber);
    // Inserts WorkKey[0..length) followed by the record number.
    void StuffKey(int length, std::int32_t recordNumber, std::uint8_t tag);

    bool GetFirstKey(TxbVariant& key, std::int32_t& recordNumber);
    bool GetNextAvailKey(TxbVariant& key, std::int32_t& recordNumber);

    void ReinitSorting();
    // Sorts the collected keys and writes them out as one more run.
    void CompressKeys();
    void InitKeyCollection();
    // Writes the next collected key, in sort order, to the current run; false when none left.
    bool CollectKeys();
    // Makes room for a key entry of n bytes, writing the collected keys out when the blocks
    // are full; returns where the entry goes.
    std::uint8_t* SizeTriePointer(int n);

    // Key blocks the collected keys and their index may use before they are written out;
    // derived test sorters lower it.
    int MaxBlocks = MaxBlockCount;

    bool Accepting = true;
    bool KeepOrder = false;  // NoSort: one run in the order the keys came
    std::vector<std::unique_ptr<std::uint8_t[]>> Blocks;
    std::vector<std::unique_ptr<TxbPageCollection>> Runs;
    TxbPageCollection* CurrentRun = nullptr;
    int CollectDepth = 0;
    std::array<std::uint8_t, 264> WorkKey{};
    std::array<std::uint8_t, 264> CollectKey{};
    std::array<std::uint8_t, 256> LastKey{};
    int LastKeyLen = -1;  // -1: no key returned yet
    std::uint8_t LastTag = 0;
    int CurrentBlock = 0;
    std::int32_t BlockPos = 0;
    const TxbCollateTable* CollateTable;

  private:
    // Sort-order comparison of two runs' current keys: -1, 0, 1.
    int compareRuns(const TxbPageCollection& a, const TxbPageCollection& b) const;
    // Moves the next key of the merge into OutKey; false when all runs are exhausted.
    bool takeNext();
    void decodeOut(TxbVariant& key, std::int32_t& recordNumber) const;
    bool sameAsLast() const;
    void checkKeyLength(int length) const;
    void report(int code, int value1, int value2) const {
        if (StatusLink) StatusLink(code, value1, value2);
    }

    // One collected key: its first twelve sort bytes (big-endian, zero-padded), which decide
    // most comparisons without touching the blocks, and where its entry lies (block << 16 |
    // offset; a block is under 64 KB).
    struct SortItem {
        std::uint64_t Prefix;
        std::uint32_t Prefix2;
        std::uint32_t Place;
    };
    static constexpr int PrefixBytes = 12;
    const std::uint8_t* entryOf(const SortItem& item) const {
        return Blocks[item.Place >> 16].get() + (item.Place & 0xFFFF);
    }
    // Ascending order of two collected keys: -1, 0 (the same key and record), 1.
    int compareItems(const SortItem& a, const SortItem& b) const;
    std::size_t budgetUsed(int blocks, std::size_t items) const;
    // Sorts the n items by compareItems, `other` holding as many as scratch; `depth` prefix
    // bytes are known to agree. The order ends in `other` when intoOther, else in `items`.
    void sortItems(SortItem* items, SortItem* other, std::size_t n, int depth,
                   bool intoOther) const;
    std::vector<SortItem> Items;
    std::vector<SortItem> Scratch;
    std::size_t CollectPos = 0;  // next item CollectKeys writes, counted in sort order
    const SortItem* PreviousItem = nullptr;

    // What the tournament compares of each run's current key, side by side: most matches are
    // decided here without reaching the runs.
    struct RunHead {
        std::uint64_t Head;
        std::uint64_t Head2;
        std::uint32_t Record;
        std::uint8_t Length;  // key bytes, record number excluded
        std::uint8_t Tag;
        bool End;
    };
    std::vector<RunHead> Heads;
    // A match of the merge's tournament: a run and its current heads in merge order (inverted
    // when descending; all ones past the run's end), so that keys whose heads differ are ordered
    // by two plain comparisons on what the node holds.
    struct MergeNode {
        std::uint64_t Order;
        std::uint64_t Order2;
        std::uint32_t Run;
    };
    std::vector<MergeNode> Tree;  // the merge's tournament over Runs (GetFirstKey)
    // Refreshes the run's head after it moved; its node for the tournament.
    MergeNode loadHead(std::uint32_t run);
    bool nodeBefore(const MergeNode& a, const MergeNode& b) const;
    void replay(MergeNode node);
    // nodeBefore for heads that agree in merge order, or keys of different types.
    bool tiedBefore(std::uint32_t a, std::uint32_t b) const;
    // The type tag of every key added, while they all share one; 0 once they differ (the
    // heads of different types are not comparable).
    std::uint8_t OnlyTag = 0xFF;
    std::array<std::uint8_t, 256> OutKey{};
    int OutLen = 0;
    std::uint8_t OutTag = 0;
    TxbSortStatusLink StatusLink;
    int StatusCode = ProgressIndexWrite;
    std::int32_t Returned = 0;
    bool Finished = false;
};

}  // namespace voltari
