// Reads arbitrary bytes as the intent file of a table: every input must end as a refused,
// incomplete or checked list of moves, never as a crash, a hang or a rename.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "table/swap_intent.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile table(".dbf");
    static fuzz::ScratchFile intent(".dbf.swap");
    intent.write(data, size);
    const SwapIntent found = readSwapIntent(table.path());
    if (found.state == SwapIntent::State::Complete)
        for (const SwapMove& m : found.moves)
            if (!isScratchNameOf(table.path(), m.from.substr(m.from.rfind('/') + 1))) std::abort();
    return 0;
}
