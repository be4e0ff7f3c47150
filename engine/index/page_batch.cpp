#include "index/page_batch.h"

#include <algorithm>

#include "storage/disk_file.h"
#include "storage/scope_exit.h"

namespace voltari {

namespace {

constexpr std::size_t kBatchBytes = 4 << 20;

}  // namespace

std::span<std::uint8_t> XBobjPageBatch::add(std::int64_t offset,
                                            std::span<const std::uint8_t> bytes) {
    if (Bytes.capacity() < kBatchBytes) Bytes.reserve(kBatchBytes + 4096);
    Pages.push_back({offset, Bytes.size(), bytes.size()});
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    return std::span<std::uint8_t>(Bytes.data() + Pages.back().at, bytes.size());
}

bool XBobjPageBatch::full() const {
    return Bytes.size() >= kBatchBytes;
}

void XBobjPageBatch::release() {
    Pages = {};
    Order = {};
    Bytes = {};
    Run = {};
}

void XBobjPageBatch::flush(XBO_DiskFile& file) {
    if (Pages.empty()) return;
    // The buffers keep their room between flushes: fresh memory costs a page fault per 4 KB.
    ScopeExit clear([this] {
        Pages.clear();
        Bytes.clear();
    });
    std::vector<BatchedPage>& order = Order;
    order.assign(Pages.begin(), Pages.end());
    // Equal offsets keep their order, so the later write of a page wins.
    std::stable_sort(order.begin(), order.end(), [](const BatchedPage& a, const BatchedPage& b) {
        return a.offset < b.offset;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const BatchedPage& a = order[i - 1];
        if (order[i].offset != a.offset &&
            order[i].offset < a.offset + static_cast<std::int64_t>(a.size)) {
            // Pieces of different sizes over each other: written as they came.
            for (const BatchedPage& p : Pages)
                file.xbWrite(p.offset, Bytes.data() + p.at, static_cast<std::int64_t>(p.size));
            return;
        }
    }
    // Of the writes of one page, the last.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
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
            if (order[j].at != order[j - 1].at + order[j - 1].size) inPlace = false;
            ++j;
        }
        const std::int64_t start = order[i].offset;
        const std::int64_t length =
            order[j - 1].offset + static_cast<std::int64_t>(order[j - 1].size) - start;
        if (inPlace) {
            file.xbWrite(start, Bytes.data() + order[i].at, length);
        } else {
            Run.clear();
            for (std::size_t k = i; k < j; ++k) {
                const auto from = Bytes.begin() + static_cast<std::ptrdiff_t>(order[k].at);
                Run.insert(Run.end(), from, from + static_cast<std::ptrdiff_t>(order[k].size));
            }
            file.xbWrite(start, Run.data(), length);
        }
        i = j;
    }
}

}  // namespace voltari
