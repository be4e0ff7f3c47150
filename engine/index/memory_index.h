// XBobjMIXFile: a memory index, one tag that lives only while the table is open.
//
// The tag is a CDX tag (cdx.h) with the CDX header and node layouts, held in memory buffers
// instead of a file: page number n is buffer n (buffer 0 the 1024-byte header, buffer 1 taken
// with it and left empty, the others 512-byte nodes). Nothing is written to disk, nothing is
// enciphered, and no lock is ever taken. Page numbers stay valid for the life of the object;
// pages emptied by deletions keep their buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "index/index.h"
#include "storage/tools.h"

namespace voltari {

// One page buffer; a new buffer is empty.
class XBobjMemBufr {
  public:
    std::vector<std::uint8_t> Buffer;
    std::uint32_t Size() const { return static_cast<std::uint32_t>(Buffer.size()); }
};

class XBobjMIXFile : public XBobjIndexFile {
  public:
    // IndexName is `name` in upper case; the object is open (OpenOK) at once, with no tag.
    XBobjMIXFile(XBO_dBaseFld* table, const std::string& name);
    ~XBobjMIXFile() override;

    // Builds the one tag from the records the table's view shows at this moment (its order,
    // filter and deleted-record visibility), each passing the FOR condition. Byte order
    // whatever collation was asked for.
    bool AddTag(std::string_view tagName, std::string_view keyExpr, std::string_view forExpr,
                bool ascending, bool unique) override;
    // A new empty buffer; its number.
    std::int32_t GetAvailPage() override;
    std::int32_t ResetAvailPage() override;
    // False when the page was never taken or holds fewer bytes than asked for (the buffer is
    // then left untouched).
    bool PageRead(std::int64_t page, std::span<std::uint8_t> buffer) override;
    // False when the page was never taken; a smaller buffer is replaced by one of the size.
    bool PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer) override;

    TxbCollection<XBobjMemBufr> Buffers;
};

}  // namespace voltari
