// Whole-table operations of XBO_dBHandler: copy, sorted copy, pack, zap, password change.
//
// Every operation that replaces files writes the new table, memo file and index files beside
// the old ones under scratch names, flushes them to disk and then puts them in place by
// rename. A table and its memo (and index) files must change together, and several renames
// are not atomic as a group, so the swap is led by an intent file written and flushed before
// the first rename:
//
//   <table file name>.swap      text, one line per file, ended by a line "end"
//     LINE                      MEANING
//     "move\t<from>\t<to>"      rename <from> to <to>; both plain names in the table's folder
//     "end"                     the list is complete (a file without it is ignored)
//
// A crash before the intent file is complete leaves the old files untouched (scratch files
// may be left behind). A crash after it leaves a table whose next open through
// completeTableSwap finishes the renames: whatever is left of the list is renamed, then the
// intent file is removed. Both end states are whole: all old or all new content.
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

// Finishes a swap that a crash interrupted, when the table has an intent file; returns the
// name unchanged so that it can stand in a constructor's initializer list. A damaged intent
// file (no "end" line) is removed without renaming anything.
std::string completeTableSwap(const std::string& tableFileName);
// The intent file of a table; empty when the name cannot have one.
std::string tableSwapIntentName(const std::string& tableFileName);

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
