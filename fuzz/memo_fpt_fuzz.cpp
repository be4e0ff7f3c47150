// Arbitrary bytes as a FoxPro memo file: reads of every block, then writes and rewrites.
#include "memo_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    voltari::fuzz::runMemoInput<voltari::XBobjFXMemo20>(data, size, 0xF5, ".fpt");
    return 0;
}
