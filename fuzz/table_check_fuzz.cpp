// Runs the table check over arbitrary bytes as a table with a memo file beside it: every
// problem must come back as a finding, never as a crash, hang or write.
#include <cstdint>
#include <vector>

#include "fuzz_file.h"
#include "storage/bytes.h"
#include "storage/globals.h"
#include "table/table_check.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file(".dbf");
    if (size < 2) return 0;
    // The first two bytes say how many of the following bytes make the memo file.
    const std::size_t memoSize = std::min<std::size_t>(getLE16(data), size - 2);
    const std::uint8_t* memo = data + 2;
    const std::uint8_t* table = memo + memoSize;
    file.write(table, size - 2 - memoSize);
    fuzz::ScratchFile::writeTo(file.sibling(".dbt"), memo, memoSize);
    fuzz::ScratchFile::writeTo(file.sibling(".fpt"), memo, memoSize);
    try {
        const auto problems = checkTableFile(file.path(), "");
        if (problems.size() == 0xFFFFFFFFFFFFull) std::abort();
    } catch (const EXbaseException&) {
    }
    return 0;
}
