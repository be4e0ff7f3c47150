// Opens arbitrary bytes as a table with a memo file beside it and converts every field of every
// record with each typed get; then writes numbers back through the DBF number formatting.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_file.h"
#include "storage/bytes.h"
#include "storage/dates.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file(".dbf");
    // Inputs under two bytes say no memo size and are skipped; the memo files get upper-case
    // extensions, so opening the table must find them by the file-name case rules.
    if (!fuzz::writeTableWithMemo(file, data, size, true)) return 0;
    try {
        XBO_dBaseFld t(file.path(), "", false, true);
        const std::int64_t count = t.recordCount();
        const int fields = static_cast<int>(t.fieldCount());
        std::uint64_t sum = 0;
        // Records are numbered from 1; the cap of 2000 bounds the time spent on a header that
        // claims a huge count.
        for (std::int64_t n = 1; n <= count && n <= 2000; ++n) {
            t.xbGetRec(n);
            for (int i = 1; i <= fields; ++i) {
                // Each typed get has its own try, so a failed conversion still lets the other gets
                // of the same field run.
                try {
                    sum += t.xbStringGetN(i).size();
                } catch (const EXbaseException&) {
                } catch (const EConvertError&) {
                }
                try {
                    const long double v = t.xbNumberGetN(i);
                    // The number is written back at the field's own length and decimals, and is
                    // counted only when formatting yields text.
                    if (auto text = formatDbfNumber(v, static_cast<unsigned>(t.xbFieldLength(i)),
                                                    static_cast<unsigned>(t.xbFieldDecimals(i))))
                        sum += text->size();
                } catch (const EXbaseException&) {
                }
                try {
                    sum += static_cast<std::uint64_t>(t.xbDateGetN(i));
                } catch (const EXbaseException&) {
                }
                // The logic get has no try of its own: an engine message here ends this input at
                // the outer catch.
                sum += t.xbLogicGetN(i);
                try {
                    sum += static_cast<std::uint64_t>(t.xbMemoSizeN(i));
                } catch (const EXbaseException&) {
                }
            }
        }
        if (sum == 0xFFFFFFFFFFFFFFFFull) std::abort();  // keeps the conversions alive
    } catch (const EXbaseException&) {
    }
    return 0;
}
