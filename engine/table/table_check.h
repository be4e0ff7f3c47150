// A read-only soundness check of a table file and its memo file.
//
// Problems found, one entry each (kind: what is wrong; recno and field where they apply):
//
//   KIND            MEANING
//   header          the header or the descriptors cannot be read as a table
//   record-count    the header's record count differs from the count the file size gives
//   end-mark        no 0x1A after the last record
//   descriptors     descriptors that overlap or run past the record length
//   deletion-flag   a record's first byte is neither blank nor "*"
//   number          an N or F field that is neither blank nor a number
//   date            a D field that is neither blank (or zeros) nor a calendar date
//   memo-pointer    a memo pointer that is no number, lies outside the memo file or in its
//                   free space, or whose block cannot be read
//   memo-shared     two memo pointers name the same block
//   pending-swap    an interrupted replacement waits for the next open to finish it
//   structural-index  the header names a structural index (.cdx/.mdx) that is missing or
//                   cannot be read
//
// The check opens table and memo read-only and shared and writes nothing, not even to finish
// an interrupted replacement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voltari {

class XBobjMemo;
enum class MemoKind;

// What the check and the repair judge a field by.
// A field's bytes without the blanks at either end.
std::string fieldText(const std::uint8_t* bytes, std::size_t length);
// Whether a field of this type holds a memo block number.
bool holdsMemoBlock(char type);
// Whether eight bytes are digits that name a calendar date.
bool validDateText(const std::string& text);
// The end of the memo file's used blocks: the next free block its header records, within the
// blocks the file holds.
std::int64_t memoUsedEnd(XBobjMemo& memo, MemoKind kind);

struct TableProblem {
    std::string kind;
    std::int64_t recno = 0;  // 0: the table as a whole
    std::string field;       // empty: no field
    std::string detail;
};

std::vector<TableProblem> checkTableFile(const std::string& fileName, const std::string& password);

}  // namespace voltari
