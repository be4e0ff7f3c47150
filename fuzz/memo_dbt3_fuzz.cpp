// Arbitrary bytes as a dBase III memo file: reads of every block, then writes and rewrites.
#include "memo_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    voltari::fuzz::runMemoInput<voltari::XBobjMemo>(data, size, 0x83, ".dbt");
    return 0;
}
