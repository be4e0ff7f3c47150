// Arbitrary bytes as a multi-tag index file over a small table: opened read-only, every tag
// walked both ways and sought, then `check` (when given) run on every tag. Damage may only end
// in the engine's message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "storage/globals.h"
#include "table/handler.h"

namespace voltari::fuzz {

// Walks a tag forward and then back, at most `limit` steps each way: a damaged tree may loop.
inline void walkBothWays(XBobjIndexTag& tag, int limit) {
    int steps = 0;
    for (std::int32_t r = tag.KeyRead(ReadTop); r != 0 && steps < limit; r = tag.KeyRead(ReadNext))
        ++steps;
    steps = 0;
    for (std::int32_t r = tag.KeyRead(ReadBottom); r != 0 && steps < limit;
         r = tag.KeyRead(ReadPrevious))
        ++steps;
}

// NAME C(10), AMOUNT N(8,2); three records, one deleted.
inline std::vector<std::uint8_t> indexFuzzTable() {
    std::vector<std::uint8_t> b(32, 0);
    b[0] = 0x03;
    b[1] = 124;
    b[2] = 1;
    b[3] = 1;
    b[4] = 3;
    b[8] = 97;
    b[10] = 19;
    auto field = [&](const char* name, char type, int length, int decimals) {
        std::uint8_t d[32] = {};
        std::memcpy(d, name, std::strlen(name));
        d[11] = static_cast<std::uint8_t>(type);
        d[16] = static_cast<std::uint8_t>(length);
        d[17] = static_cast<std::uint8_t>(decimals);
        b.insert(b.end(), d, d + 32);
    };
    field("NAME", 'C', 10, 0);
    field("AMOUNT", 'N', 8, 2);
    b.push_back(0x0D);
    const struct {
        char flag;
        const char* name;
        double amount;
    } rows[] = {{' ', "Lind", 12.5}, {' ', "Abel", -3}, {'*', "Zed", 0.25}};
    for (const auto& r : rows) {
        char rec[24];
        std::snprintf(rec, sizeof rec, "%c%-10s%8.2f", r.flag, r.name, r.amount);
        b.insert(b.end(), rec, rec + 19);
    }
    b.push_back(0x1A);
    return b;
}

template <class IndexFile>
void runIndexInput(const std::uint8_t* data, std::size_t size, const char* extension,
                   const std::function<void(IndexFile&, XBobjIndexTag&)>& check = {}) {
    static ScratchFile index(extension);
    static const std::string table = [] {
        const std::string path = index.sibling("-t.dbf");
        const auto bytes = indexFuzzTable();
        ScratchFile::writeTo(path, bytes.data(), bytes.size());
        return path;
    }();
    index.write(data, size);
    try {
        XBO_dBHandler h(table, "", false, true);
        IndexFile file(&h, index.path(), false, true, false, false);
        if (!file.OpenOK) return;
        for (int i = 0; i < file.TagCount(); ++i) {
            XBobjIndexTag* tag = file.TagByNumber(i);
            try {
                walkBothWays(*tag, 100000);
                XBobjIndexKeyData key(256);
                if (tag->KeyType == 'C')
                    key.PutString("Li");
                else
                    key.PutFloat(12.5);
                key.Link = kAnyRecord;
                tag->KeyFind(key, h.ExactMatch);
                tag->TagClose();
                if (check) check(file, *tag);
            } catch (const EXbaseException&) {
            }
        }
    } catch (const EXbaseException&) {
    }
}

}  // namespace voltari::fuzz
