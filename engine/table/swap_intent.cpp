/*
 * Carries out the multi-file swap that puts the results of a whole-table operation in place, and
 * keeps track of the scratch files that feed it. commitSwap turns the moves into lines of an
 * intent file, flushes it and syncs its folder, then renames each file with an identity check and
 * removes the intent file. On a later open, settleTableSwap reads the intent back through
 * readSwapIntent, which checks every move with moveProblem. Under exclusive claims of the intent
 * file and the table, it either replays the moves or drops an unfinished list. ScratchNames builds
 * the names that isScratchNameOf recognises and leftoverScratchFiles searches for, while a static
 * slot array lets a signal handler unlink the files still being written.
 */
#include "table/swap_intent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>

#include "storage/disk_file.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/system.h"
#include "storage/tools.h"

namespace voltari {

namespace fs = std::filesystem;

namespace {

// No intent this program writes comes near this: 63 index files with long paths stay far below.
constexpr std::int64_t kIntentLimit = 1 << 20;

// Compared against the lower-cased rest of a name, so the check ignores case: after the unique
// part and any "_<digits>", ".NTX" matches ".ntx", but ".ntx.bak" matches nothing.
const std::set<std::string> kScratchExtensions = {".dbf", ".dbt", ".fpt", ".ntx",
                                                  ".ndx", ".cdx", ".mdx"};

// Each char goes through unsigned char first, because std::tolower is undefined for negative
// values other than EOF.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// When std::filesystem::absolute fails, the name is used as given; lexically_normal only folds "."
// and ".." textually and never follows links, so with working folder /w, "data/./cust.dbf" becomes
// "/w/data/cust.dbf".
fs::path absoluteOf(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(name), ec);
    return (ec ? fs::path(name) : p).lexically_normal();
}

// A bare file name has an empty parent path; "." makes it the current folder instead of an empty
// string.
std::string folderText(const fs::path& p) {
    const std::string folder = p.parent_path().string();
    return folder.empty() ? "." : folder;
}

// Syncs the folder that holds `file`, not the file, because renames, creations and removals change
// that folder's entries.
void syncFolder(const fs::path& file) {
    systemIo().syncFolder(folderText(file));
}

// The file itself, never what a link points at.
struct FileFacts {
    bool exists = false;
    bool link = false;
    bool regular = false;
    // Owned by the effective user id; leftover removal and replays accept only such files.
    bool ours = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// lstat reports a link itself rather than its target; any failure, whether a missing file or one
// that cannot be examined, leaves every fact false.
FileFacts factsOf(const std::string& path) {
    FileFacts f;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return f;
    f.exists = true;
    f.link = S_ISLNK(st.st_mode);
    f.regular = S_ISREG(st.st_mode);
    f.ours = st.st_uid == ::geteuid();
    f.device = st.st_dev;
    f.inode = st.st_ino;
    return f;
}

// Renames and checks that the source's file now stands under the target's name.
void renameChecked(const SwapMove& m) {
    const FileFacts before = factsOf(m.from);
    // A missing source lets a list that was half replayed before a crash be replayed again from
    // its start.
    if (!before.exists) return;  // done before a crash
    if (!systemIo().renameFile(m.from, m.to)) xbError(_xbErrRenameFailed, {m.from});
    const FileFacts gone = factsOf(m.from);
    const FileFacts after = factsOf(m.to);
    // The source name must be gone and the target name must show the same device and inode the
    // source had, so the file now under m.to is the very file that was checked; anything else
    // raises.
    if (gone.exists || !after.exists || after.device != before.device ||
        after.inode != before.inode)
        xbError(_xbErrRenameFailed, {m.from});
}

// Renames run in list order, and the intent file is removed only after all of them, so an
// interruption midway leaves the list to be replayed.
void replayMoves(const std::string& intent, const std::vector<SwapMove>& moves) {
    for (const SwapMove& m : moves) renameChecked(m);
    if (!moves.empty()) syncFolder(moves.back().to);
    std::error_code ec;
    fs::remove(intent, ec);
    // A failed remove is not raised by remove itself; the intent file is checked again, without
    // following links, and if it still stands the swap counts as failed.
    if (fs::exists(fs::symlink_status(intent, ec))) xbError(_xbErrRenameFailed, {intent});
    syncFolder(intent);
}

// What is wrong with one move of an intent file for this table; empty: nothing.
std::string moveProblem(const fs::path& table, const SwapMove& m) {
    const fs::path from(m.from), to(m.to);
    const std::string fromName = from.filename().string(), toName = to.filename().string();
    // A move is a rename within one folder, never across folders.
    if (from.parent_path() != to.parent_path())
        return "it moves " + m.from + " into another folder";
    if (!isScratchNameOf(table.string(), fromName))
        return "it moves " + m.from + ", which is no scratch file of this table";
    const std::string ext = lower(to.extension().string());
    if (lower(from.extension().string()) != ext)
        return "it moves " + m.from + " onto a file of another kind, " + m.to;
    // The target must be a file of the table, table /d/cust.dbf as example: /d/cust.dbf itself;
    // /d/cust.fpt, .dbt, .cdx or .mdx with the same stem and folder; or any .ntx, .ndx, .cdx or
    // .mdx elsewhere, but only when it already exists as a regular file.
    const bool sameFolder = to.parent_path() == table.parent_path();
    const bool sameStem = to.stem() == table.stem();
    bool own = false;
    if (sameFolder && toName == table.filename().string())
        own = true;
    else if (sameFolder && sameStem &&
             (ext == ".dbt" || ext == ".fpt" || ext == ".cdx" || ext == ".mdx"))
        own = true;  // memo file, structural index
    else if (ext == ".ntx" || ext == ".ndx" || ext == ".cdx" || ext == ".mdx") {
        // An index file of the table is rebuilt, never made: it is there.
        const FileFacts target = factsOf(m.to);
        own = target.exists && target.regular;
    }
    if (!own) return "it moves a file onto " + m.to + ", which is no file of this table";
    const FileFacts source = factsOf(m.from);
    // A source already gone passes, because renameChecked skips it as a move done before a crash.
    if (!source.exists) return {};
    if (source.link) return m.from + " is a link";
    if (!source.regular) return m.from + " is no regular file";
    if (!source.ours) return m.from + " belongs to another user";
    return {};
}

// The text a Refused intent gives the user; the intent file itself is left alone.
std::string refusedWarning(const std::string& intent, const std::string& problem) {
    return "The swap file " + intent + " was not carried out: " + problem +
           ". The table is opened read-only. If no pack, sort, copy or password change of this "
           "table was interrupted, remove " +
           intent + "; otherwise put back the files it names.";
}

// Scratch files an interrupt removes. A signal handler can reach only what lies in static
// storage, so this one list is process-wide; its slots are claimed with atomics, which are
// lock-free and so safe to read from a handler.
constexpr std::size_t kScratchSlots = 256;
constexpr std::size_t kScratchPathBytes = 4096;
struct ScratchSlot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a path
    // The path together with its terminating NUL; longer paths are never stored.
    char path[kScratchPathBytes]{};
};
// constinit zero-fills the array at compile time, so every slot starts free and is valid before
// any constructor runs, whenever a handler reads it.
constinit ScratchSlot scratchSlots[kScratchSlots];

}  // namespace

