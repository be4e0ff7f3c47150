// Arbitrary bytes as an NTX index of a small table: open, walk both ways, seek, one insert.
// Every failure must be the engine's message; no crash, hang or overrun.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "index_fuzz_driver.h"
#include "storage/globals.h"
#include "table/handler.h"

using namespace voltari;

namespace {

// The table the seeds were built on (fuzz/make_ntx_seeds.sh): NAME C(10), VALUE N(8,2),
// DAY D, 150 records.
std::vector<std::uint8_t> tableBytes() {
    // A record is a one-byte deletion flag and then fields of width 10, 8 and 8, so 27 bytes. The
    // header is 32 bytes, then 32 bytes per field descriptor, then one terminator byte: 32 + 96 +
    // 1 = 129.
    const int fields = 3, recordLength = 1 + 10 + 8 + 8, records = 150;
    const int headerLength = 32 + 32 * fields + 1;
    // The byte after the records holds the end-of-file mark: 129 + 27 * 150 + 1 = 4180 bytes in
    // all.
    std::vector<std::uint8_t> b(static_cast<std::size_t>(headerLength + recordLength * records + 1),
                                0);
    b[0] = 0x03;
    // The record count and the lengths are little-endian. 150, 129 and 27 each fit in the low
    // byte, so the zeroed high bytes are already right.
    b[4] = records;
    b[8] = static_cast<std::uint8_t>(headerLength);
    b[10] = static_cast<std::uint8_t>(recordLength);
    const struct {
        const char* name;
        char type;
        int length, decimals;
    } f[] = {{"NAME", 'C', 10, 0}, {"VALUE", 'N', 8, 2}, {"DAY", 'D', 8, 0}};
    for (int i = 0; i < fields; ++i) {
        std::uint8_t* d = &b[static_cast<std::size_t>(32 + 32 * i)];
        // A size of 11 keeps the name and its NUL inside the 11-byte name area, which ends before
        // the type byte at offset 11.
        std::snprintf(reinterpret_cast<char*>(d), 11, "%s", f[i].name);
        d[11] = static_cast<std::uint8_t>(f[i].type);
        d[16] = static_cast<std::uint8_t>(f[i].length);
        d[17] = static_cast<std::uint8_t>(f[i].decimals);
    }
    b[static_cast<std::size_t>(headerLength - 1)] = 0x0D;
    for (int r = 0; r < records; ++r) {
        char rec[64];
        // The leading space marks the record live. For r = 1 the record is n0037, -1.25
        // right-aligned in eight, then 19910202. Since 37 and 150 share no factor, each name from
        // n0000 to n0149 occurs once.
        std::snprintf(rec, sizeof rec, " n%04d     %8.2f%04d%02d%02d", (r * 37) % 150,
                      (r % 2 ? -1.0 : 1.0) * r * 1.25, 1990 + r % 30, 1 + r % 12, 1 + r % 28);
        std::copy(rec, rec + recordLength,
                  &b[static_cast<std::size_t>(headerLength + r * recordLength)]);
    }
    b.back() = 0x1A;
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> table = tableBytes();
    static const fuzz::ScratchFile dbf(".dbf");
    static const fuzz::ScratchFile ntx(".ntx");
    // The append at the end of a run grows the table, so it is rewritten before each run.
    fuzz::ScratchFile::writeTo(dbf.path(), table.data(), table.size());
    ntx.write(data, size);
    try {
        XBO_dBHandler t(dbf.path(), "", true, false);
        if (t.xbIndexRoute(ntx.path()) != 0) return 0;
        XBobjIndexTag* tag = t.indexFile(1)->TagByNumber(0);
        if (!tag) return 0;
        fuzz::walkBothWays(*tag, 5000);
        t.xbSetTagTo(tag->TagName);
        // n0 is a prefix of many keys, n0100 is one whole key, the empty key sorts before all keys
        // and zz sorts after them.
        for (const char* key : {"n0", "n0100", "", "zz"}) {
            TxbVariant v;
            v.PutString(key);
            t.xbFind(v);
        }
        // A numeric key is sought whatever the tag's key type.
        TxbVariant number;
        number.PutFloat(-12.5);
        t.xbFind(number);
        t.xbBlank();
        // n0077 already names a record, so this insert adds a duplicate key.
        t.xbStringPut("NAME", "n0077");
        t.xbAppend();
    } catch (const EXbaseException&) {
    }
    return 0;
}
