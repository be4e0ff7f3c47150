// XBobjIndexFile: one index file (or one memory index), owning its tags and its disk file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "index/index_tag.h"
#include "index/page_batch.h"
#include "storage/constants.h"
#include "storage/disk_file.h"
#include "storage/tools.h"

namespace voltari {

class XBO_dBaseFld;

// One index file (or one memory index); owns its tags and its disk file.
class XBobjIndexFile {
  public:
    // `table` may be null.
    explicit XBobjIndexFile(XBO_dBaseFld* table);
    // Destroys the tags (each writes its path and header back), then the disk file.
    virtual ~XBobjIndexFile();
    XBobjIndexFile(const XBobjIndexFile&) = delete;
    XBobjIndexFile& operator=(const XBobjIndexFile&) = delete;

    // Opens or creates the file (see index_file.cpp); null when it does not exist and is not to be
    // created. The extension is added when the name has none; a name without a folder is
    // placed in the table's folder.
    std::unique_ptr<XBO_DiskFile> IndexFileOpen(XBO_dBaseFld* table, const std::string& name,
                                                std::string_view extension, bool readWrite,
                                                bool shared, bool create, bool overwrite);

    // ---- virtual hooks, in slot order ----
    virtual bool AddTag(std::string_view tagName, std::string_view keyExpr,
                        std::string_view forExpr, bool ascending, bool unique);
    virtual bool DeleteTag(std::string_view tagName);
    virtual std::int32_t GetAvailPage();
    virtual std::int32_t ResetAvailPage();
    // Reads/writes `buffer` at the page's byte position (formats convert page numbers first),
    // deciphering/enciphering 512-byte pieces for an encrypted table. Read: true when every
    // byte was read. Write: false only without a disk file.
    virtual bool PageRead(std::int64_t page, std::span<std::uint8_t> buffer);
    virtual bool PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer);
    // A tag built from the whole table writes each of its pages once: while `build` runs, the
    // pages are gathered and written in file order in large pieces (a write per page cost more
    // than the rest of a build). A read, a new look at the file's end and the end of `build`
    // write what is gathered first. Returns what `build` returns.
    std::int32_t BuildPages(const std::function<std::int32_t()>& build);
    void FlushPageBatch();
    virtual void Reindex();
    virtual void Rename(const std::string& newName);
    // After record `recordNumber` was written (isNew for an append): every tag updated. True
    // when any tag changed.
    virtual bool TagUpdate(std::int32_t recordNumber, bool isNew);
    virtual bool ExternalChange();
    virtual void ixSetLockProtocol(XBsetLokProtocol protocol);
    // Re-enciphers every whole 512-byte block from the read to the write password.
    virtual void ixEncrypt();

    int TagCount() const { return TagList.Count(); }
    XBobjIndexTag* TagByNumber(int i) const;
    XBobjIndexTag* TagByName(std::string_view name) const;
    const std::string& GetFileName() const { return IndexName; }
    bool IsFileName(std::string_view path) const;
    // Locks the file's region (only a shared file), retrying; raises "Can not Lock file %s".
    // A file without a disk file returns false.
    bool IndexLock();
    void IndexUnlock();
    // Ends in "Index file %s is corrupted" with `offset` in where().
    [[noreturn]] void Corrupt(std::int64_t offset) const;

    std::string IndexName;
    TxbCollection<XBobjIndexTag> TagList;
    XBO_dBaseFld* Owner = nullptr;
    std::unique_ptr<XBO_DiskFile> DiskFile;
    bool RecnoInOrder = false;
    bool GeneralCollate = false;
    std::int32_t NextAvailPage = -1;
    bool OpenOK = false;
    bool Corrupted = false;
    XBsetLokProtocol LockProtocol = XBsetLokProtocol::Default;
    std::uint32_t AppendLockOffset = 0x7FFFFFFE;
    std::uint32_t FileLockOffset = 0x40000000;
    std::uint32_t FileLockLength = 0x3FFFFFFF;
    // Advances with every write through this object and every change seen from elsewhere.
    std::uint64_t CacheEpoch = 0;
    // Empties the page caches of every tag and advances CacheEpoch.
    void DropPageCaches();

  protected:
    void cipher(std::uint8_t* bytes, std::size_t count, bool encrypt) const;

  private:
    // Pages of a build gathered for writing in file order (BuildPages).
    XBobjPageBatch Batch;
};

}  // namespace voltari