// A name with an extension keeps it, so "cust.dbf" gives "cust.dbf.swap". A name without one gets
// ".dbf" added, spelled as resolveFileCase gives it when that file exists, otherwise as written,
// so "cust" gives "cust.dbf.swap".
std::string tableSwapIntentName(const std::string& tableFileName) {
    if (tableFileName.empty()) return {};
    std::string name = tableFileName;
    if (!fs::path(name).has_extension()) {
        std::error_code ec;
        const std::string lowerName = resolveFileCase(name + ".dbf");
        name = fs::exists(lowerName, ec) ? lowerName : name + ".dbf";
    }
    return name + ".swap";
}

// Draws lower-cased Unique_Field() values until no entry named Prefix.dbf, not even a dangling
// link, stands in the table's folder; only the .dbf name is tested for a clash.
ScratchNames::ScratchNames(const std::string& tableFileName) {
    const fs::path table = absoluteOf(tableFileName);
    Folder = table.parent_path().string();
    for (;;) {
        Prefix = table.filename().string() + ".~" + lower(Unique_Field());
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(table.parent_path() / (Prefix + ".dbf"), ec))) return;
    }
}

std::string ScratchNames::table() const {
    return (fs::path(Folder) / (Prefix + ".dbf")).string();
}

// The memo extension is appended as given, so memo(".fpt") gives <folder>/<table file
// name>.~<unique>.fpt.
std::string ScratchNames::memo(const std::string& memoExtension) const {
    return (fs::path(Folder) / (Prefix + memoExtension)).string();
}

