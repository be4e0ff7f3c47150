// The dataset over a table of any bytes: open, walk both ways reading every field as the grid
// does, bookmarks, an exact count. Bad input ends in an engine message.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "storage/globals.h"
#include "table/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace voltari;
    static fuzz::ScratchFile file(".dbf");
    file.write(data, size);
    try {
        TXbaseDataSet ds;
        ds.SetTableName(file.path());
        ds.UseDeleted = size % 2 == 0;
        ds.SetReadOnly(true);
        // The definitions read while closed open the file for the moment.
        const auto defs = ds.FieldDefs().size();
        ds.Open();
        int rows = 0;
        for (ds.First(); !ds.Eof() && rows < 64; ds.Next(), ++rows)
            for (int i = 0; i < ds.FieldCount(); ++i) {
                (void)ds.Fields(i).AsString();
                // The by-number forms read the record image through the handler.
                const int n = static_cast<int>((i + rows) % (defs + 1));
                try {
                    (void)ds.StringGetN(n);
                    (void)ds.FloatGetN(n);
                    (void)ds.DateGetN(n);
                    (void)ds.MemoSizeN(n);
                } catch (const EXbaseException&) {
                }
            }
        const TBookmark mark = ds.GetBookmark();
        for (ds.Last(); !ds.Bof() && rows < 128; ds.Prior(), ++rows)
            for (int i = 0; i < ds.FieldCount(); ++i) (void)ds.Fields(i).Value();
        if (!mark.empty() && ds.BookmarkValid(mark)) ds.GotoBookmark(mark);
        ds.ExactCount = true;
        (void)ds.RecordCount();
    } catch (const EXbaseException&) {
    }
    return 0;
}
