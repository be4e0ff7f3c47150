#include "table/handler.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "index/cdx.h"
#include "index/mdx.h"
#include "index/ndx.h"
#include "index/ntx.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/scope_exit.h"
#include "table/whole_table.h"

namespace voltari {

namespace {

struct FormatEntry {
    std::string extension;
    IndexFormatFactory factory;
};

template <class IndexFile>
IndexFormatFactory opener() {
    return [](XBO_dBHandler& owner, const IndexOpenRequest& r) -> std::unique_ptr<XBobjIndexFile> {
        return std::make_unique<IndexFile>(&owner, r.name, r.readWrite, r.shared, r.create,
                                           r.overwrite);
    };
}

// The formats the engine knows, by lower-case extension. Each format adds its line here.
std::vector<FormatEntry>& formatTable() {
    static std::vector<FormatEntry> table = {
        {".ntx", opener<XBobjNTXFile>()},
        {".ndx", opener<XBobjNDXFile>()},
        {".cdx", opener<XBobjCDXFile>()},
        {".mdx", opener<XBobjMDXFile>()},
    };
    return table;
}

std::string lowerExtension(std::string_view fileName) {
    std::string ext = std::filesystem::path(std::string(fileName)).extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

}  // namespace

void registerIndexFormat(std::string extension, IndexFormatFactory factory) {
    extension = lowerExtension("x" + extension);
    auto& table = formatTable();
    for (auto& entry : table) {
        if (entry.extension == extension) {
            entry.factory = std::move(factory);
            return;
        }
    }
    table.push_back({std::move(extension), std::move(factory)});
}

const IndexFormatFactory* indexFormatFor(std::string_view fileName) {
    const std::string ext = lowerExtension(fileName);
    for (const auto& entry : formatTable())
        if (entry.extension == ext) return &entry.factory;
    return nullptr;
}

XBO_dBHandler::XBO_dBHandler(const std::string& fileName, const std::string& password,
                             bool readWrite, bool shared)
    : XBO_dBaseFld(completeTableSwap(fileName), password, readWrite, shared) {
    openProductionIndex();
}

XBO_dBHandler::~XBO_dBHandler() {
    CurrentTag = nullptr;
    for (auto& file : IndexFiles) file.reset();
}

void XBO_dBHandler::openProductionIndex() {
    if (!(Header.flags() & 0x01)) return;
    namespace fs = std::filesystem;
    for (const char* ext : {".cdx", ".mdx"}) {
        fs::path candidate(FileName);
        candidate.replace_extension(ext);
        const std::string resolved = resolveFileCase(candidate.string());
        std::error_code ec;
        if (!fs::exists(resolved, ec) || !indexFormatFor(resolved)) continue;
        xbIndexRoute(resolved);
        return;
    }
}

// ---- writes under index locks ----

bool XBO_dBHandler::xbLockIndexes() {
    std::vector<XBobjIndexFile*> locked;
    try {
        for (auto& file : IndexFiles) {
            if (!file || !file->DiskFile) continue;
            if (!file->IndexLock()) xbError(_xbErrIndexLocks, {FileName});
            locked.push_back(file.get());
        }
    } catch (...) {
        for (XBobjIndexFile* file : locked) file->IndexUnlock();
        throw;
    }
    return true;
}

void XBO_dBHandler::xbUnLockIndexes() {
    for (auto& file : IndexFiles)
        if (file && file->DiskFile) file->IndexUnlock();
}

void XBO_dBHandler::xbAppend() {
    xbLockIndexes();
    ScopeExit unlock([this] { xbUnLockIndexes(); });
    XBO_dBaseFld::xbAppend();
}

void XBO_dBHandler::xbPutRec(std::int64_t recordNumber) {
    xbLockIndexes();
    ScopeExit unlock([this] { xbUnLockIndexes(); });
    XBO_dBaseFld::xbPutRec(recordNumber);
}

bool XBO_dBHandler::xbDBFEvent(dbFileEvent event, std::int64_t recordNumber) {
    if (event == dbPostWrite) {
        const auto record = static_cast<std::int32_t>(CurrentRecord);
        for (auto& file : IndexFiles)
            if (file) file->TagUpdate(record, recordNumber == 0);
        if (CurrentTag) CurrentTag->KeySync(record);
    } else if (event == dbFlush) {
        for (auto& file : IndexFiles)
            if (file && file->DiskFile) file->DiskFile->xbFlush();
    }
    return XBO_dBaseFld::xbDBFEvent(event, recordNumber);
}

void XBO_dBHandler::xbSetLockProtocol(XBsetLokProtocol protocol) {
    XBO_dBaseFld::xbSetLockProtocol(protocol);
    for (auto& file : IndexFiles)
        if (file) file->ixSetLockProtocol(protocol);
}

bool XBO_dBHandler::xbWithIndex() {
    return IndexFiles[0] != nullptr;
}

void XBO_dBHandler::xbStatusUpdate(int code, std::int64_t value1, std::int64_t value2) {
    if (StatusLink) StatusLink(code, value1, value2);
}

void XBO_dBHandler::indexCipher(std::uint8_t* bytes, std::size_t count, bool encrypt) {
    if (!Encrypted) return;
    Cipher(encrypt ? WritePassword : ReadPassword, bytes, bytes, count,
           encrypt ? EncryptDirection : DecryptDirection);
}

void XBO_dBHandler::xbForEachRecord(const std::function<void(std::int32_t)>& visit) {
    xbHdrRead();
    const std::int64_t count = RecordCount;
    const std::int64_t length = std::max<std::uint32_t>(RecordLength, 1);
    const std::int64_t perRun = std::max<std::int64_t>(1, (1 << 20) / length);
    std::vector<std::uint8_t> run(static_cast<std::size_t>(perRun * length + 1), ' ');
    const std::span<std::uint8_t> own = RecordArea;
    ScopeExit restore([&] { setRecordArea(own); });
    for (std::int64_t first = 1; first <= count; first += perRun) {
        const std::int64_t got = xbReadRecords(first, std::min(perRun, count - first + 1), run);
        for (std::int64_t i = 0; i < got; ++i) {
            setRecordArea(std::span<std::uint8_t>(run.data() + i * length,
                                                  static_cast<std::size_t>(length + 1)));
            visit(static_cast<std::int32_t>(first + i));
        }
        if (got < std::min(perRun, count - first + 1)) break;
    }
}

// ---- index files ----

std::string XBO_dBHandler::xbIndexFileExtend(const std::string& name) const {
    namespace fs = std::filesystem;
    fs::path path(name);
    if (!path.has_extension()) path += ".ndx";
    if (!path.has_parent_path()) path = fs::path(FileName).parent_path() / path;
    return path.string();
}

int XBO_dBHandler::xbIndexFileIsOpen(const std::string& name) const {
    for (int slot = kMaxIndexFiles; slot >= 1; --slot)
        if (IndexFiles[slot - 1] && IndexFiles[slot - 1]->IsFileName(name)) return slot;
    return 0;
}

std::unique_ptr<XBobjIndexFile> XBO_dBHandler::makeIndexFile(const IndexOpenRequest& request) {
    const IndexFormatFactory* factory = indexFormatFor(request.name);
    if (!factory) xbError(_xbErrNoSuchFile, {request.name});
    return (*factory)(*this, request);
}

int XBO_dBHandler::xbIndexRoute(const std::string& name) {
    std::string trimmed = name;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (trimmed.empty()) return -1;
    const std::string full = resolveFileCase(xbIndexFileExtend(trimmed));
    if (xbIndexFileIsOpen(full)) return -1;
    if (!indexFormatFor(full)) xbError(_xbErrNoSuchFile, {full});
    auto file = makeIndexFile({full, ReadWrite, Shared, false, false});
    if (!file->OpenOK) {
        if (file->Corrupted) xbError(_xbErrIndexCorrupted, {full});
        xbError(_xbErrNoSuchFile, {full});
    }
    file->ixSetLockProtocol(LockProtocol);
    if (xbIndexInsert(file) < 0) xbError(_xbErrIndexOpen, {full});
    return 0;
}

int XBO_dBHandler::xbIndexInsert(std::unique_ptr<XBobjIndexFile>& file) {
    for (int slot = 1; slot <= kMaxIndexFiles; ++slot) {
        if (!IndexFiles[slot - 1]) {
            IndexFiles[slot - 1] = std::move(file);
            return slot;
        }
    }
    return -1;
}

int XBO_dBHandler::xbIndexFileRemove(const std::string& name) {
    if (name.empty()) return 1;
    const int slot = xbIndexFileIsOpen(name);
    if (!slot) return 1;
    if (CurrentTag && &CurrentTag->IndexFile == IndexFiles[slot - 1].get()) xbSetTagTo("");
    IndexFiles[slot - 1].reset();
    return 0;
}

void XBO_dBHandler::xbIndexClear() {
    CurrentTag = nullptr;
    CurrentTagName.clear();
    for (auto& file : IndexFiles) file.reset();
}

int XBO_dBHandler::xbIndexTo(const std::string& fileName, const std::string& tagName,
                             const std::string& keyExpr, const std::string& forExpr,
                             XBsetIndexUnique unique, XBsetSortStatus order) {
    namespace fs = std::filesystem;
    std::string full = fileName;
    if (!fs::path(full).has_extension()) full += ".ndx";
    full = xbIndexFileExtend(full);
    // The file may be open here already (a production index opens with the table); the build
    // needs it to itself.
    if (xbIndexFileIsOpen(full)) xbIndexFileRemove(full);
    const std::string ext = lowerExtension(full);
    const bool multiTag = ext == ".cdx" || ext == ".mdx";
    if (multiTag && tagName.empty()) xbError(_xbErrIndexTagMissing, {tagName});
    if (!indexFormatFor(full)) xbError(_xbErrNoSuchFile, {full});
    std::string tag = tagName;
    if (!multiTag) tag = fs::path(full).stem().string();
    // Only one program may build: the new file is created exclusively.
    auto file = makeIndexFile({full, true, false, true, !multiTag});
    if (!file->OpenOK) {
        if (file->Corrupted) xbError(_xbErrIndexCorrupted, {full});
        xbError(_xbErrNoSuchFile, {full});
    }
    const bool general =
        order == XBsetSortStatus::AscendingGeneral || order == XBsetSortStatus::DescendingGeneral;
    file->GeneralCollate = general;
    const bool ascending =
        order == XBsetSortStatus::Ascending || order == XBsetSortStatus::AscendingGeneral;
    const dbFileState before = FileState;
    FileState = dbIndex;
    ScopeExit restore([this, before] { FileState = before == dbIndex ? dbBrowse : before; });
    file->AddTag(tag, keyExpr, forExpr, ascending, unique == XBsetIndexUnique::Unique);
    file.reset();
    return 0;
}

void XBO_dBHandler::xbReIndex() {
    XBobjIndexTag* tag = CurrentTag;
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

int XBO_dBHandler::xbSetTagTo(const std::string& tagName) {
    std::string name = tagName;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    if (CurrentTag) CurrentTag->TagClose();
    if (name.empty()) {
        CurrentTag = nullptr;
        CurrentTagName.clear();
        return 0;
    }
    for (int slot = 1; slot <= kMaxIndexFiles; ++slot) {
        XBobjIndexFile* file = IndexFiles[slot - 1].get();
        if (!file) continue;
        if (XBobjIndexTag* tag = file->TagByName(name.substr(0, 17))) {
            CurrentTag = tag;
            CurrentTagName = name;
            for (char& c : CurrentTagName)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            CurrentTag->TagOpen(1);
            return slot;
        }
    }
    xbError(_xbErrIndexTagMissing, {tagName});
}

bool XBO_dBHandler::xbFind(const TxbVariant& key) {
    Found = false;
    if (RecordCount == 0) xbHdrRead();
    if (RecordCount == 0 || !CurrentTag) {
        AtEOF = true;
        return false;
    }
    const bool clip = LockProtocol == XBsetLokProtocol::ClipLock;
    if (clip) xbLockIndexes();
    ScopeExit unlock([this, clip] {
        if (clip) xbUnLockIndexes();
    });
    XBobjIndexKeyData search(256);
    search.Assign(&key);
    search.Link = kAnyRecord;
    const std::int32_t record = CurrentTag->KeyFind(search);
    auto readRecord = [this](std::int32_t n) {
        // An entry that points outside the table is no record.
        if (n < 1 || n > RecordCount) {
            xbBlank();
            AtEOF = true;
            return false;
        }
        XBO_dBaseFld::xbGetRec(n);
        return true;
    };
    if (record < 1) {
        if (CurrentTag->TagEOF || !NearMatch || CurrentTag->CurrentKey.Link < 1) {
            AtEOF = true;
        } else {
            readRecord(CurrentTag->CurrentKey.Link);
        }
        return false;
    }
    if (!readRecord(record)) return false;
    XBobjIndexKeyData adjusted(256);
    adjusted.Assign(&key);
    CurrentTag->AdjustValue(adjusted, false);
    Found = CurrentTag->CompareKeys(adjusted, CurrentTag->CurrentKey, ExactMatch ? -1 : 0) == 0;
    if (!Found && !NearMatch) AtEOF = true;
    return Found;
}

XBobjIndexTag* XBO_dBHandler::xbIndexPointer(int n) const {
    if (n <= 0) return nullptr;
    for (const auto& file : IndexFiles) {
        if (!file) continue;
        if (n <= file->TagCount()) return file->TagByNumber(n - 1);
        n -= file->TagCount();
    }
    return nullptr;
}

}  // namespace voltari