// The file lands in the real index file's folder with its extension: for /i/a.ntx and slot 2 that
// is /i/<table file name>.~<unique>_2.ntx.
std::string ScratchNames::index(const std::string& indexFileName, int slot) const {
    const fs::path real = absoluteOf(indexFileName);
    return (real.parent_path() / (Prefix + "_" + std::to_string(slot) + real.extension().string()))
        .string();
}

// Only the file name of the table is used, not its folder. Trace with "cust.dbf" and
// "cust.dbf.~ab12_3.NTX": the prefix "cust.dbf.~" matches, the unique run is "ab12", "_3" is
// skipped, and ".NTX" lowers to ".ntx", so the result is true.
bool isScratchNameOf(const std::string& tableFileName, const std::string& name) {
    const std::string prefix = fs::path(tableFileName).filename().string() + ".~";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t i = prefix.size();
    const std::size_t uniqueStart = i;
    while (i < name.size() &&
           ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9')))
        ++i;
    // An empty unique part is refused, as in "cust.dbf.~.dbf"; so is "_" with no digits after it.
    if (i == uniqueStart) return false;
    if (i < name.size() && name[i] == '_') {
        const std::size_t digits = ++i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        if (i == digits) return false;
    }
    return kScratchExtensions.count(lower(name.substr(i))) > 0;
}

std::vector<std::string> leftoverScratchFiles(const std::string& tableFileName,
                                              const std::vector<std::string>& folders,
                                              bool remove) {
    const fs::path table = absoluteOf(tableFileName);
    // A std::set keeps the folders distinct once made absolute, so no folder is scanned twice.
    std::set<std::string> where{table.parent_path().string()};
    for (const std::string& folder : folders) where.insert(absoluteOf(folder).string());
    std::vector<std::string> found;
    for (const std::string& folder : where) {
        std::error_code ec;
        // Errors are gathered in ec, so an unreadable folder, or one that fails midway, just ends
        // that folder's scan.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!isScratchNameOf(table.string(), name)) continue;
            const std::string path = it->path().string();
            const FileFacts facts = factsOf(path);
            if (!facts.regular || facts.link || !facts.ours) continue;
            if (remove) {
                // A file that another process holds is still being written: its operation runs.
                const int fd = systemIo().openFile(path, false, false);
                // A file that cannot be opened is neither removed nor reported.
                if (fd < 0) continue;
                const bool free = systemIo().claimFile(fd, true);
                std::error_code removed;
                if (free) fs::remove(path, removed);
                systemIo().closeFile(fd);
                // When removing, a file held by another process or one whose removal failed is
                // left out, so the returned list holds just the files that were removed.
                if (!free || removed) continue;
            }
            found.push_back(path);
        }
    }
    // The folders and the order of their entries do not affect the result, because the paths are
    // sorted.
    std::sort(found.begin(), found.end());
    return found;
}

