#include "index/check.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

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
        table.xbHdrRead();
        const std::int64_t count = table.recordCount();
        // Two passes: the keys in order, then the records; each counts `count` steps.
        table.xbStatusLink(ProgressBegin, ProgressCheck, 2 * count);
        ScopeExit endProgress([&] { table.xbStatusLink(ProgressEnd, 0, 0); });
        // The entries' keys in one arena, looked up by record through a sorted list: a
        // million tree nodes and key copies cost several times the walk itself.
        struct Entry {
            std::int32_t record;
            std::uint32_t offset;
            std::uint32_t length;
        };
        std::vector<Entry> entries;
        entries.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
        std::string arena;
        arena.reserve(entries.capacity() *
                      static_cast<std::size_t>(std::max<int>(tag.KeyLength, 0)));
        TxbVariantType entryType = tag.CurrentKey.VarType;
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
            entryType = tag.CurrentKey.VarType;
            const std::string_view key = tag.CurrentKey.View();
            entries.push_back({r, static_cast<std::uint32_t>(arena.size()),
                               static_cast<std::uint32_t>(key.size())});
            arena.append(key);
            if ((result.keys & 0xFFFF) == 0) table.xbStatusLink(ProgressCheck, result.keys, 0);
        }
        tag.TagClose();
        XBobjIndexKeyData stored(256);
        auto storedKey = [&](const Entry& e) -> const XBobjIndexKeyData& {
            stored.PutBinary(arena.data() + e.offset, static_cast<int>(e.length));
            stored.VarType = entryType;
            return stored;
        };

        // One entry per accepted record, with the record's key.
        table.xbHdrRead();
        const std::int64_t records = table.recordCount();
        // The entries by record in one counting pass, stable, so that of two entries for one
        // record the first in key order is reported; those outside the table apart.
        std::vector<Entry> outside;
        auto inside = [records](const Entry& e) { return e.record >= 1 && e.record <= records; };
        auto byRecordOrder = [](const Entry& a, const Entry& b) { return a.record < b.record; };
        // A damaged header may claim far more records than the tag lists: count only when
        // the table of counts stays near the size of the entries.
        if (records <= static_cast<std::int64_t>(entries.size()) * 4 + 1024) {
            std::vector<std::uint32_t> first(static_cast<std::size_t>(records) + 2, 0);
            for (const Entry& e : entries) {
                if (inside(e))
                    ++first[static_cast<std::size_t>(e.record) + 1];
                else
                    outside.push_back(e);
            }
            for (std::size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
            // The keys move into record order too: the record pass then reads them in turn,
            // where looking them up in key order missed the cache on nearly every record.
            std::vector<Entry> byRecord(entries.size() - outside.size());
            for (const Entry& e : entries)
                if (inside(e)) byRecord[first[static_cast<std::size_t>(e.record)]++] = e;
            std::string inRecordOrder;
            inRecordOrder.reserve(arena.size());
            for (Entry& e : byRecord) {
                inRecordOrder.append(arena, e.offset, e.length);
                e.offset = static_cast<std::uint32_t>(inRecordOrder.size() - e.length);
            }
            arena = std::move(inRecordOrder);
            entries = std::move(byRecord);
        } else {
            for (const Entry& e : entries)
                if (!inside(e)) outside.push_back(e);
            std::erase_if(entries, [&](const Entry& e) { return !inside(e); });
            std::stable_sort(entries.begin(), entries.end(), byRecordOrder);
        }
        std::stable_sort(outside.begin(), outside.end(), byRecordOrder);
        for (const Entry& e : outside)
            if (e.record > records)
                problem("an entry points to record " + std::to_string(e.record) +
                        ", outside the table");
        for (const Entry& e : outside)
            if (e.record < 1)
                problem("an entry points to record " + std::to_string(e.record) +
                        ", outside the table");
        std::set<std::string> uniqueSeen;
        if (tag.UniqueKey)
            for (const Entry& e : entries) uniqueSeen.emplace(arena.data() + e.offset, e.length);
        XBobjIndexKeyData key(256);
        auto next = entries.begin();
        table.xbForEachRecord([&](std::int32_t record) {
            while (next != entries.end() && next->record < record) ++next;
            auto lo = next;
            while (next != entries.end() && next->record == record) ++next;
            const auto found = std::distance(lo, next);
            if ((record & 0xFFFF) == 0) table.xbStatusLink(ProgressCheck, count + record, 0);
            const bool accepted = !tag.HasFor || tag.SolveFilter();
            auto name = [record] { return "record " + std::to_string(record); };
            if (!accepted) {
                if (found) problem(name() + " fails the FOR condition but has an entry");
                return;
            }
            tag.BuildKey(key, record);
            if (found == 0) {
                if (!tag.UniqueKey || !uniqueSeen.count(std::string(key.View())))
                    problem(name() + " has no entry");
            } else if (found > 1) {
                problem(name() + " has " + std::to_string(found) + " entries");
            } else if (tag.CompareKeys(key, storedKey(*lo), -1) != 0) {
                problem(name() + " has the key " + printable(storedKey(*lo)) +
                        ", its record gives " + printable(key));
            }
        });
    } catch (const EXbaseException& e) {
        problem(e.what() + (e.where().empty() ? std::string() : " (" + e.where() + ")"));
    }
    return result;
}

}  // namespace voltari
