// XBAppendBatch: many appends by one operation that holds the append lock, written a batch at
// a time instead of a record at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace voltari {

class XBO_dBHandler;
class XBobjIndexTag;

// A single append re-reads the header, writes the record, the header and every changed index
// page, under index locks taken and released for it: what sharing needs of one record, and
// most of the cost of a long run of them. A batch keeps its records in memory (their memos are
// written as the record area is filled, as for any append) and, at commit(), takes the index
// locks once, writes the records in one piece, adds their keys to every open tag in key order
// (each changed page written once or a few times instead of once per key), writes the header
// once and releases the locks: other programs see the table whole, with all keys, at every
// commit, and never wait for a lock while the operation does anything else (reads its input).
// The caller holds the append lock from the first add() to the last commit(). A commit that
// fails leaves what it wrote for the caller's XBAppendUndo to take back.
class XBAppendBatch {
  public:
    // `rows`: the most records kept at once, 0 for the default bound (see full()).
    explicit XBAppendBatch(XBO_dBHandler& table, std::size_t rows = 0);
    // Whether the table can take batches: no filter in force (whose record set follows each
    // write) and no memory index.
    static bool suits(const XBO_dBHandler& table);
    // Keeps the table's record area as the next record (deleted when `deleted`).
    void add(bool deleted);
    std::size_t size() const { return Rows; }
    // Enough is kept to be written now (a bounded amount of memory, and a bounded time under
    // the index locks for other programs, which wait for them a few seconds at most).
    bool full() const;
    // Writes what is kept; nothing when empty.
    void commit();

  private:
    void addKeys(XBobjIndexTag& tag, std::int64_t first);

    XBO_dBHandler& Table;
    std::vector<std::uint8_t> Records;
    std::size_t Rows = 0;
    std::size_t MaxRows;
};

}  // namespace voltari
