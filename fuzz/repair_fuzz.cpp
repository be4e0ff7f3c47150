// Runs a dry-run repair over arbitrary bytes as a table with a memo file beside it: every
// problem must come back as a fix or a refusal, never as a crash, hang or write.
#include <cstdint>

#include "fuzz_file.h"
#include "storage/globals.h"
#include "table/repair.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file(".dbf");
    if (!fuzz::writeTableWithMemo(file, data, size)) return 0;
    try {
        RepairOptions options;
        options.dryRun = true;
        const auto fixes = repairTable(file.path(), options);
        if (fixes.size() == 0xFFFFFFFFFFFFull) std::abort();
    } catch (const EXbaseException&) {
    }
    return 0;
}
