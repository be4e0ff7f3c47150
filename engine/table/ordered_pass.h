// A read-only pass over a table in the order of one of its tags that reads the records in
// runs: the keys of a stretch of the order first, then the records they name in file order,
// then the visits in key order. One read per record cost more than the rest of a dump.
#pragma once

#include <cstdint>
#include <functional>

namespace voltari {

class XBO_dBHandler;
class XBobjIndexTag;

// How much the pass holds and reads at once; tests make them small to reach every path.
struct OrderedPassLimits {
    // A table whose records take no more is read once, whole, and visited where they lie.
    std::int64_t wholeTableBytes = std::int64_t{256} << 20;
    // Otherwise the records of one stretch of the order are held at once.
    std::int64_t stretchBytes = std::int64_t{64} << 20;
    // Records closer than this are read in one run with the ones between them: copying a few
    // kilobytes costs less than another system call.
    std::int64_t gapBytes = std::int64_t{32} << 10;
    std::int64_t runBytes = std::int64_t{1} << 20;
};

// Visits every record that `tag` lists, in its order, until `visit` returns false, with the record
// in the table's record area (deleted ones too unless `skipDeleted`). An entry for a record that
// the table does not hold (after its header is read again) or with a negative number raises "Index
// file %s is corrupted", as the handler's walk does. The record area is restored afterwards;
// `visit` only reads it.
void forEachInTagOrder(XBO_dBHandler& table, XBobjIndexTag& tag, bool skipDeleted,
                       const std::function<bool(std::int32_t)>& visit,
                       const OrderedPassLimits& limits = {});

}  // namespace voltari
