/*
 * Wraps the dBase record layer (XBO_dBaseFld) with index files, a filter bitmap, tag ranges and a
 * read-ahead window of records. Index files sit in the fixed slots of IndexFiles and are opened
 * through a factory table keyed by extension. Writes take the lock of every disk index first, and
 * the post-write event updates each tag, the filter bit and OutOfOrder. Navigation by negative
 * codes asks navigationStep for a candidate record number, from the current tag, the filter bitmap
 * or plain arithmetic, reads it through the base class and passes over records that recordAccepted
 * refuses. Whole-record reads are served from CacheBuffer while cacheServes() holds, and xbWrite
 * keeps that window in step; CurrentTag, FileState and CacheOn are changed for a while by many
 * methods and put back through ScopeExit.
 */
#include "table/handler.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "index/cdx.h"
#include "index/index_limits.h"
#include "index/mdx.h"
#include "index/memory_index.h"
#include "index/ndx.h"
#include "index/ntx.h"
#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/scope_exit.h"
#include "table/swap_intent.h"

namespace voltari {

namespace {

// One row of the format table: a lower-case extension with its leading dot, and the factory that
// opens files of that form.
struct FormatEntry {
    std::string extension;
    IndexFormatFactory factory;
};

// Makes a factory that constructs an IndexFile for the owner, passing the request's fields in the
// order name, readWrite, shared, create, overwrite.
template <class IndexFile>
IndexFormatFactory opener() {
    return [](XBO_dBHandler& owner, const IndexOpenRequest& r) -> std::unique_ptr<XBobjIndexFile> {
        return std::make_unique<IndexFile>(&owner, r.name, r.readWrite, r.shared, r.create,
                                           r.overwrite);
    };
}

// The formats the engine knows, by lower-case extension. Each format adds its line here.
std::vector<FormatEntry>& formatTable() {
    // A function-local static is built on the first call, so registrations made at any time see
    // the built-in rows, and registerIndexFormat edits this same vector in place.
    static std::vector<FormatEntry> table = {
        {".ntx", opener<XBobjNTXFile>()},
        {".ndx", opener<XBobjNDXFile>()},
        {".cdx", opener<XBobjCDXFile>()},
        {".mdx", opener<XBobjMDXFile>()},
    };
    return table;
}

// Returns an owned copy of what trimBlanks leaves, for callers that store or compare the result.
std::string trimmed(std::string_view text) {
    return std::string(trimBlanks(text));
}

// The extension with its dot, lowered for ASCII A to Z only, whatever the locale: "Data.CDX" gives
// ".cdx", and a name without an extension gives an empty string.
std::string lowerExtension(std::string_view fileName) {
    std::string ext = std::filesystem::path(std::string(fileName)).extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

}  // namespace

void registerIndexFormat(std::string extension, IndexFormatFactory factory) {
    // Prefixing "x" turns the argument into a file name so lowerExtension can take it apart:
    // ".NTX" becomes "x.NTX", whose extension is ".ntx"; "NTX" without a dot becomes "xNTX", which
    // has no extension and yields the empty string.
    extension = lowerExtension("x" + extension);
    auto& table = formatTable();
    // A known extension gets the new factory in place, so a format registered later replaces a
    // built-in one; an unknown extension is appended as a new row.
    for (auto& entry : table) {
        if (entry.extension == extension) {
            entry.factory = std::move(factory);
            return;
        }
    }
    table.push_back({std::move(extension), std::move(factory)});
}

// Null when no row has the file's extension; callers either turn that into _xbErrNoSuchFile or
// pass over the file.
const IndexFormatFactory* indexFormatFor(std::string_view fileName) {
    const std::string ext = lowerExtension(fileName);
    for (const auto& entry : formatTable())
        if (entry.extension == ext) return &entry.factory;
    return nullptr;
}

// Delegating constructor: settleTableSwap runs on the file name before the base constructor opens
// the table, and its result decides the mode of that open.
XBO_dBHandler::XBO_dBHandler(const std::string& fileName, const std::string& password,
                             bool readWrite, bool shared)
    : XBO_dBHandler(fileName, password, readWrite, shared, settleTableSwap(fileName, readWrite)) {}

XBO_dBHandler::XBO_dBHandler(const std::string& fileName, const std::string& password,
                             bool readWrite, bool shared, const SwapSettlement& settled)
    : XBO_dBaseFld(fileName, password, readWrite && !settled.readOnly, shared || settled.readOnly) {
    if (!settled.warning.empty()) OpenWarnings.push_back(settled.warning);
    // Sole user: nothing a killed operation left can still be in use.
    if (ReadWrite && !Shared) leftoverScratchFiles(FileName, {}, true);
    // Comes after the base constructor because it reads Header.flags() and TableType, which the
    // base has loaded.
    openProductionIndex();
}

XBO_dBHandler::~XBO_dBHandler() {
    // The filter goes first and CurrentTag is cleared before the files that own the tags are
    // freed, so the pointer does not outlive its tag.
    FilterHandler.reset();
    CurrentTag = nullptr;
    for (auto& file : IndexFiles) file.reset();
}

void XBO_dBHandler::openProductionIndex() {
    // Bit 0x01 of the header flags says the table has a structural index; without it nothing is
    // opened and no warning is given.
    if (!(Header.flags() & 0x01)) return;
    namespace fs = std::filesystem;
    // A lost or damaged structural index must not hold the records hostage: the table opens
    // without it, and the warning says so.
    for (const char* ext : {".cdx", ".mdx"}) {
        fs::path candidate(FileName);
        candidate.replace_extension(ext);
        // resolveFileCase finds the name as it is spelled on disk; a candidate that does not exist
        // or whose extension has no factory is passed over.
        const std::string resolved = resolveFileCase(candidate.string());
        std::error_code ec;
        if (!fs::exists(resolved, ec) || !indexFormatFor(resolved)) continue;
        try {
            // Opens the file and puts it in the first free slot; a file already open is left as it
            // is.
            xbIndexRoute(resolved);
        } catch (const EXbaseError& e) {
            // Refusals of access (another program holds it) still refuse the table.
            if (e.id() != _xbErrIndexCorrupted && e.id() != _xbErrReadFailed &&
                e.id() != _xbErrDBFHeader && e.id() != _xbErrNoSuchFile)
                throw;
            OpenWarnings.push_back("Structural index " + resolved + " is damaged (" + e.what() +
                                   "); the table is open without it, and its tags are not kept "
                                   "up to date until the index file is made anew");
        }
        // Stops after the first candidate that exists, whether it opened or was reported as
        // damaged, so the .mdx is never tried when a .cdx is present.
        return;
    }
    // The version byte tells the family only for tables with memo fields.
    fs::path cdx(FileName), mdx(FileName);
    cdx.replace_extension(".cdx");
    mdx.replace_extension(".mdx");
    // Only for the version bytes tested below does the warning name a single file; any other table
    // type names both candidates.
    std::string expected = cdx.string() + " (or " + mdx.string() + ")";
    if (TableType == 0x30 || TableType == 0xF5) expected = cdx.string();
    if (TableType == 0x8B || TableType == 0x7B) expected = mdx.string();
    OpenWarnings.push_back("Structural index " + expected +
                           " is missing although the table's header names one; the table is "
                           "open without it");
}

// ---- writes under index locks ----

bool XBO_dBHandler::xbLockIndexes() {
    // Locks each open index file that has a DiskFile, in slot order; files without one are passed
    // over.
    std::vector<XBobjIndexFile*> locked;
    try {
        for (auto& file : IndexFiles) {
            if (!file || !file->DiskFile) continue;
            // xbError does not return, so a refused lock leaves through the catch below.
            if (!file->IndexLock()) xbError(_xbErrIndexLocks, {FileName});
            locked.push_back(file.get());
        }
    } catch (...) {
        // Releases only the locks this call took, so a failure leaves no index locked, and then
        // passes the error on.
        for (XBobjIndexFile* file : locked) file->IndexUnlock();
        throw;
    }
    return true;
}

void XBO_dBHandler::xbUnLockIndexes() {
    // Unlocks every disk-backed file, whether or not a lock from xbLockIndexes is held on it.
    for (auto& file : IndexFiles)
        if (file && file->DiskFile) file->IndexUnlock();
}

void XBO_dBHandler::xbAppend() {
    xbLockIndexes();
    // The locks are released even when the base append throws.
    ScopeExit unlock([this] { xbUnLockIndexes(); });
    XBO_dBaseFld::xbAppend();
}

void XBO_dBHandler::xbPutRec(std::int64_t recordNumber) {
    // The record is written anew, so the flag is cleared; the post-write event sets it again from
    // the tag and the filter.
    OutOfOrder = false;
    xbLockIndexes();
    ScopeExit unlock([this] { xbUnLockIndexes(); });
    // The tags hold the keys of the record as the file has it now, not as it was last read
    // (a read of any record since, or another program's write before the lock, changes that).
    const bool indexed = std::any_of(IndexFiles.begin(), IndexFiles.end(),
                                     [](const auto& file) { return file != nullptr; });
    // The record is read again from disk only when an index is open and the record already exists:
    // appends and numbers outside 1..RecordCount have no stored keys to replace.
    if (indexed && FileState != dbAppend && recordNumber >= 1 && recordNumber <= RecordCount)
        xbReadRecords(recordNumber, 1, SavedRecord);
    XBO_dBaseFld::xbPutRec(recordNumber);
}

// A lock is taken to read what others may have changed: the window may hold their old bytes.
bool XBO_dBHandler::xbLockAppend() {
    // CacheStart of -1 marks the window empty, so the next record read goes to the file.
    CacheStart = -1;
    return XBO_dBaseFld::xbLockAppend();
}

bool XBO_dBHandler::xbFLock() {
    CacheStart = -1;
    return XBO_dBaseFld::xbFLock();
}

bool XBO_dBHandler::xbLockFullFile() {
    CacheStart = -1;
    return XBO_dBaseFld::xbLockFullFile();
}

bool XBO_dBHandler::xbRLock() {
    CacheStart = -1;
    return XBO_dBaseFld::xbRLock();
}

// After a write the current record's filter bit is evaluated again, every index file updates its
// tags, and OutOfOrder tells whether the record still stands where the tag's order and the filter
// would put it. On a flush the current tag is closed while the files are flushed, then opened and
// synced again; the base class sees every event.
bool XBO_dBHandler::xbDBFEvent(dbFileEvent event, std::int64_t recordNumber) {
    if (event == dbPostWrite) {
        const auto record = static_cast<std::int32_t>(CurrentRecord);
        if (FilterHandler && FilterSet) {
            TxbVariant result;
            FilterHandler->ExpressionAsVariant(result);
            // A filter result that is not boolean counts as a rejection and clears the bit.
            const bool keep = result.VarType == TxbVariantType::xbvtBoolean && result.GetBoolean();
            FilterSet->ChangeBit(record, keep ? TxbHugeSet::SetBit : TxbHugeSet::ClearBit);
        }
        for (auto& file : IndexFiles)
            if (file) file->TagUpdate(record, recordNumber == 0);
        OutOfOrder = false;
        // KeySync returns the record the tag settles on; any other number than this record means
        // the record no longer holds its key's place.
        if (CurrentTag) OutOfOrder = CurrentTag->KeySync(record) != record;
        if (!OutOfOrder && !filterAccepts()) OutOfOrder = true;
    } else if (event == dbFlush) {
        if (CurrentTag) CurrentTag->TagClose();
        for (auto& file : IndexFiles)
            if (file && file->DiskFile) file->DiskFile->xbFlush();
        if (CurrentTag) {
            CurrentTag->TagOpen(1);
            OutOfOrder =
                CurrentTag->KeySync(static_cast<std::int32_t>(CurrentRecord)) != CurrentRecord;
        }
    }
    return XBO_dBaseFld::xbDBFEvent(event, recordNumber);
}

void XBO_dBHandler::xbSetLockProtocol(XBsetLokProtocol protocol) {
    // Tables and indexes share one protocol; xbIndexRoute gives it to files opened later.
    XBO_dBaseFld::xbSetLockProtocol(protocol);
    for (auto& file : IndexFiles)
        if (file) file->ixSetLockProtocol(protocol);
}

bool XBO_dBHandler::xbWithIndex() {
    // Tests slot 1 only; xbIndexInsert always fills the lowest free slot.
    return IndexFiles[0] != nullptr;
}

void XBO_dBHandler::xbStatusUpdate(int code, std::int64_t value1, std::int64_t value2) {
    // Without a StatusLink progress reports are dropped.
    if (StatusLink) StatusLink(code, value1, value2);
}

// ---- index files ----

std::string XBO_dBHandler::xbIndexFileExtend(const std::string& name) const {
    namespace fs = std::filesystem;
    fs::path path(name);
    // A name without an extension gets ".ndx", and one without a directory is placed beside the
    // table: "orders" becomes "orders.ndx" in the table's folder. A name with a directory keeps
    // it.
    if (!path.has_extension()) path += ".ndx";
    if (!path.has_parent_path()) path = fs::path(FileName).parent_path() / path;
    return path.string();
}

int XBO_dBHandler::xbIndexFileIsOpen(const std::string& name) const {
    // Searches the slots from the highest down and returns the 1-based slot of the first match, or
    // 0 when none holds the file.
    for (int slot = kMaxIndexFiles; slot >= 1; --slot)
        if (IndexFiles[slot - 1] && IndexFiles[slot - 1]->IsFileName(name)) return slot;
    return 0;
}

std::unique_ptr<XBobjIndexFile> XBO_dBHandler::makeIndexFile(const IndexOpenRequest& request) {
    const IndexFormatFactory* factory = indexFormatFor(request.name);
    // An unknown extension raises _xbErrNoSuchFile before the factory pointer is used.
    if (!factory) xbError(_xbErrNoSuchFile, {request.name});
    return (*factory)(*this, request);
}

int XBO_dBHandler::xbIndexRoute(const std::string& name) {
    const std::string trimmed(trimTrailingBlanks(name));
    // Returns -1 and does nothing for a blank name or a file that is already open; 0 means the
    // file was opened and placed in a slot.
    if (trimmed.empty()) return -1;
    const std::string full = resolveFileCase(xbIndexFileExtend(trimmed));
    if (xbIndexFileIsOpen(full)) return -1;
    if (!indexFormatFor(full)) xbError(_xbErrNoSuchFile, {full});
    auto file = makeIndexFile({full, ReadWrite, Shared, false, false});
    if (!file->OpenOK) {
        // Corrupted tells a damaged file apart from one that could not be opened.
        if (file->Corrupted) xbError(_xbErrIndexCorrupted, {full});
        xbError(_xbErrNoSuchFile, {full});
    }
    file->ixSetLockProtocol(LockProtocol);
    // With every slot taken the file stays with the local pointer and is closed when the method
    // leaves by the error.
    if (xbIndexInsert(file) < 0) xbError(_xbErrIndexOpen, {full});
    return 0;
}

int XBO_dBHandler::xbIndexInsert(std::unique_ptr<XBobjIndexFile>& file) {
    // Moves ownership into the lowest empty slot and returns its 1-based number; with all
    // kMaxIndexFiles slots taken it returns -1 and the caller keeps the file.
    for (int slot = 1; slot <= kMaxIndexFiles; ++slot) {
        if (!IndexFiles[slot - 1]) {
            IndexFiles[slot - 1] = std::move(file);
            return slot;
        }
    }
    return -1;
}

int XBO_dBHandler::xbIndexFileRemove(const std::string& name) {
    // Returns 1 when nothing was closed (empty name, or no open file answers to it) and 0 after
    // closing.
    if (name.empty()) return 1;
    const int slot = xbIndexFileIsOpen(name);
    if (!slot) return 1;
    // When the current order comes from this file it is dropped first, keeping the position, so
    // CurrentTag never points into the freed file.
    if (CurrentTag && &CurrentTag->IndexFile == IndexFiles[slot - 1].get()) xbSetTagTo("", true);
    IndexFiles[slot - 1].reset();
    return 0;
}

void XBO_dBHandler::xbIndexClear() {
    // Unlike xbSetTagTo(""), the tag is neither closed nor its range reset, and the cache setting
    // is left as it is.
    CurrentTag = nullptr;
    CurrentTagName.clear();
    for (auto& file : IndexFiles) file.reset();
}

int XBO_dBHandler::xbIndexTo(const std::string& fileName, const std::string& tagName,
                             const std::string& keyExpr, const std::string& forExpr,
                             XBsetIndexUnique unique, XBsetSortStatus order) {
    namespace fs = std::filesystem;
    std::string full = fileName;
    // The default extension is added before xbIndexFileExtend, which then only adds the table's
    // folder for a bare name.
    if (!fs::path(full).has_extension()) full += ".ndx";
    full = xbIndexFileExtend(full);
    // The file may be open here already (a production index opens with the table); the build
    // needs it to itself.
    if (xbIndexFileIsOpen(full)) xbIndexFileRemove(full);
    const std::string ext = lowerExtension(full);
    const bool multiTag = ext == ".cdx" || ext == ".mdx";
    // Multi-tag formats need a tag name to store the key under.
    if (multiTag && tagName.empty()) xbError(_xbErrIndexTagMissing, {tagName});
    if (!indexFormatFor(full)) xbError(_xbErrNoSuchFile, {full});
    std::string tag = tagName;
    // A single-tag file names its tag after the file: "custno.ndx" gives the tag "custno".
    if (!multiTag) tag = fs::path(full).stem().string();
    const bool general =
        order == XBsetSortStatus::AscendingGeneral || order == XBsetSortStatus::DescendingGeneral;
    const bool ascending =
        order == XBsetSortStatus::Ascending || order == XBsetSortStatus::AscendingGeneral;
    // What the format cannot store is refused before a byte is written. The key's length is
    // the one the build takes: its value for the current record.
    {
        int keyLength = 0;
        TxbExpHandler key(xbTableLink(*this), keyExpr);
        try {
            TxbVariant value(256);
            key.ExpressionAsVariant(value);
            if (value.VarType == TxbVariantType::xbvtText) keyLength = value.Length;
        } catch (const EXbaseException&) {
            // A key that fails here fails the build with its own message.
        }
        // For example a text key of 10 characters gives 10; with general collation on a .cdx it is
        // checked as 20. A key that is not text, or fails to evaluate here, is checked with a
        // length of 0.
        if (general && ext == ".cdx") keyLength *= 2;
        // The tag name is passed only for multi-tag formats, together with whether the order is
        // descending and whether a FOR clause is given.
        xbCheckIndexRequest(ext, full, multiTag ? trimmed(tag) : std::string(), keyLength,
                            !ascending, !trimmed(forExpr).empty());
    }
    // Only one program may build: the new file is created exclusively.
    auto file = makeIndexFile({full, true, false, true, !multiTag});
    // Asks for a read-write, unshared file that is created, with overwrite asked only for
    // single-tag formats.
    if (!file->OpenOK) {
        if (file->Corrupted) xbError(_xbErrIndexCorrupted, {full});
        xbError(_xbErrNoSuchFile, {full});
    }
    // Set before AddTag so the build uses the chosen collation.
    file->GeneralCollate = general;
    const dbFileState before = FileState;
    // In the dbIndex state xbGetRec passes straight to the base class, so the build reads records
    // without tag, filter or cache handling. On exit a state that was already dbIndex becomes
    // dbBrowse rather than staying in the build state.
    FileState = dbIndex;
    ScopeExit restore([this, before] { FileState = before == dbIndex ? dbBrowse : before; });
    file->AddTag(tag, keyExpr, forExpr, ascending, unique == XBsetIndexUnique::Unique);
    // The built file is closed at once and not placed in a slot; using it is a separate
    // xbIndexRoute.
    file.reset();
    return 0;
}

int XBO_dBHandler::xbMemoryIndexAdd(const std::string& tagName, const std::string& keyExpr,
                                    const std::string& forExpr, XBsetIndexUnique unique,
                                    XBsetSortStatus order) {
    // The tag name is trimmed and upper-cased: " cust " becomes "CUST", which is also the name the
    // file is known by.
    const std::string tag = xbStrUpperCase(trimmed(tagName));
    const std::string key = trimmed(keyExpr);
    if (tag.empty()) xbError(_xbErrIndexTagEmpty);
    if (key.empty()) xbError(_xbErrIndexKey);
    // An open index answering to the same name is closed first, so the new one replaces it.
    if (xbIndexFileIsOpen(tag)) xbIndexFileRemove(tag);
    std::unique_ptr<XBobjIndexFile> file = std::make_unique<XBobjMIXFile>(this, tag);
    // An index that fails to set up, or a key that fails to build, is reported as corrupted with
    // "(Memory)" after the name.
    if (!file->OpenOK) xbError(_xbErrIndexCorrupted, {tag + "(Memory)"});
    file->GeneralCollate =
        order == XBsetSortStatus::AscendingGeneral || order == XBsetSortStatus::DescendingGeneral;
    const bool ascending =
        order == XBsetSortStatus::Ascending || order == XBsetSortStatus::AscendingGeneral;
    {
        const dbFileState before = FileState;
        FileState = dbIndex;
        // As in xbIndexTo, the build reads records with the dbIndex state, and the state is put
        // back even if AddTag throws.
        ScopeExit restore([this, before] { FileState = before == dbIndex ? dbBrowse : before; });
        if (!file->AddTag(tag, key, trimmed(forExpr), ascending,
                          unique == XBsetIndexUnique::Unique))
            xbError(_xbErrIndexCorrupted, {tag + "(Memory)"});
    }
    if (xbIndexInsert(file) < 0) xbError(_xbErrIndexOpen, {tag + "(Memory)"});
    // The new index becomes the current order at its top, without keeping the position; the method
    // returns 1.
    xbSetTagTo(tag, false);
    return 1;
}

void XBO_dBHandler::xbReIndex() {
    XBobjIndexTag* tag = CurrentTag;
    // No tag is current while the files rebuild, and the tag and the file state come back even if
    // a Reindex throws.
    CurrentTag = nullptr;
    const dbFileState before = FileState;
    FileState = dbIndex;
    ScopeExit restore([&] {
        FileState = before == dbIndex ? dbBrowse : before;
        CurrentTag = tag;
    });
    for (auto& file : IndexFiles)
        if (file) file->Reindex();
}

int XBO_dBHandler::xbSetTagTo(const std::string& tagName, bool keepPosition) {
    std::string name = trimmed(tagName);
    // An empty name goes back to physical order: the range is cleared, the tag closed, the cache
    // asked for again (xbSetDBFCache still needs CacheAllowed), and the table moves to the top
    // unless the position is kept. Returns 0.
    if (name.empty()) {
        xbResetRange();
        if (CurrentTag) CurrentTag->TagClose();
        CurrentTag = nullptr;
        CurrentTagName.clear();
        xbSetDBFCache(true);
        if (!keepPosition) xbGetRec(ReadTop);
        return 0;
    }
    for (int slot = 1; slot <= kMaxIndexFiles; ++slot) {
        XBobjIndexFile* file = IndexFiles[slot - 1].get();
        if (!file) continue;
        // The first file in slot order holding a tag that matches the name's first 17 characters
        // wins.
        if (XBobjIndexTag* tag = file->TagByName(name.substr(0, 17))) {
            xbResetRange();
            if (CurrentTag) CurrentTag->TagClose();
            // Records are read in the tag's order, which jumps about the file, so the window is
            // given up.
            xbSetDBFCache(false);
            CurrentTag = tag;
            CurrentTagName = name;
            for (char& c : CurrentTagName)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            CurrentTag->TagOpen(1);
            // With keepPosition the current record is read again and kept when it holds its place
            // in the new order; otherwise, or without a valid current record, the table goes to
            // the top.
            if (keepPosition && CurrentRecord >= 1 && CurrentRecord <= RecordCount) {
                xbGetRec(CurrentRecord);
                if (!OutOfOrder) return slot;
            }
            xbGetRec(ReadTop);
            // Returns the 1-based slot of the file holding the tag.
            return slot;
        }
    }
    xbError(_xbErrIndexTagMissing, {tagName});
}

void XBO_dBHandler::xbIndexOrder(int n) {
    XBobjIndexTag* tag = xbIndexPointer(n);
    // An n outside the tags of the open files gives null, so the table returns to physical order
    // with its position kept.
    xbSetTagTo(tag ? tag->TagName : std::string(), true);
}

bool XBO_dBHandler::xbFind(const TxbVariant& key) {
    Found = false;
    // The header is read again before giving up, in case another program has added records.
    if (RecordCount == 0) xbHdrRead();
    if (RecordCount == 0 || !CurrentTag) {
        AtEOF = true;
        return false;
    }
    const bool clip = LockProtocol == XBsetLokProtocol::ClipLock;
    // Under ClipLock the indexes are locked only for the time of the find.
    if (clip) xbLockIndexes();
    ScopeExit unlock([this, clip] {
        if (clip) xbUnLockIndexes();
    });
    FindKey.Assign(&key);
    // kAnyRecord as the link lets the key match whatever record its entry points to.
    FindKey.Link = kAnyRecord;
    const std::int32_t record = CurrentTag->KeyFind(FindKey, ExactMatch);
    std::int32_t target = record;
    if (record < 1) {
        // No hit: with NearMatch the entry the tag stopped at supplies the record, unless the tag
        // ran past its end or that entry has no record.
        if (CurrentTag->TagEOF || !NearMatch || CurrentTag->CurrentKey.Link < 1) {
            AtEOF = true;
            return false;
        }
        target = CurrentTag->CurrentKey.Link;
    }
    // An entry that points outside the table is no record.
    if (target > RecordCount) xbHdrRead();
    if (target > RecordCount) {
        xbBlank();
        AtEOF = true;
        return false;
    }
    const std::int64_t before = CurrentRecord;
    XBO_dBaseFld::xbGetRec(target);
    // Step over what navigation would not deliver, in the tag's order.
    if (!recordAccepted() || !filterAccepts()) {
        xbGetRec(ReadNext);
        if (!OnRecord) {
            if (before >= 1 && before <= RecordCount) XBO_dBaseFld::xbGetRec(before);
            AtEOF = true;
            return false;
        }
    }
    OnRecord = true;
    OutOfOrder = false;
    // Found is worked out only for a real hit; a near position always returns false, though the
    // table stays on it.
    if (record >= 1) {
        // The tag's SearchKey is the key as the find adjusted it.
        Found = CurrentTag->CompareKeys(CurrentTag->SearchKey, CurrentTag->CurrentKey,
                                        ExactMatch ? -1 : 0) == 0;
    }
    // Without NearMatch a miss puts the previous record back in the buffer but leaves the table at
    // end of file, not on it.
    if (!Found && !NearMatch) {
        if (before >= 1 && before <= RecordCount) XBO_dBaseFld::xbGetRec(before);
        OnRecord = false;
        AtEOF = true;
    }
    return Found;
}

bool XBO_dBHandler::xbFind(const std::string& key) {
    TxbVariant value;
    // The key is searched as text.
    value.PutString(key);
    return xbFind(value);
}

std::int32_t XBO_dBHandler::xbGetKey(int mode, std::string& key) {
    key.clear();
    // Without a current tag the key stays empty and 0 is returned; otherwise the record number
    // from KeyRead, with the key text only when it is above 0.
    if (!CurrentTag) return 0;
    const std::int32_t record = CurrentTag->KeyRead(mode);
    if (record > 0) key = CurrentTag->CurrentKey.GetString();
    return record;
}

std::int32_t XBO_dBHandler::xbHuntDuplicate(const std::string& tagName, const TxbVariant& key) {
    const std::string name(trimTrailingBlanks(tagName));
    XBobjIndexTag* tag = nullptr;
    // The tag is looked up by name across all open files, first file in slot order first, without
    // changing the current order; -1 when no file has it.
    for (auto& file : IndexFiles)
        if (file && !tag) tag = file->TagByName(name.substr(0, 80));
    if (!tag) return -1;
    const bool clip = LockProtocol == XBsetLokProtocol::ClipLock;
    if (clip) xbLockIndexes();
    ScopeExit unlock([this, clip] {
        if (clip) xbUnLockIndexes();
    });
    XBobjIndexKeyData search(256);
    search.Assign(&key);
    search.Link = kAnyRecord;
    // Locks under ClipLock as xbFind does, and returns what the tag's HuntDuplicate finds for the
    // key linked to any record.
    return tag->HuntDuplicate(search);
}

XBobjIndexTag* XBO_dBHandler::xbIndexPointer(int n) const {
    // n counts tags across the files in slot order from 1. With files of 3 and 2 tags, n = 4 skips
    // the first file (n becomes 1) and gives tag 0 of the second file.
    if (n <= 0) return nullptr;
    for (const auto& file : IndexFiles) {
        if (!file) continue;
        if (n <= file->TagCount()) return file->TagByNumber(n - 1);
        n -= file->TagCount();
    }
    return nullptr;
}

// ---- navigation ----

bool XBO_dBHandler::xbTestFilter() {
    // Accepts every record here; the filter works through FilterSet in navigationStep and
    // filterAccepts.
    return true;
}

bool XBO_dBHandler::filterAccepts() {
    // With the bitmap inactive every record passes; otherwise the current record's bit decides.
    return !FilterSetActive || FilterSet->BitValue(static_cast<std::int32_t>(CurrentRecord));
}

bool XBO_dBHandler::recordAccepted() {
    // A deleted record passes only while UseDeleted is set.
    return (UseDeleted || !xbDelFlag()) && xbTestFilter();
}

// Gives the next candidate record number for a navigation code without reading it, or 0 at an end
// with AtEOF or AtBOF set. The tag supplies numbers when one is current, otherwise the filter
// bitmap, otherwise plain counting; xbGetRec reads the number and decides whether to keep it.
std::int64_t XBO_dBHandler::navigationStep(std::int64_t code) {
    if (CurrentTag) {
        // Relative moves continue from the current record, wherever the tag was left.
        if ((code == ReadNext || code == ReadPrevious || code == ReadCurrent) &&
            CurrentRecord >= 1 && CurrentTag->CurrentKey.Link != CurrentRecord)
            CurrentTag->KeySync(static_cast<std::int32_t>(CurrentRecord));
        // A current record without a key in the tag is still the current record.
        if (code == ReadCurrent && CurrentRecord >= 1 && CurrentRecord <= RecordCount &&
            CurrentTag->CurrentKey.Link != CurrentRecord &&
            (!FilterSetActive || FilterSet->BitValue(static_cast<std::int32_t>(CurrentRecord))))
            return CurrentRecord;
        std::int64_t record = CurrentTag->KeyRead(static_cast<int>(code));
        // Top and Current go on forward, and Bottom goes backward, when filtered entries have to
        // be passed over.
        const int onward = code == ReadTop || code == ReadCurrent ? ReadNext
                           : code == ReadBottom                   ? ReadPrevious
                                                                  : static_cast<int>(code);
        while (record > 0 && FilterSetActive &&
               !FilterSet->BitValue(static_cast<std::int32_t>(record)))
            record = CurrentTag->KeyRead(onward);
        AtEOF = CurrentTag->TagEOF;
        AtBOF = CurrentTag->TagBOF;
        // No record number is negative: such an entry is damage, not the end of the order.
        if (record < 0) CurrentTag->Corrupt(0);
        // A 0 from the tag without either end flag is still treated as the end of the order.
        if (record <= 0 && !AtEOF && !AtBOF) AtEOF = true;
        return AtEOF || AtBOF ? 0 : record;
    }
    if (RecordCount == 0) xbHdrRead();
    if (RecordCount == 0) {
        AtEOF = AtBOF = true;
        return 0;
    }
    // A ReadCurrent without a valid current record starts from the top.
    if (code == ReadCurrent && (CurrentRecord < 1 || CurrentRecord > RecordCount)) code = ReadTop;
    if (FilterSetActive) {
        // Bits above the record count are ignored, so a bitmap left from a larger table never
        // yields a missing record.
        const std::int64_t highest = std::min<std::int64_t>(FilterSet->MaxBit(), RecordCount);
        auto upFrom = [&](std::int64_t n) -> std::int64_t {
            for (; n <= highest; ++n)
                if (FilterSet->BitValue(static_cast<std::int32_t>(n))) return n;
            AtEOF = true;
            return 0;
        };
        auto downFrom = [&](std::int64_t n) -> std::int64_t {
            for (n = std::min(n, highest); n >= 1; --n)
                if (FilterSet->BitValue(static_cast<std::int32_t>(n))) return n;
            AtBOF = true;
            return 0;
        };
        switch (code) {
            case ReadTop: {
                const std::int64_t n = upFrom(1);
                // With no accepted record from the top, upFrom has set AtEOF and this sets AtBOF
                // too: the view is empty.
                if (!n) AtBOF = true;
                return n;
            }
            case ReadBottom: {
                const std::int64_t n = downFrom(highest);
                if (!n) AtEOF = true;
                return n;
            }
            case ReadNext:
                return upFrom(CurrentRecord + 1);
            case ReadPrevious:
                return downFrom(CurrentRecord - 1);
            case ReadCurrent:
                return CurrentRecord;
            default:
                return code;
        }
    }
    switch (code) {
        case ReadTop:
            return 1;
        case ReadBottom:
            return RecordCount;
        case ReadNext:
            // At the last record the header is read again; only when the count still has not grown
            // is the end reached. With 10 records and CurrentRecord 10 the result is 0 and AtEOF.
            if (CurrentRecord >= RecordCount) {
                xbHdrRead();
                if (CurrentRecord >= RecordCount) {
                    AtEOF = true;
                    return 0;
                }
            }
            // A current record of 0 or less moves to record 1.
            return std::max<std::int64_t>(CurrentRecord + 1, 1);
        case ReadPrevious:
            if (CurrentRecord <= 1) {
                AtBOF = true;
                return 0;
            }
            // A current record beyond the end moves back to the last: CurrentRecord 15 with 10
            // records gives 10.
            return std::min(CurrentRecord - 1, RecordCount);
        case ReadCurrent:
            return CurrentRecord;
        default:
            return code;
    }
}

// tagDelivered means the tag already stands on this record, so no KeySync is needed; otherwise
// KeySync tells whether the record holds its place. A record the filter rejects is also out of
// order.
void XBO_dBHandler::updateOutOfOrder(bool tagDelivered) {
    OutOfOrder = false;
    if (!OnRecord) return;
    if (CurrentTag && !tagDelivered)
        OutOfOrder = CurrentTag->KeySync(static_cast<std::int32_t>(CurrentRecord)) != CurrentRecord;
    if (!OutOfOrder && !filterAccepts()) OutOfOrder = true;
}

void XBO_dBHandler::xbGetRec(std::int64_t code) {
    OutOfOrder = false;
    // Outside browsing, for instance during an index build, every code goes straight to the base
    // class.
    if (FileState != dbBrowse) {
        XBO_dBaseFld::xbGetRec(code);
        return;
    }
    OnRecord = false;
    const bool cacheWas = CacheOn;
    const std::int64_t before = CurrentRecord;
    AtEOF = AtBOF = false;
    // A tag's walk jumps about the file; the window would be refilled on almost every read.
    if (CurrentTag && code < 0) CacheOn = false;
    bool tagDelivered = false;
    bool passedOver = false;
    bool outside = false;
    ScopeExit finish([&] {
        if (CacheOn != cacheWas) {
            CacheOn = cacheWas;
            CacheStart = -1;
        }
        // Under ClipLock the index locks are released after each read.
        if (LockProtocol == XBsetLokProtocol::ClipLock) xbUnLockIndexes();
    });
    // A positive code reads that record directly, deleted or filtered or not, and then marks
    // whether it is out of order.
    if (code > 0) {
        XBO_dBaseFld::xbGetRec(code);
        OnRecord = !AtEOF && !AtBOF;
        updateOutOfOrder(false);
        return;
    }
    // Code 0 leaves the position as it is with OnRecord false.
    if (code == 0) return;
    std::int64_t onward = code;
    if (code == ReadTop || code == ReadCurrent) onward = ReadNext;
    if (code == ReadBottom) onward = ReadPrevious;
    std::int64_t step = code;
    for (;;) {
        // Candidates come one by one; a refused one is passed over in the direction of the code.
        // ReadTop with record 1 deleted and UseDeleted off asks next for ReadNext from record 1.
        const std::int64_t record = navigationStep(step);
        if (AtEOF || AtBOF || record <= 0) break;
        if (record > RecordCount) xbHdrRead();
        if (record > RecordCount) {
            // An index entry that points outside the table is no record.
            outside = true;
            break;
        }
        XBO_dBaseFld::xbGetRec(record);
        if (recordAccepted()) {
            // True when the tag's current key points at the record just read.
            tagDelivered = CurrentTag && CurrentTag->CurrentKey.Link == CurrentRecord;
            OnRecord = true;
            break;
        }
        passedOver = true;
        step = onward;
    }
    if (outside) {
        xbBlank();
        AtEOF = true;
        // A tag entry for a record the table does not hold (after the header was read again)
        // is damage: ending the walk quietly would pass half the order off as all of it.
        if (CurrentTag) CurrentTag->Corrupt(0);
        return;
    }
    if (!OnRecord) {
        if (!AtEOF && !AtBOF) AtEOF = true;
        // Nothing from either end: the view is empty.
        if (code == ReadTop || code == ReadBottom) AtEOF = AtBOF = true;
        // Leave the record that was current, not one that was passed over.
        if (passedOver && before >= 1 && before <= RecordCount) {
            // The end flags from the walk are kept across the re-read of the earlier record.
            const bool eof = AtEOF, bof = AtBOF;
            XBO_dBaseFld::xbGetRec(before);
            AtEOF = eof;
            AtBOF = bof;
        } else if (passedOver) {
            // With no valid earlier record the buffer is blanked rather than left holding a record
            // that was passed over.
            xbBlank();
        }
        return;
    }
    updateOutOfOrder(tagDelivered);
}

void XBO_dBHandler::xbForEachViewed(const std::function<void(std::int32_t)>& visit) {
    // With a tag, or outside browsing, the base class visits the records.
    if (CurrentTag || FileState != dbBrowse) {
        XBO_dBaseFld::xbForEachViewed(visit);
        return;
    }
    // Filters and expressions that ask for the record number see the one visited.
    const std::int64_t current = CurrentRecord;
    ScopeExit restore([&] { CurrentRecord = current; });
    xbForEachRecord([&](std::int32_t record) {
        // A record whose filter bit is clear is passed over before its deletion flag is tested.
        if (FilterSetActive && !FilterSet->BitValue(record)) return;
        CurrentRecord = record;
        if (recordAccepted()) visit(record);
    });
}

void XBO_dBHandler::xbSkip(std::int64_t n) {
    // A skip of 0 reads the current record again through navigation.
    if (n == 0) {
        xbGetRec(ReadCurrent);
        return;
    }
    // Without tag, filter or hidden deleted records every record counts, so the skip is
    // arithmetic.
    if (!CurrentTag && !FilterActive && UseDeleted && !FilterSetActive) {
        if (RecordCount == 0) xbHdrRead();
        if (RecordCount == 0) {
            AtEOF = AtBOF = true;
            return;
        }
        // A position below 1 counts from record 1. With CurrentRecord 3, n = 10 and 8 records, the
        // target 13 is clipped to 8, record 8 is read, and AtEOF is set with OnRecord false.
        std::int64_t target = std::max<std::int64_t>(CurrentRecord, 1) + n;
        bool passed = false;
        if (target > RecordCount) {
            target = RecordCount;
            passed = true;
        } else if (target < 1) {
            target = 1;
            passed = true;
        }
        xbGetRec(target);
        if (passed) {
            AtEOF = n > 0;
            AtBOF = n < 0;
            OnRecord = false;
        }
        return;
    }
    const std::int64_t code = n > 0 ? ReadNext : ReadPrevious;
    // Otherwise one step at a time, stopping at the first end reached.
    for (std::int64_t i = 0, count = n > 0 ? n : -n; i < count; ++i) {
        xbGetRec(code);
        if (AtEOF || AtBOF) break;
    }
}

// ---- filter and range ----

void XBO_dBHandler::xbSetFilterExpr(const std::string& expression, bool caseInsensitive,
                                    bool partialCompare) {
    const bool active = FilterActive;
    // The bitmap is off while the expression changes, and the earlier activity is applied again at
    // the end.
    FilterSetActive = false;
    if (!FilterSet) FilterSet = std::make_unique<TxbHugeSet>();
    const std::string text(trimBlanks(expression));
    // An empty expression drops the filter; FilterSetActive then stays false whatever the activity
    // flag says.
    if (text.empty()) {
        FilterHandler.reset();
        FilterText.clear();
        FilterSet->Clear();
        xbSetFilterActive(active);
        return;
    }
    // The same text with the same flags keeps the bitmap already built, without a new pass.
    if (!FilterHandler || text != FilterText || caseInsensitive != FilterCaseInsensitive ||
        partialCompare != FilterPartial) {
        FilterSet->Clear();
        FilterText.clear();
        FilterHandler.reset();
        auto handler = std::make_unique<TxbExpHandler>(xbTableLink(*this));
        handler->CaseInsensitive = caseInsensitive;
        handler->PartialCompare = partialCompare;
        handler->SetExpression(text);
        TxbVariant probe;
        // The probe evaluates the expression on the current record so its result type is known.
        handler->ExpressionAsVariant(probe);
        if (handler->ResultType() != rtBoolean) xbError(_xbErrFilterExpression);
        FilterHandler = std::move(handler);
        FilterText = text;
        FilterCaseInsensitive = caseInsensitive;
        FilterPartial = partialCompare;
        buildFilterSet();
    }
    // Setting an expression does not change whether the filter is active.
    xbSetFilterActive(active);
}

void XBO_dBHandler::xbSetFilterActive(bool flag) {
    FilterActive = flag;
    // The bitmap is used only when the filter is active and has an expression.
    FilterSetActive = flag && FilterHandler && !FilterText.empty();
}

void XBO_dBHandler::xbRefreshFilter() {
    // Builds the bitmap again from the records as they are now, and only while it is in use; it is
    // off during the pass so navigation does not go by the old bits.
    if (!FilterSetActive) return;
    FilterSetActive = false;
    buildFilterSet();
    xbSetFilterActive(true);
}

// One pass over the view (the tag's range when one is set, else the whole table in physical
// order through the cache) that sets the bit of every record the filter accepts.
void XBO_dBHandler::buildFilterSet() {
    FilterSet->Clear();
    const std::int64_t remembered = CurrentRecord;
    XBobjIndexTag* tag = CurrentTag;
    // With a range on the current tag the pass walks that range in the tag's order; otherwise it
    // walks the whole table in physical order through the cache.
    const bool keepTag = tag && tag->GetRangeActive();
    ScopeExit restore([&] {
        CurrentTag = tag;
        // The remembered record is read back and marked for order and filter, even when the pass
        // fails.
        if (remembered >= 1 && remembered <= RecordCount) {
            XBO_dBaseFld::xbGetRec(remembered);
            OnRecord = true;
            updateOutOfOrder(false);
        }
    });
    std::optional<CachePass> pass;
    if (!keepTag) {
        CurrentTag = nullptr;
        pass.emplace(*this, true);
    }
    TxbVariant result;
    for (xbGetRec(ReadTop); !AtEOF && OnRecord; xbGetRec(ReadNext)) {
        FilterHandler->ExpressionAsVariant(result);
        // A record for which the expression yields no boolean stops the pass with
        // _xbErrFilterExpression.
        if (result.VarType != TxbVariantType::xbvtBoolean) xbError(_xbErrFilterExpression);
        if (result.GetBoolean())
            FilterSet->ChangeBit(static_cast<std::int32_t>(CurrentRecord), TxbHugeSet::SetBit);
    }
}

bool XBO_dBHandler::xbSetRange(const std::string& low, const std::string& high, bool lowInclusive,
                               bool highFlag, bool partial) {
    TxbVariant lowValue, highValue;
    // An empty string leaves that end of the range open, passed on as a null bound.
    if (!low.empty()) lowValue.PutString(low);
    if (!high.empty()) highValue.PutString(high);
    return xbSetRange(low.empty() ? nullptr : &lowValue, high.empty() ? nullptr : &highValue,
                      lowInclusive, highFlag, partial);
}

bool XBO_dBHandler::xbSetRange(const TxbVariant* low, const TxbVariant* high, bool lowInclusive,
                               bool highFlag, bool partial) {
    // Without a current tag there is nothing to limit and false is returned.
    if (!CurrentTag) return false;
    const bool changed = CurrentTag->SetRange(low, lowInclusive, high, highFlag, partial);
    if (changed) {
        // A changed range moves to its first record; an empty range leaves AtBOF set and the
        // buffer blanked.
        xbGetRec(ReadTop);
        if (AtBOF) xbBlank();
    }
    return changed;
}

void XBO_dBHandler::xbResetRange() {
    // Clears both bounds of the current tag's range.
    if (CurrentTag) CurrentTag->SetRange(nullptr, true, nullptr, false, false);
}

// ---- record cache ----

void XBO_dBHandler::xbSetDBFCacheAllowed(bool allowed) {
    CacheAllowed = allowed;
    // Forbidding the cache turns it off at once; allowing it does not turn it on.
    if (!allowed) xbSetDBFCache(false);
}

void XBO_dBHandler::xbSetDBFCache(bool on) {
    // A cache is asked for only when allowed and the record length is positive. Nothing happens
    // when the state is unchanged and, if on, the buffer is already there.
    on = on && CacheAllowed && RecordLength > 0;
    if (on == CacheOn && (!on || !CacheBuffer.empty())) return;
    CacheOn = on;
    CacheStart = -1;
    CacheEnd = 0;
    if (on) {
        // The window holds DBFCacheSize / RecordLength whole records, at least one: with a
        // DBFCacheSize of 4096 and records of 100 bytes, 40 records in 4000 bytes.
        const std::size_t records = std::max<std::size_t>(DBFCacheSize / RecordLength, 1);
        CacheBuffer.assign(records * RecordLength, 0);
    } else {
        CacheBuffer.clear();
        // Turning the cache off gives its memory back.
        CacheBuffer.shrink_to_fit();
    }
}

// CachePass turns the cache on for one pass over the file and restores the earlier setting when it
// goes out of scope; an inactive pass does nothing.
XBO_dBHandler::CachePass::CachePass(XBO_dBHandler& table, bool active)
    : Table(table), Active(active), CacheWas(table.CacheOn) {
    if (!Active) return;
    // On a shared file the window may be older than the pass.
    if (Table.Shared && Table.CachePasses == 0) Table.CacheStart = -1;
    // cacheServes serves a shared file only while this count is above 0.
    ++Table.CachePasses;
    Table.xbSetDBFCache(true);
}

XBO_dBHandler::CachePass::~CachePass() {
    if (!Active) return;
    --Table.CachePasses;
    Table.xbSetDBFCache(CacheWas);
}

bool XBO_dBHandler::cacheServes() const {
    // The window serves only when it is on and filled, no lock is held (a lock is taken to see
    // others' writes), and, for a shared file, during a pass.
    return CacheOn && !CacheBuffer.empty() && LockCount == 0 && (!Shared || CachePasses > 0);
}

std::int64_t XBO_dBHandler::xbRead(std::int64_t offset, void* buffer, std::int64_t count) {
    // Reads in the header area pass over the window.
    if (offset < HeaderLength) {
        const std::int64_t got = XBO_dBaseFld::xbRead(offset, buffer, count);
        // A header read that shows another program's write: the window may hold old records.
        if (offset == 0 && got >= 32 && CacheStart >= 0) {
            XBR_DBFHeader fresh;
            copyBytes(fresh.bytes.data(), static_cast<const std::uint8_t*>(buffer), 32);
            // A different time stamp, or a record count computed from the file size that differs
            // from RecordCount, empties the window.
            if (fresh.timeStamp() != LastStamp || countFromSize(xbFileSize()) != RecordCount)
                CacheStart = -1;
        }
        return got;
    }
    // Only reads of exactly one record go through the window.
    if (!cacheServes() || count != RecordLength) return XBO_dBaseFld::xbRead(offset, buffer, count);
    if (CacheStart < 0 || offset < CacheStart || offset + count > CacheEnd) {
        // The window is refilled starting at the requested record, so later reads run forward
        // through it. With 100-byte records and a 4000-byte buffer, a read at offset 1000 fills
        // 1000 to 5000, and reads up to offset 4900 are then served from memory.
        const std::int64_t got = XBO_dBaseFld::xbRead(
            offset, CacheBuffer.data(), static_cast<std::int64_t>(CacheBuffer.size()));
        CacheStart = offset;
        CacheEnd = offset + std::max<std::int64_t>(got, 0);
        if (offset + count > CacheEnd) {
            // A short record at the end of the file is read as the file has it.
            const std::int64_t part = std::max<std::int64_t>(CacheEnd - offset, 0);
            std::copy_n(CacheBuffer.data(), part, static_cast<std::uint8_t*>(buffer));
            // A partial record empties the window and returns the bytes that could be had.
            CacheStart = -1;
            return part;
        }
    }
    copyBytes(static_cast<std::uint8_t*>(buffer), CacheBuffer.data() + (offset - CacheStart),
              static_cast<std::size_t>(count));
    return count;
}

void XBO_dBHandler::xbWrite(std::int64_t offset, const void* buffer, std::int64_t count) {
    XBO_dBaseFld::xbWrite(offset, buffer, count);
    // Nothing to mirror with the cache off, the window empty or no bytes written.
    if (!CacheOn || CacheStart < 0 || count <= 0) return;
    // Only the overlap with the window is copied in: with the window at 1000 to 5000, a 100-byte
    // write at 4950 copies its first 50 bytes to position 3950 of the buffer.
    const std::int64_t from = std::max(offset, CacheStart);
    const std::int64_t to = std::min(offset + count, CacheEnd);
    if (from < to)
        std::copy_n(static_cast<const std::uint8_t*>(buffer) + (from - offset), to - from,
                    CacheBuffer.data() + (from - CacheStart));
}

}  // namespace voltari
