// Memo files: the texts of a table's memo-like fields (M, B, G) in a second file beside it.
//
// XBobjMemo is the dBase III format (.dbt); XBobjMemo4 the dBase IV format (.dbt) and
// XBobjFXMemo20 the FoxPro format (.fpt). The table creates its memo object on first use.
#pragma once

#include <cstdint>
#include <string>

#include "storage/disk_file.h"

namespace voltari {

class XBO_dBaseDBF;

class XBobjMemo : public XBO_DiskFile {
  public:
    // Opens the memo file beside the table, with the table's modes. A missing file fails with
    // "File %s could not be found".
    XBobjMemo(XBO_dBaseDBF& table, const std::string& extension);
    ~XBobjMemo() override;

    virtual void moSetLockProtocol(XBsetLokProtocol protocol);
    // Renames the memo file to the table's new base name.
    virtual void moRename(const std::string& newTableName);

    std::uint32_t blockSize() const { return BlockSize; }
    XBsetLokProtocol lockProtocol() const { return LockProtocol; }

    bool MemoEncrypted = false;
    std::string ReadPassword;
    std::string WritePassword;

  protected:
    XBO_dBaseDBF& Table;
    std::uint8_t TableType = 0;
    std::uint32_t BlockSize = 512;
    std::uint32_t BlockHeaderSize = 0;
    XBsetLokProtocol LockProtocol = XBsetLokProtocol::Default;
};

class XBobjMemo3 : public XBobjMemo {
  public:
    using XBobjMemo::XBobjMemo;
};

class XBobjMemo4 : public XBobjMemo {
  public:
    explicit XBobjMemo4(XBO_dBaseDBF& table);
};

class XBobjFXMemo20 : public XBobjMemo {
  public:
    explicit XBobjFXMemo20(XBO_dBaseDBF& table);
};

// The memo file name for a table: same folder and base name with the given extension, in the
// letter case of a file that exists (".DBT", ".dbt", ...).
std::string memoFileName(const std::string& tableFileName, const std::string& extension);

}  // namespace voltari
