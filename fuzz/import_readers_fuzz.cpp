// The import's readers of outside text: CSV (RFC 4180, any delimiter, a byte order mark) and
// JSON Lines, and the type inference that reads every value of a file for a new table.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/csv_reader.h"
#include "exchange/exchange_error.h"
#include "exchange/jsonl_reader.h"
#include "exchange/type_inference.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the reader and, for CSV, the delimiter.
    const std::uint8_t choice = data[0];
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    TypeInference inference;
    try {
        if (choice & 1) {
            JsonLinesReader reader(in);
            std::vector<JsonMember> members;
            while (reader.next(members))
                for (std::size_t i = 0; i < members.size() && i < 64; ++i)
                    inference.add(i, members[i].name, members[i].text);
        } else {
            static constexpr char kDelimiters[] = {',', ';', '\t', '|', '"'};
            CsvReader reader(in, kDelimiters[(choice >> 1) % sizeof kDelimiters]);
            std::vector<std::string> cells;
            while (reader.next(cells))
                for (std::size_t i = 0; i < cells.size() && i < 64; ++i)
                    inference.add(i, "c", cells[i]);
        }
    } catch (const ExchangeError&) {
    }
    const auto fields = inference.fields();
    for (const InferredField& f : fields)
        if (f.name.empty() || f.name.size() > 10 || f.length < 1) __builtin_trap();
    return 0;
}
