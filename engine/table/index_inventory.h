// What an index file holds: its tags with their definitions and key counts, read without the
// table (keys are counted by walking the leaves; no expression is evaluated).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voltari {

struct IndexTagFacts {
    std::string name;
    std::string key;
    std::string forExpr;  // empty: none
    bool unique = false;
    bool descending = false;
    std::optional<std::string> collation;  // "MACHINE", "GENERAL"; none for formats without one
    char keyType = 'C';
    int keyLength = 0;
    std::int64_t keys = 0;
};

// The tags of the index file at `path` (its format by its extension), in the file's order. A
// single-order file (.ntx, .ndx) gives one tag named after the file. Raises the engine's errors
// for a missing, unknown or damaged file.
std::vector<IndexTagFacts> readIndexInventory(const std::string& path);

}  // namespace voltari
