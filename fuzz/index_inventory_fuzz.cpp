// Arbitrary bytes as an index file of each format, listed without its table: tags and key
// counts, or the engine's message; never a crash or a hang.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "storage/globals.h"
#include "table/index_inventory.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const kExtensions[] = {".cdx", ".mdx", ".ntx", ".ndx"};
    static fuzz::ScratchFile file(".idx");
    const std::string path = file.sibling(kExtensions[data[0] % 4]);
    fuzz::ScratchFile::writeTo(path, data + 1, size - 1);
    try {
        const auto tags = readIndexInventory(path);
        if (tags.size() == 0xFFFFFFFFFFFFull) std::abort();
    } catch (const EXbaseException&) {
    }
    std::remove(path.c_str());
    return 0;
}
