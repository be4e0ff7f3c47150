// Arbitrary bytes as a CDX file: every tag walked, sought and its tree checked.
#include "index/cdx.h"
#include "index_fuzz_driver.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runIndexInput<XBobjCDXFile>(
        data, size, ".cdx", [](XBobjCDXFile& file, XBobjIndexTag& tag) {
            auto& cdx = static_cast<XBobjCDXTag&>(tag);
            CDXWalkTag([&](std::int64_t offset, std::uint8_t* out,
                           std::int64_t n) { return file.DiskFile->xbRead(offset, out, n); },
                       file.DiskFile->xbFileSize(), cdx.NewRoot(), cdx.keyFormat(), file.IndexName,
                       [](const CDXNodeEntry&) {});
        });
    return 0;
}
