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
    if (!fuzz::writeTableWithMemo(file, data, size)) return 0;
    try {
        const auto problems = checkTableFile(file.path(), "");
        if (problems.size() == 0xFFFFFFFFFFFFull) std::abort();
    } catch (const EXbaseException&) {
    }
    return 0;
}
