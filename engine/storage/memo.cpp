#include "storage/memo.h"

#include <filesystem>

#include "storage/dbf_table.h"
#include "storage/file_names.h"

namespace voltari {

std::string memoFileName(const std::string& tableFileName, const std::string& extension) {
    std::filesystem::path p(tableFileName);
    p.replace_extension(extension);
    return resolveFileCase(p.string());
}

XBobjMemo::XBobjMemo(XBO_dBaseDBF& table, const std::string& extension)
    : XBO_DiskFile(memoFileName(table.fileName(), extension), table.isReadWrite(),
                   table.isShared()),
      Table(table),
      TableType(table.tableType()) {
    xbReset();
}

XBobjMemo::~XBobjMemo() = default;

void XBobjMemo::moSetLockProtocol(XBsetLokProtocol protocol) {
    if (protocol > XBsetLokProtocol::FoxLock) return;
    LockProtocol = protocol;
}

void XBobjMemo::moRename(const std::string& newTableName) {
    std::filesystem::path p(newTableName);
    p.replace_extension(std::filesystem::path(FileName).extension());
    xbRename(p.string());
}

XBobjMemo4::XBobjMemo4(XBO_dBaseDBF& table) : XBobjMemo(table, ".DBT") {
    BlockHeaderSize = 8;
}

XBobjFXMemo20::XBobjFXMemo20(XBO_dBaseDBF& table) : XBobjMemo(table, ".FPT") {
    BlockHeaderSize = 8;
}

}  // namespace voltari
