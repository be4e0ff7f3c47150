/*
 * Opens or creates an index's disk file and carries every page read and write, passing the bytes
 * through the owning table's 512-byte cipher when the table is encrypted. A write advances
 * CacheEpoch and empties each tag's page cache before the bytes change. During BuildPages, writes
 * gather in a batch, and any read flushes that batch first. The base versions of the format hooks
 * report failure or -1 and do nothing. Locking covers the protocol's whole-file region, and only
 * for a shared file.
 */
#include "index/index_file.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "storage/blanks.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/scope_exit.h"

namespace voltari {

XBobjIndexFile::XBobjIndexFile(XBO_dBaseFld* table) : Owner(table) {}

XBobjIndexFile::~XBobjIndexFile() {
    // Tags go first, while DiskFile is still open, so any page or header a tag writes on
    // destruction still has a file to reach.
    TagList.FreeAll();
    DiskFile.reset();
}

std::unique_ptr<XBO_DiskFile> XBobjIndexFile::IndexFileOpen(XBO_dBaseFld* table,
                                                            const std::string& name,
                                                            std::string_view extension,
                                                            bool readWrite, bool shared,
                                                            bool create, bool overwrite) {
    namespace fs = std::filesystem;
    // With extension ".ntx" and table file d/T.dbf, the name "CUST" becomes CUST.ntx and then
    // d/CUST.ntx; a name with any folder part keeps that folder.
    fs::path path{std::string(trimBlanks(name))};
    if (!path.has_extension()) path += std::string(extension);
    if (!path.has_parent_path() && table) path = fs::path(table->fileName()).parent_path() / path;
    IndexName = path.filename().string();
    const std::string full = path.string();
    std::error_code ec;
    const bool exists = fs::exists(full, ec);
    auto file =
        std::make_unique<XBO_DiskFile>(full, create ? true : readWrite, create ? false : shared);
    // Create of an existing file without overwrite falls through and opens the file as it is.
    if (create && (overwrite || !exists)) {
        file->xbReWrite();
        return file;
    }
    if (!exists) return nullptr;
    file->xbReset();
    return file;
}

bool XBobjIndexFile::AddTag(std::string_view, std::string_view, std::string_view, bool, bool) {
    return false;
}
bool XBobjIndexFile::DeleteTag(std::string_view) {
    return false;
}
std::int32_t XBobjIndexFile::GetAvailPage() {
    return -1;
}
std::int32_t XBobjIndexFile::ResetAvailPage() {
    return -1;
}
void XBobjIndexFile::Reindex() {}
bool XBobjIndexFile::ExternalChange() {
    return false;
}

void XBobjIndexFile::cipher(std::uint8_t* bytes, std::size_t count, bool encrypt) const {
    // Without an owner, or for an unencrypted table, the bytes pass unchanged; otherwise 1300
    // bytes go as pieces of 512, 512 and 276.
    if (!Owner || !Owner->encrypted()) return;
    // Pages are enciphered in 512-byte pieces whatever the page size of the format.
    for (std::size_t at = 0; at < count; at += 512)
        Owner->indexCipher(bytes + at, std::min<std::size_t>(512, count - at), encrypt);
}

bool XBobjIndexFile::PageRead(std::int64_t page, std::span<std::uint8_t> buffer) {
    if (!DiskFile || page < 0) return false;
    // Pending batch pages are written first, so the read sees every page written before it.
    FlushPageBatch();
    const auto n = static_cast<std::int64_t>(buffer.size());
    // A short read returns false, with the buffer left undeciphered.
    if (DiskFile->xbRead(page, buffer.data(), n) != n) return false;
    cipher(buffer.data(), buffer.size(), false);
    return true;
}

bool XBobjIndexFile::PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer) {
    if (!DiskFile) return false;
    // Caches are dropped before the bytes change, so no tag keeps a page decoded from older
    // contents.
    DropPageCaches();
    if (Batch.active()) {
        // The batch keeps its own copy, which is enciphered in place; the caller's buffer stays
        // plain.
        const std::span<std::uint8_t> copy = Batch.add(page, buffer);
        cipher(copy.data(), copy.size(), true);
        if (Batch.full()) FlushPageBatch();
        return true;
    }
    if (Owner && Owner->encrypted()) {
        std::vector<std::uint8_t> copy(buffer.begin(), buffer.end());
        cipher(copy.data(), copy.size(), true);
        DiskFile->xbWrite(page, copy.data(), static_cast<std::int64_t>(copy.size()));
    } else {
        DiskFile->xbWrite(page, buffer.data(), static_cast<std::int64_t>(buffer.size()));
    }
    return true;
}

