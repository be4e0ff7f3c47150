// Small building blocks shared by the whole engine: the owning collection, the bit set over
// record numbers, the buffer search of the free-text search, file-name helpers, the scratch
// name generator and the program-wide collation table references.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/globals.h"

namespace voltari {

// ---------------------------------------------------------------------------------------------
// Collation tables

// 256 weights, one per byte value; text comparisons that are given a table compare the
// weights instead of the bytes.
using TxbCollateTable = std::array<std::uint8_t, 256>;

// Program-wide references. They start as none and the engine itself never fills them, so every
// comparison that consults pCollateTable compares raw unsigned bytes unless the program sets one.
extern const TxbCollateTable* pDictionaryTable;
extern const TxbCollateTable* pCollateTable;
extern const TxbCollateTable* pUpperTable;
extern const TxbCollateTable* pLowerTable;

// ---------------------------------------------------------------------------------------------
// TxbCollection: a list that owns its items.
//
// FreeItem is the one hook: it receives an item that has left the list and decides its fate.
// The default destroys it; a subclass that holds items it does not own releases them instead.
// C++ does not dispatch virtual calls from a base destructor, so a subclass that overrides
// FreeItem calls FreeAll() in its own destructor.
template <class T>
class TxbCollection {
  public:
    TxbCollection() = default;
    virtual ~TxbCollection() = default;
    TxbCollection(const TxbCollection&) = delete;
    TxbCollection& operator=(const TxbCollection&) = delete;

    int Count() const { return static_cast<int>(Items.size()); }
    bool Empty() const { return Items.empty(); }

    // The item at index; outside 0..Count()-1 raises "Collection index out of range".
    T* operator[](int index) const { return Items[checked(index)].get(); }
    T* At(int index) const { return (*this)[index]; }

    // Appends and returns the item, now owned by the collection.
    T* Add(std::unique_ptr<T> item) {
        Items.push_back(std::move(item));
        return Items.back().get();
    }
    // Inserts before index (index == Count() appends).
    T* Insert(int index, std::unique_ptr<T> item) {
        if (index != Count()) checked(index);
        return Items.insert(Items.begin() + index, std::move(item))->get();
    }
    // Index of the item, or -1.
    int IndexOf(const T* item) const {
        for (std::size_t i = 0; i < Items.size(); ++i)
            if (Items[i].get() == item) return static_cast<int>(i);
        return -1;
    }
    // Takes the item out of the list without freeing it; null when it is not in the list.
    std::unique_ptr<T> Extract(const T* item) {
        int index = IndexOf(item);
        if (index < 0) return nullptr;
        std::unique_ptr<T> owned = std::move(Items[index]);
        Items.erase(Items.begin() + index);
        return owned;
    }
    // Removes the item from the list and frees it (FreeItem). An item not in the list is left
    // alone.
    void FreeOne(const T* item) {
        if (auto owned = Extract(item)) FreeItem(std::move(owned));
    }
    // Frees every item (last first) and empties the list.
    void FreeAll() {
        while (!Items.empty()) {
            std::unique_ptr<T> owned = std::move(Items.back());
            Items.pop_back();
            FreeItem(std::move(owned));
        }
    }

    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }

  protected:
    // Frees one item that has left the list. Default: destroys it.
    virtual void FreeItem(std::unique_ptr<T> item) { item.reset(); }

    std::vector<std::unique_ptr<T>> Items;

  private:
    std::size_t checked(int index) const {
        if (index < 0 || index >= Count()) xbError(_xbErrCollectionIndex);
        return static_cast<std::size_t>(index);
    }
};

// ---------------------------------------------------------------------------------------------
// TxbHugeSet: one bit per record number, in pages allocated as the numbers grow.
//
// Bit n lives in page n / 131072, byte (n / 8) % 16384, bit n % 8 (1 = least significant).
class TxbHugeSet {
  public:
    static constexpr int PageBytes = 16384;
    static constexpr int PageBits = PageBytes * 8;

    enum Operation : int { ClearBit = 0, SetBit = 1, InvertBit = 2 };

    // Changes bit n, adding zeroed pages until it exists; MaxBit rises to n when n is higher.
    // A negative n changes nothing (no record has such a number).
    void ChangeBit(std::int32_t n, int operation);
    // False for n > MaxBit (no pages are added) and for negative n.
    bool BitValue(std::int32_t n) const;
    // Zeroes every page and sets MaxBit to -1; the pages stay allocated.
    void Clear();

    std::int32_t MaxBit() const { return MaxBit_; }
    std::size_t PageCount() const { return Pages.size(); }

  private:
    using Page = std::array<std::uint8_t, PageBytes>;
    std::vector<std::unique_ptr<Page>> Pages;
    std::int32_t MaxBit_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Buffer search

// Offset of the first occurrence of the pattern that starts at or after `start` and lies
// wholly within the first bufferLength bytes of the buffer, or -1. Also -1 when either area is
// missing, start < 0, the pattern is empty, or bufferLength < start + patternLength.
int SearchBuf(const void* pattern, const void* buffer, int start, int bufferLength,
              int patternLength);
// The same, with both sides folded to ASCII upper case (a-z only).
int SearchBufI(const void* pattern, const void* buffer, int start, int bufferLength,
               int patternLength);

inline int SearchBuf(std::string_view pattern, std::string_view buffer, int start = 0) {
    return SearchBuf(pattern.data(), buffer.data(), start, static_cast<int>(buffer.size()),
                     static_cast<int>(pattern.size()));
}
inline int SearchBufI(std::string_view pattern, std::string_view buffer, int start = 0) {
    return SearchBufI(pattern.data(), buffer.data(), start, static_cast<int>(buffer.size()),
                      static_cast<int>(pattern.size()));
}

// ---------------------------------------------------------------------------------------------
// Names

// The name unchanged when it has an extension, otherwise the name followed by `extension`
// (given with its dot, ".ndx").
std::string ChangeFileExtEmpty(const std::string& name, std::string_view extension);
// The file name without folder and without extension ("/data/tab.dbf" gives "tab").
std::string ExtractFileNameOnly(const std::string& name);

// Appends `ch` to the zero-terminated text in `buffer` until it has n characters (never past
// the buffer's last byte, which stays for the terminator), terminates it and returns its length.
// A text already n or more characters long is only terminated. An empty buffer gives 0.
int StrPadR(std::span<char> buffer, char ch, int n);

// A short text (at most 16 characters of A-Z and 0-9) made from the current date and time,
// never equal to the one it returned last. Used for scratch file names.
std::string Unique_Field();

}  // namespace voltari
