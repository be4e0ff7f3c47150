// The swap that puts the files of a whole-table operation in place, and the scratch files it is
// made of.
//
// Scratch names. Every file an operation writes before the swap lies beside the file it is to
// replace and carries a name tied to the table it is for:
//     <table file name>.~<unique><role>
//   "cust.dbf.~hzb1k2q.dbf"    the new table          (table's folder)
//   "cust.dbf.~hzb1k2q.fpt"    its memo file          (table's folder)
//   "cust.dbf.~hzb1k2q_2.ntx"  the new index of slot 2 (that index file's folder)
// <unique> is lower-case letters and digits. The leftovers of a killed operation are so found by
// their name alone, and no other file is ever taken for one.
//
// Intent file. Several renames are not atomic as a group, so the swap is led by
// "<table file name>.swap", written and flushed before the first rename:
//     "move\t<from>\t<to>"   rename <from> to <to>; a plain name lies in the table's folder,
//                            another path is absolute
//     "end"                  the list is complete
// A crash before the list is complete leaves the old files untouched; after it, whoever next
// opens the table for writing finishes the renames. Both end states are whole.
//
// The intent file is outside input: a file copied along with a folder, or planted by someone
// else, must not rename anything. A move is replayed only when its target is a file of this
// table (the table, its memo, an index file beside its scratch source) and its source is a
// regular file (no link) with a scratch name of this table, in the target's folder, owned by
// the user running the program. Anything else leaves the intent file alone and the table opens
// read-only with a warning. Replays happen only under an exclusive claim of the table (and of
// the intent file), never for a read-only open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace voltari {

struct SwapMove {
    std::string from;
    std::string to;
};

// The intent file of a table; empty when the name cannot have one.
std::string tableSwapIntentName(const std::string& tableFileName);

// The scratch names of one operation on one table.
class ScratchNames {
  public:
    // A unique text no file of the table's folder uses yet.
    explicit ScratchNames(const std::string& tableFileName);
    std::string table() const;
    std::string memo(const std::string& memoExtension) const;
    // The new file for index slot `slot` whose real file is `indexFileName`: beside it.
    std::string index(const std::string& indexFileName, int slot) const;

  private:
    std::string Folder;
    std::string Prefix;  // "<table file name>.~<unique>"
};

// Whether `name` (a file name without folder) is a scratch name of the table.
bool isScratchNameOf(const std::string& tableFileName, const std::string& name);
// Scratch files of the table left in its folder and in `folders`: regular files (no links)
// owned by this user. With `remove`, those that no one holds open are removed. The paths found.
std::vector<std::string> leftoverScratchFiles(const std::string& tableFileName,
                                              const std::vector<std::string>& folders, bool remove);

// Scratch files being written, which an interrupt (SIGINT, SIGTERM) removes before the process
// ends. The list is process-wide because a signal handler can reach nothing else.
void registerScratchFile(const std::string& path);
void forgetScratchFile(const std::string& path);
// Removes every registered file; async-signal-safe (unlink only).
void removeScratchFilesNow() noexcept;

// The scratch files of one operation: registered for an interrupt, and removed when the
// operation ends unless released (taken by a swap).
class ScratchFiles {
  public:
    ScratchFiles() = default;
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;
    ~ScratchFiles();
    void add(const std::string& name);
    void release();

  private:
    std::vector<std::string> names_;
};

// What an intent file holds.
struct SwapIntent {
    enum class State { None, Incomplete, Complete, Refused };
    State state = State::None;
    std::vector<SwapMove> moves;  // full paths
    std::string problem;          // Refused: what was found
};
// Reads and checks the whole intent file of a table (see above).
SwapIntent readSwapIntent(const std::string& tableFileName);

// The operation's own swap: writes the intent file, calls `durable` once it is on disk, then
// renames (checking every rename) and removes the intent file. Raises when a rename failed.
void commitSwap(const std::string& tableFileName, const std::vector<SwapMove>& moves,
                const std::function<void()>& durable);

// Brings a pending swap to an end before a table opens. readWrite: the open is for writing.
struct SwapSettlement {
    bool readOnly = false;  // the table must open read-only
    std::string warning;    // for the user: what was found, what to do
};
SwapSettlement settleTableSwap(const std::string& tableFileName, bool readWrite);

}  // namespace voltari
