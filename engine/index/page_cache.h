// The pages a tag keeps off its path (the page cache of index.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "index/index_page.h"

namespace voltari {

// Entries of decoded pages a tag keeps off its path (a few megabytes of short keys).
inline constexpr std::size_t kPageCacheEntries = 65536;

// Clean decoded interior pages off the path by page number (the levels every seek passes),
// least recently used first; bounded by kPageCacheEntries entries. A cached page that a path
// took keeps its place with no page until it comes back. Besides them, page objects that left
// the path written back, for the next page loaded.
class XBobjPageCache {
  public:
    // The cached page `pageNo`, taken out for a path (its place stays); null when none.
    std::unique_ptr<XBobjIndexKey> take(std::int32_t pageNo);
    // A spare page object, null when there is none.
    std::unique_ptr<XBobjIndexKey> takeSpare();
    // Keeps a clean page that left the path: among the cached pages when `cache` and it fits,
    // otherwise as a spare object (up to kMaxDepth of them).
    void keep(std::unique_ptr<XBobjIndexKey> page, bool cache);
    // Forgets the cached pages (their objects become spares).
    void clear();

  private:
    void evict();
    void spare(std::unique_ptr<XBobjIndexKey> page);

    struct CachedPage {
        std::unique_ptr<XBobjIndexKey> page;
        std::list<std::int32_t>::iterator order;
    };
    std::vector<std::unique_ptr<XBobjIndexKey>> SparePages;
    std::unordered_map<std::int32_t, CachedPage> PageCache;
    std::list<std::int32_t> CachedOrder;
    std::size_t CachedEntries = 0;
};

}  // namespace voltari
