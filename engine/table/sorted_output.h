// XBobjSortDB: the output of a sorted copy, the records of a table written in key order.
#pragma once

#include <cstdint>

#include "index/sort.h"

namespace voltari {

class XBO_dBHandler;
class TableImageWriter;

// The longest key a sorted copy takes.
inline constexpr int kSortKeyLimit = 240;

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
