// Feeds arbitrary key bytes (as a table's key values would arrive) to the index build sorter
// and to the buffer search, and checks both against plain reference results.
//
// Input: byte 0 picks the mode (bit 0 descending, bit 1 unique, bit 2 binary keys, bits 3-4
// key blocks 1-4); then keys, each a length byte (mod 40) followed by its bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "index/sort.h"
#include "storage/globals.h"
#include "storage/tools.h"
#include "storage/variant.h"

using namespace voltari;

namespace {

class FuzzSort : public TxbSort {
  public:
    FuzzSort(bool unique, bool ascending, int blocks) : TxbSort(40, unique, ascending, nullptr) {
        MaxBlocks = blocks;
    }
};

int naiveSearch(const std::string& pat, const std::string& buf, bool fold) {
    auto f = [&](char c) { return fold && c >= 'a' && c <= 'z' ? c - 32 : c; };
    if (pat.empty() || buf.size() < pat.size()) return -1;
    for (std::size_t i = 0; i + pat.size() <= buf.size(); ++i) {
        std::size_t j = 0;
        while (j < pat.size() && f(buf[i + j]) == f(pat[j])) ++j;
        if (j == pat.size()) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool ascending = !(data[0] & 1);
    const bool unique = data[0] & 2;
    const bool binary = data[0] & 4;
    const int blocks = 1 + ((data[0] >> 3) & 3);
    FuzzSort sort(unique, ascending, blocks);

    struct Pair {
        std::string key;
        std::int32_t record;
    };
    std::vector<Pair> pairs;
    std::size_t at = 1;
    std::int32_t record = 0;
    // Repeat the input so that small inputs still fill key blocks.
    for (int round = 0; round < 40 && size > 1; ++round) {
        at = 1;
        while (at < size) {
            const std::size_t len = std::min<std::size_t>(data[at] % 40, size - at - 1);
            std::string k(reinterpret_cast<const char*>(data + at + 1), len);
            at += 1 + len;
            if (round % 2) std::reverse(k.begin(), k.end());
            TxbVariant v;
            if (binary)
                v.PutBinary(k.data(), static_cast<int>(k.size()));
            else
                v.PutString(k);
            sort.AddKey(v, ++record);
            if (!binary)
                while (!k.empty() && k.back() == ' ') k.pop_back();
            pairs.push_back({k, record});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
        const std::size_t n = std::min(a.key.size(), b.key.size());
        int r = std::memcmp(a.key.data(), b.key.data(), n);
        if (r == 0) r = a.key.size() == b.key.size() ? 0 : (a.key.size() < b.key.size() ? -1 : 1);
        if (r == 0) r = a.record < b.record ? -1 : (a.record > b.record ? 1 : 0);
        return ascending ? r < 0 : r > 0;
    });
    if (unique)
        pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                [](const Pair& a, const Pair& b) { return a.key == b.key; }),
                    pairs.end());
    TxbVariant key;
    std::int32_t got = 0;
    for (const auto& p : pairs) {
        if (!sort.GetNextKey(key, got) || key.View() != p.key || got != p.record) std::abort();
    }
    if (sort.GetNextKey(key, got)) std::abort();

    // The input as a record buffer, its first bytes as the pattern.
    const std::string buffer(reinterpret_cast<const char*>(data), size);
    const std::string pattern = buffer.substr(0, std::min<std::size_t>(data[0] % 6, size));
    const std::string tail = buffer.substr(size / 3);
    if (SearchBuf(pattern, tail) != naiveSearch(pattern, tail, false)) std::abort();
    if (SearchBufI(pattern, tail) != naiveSearch(pattern, tail, true)) std::abort();
    return 0;
}