void registerScratchFile(const std::string& path) {
    if (path.size() >= kScratchPathBytes) return;  // the next exclusive open removes it
    for (ScratchSlot& slot : scratchSlots) {
        int expected = 0;
        // Claims a free slot by moving it from 0 to 1 and stores 2 only once the whole path is
        // copied, so a handler never reads a half-written path. With all slots taken the file goes
        // unregistered.
        if (!slot.state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(2);
        return;
    }
}

void forgetScratchFile(const std::string& path) {
    for (ScratchSlot& slot : scratchSlots) {
        // Every slot holding this path is freed, duplicates included; the compare-exchange from 2
        // to 0 changes only a slot that still holds a path.
        if (slot.state.load() != 2 || path != slot.path) continue;
        int expected = 2;
        slot.state.compare_exchange_strong(expected, 0);
    }
}

void removeScratchFilesNow() noexcept {
    // Slots in state 1 are skipped, because their path may be incomplete.
    for (ScratchSlot& slot : scratchSlots)
        if (slot.state.load() == 2) ::unlink(slot.path);
}

// None means there is no intent file. Once a file exists, the state is Refused until the text is
// proven to be a whole, well-formed list.
SwapIntent readSwapIntent(const std::string& tableFileName) {
    SwapIntent result;
    const std::string intent = tableSwapIntentName(tableFileName);
    if (intent.empty()) return result;
    const FileFacts facts = factsOf(intent);
    if (!facts.exists) return result;
    result.state = SwapIntent::State::Refused;
    if (facts.link || !facts.regular) {
        result.problem = "it is no regular file";
        return result;
    }
    const int fd = systemIo().openFile(intent, false, false);
    if (fd < 0) {
        result.problem = "it cannot be read";
        return result;
    }
    const std::int64_t size = systemIo().fileSize(fd);
    // A fileSize below zero counts as a failure, so it is refused together with files larger than
    // kIntentLimit.
    if (size < 0 || size > kIntentLimit) {
        systemIo().closeFile(fd);
        result.problem = "it is " + std::to_string(size) +
                         " bytes long, more than this program "
                         "ever writes";
        return result;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    const std::int64_t n = systemIo().readAt(fd, text.data(), text.size(), 0);
    systemIo().closeFile(fd);
    if (n != size) {
        result.problem = "it cannot be read";
        return result;
    }

    const fs::path table = absoluteOf(tableFileName);
    const fs::path folder = absoluteOf(intent).parent_path();
    // Maps a name to a path, or to empty when it is refused. A plain name joins the intent file's
    // folder, a name with '/' counts only when absolute, and "", ".", ".." and names with NUL are
    // refused, so "sub/x.dbf" is rejected.
    auto resolve = [&](const std::string& name) -> std::string {
        if (name.empty() || name.find('\0') != std::string::npos || name == "." || name == "..")
            return {};
        if (name.find('/') == std::string::npos) return (folder / name).string();
        const fs::path p(name);
        return p.is_absolute() ? p.lexically_normal().string() : std::string();
    };
    bool complete = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;  // a line cut short: the writer was stopped
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line == "end") {
            complete = true;
            break;
        }
        const std::size_t a = line.find('\t');
        const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        SwapMove m;
        // A line must be "move", a tab, the source, a tab and the target; the target takes
        // everything after the second tab, so any further tab ends up inside it.
        if (line.rfind("move\t", 0) == 0 && b != std::string::npos) {
            m.from = resolve(line.substr(a + 1, b - a - 1));
            m.to = resolve(line.substr(b + 1));
        }
        if (m.from.empty() || m.to.empty()) {
            result.problem = "it holds a line this program never writes";
            return result;
        }
        result.moves.push_back(std::move(m));
    }
    // After "end" nothing may follow, not even an empty line.
    if (complete && pos != text.size()) {
        result.problem = "text follows its end line";
        return result;
    }
    // An unfinished list keeps the moves read so far, but they go unchecked, because the
    // settlement only deletes such a file.
    if (!complete) {
        result.state = SwapIntent::State::Incomplete;
        return result;
    }
    std::set<std::string> targets;
    for (const SwapMove& m : result.moves) {
        std::string problem = moveProblem(table, m);
        // A duplicate target is checked only for a move that passed moveProblem, and the first
        // problem found ends the check.
        if (problem.empty() && !targets.insert(m.to).second)
            problem = "it moves two files onto " + m.to;
        if (!problem.empty()) {
            result.problem = problem;
            return result;
        }
    }
    result.state = SwapIntent::State::Complete;
    return result;
}