std::int32_t XBobjIndexFile::BuildPages(const std::function<std::int32_t()>& build) {
    Batch.start();
    std::int32_t result = 0;
    try {
        result = build();
    } catch (...) {
        // What was built so far reaches the file as it did page by page.
        Batch.stop();
        // A failure of this flush is swallowed, so the first exception is the one rethrown.
        try {
            FlushPageBatch();
        } catch (...) {
        }
        throw;
    }
    Batch.stop();
    FlushPageBatch();
    Batch.release();
    return result;
}

void XBobjIndexFile::FlushPageBatch() {
    // A batch only fills through PageWrite, which needs DiskFile, so a non-empty batch has a file
    // to go to.
    if (!Batch.empty()) Batch.flush(*DiskFile);
}

void XBobjIndexFile::Rename(const std::string& newName) {
    if (!DiskFile) return;
    namespace fs = std::filesystem;
    fs::path target(newName);
    // The current extension always wins: Rename("new.x") on old.cdx gives new.cdx.
    target.replace_extension(fs::path(DiskFile->fileName()).extension());
    DiskFile->xbRename(target.string());
    IndexName = fs::path(DiskFile->fileName()).filename().string();
}

bool XBobjIndexFile::TagUpdate(std::int32_t recordNumber, bool isNew) {
    NextAvailPage = -1;
    bool changed = false;
    // Every tag's KeyUpdate runs, even after one has reported a change.
    for (int i = 0; i < TagList.Count(); ++i)
        if (TagList[i]->KeyUpdate(recordNumber, isNew)) changed = true;
    return changed;
}

void XBobjIndexFile::ixSetLockProtocol(XBsetLokProtocol protocol) {
    LockProtocol = protocol;
    const LockGeometry g = lockGeometry(protocol);
    FileLockOffset = g.FileLockOffset;
    AppendLockOffset = g.AppendLockOffset;
    FileLockLength = g.FileLockLength;
}

void XBobjIndexFile::DropPageCaches() {
    ++CacheEpoch;
    for (const auto& tag : TagList) tag->DropPageCache();
}

void XBobjIndexFile::ixEncrypt() {
    if (!DiskFile || !Owner) return;
    DropPageCaches();
    const std::int64_t size = DiskFile->xbFileSize();
    std::uint8_t block[512];
    // Only whole 512-byte blocks are re-enciphered; a shorter tail stays as it is, and a short
    // read ends the pass.
    for (std::int64_t at = 0; at + 512 <= size; at += 512) {
        if (DiskFile->xbRead(at, block, 512) != 512) break;
        Owner->indexCipher(block, 512, false);
        Owner->indexCipher(block, 512, true);
        DiskFile->xbWrite(at, block, 512);
    }
}

XBobjIndexTag* XBobjIndexFile::TagByNumber(int i) const {
    return i >= 0 && i < TagList.Count() ? TagList[i] : nullptr;
}

XBobjIndexTag* XBobjIndexFile::TagByName(std::string_view name) const {
    for (const auto& tag : TagList)
        if (xbStrCompareI(tag->TagName, name) == 0) return tag.get();
    return nullptr;
}

bool XBobjIndexFile::IsFileName(std::string_view path) const {
    // Only the last component of `path` is compared, so any folder in it is ignored.
    const std::string part = std::filesystem::path(std::string(path)).filename().string();
    return xbStrCompareI(part, IndexName) == 0;
}

bool XBobjIndexFile::IndexLock() {
    if (!DiskFile) return false;
    if (!DiskFile->isShared()) return true;
    const LockRegion region = wholeFileLockRegion(LockProtocol);
    if (!retryLock([&] { return DiskFile->xbLockRecord(region.offset, region.length); }))
        xbError(_xbErrLockFailed, {IndexName});
    return true;
}

void XBobjIndexFile::IndexUnlock() {
    if (DiskFile && DiskFile->isShared()) DiskFile->xbUnLock();
}

void XBobjIndexFile::Corrupt(std::int64_t offset) const {
    xbCorrupt(_xbErrIndexCorrupted, IndexName, offset);
}

}  // namespace voltari
