// Opens arbitrary bytes as a table and reads every record, forwards and backwards.
#include <cstdint>
#include <cstring>

#include "fuzz_file.h"
#include "storage/dbf_table.h"
#include "storage/globals.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file(".dbf");
    file.write(data, size);
    try {
        XBO_dBaseDBF table(file.path(), "", false, true);
        std::uint64_t sum = 0;
        const std::int64_t count = table.recordCount();
        // Records are numbered from 1; the cap of 100000 bounds the run on a header claiming a
        // huge count.
        for (std::int64_t n = 1; n <= count && n <= 100000; ++n) {
            table.xbGetRec(n);
            auto r = table.recordArea();
            // The first and last byte of every field are read, so each offset and length from the
            // header is used at both ends.
            for (const auto& f : table.fields()) sum += r[f.offset] + r[f.offset + f.length - 1];
        }
        // The relative moves run from the last record, and the second next goes past the end.
        table.xbGetRec(ReadBottom);
        table.xbGetRec(ReadPrevious);
        table.xbGetRec(ReadNext);
        table.xbGetRec(ReadNext);
        // One past the count asks for a record that is not there.
        table.xbGetRec(count + 1);
        if (sum == 0xFFFFFFFFFFFFFFFFull) std::abort();  // keeps the reads alive
    } catch (const EXbaseException&) {
    }
    return 0;
}
