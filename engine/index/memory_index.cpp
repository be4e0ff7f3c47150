/*
 * Keeps a one-tag CDX index in memory. AddTag throws away any earlier tag and every buffer, then
 * builds a fresh CDX tag with no collation and closes it. The tag reads and writes its pages
 * through PageRead and PageWrite, which copy bytes into and out of the numbered buffers that
 * GetAvailPage adds.
 */
#include "index/memory_index.h"

#include <algorithm>
#include <cstring>

#include "index/cdx.h"
#include "storage/locale.h"

namespace voltari {

XBobjMIXFile::XBobjMIXFile(XBO_dBaseFld* table, const std::string& name) : XBobjIndexFile(table) {
    IndexName = xbStrUpperCase(name);
    RecnoInOrder = true;
    NextAvailPage = 0;
    OpenOK = true;
}

XBobjMIXFile::~XBobjMIXFile() {
    // The tags write their paths back into the buffers, which must outlive them.
    TagList.FreeAll();
}

bool XBobjMIXFile::AddTag(std::string_view tagName, std::string_view keyExpr,
                          std::string_view forExpr, bool ascending, bool unique) {
    // Tags go before buffers, as in the destructor. Page numbering restarts at buffer 0 for the
    // new tag.
    TagList.FreeAll();
    Buffers.FreeAll();
    NextAvailPage = 0;
    auto owned = std::make_unique<XBobjCDXTag>(*this, tagName, -1);
    XBobjCDXTag* tag = owned.get();
    tag->Collation = XBsetCDXCollateType::NoCollate;
    TagList.Add(std::move(owned));
    const bool built = tag->IndexTagNew(tagName, keyExpr, forExpr, ascending, unique);
    tag->TagClose();
    return built;
}

std::int32_t XBobjMIXFile::GetAvailPage() {
    // A negative counter resumes after the last buffer. For example, with 3 buffers and a counter
    // of -1 this returns 3 and grows Buffers to 4.
    if (NextAvailPage < 0) NextAvailPage = Buffers.Count();
    while (Buffers.Count() <= NextAvailPage) Buffers.Add(std::make_unique<XBobjMemBufr>());
    return NextAvailPage++;
}

std::int32_t XBobjMIXFile::ResetAvailPage() {
    NextAvailPage = Buffers.Count();
    return NextAvailPage;
}

bool XBobjMIXFile::PageRead(std::int64_t page, std::span<std::uint8_t> buffer) {
    // A page at or past Count() was never handed out by GetAvailPage.
    if (page < 0 || page >= Buffers.Count()) return false;
    const XBobjMemBufr& b = *Buffers[static_cast<int>(page)];
    if (b.Buffer.size() < buffer.size()) return false;
    std::memcpy(buffer.data(), b.Buffer.data(), buffer.size());
    return true;
}

bool XBobjMIXFile::PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer) {
    if (page < 0 || page >= Buffers.Count()) return false;
    XBobjMemBufr& b = *Buffers[static_cast<int>(page)];
    if (b.Buffer.size() < buffer.size()) b.Buffer.assign(buffer.size(), 0);
    std::memcpy(b.Buffer.data(), buffer.data(), buffer.size());
    return true;
}

}  // namespace voltari
