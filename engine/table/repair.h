// Repair of what the table check finds. Each fix is reported (kind, record, field, old and new
// value); a dry run only reports them.
//
//   KIND              FIX
//   pending-swap      the interrupted replacement is finished (by the open for writing)
//   scratch-file      a scratch file of a killed operation is removed
//   record-count      the header's count is set to the records the file holds
//   end-mark          the end mark is written after the last record
//   record-cut-short  a last record cut short is kept, filled up with blanks
//   deletion-flag     a flag other than blank or "*" becomes blank (the record stays)
//   memo-pointer      a pointer outside the memo file, or to a block that cannot be read, is
//                     cleared
//   memo-shared       a memo block two records name: each record gets its own copy
//   number, date      a value that does not parse: listed; blanked only with blankBadValues
//   structural-index  a missing or damaged structural index is built anew from its tag
//                     definitions when they can be read, else the header's flag is cleared
//
// The table is written anew through the crash-safe swap (with every memo copied, which is what
// separates shared memos); the original table and memo are kept beside it as "<file>.bak"
// unless backups are declined. No record readable before is lost: records are never dropped,
// deleted ones keep their mark. A table whose header cannot be read is not repaired (its
// problem is reported with mended false).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voltari {

struct RepairFix {
    std::string kind;
    std::int64_t recno = 0;
    std::string field;
    std::string oldValue;
    std::string newValue;
    bool mended = true;  // false: found, but left as it is
};

struct RepairOptions {
    bool dryRun = false;
    bool backup = true;
    bool blankBadValues = false;
    std::string password;
    // Other index files to rebuild for the repaired table (full paths).
    std::vector<std::string> indexFiles;
};

std::vector<RepairFix> repairTable(const std::string& fileName, const RepairOptions& options);

}  // namespace voltari