// Names that lie in the intent file's folder are written as plain names, other names as absolute
// paths, the two forms resolve accepts. The callback runs after the text is built and before the
// intent file is created.
void commitSwap(const std::string& tableFileName, const std::vector<SwapMove>& moves,
                const std::function<void()>& committing) {
    const std::string intent = tableSwapIntentName(tableFileName);
    const fs::path folder = absoluteOf(intent).parent_path();
    std::string text;
    for (const SwapMove& m : moves) {
        text += "move";
        for (const std::string& name : {m.from, m.to}) {
            const fs::path p = absoluteOf(name);
            text += "\t" + (p.parent_path() == folder ? p.filename().string() : p.string());
        }
        text += "\n";
    }
    text += "end\n";
    if (committing) committing();
    {
        // Held until the intent file is gone: an open elsewhere leaves the swap to this one.
        XBO_DiskFile file(intent, true, false);
        file.xbReWrite();
        file.xbWrite(0, text.data(), static_cast<std::int64_t>(text.size()));
        // Both the intent file's contents and its folder entry must be durable before the first
        // rename, or a crash could leave renames with no list to finish them.
        file.xbFlush();
        syncFolder(intent);
        // The replay runs inside the block, so the intent file's handle stays open until the file
        // is removed.
        replayMoves(intent, moves);
    }
}

// An empty result means the table may open as asked; with no intent file nothing is done.
SwapSettlement settleTableSwap(const std::string& tableFileName, bool readWrite) {
    const std::string intent = tableSwapIntentName(tableFileName);
    if (intent.empty() || !factsOf(intent).exists) return {};
    SwapIntent found = readSwapIntent(tableFileName);
    if (found.state == SwapIntent::State::Refused)
        return {true, refusedWarning(intent, found.problem)};
    if (!readWrite) {
        // A read-only open never replays: an unfinished list is ignored, and a whole one forces
        // read-only with a note.
        if (found.state != SwapIntent::State::Complete) return {};
        return {true, "An interrupted pack, sort, copy or password change of this table left " +
                          intent +
                          "; the table is shown as the interruption left it. Open it for "
                          "writing (for example with pack) to finish the change."};
    }
    const std::string busy = "The swap file " + intent +
                             " could not be carried out: another program has the table open. "
                             "The table is opened read-only; open it again when it is free.";
    // The intent file must open for writing before it can be claimed; if it cannot, the media or
    // permissions are taken to forbid the swap.
    const int intentFd = systemIo().openFile(intent, true, false);
    if (intentFd < 0)
        return {true, "The swap file " + intent +
                          " cannot be carried out where the table lies (read-only media or no "
                          "write permission). The table is opened read-only."};
    int tableFd = -1;
    // Closes whichever handles are open; every return after the intent file opens goes through it.
    auto release = [&] {
        if (tableFd >= 0) systemIo().closeFile(tableFd);
        systemIo().closeFile(intentFd);
    };
    if (!systemIo().claimFile(intentFd, true)) {
        release();
        return {true, busy};
    }
    // The table's name is the intent file's name minus its ".swap" suffix, which is five
    // characters long.
    const std::string table = intent.substr(0, intent.size() - 5);
    // The table file is claimed only when it exists, since a replay may be the step that creates
    // it.
    if (factsOf(table).exists) {
        tableFd = systemIo().openFile(table, true, false);
        if (tableFd < 0) {
            release();
            return {true, "The swap file " + intent +
                              " cannot be carried out: the table cannot be opened for writing. "
                              "The table is opened read-only."};
        }
        if (!systemIo().claimFile(tableFd, true)) {
            release();
            return {true, busy};
        }
    }
    try {
        // Read again under the claims: whoever held them before may have finished.
        found = readSwapIntent(tableFileName);
        if (found.state == SwapIntent::State::Refused) {
            release();
            return {true, refusedWarning(intent, found.problem)};
        }
        if (found.state == SwapIntent::State::Complete) {
            replayMoves(intent, found.moves);
        } else if (found.state == SwapIntent::State::Incomplete) {
            // Stopped before its list was whole: no file was renamed yet.
            std::error_code ec;
            fs::remove(intent, ec);
            syncFolder(intent);
        }
    } catch (...) {
        release();
        throw;
    }
    release();
    return {};
}

// Files still held when the object ends are removed, errors ignored, and unregistered from the
// interrupt list.
ScratchFiles::~ScratchFiles() {
    std::error_code ec;
    for (const std::string& name : names_) {
        std::filesystem::remove(name, ec);
        forgetScratchFile(name);
    }
}

void ScratchFiles::add(const std::string& name) {
    registerScratchFile(name);
    names_.push_back(name);
}

// Unregisters without removing, for files the swap now owns.
void ScratchFiles::release() {
    for (const std::string& name : names_) forgetScratchFile(name);
    names_.clear();
}

}  // namespace voltari
