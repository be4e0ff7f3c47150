#include "index/page_cache.h"

#include <iterator>
#include <utility>

namespace voltari {

std::unique_ptr<XBobjIndexKey> XBobjPageCache::take(std::int32_t pageNo) {
    const auto hit = PageCache.find(pageNo);
    if (hit == PageCache.end() || !hit->second.page) return nullptr;
    // The page's place in the cache stays while it is on the path: it comes back there when
    // the path leaves it, without a new node.
    std::unique_ptr<XBobjIndexKey> page = std::move(hit->second.page);
    CachedEntries -= static_cast<std::size_t>(page->Count());
    return page;
}

std::unique_ptr<XBobjIndexKey> XBobjPageCache::takeSpare() {
    if (SparePages.empty()) return nullptr;
    std::unique_ptr<XBobjIndexKey> page = std::move(SparePages.back());
    SparePages.pop_back();
    return page;
}

void XBobjPageCache::keep(std::unique_ptr<XBobjIndexKey> page, bool cache) {
    const auto count = static_cast<std::size_t>(page->Count());
    if (cache && count <= kPageCacheEntries) {
        const std::int32_t pageNo = page->PageNo;
        auto [at, fresh] = PageCache.try_emplace(pageNo);
        CachedPage& slot = at->second;
        if (fresh || !slot.page) {
            if (fresh) {
                CachedOrder.push_back(pageNo);
                slot.order = std::prev(CachedOrder.end());
            } else {
                CachedOrder.splice(CachedOrder.end(), CachedOrder, slot.order);
            }
            slot.page = std::move(page);
            CachedEntries += count;
            while (CachedEntries > kPageCacheEntries) evict();
            return;
        }
    }
    spare(std::move(page));
}

void XBobjPageCache::clear() {
    while (!CachedOrder.empty()) evict();
}

void XBobjPageCache::evict() {
    const auto hit = PageCache.find(CachedOrder.front());
    CachedOrder.pop_front();
    std::unique_ptr<XBobjIndexKey> page = std::move(hit->second.page);
    PageCache.erase(hit);
    // A page on the path has only its place here; it is not kept when it comes back.
    if (!page) return;
    CachedEntries -= static_cast<std::size_t>(page->Count());
    spare(std::move(page));
}

void XBobjPageCache::spare(std::unique_ptr<XBobjIndexKey> page) {
    if (SparePages.size() >= kMaxDepth) return;
    page->releaseEntries();
    SparePages.push_back(std::move(page));
}

}  // namespace voltari
