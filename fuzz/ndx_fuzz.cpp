// Arbitrary bytes as an NDX index of a small table: open, walk both ways, seek each key type,
// one insert. Every failure must be the engine's message; no crash, hang or overrun.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "index_fuzz_driver.h"
#include "storage/dbf_build.h"
#include "storage/globals.h"
#include "table/handler.h"

using namespace voltari;

namespace {

// The table of the seeds (fuzz/make_ndx_seeds.sh), made once through the engine and kept as
// bytes: NAME C(10), VALUE N(8,2), DAY D, 120 records.
std::vector<std::uint8_t> seedTable(const std::string& path) {
    xbCreateDBF(path, '3', [](int i, std::string& name, char& type, int& length, int& decimals) {
        static const struct {
            const char* name;
            char type;
            int length, decimals;
        } fields[] = {
            {"NAME", 'C', 10, 0}, {"VALUE", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"", 0, 0, 0}};
        name = fields[i - 1].name;
        type = fields[i - 1].type;
        length = fields[i - 1].length;
        decimals = fields[i - 1].decimals;
        return true;
    });
    {
        XBO_dBHandler t(path, "", true, false);
        for (int r = 0; r < 120; ++r) {
            t.xbBlank();
            char name[16];
            std::snprintf(name, sizeof name, "k%03d", (r * 53) % 120);
            t.xbStringPut("NAME", name);
            t.xbNumberPut("VALUE", (r % 3 ? 1 : -1) * r * 0.75L);
            t.xbDatePut("DAY", r % 9 ? 2447000 + r * 13 : 0);
            t.xbAppend();
        }
    }
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFile dbf(".dbf");
    static const fuzz::ScratchFile ndx(".ndx");
    static const std::vector<std::uint8_t> table = seedTable(dbf.path());
    // The insert below changes the table: every run starts from the same one.
    fuzz::ScratchFile::writeTo(dbf.path(), table.data(), table.size());
    ndx.write(data, size);
    try {
        XBO_dBHandler t(dbf.path(), "", true, false);
        if (t.xbIndexRoute(ndx.path()) != 0) return 0;
        XBobjIndexTag* tag = t.indexFile(1)->TagByNumber(0);
        if (!tag) return 0;
        fuzz::walkBothWays(*tag, 5000);
        t.xbSetTagTo(tag->TagName);
        TxbVariant key;
        if (tag->KeyType == 'C') {
            for (const char* text : {"k0", "k060", "", "~"}) {
                key.PutString(text);
                t.xbFind(key);
            }
        } else if (tag->KeyType == 'D') {
            for (std::int32_t day : {0, 2447013, 2500000}) {
                key.PutDate(day);
                t.xbFind(key);
            }
        } else {
            for (double v : {-3.0, 0.0, 44.25, 1e300}) {
                key.PutFloat(v);
                t.xbFind(key);
            }
        }
        t.xbBlank();
        t.xbStringPut("NAME", "k777");
        t.xbNumberPut("VALUE", 12.5L);
        t.xbDatePut("DAY", 2447100);
        t.xbAppend();
    } catch (const EXbaseException&) {
    }
    return 0;
}
