// Arbitrary bytes as an MDX file: every tag walked both ways and sought.
#include "index/mdx.h"
#include "index_fuzz_driver.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runIndexInput<XBobjMDXFile>(data, size, ".mdx");
    return 0;
}
