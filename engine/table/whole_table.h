// Whole-table operations of XBO_dBHandler: copy, sorted copy, pack, zap, password change.
//
// Every operation that replaces files writes the new table, memo file and index files beside
// the old ones under scratch names, flushes them to disk and then puts them in place by the
// swap of swap_intent.h: all old or all new content, also after a crash.
//
// Progress: ProgressBegin / ProgressCopy, ProgressSort, ProgressPack / ProgressEnd through
// xbStatusUpdate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "index/sort.h"

namespace voltari {

class XBO_dBHandler;
class TableImageWriter;

// A sorter that writes the sorted table: keys come with record numbers of the source; its
// OutputWord reads each record by number and writes it to the target.
class XBobjSortDB : public TxbSort {
  public:
    XBobjSortDB(XBO_dBHandler& source, TableImageWriter& target, XBsetSortStatus order);
    // Writes the records in sorted order; the number written.
    std::int64_t OutputWord();

    XBO_dBHandler& Source;
    TableImageWriter& Target;
    std::int64_t Written = 0;
};

}  // namespace voltari
