#include "index/check.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "index/index.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/scope_exit.h"

namespace voltari {

namespace {

constexpr std::size_t kMaxProblems = 100;

std::string printable(const TxbVariant& key) {
    std::string out = "\"";
    for (unsigned char c : key.View()) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "\"";
}

}  // namespace

IndexCheckResult checkIndexTag(XBO_dBaseFld& table, XBobjIndexTag& tag) {
    IndexCheckResult result;
    auto problem = [&](std::string text) {
        if (result.problems.size() < kMaxProblems) result.problems.push_back(std::move(text));
    };
    ScopeExit close([&] {
        try {
            tag.TagClose();
        } catch (const EXbaseException&) {
        }
    });
    try {
        // Structure: every page once, leaves at one depth.
        tag.TagOpen(2);
        std::set<std::int32_t> seen;
        int leafDepth = -1;
        std::function<void(XBobjIndexKey&, int)> visit = [&](XBobjIndexKey& page, int depth) {
            if (!seen.insert(page.PageNo).second) {
                problem("page at offset " + std::to_string(page.PageNo) + " is linked twice");
                return;
            }
            if (page.IsLeaf()) {
                if (leafDepth < 0) leafDepth = depth;
                if (leafDepth != depth)
                    problem("leaf at offset " + std::to_string(page.PageNo) + " is at depth " +
                            std::to_string(depth) + ", others at " + std::to_string(leafDepth));
                return;
            }
            for (int i = 0; i < page.Count(); ++i) {
                page.CurIndex = i;
                visit(*page.GetChild(page.At(i)->Link), depth + 1);
            }
        };
        visit(*tag.RootKey, 0);
        tag.TagClose();
        if (!result.ok()) return result;

        // Keys in order; at most what the pages can hold. A compressed CDX leaf holds far more
        // keys than an interior page (MaxKeys), but never more than one per byte of its page.
        const std::size_t perPage = std::max<std::size_t>(tag.MaxKeys + 2, 512);
        const std::size_t bound = seen.size() * perPage + 1;
        std::multimap<std::int32_t, XBobjIndexKeyData> byRecord;
        XBobjIndexKeyData previous(256);
        bool havePrevious = false;
        for (std::int32_t r = tag.KeyRead(ReadTop); !tag.TagEOF; r = tag.KeyRead(ReadNext)) {
            if (++result.keys > static_cast<std::int64_t>(bound)) {
                problem("the walk in key order does not end");
                return result;
            }
            if (havePrevious) {
                int c = tag.CompareKeys(previous, tag.CurrentKey, -1);
                // A tag read backwards comes in descending order.
                if (tag.ReverseRead) c = -c;
                if (c > 0 || (c == 0 && tag.UniqueKey))
                    problem("key " + std::to_string(result.keys) + " " + printable(tag.CurrentKey) +
                            (c > 0 ? " is out of order after " : " repeats the unique key ") +
                            printable(previous));
            }
            previous.AssignLinks(tag.CurrentKey);
            havePrevious = true;
            byRecord.emplace(r, tag.CurrentKey);
        }
        tag.TagClose();

        // One entry per accepted record, with the record's key.
        table.xbHdrRead();
        const std::int64_t count = table.recordCount();
        for (auto it = byRecord.upper_bound(static_cast<std::int32_t>(count)); it != byRecord.end();
             ++it)
            problem("an entry points to record " + std::to_string(it->first) +
                    ", outside the table");
        for (auto it = byRecord.begin(); it != byRecord.end() && it->first < 1; ++it)
            problem("an entry points to record " + std::to_string(it->first) +
                    ", outside the table");
        std::set<std::string> uniqueSeen;
        if (tag.UniqueKey)
            for (const auto& [record, key] : byRecord) uniqueSeen.insert(std::string(key.View()));
        XBobjIndexKeyData key(256);
        table.xbForEachRecord([&](std::int32_t record) {
            const bool accepted = !tag.HasFor || tag.SolveFilter();
            const auto [lo, hi] = byRecord.equal_range(record);
            const auto entries = std::distance(lo, hi);
            const std::string name = "record " + std::to_string(record);
            if (!accepted) {
                if (entries) problem(name + " fails the FOR condition but has an entry");
                return;
            }
            tag.BuildKey(key, record);
            if (entries == 0) {
                if (!tag.UniqueKey || !uniqueSeen.count(std::string(key.View())))
                    problem(name + " has no entry");
            } else if (entries > 1) {
                problem(name + " has " + std::to_string(entries) + " entries");
            } else if (tag.CompareKeys(key, lo->second, -1) != 0) {
                problem(name + " has the key " + printable(lo->second) + ", its record gives " +
                        printable(key));
            }
        });
    } catch (const EXbaseException& e) {
        problem(e.what() + (e.where().empty() ? std::string() : " (" + e.where() + ")"));
    }
    return result;
}

}  // namespace voltari
