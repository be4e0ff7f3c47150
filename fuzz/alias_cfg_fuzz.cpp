// The alias list's reader of "xbase.cfg": any text, then every conversion of its names.
#include <cstdint>
#include <sstream>
#include <string>

#include "table/aliases.h"
#include "table/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace voltari;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TxbAliasList list;
    list.LoadFrom(in);
    for (const std::string& line : list.Lines()) {
        (void)list.Value(aliasName(line));
        (void)list.HasName(line);
    }
    return 0;
}
