// Memo block numbers as other programs (or damage) leave them in a table's memo field: only a
// whole number within the formats' range names a memo.
#include <gtest/gtest.h>

#include <string>

#include "storage/dbf_build.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::messageOf;
using test::TempDir;

TEST(MemoBlockNumbers, OnlyWholeNumbersInRangeNameAMemo) {
    TempDir dir;
    const std::string path = dir.file("m.dbf");
    {
        XBO_DBFoxBuild b(path);
        b.InsertField("NOTES", 'M', 10, 0);
    }
    XBO_dBaseFld t(path, "", true, false);
    t.xbBlank();
    t.xbStringPut("NOTES", "the memo");
    t.xbAppend();
    const std::string good = t.xbFieldGet("NOTES");
    const std::string bad = "Memo record is bad in " + dir.file("m.fpt");

    struct Case {
        const char* stored;
        const char* message;  // nullptr: reads as no memo
    };
    const Case cases[] = {
        {"      9e18", "bad"},  // overflows the block's byte offset
        {"      1e30", "bad"},  // overflows the conversion to an integer
        {"       8.5", "bad"},   {"        -8", "bad"},   {"4294967296", "bad"},
        {"         0", nullptr}, {"          ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        t.xbGetRec(1);
        t.xbFieldPut("NOTES", c.stored);
        const std::string expected = c.message ? bad : "(no exception)";
        EXPECT_EQ(messageOf([&] { t.xbMemoSize("NOTES"); }), expected);
        EXPECT_EQ(messageOf([&] { t.xbStringGet("NOTES"); }), expected);
        std::uint8_t buffer[16];
        std::int64_t size = sizeof buffer;
        EXPECT_EQ(messageOf([&] { t.xbMemoLoad("NOTES", buffer, size); }), expected);
        if (!c.message) {
            EXPECT_EQ(t.xbStringGet("NOTES"), "");
        }

        // Saving over a damaged number writes a new memo and leaves the others alone.
        t.xbStringPut("NOTES", "replaced");
        EXPECT_EQ(t.xbStringGet("NOTES"), "replaced");
        EXPECT_NE(t.xbFieldGet("NOTES"), good);
    }
    t.xbGetRec(1);
    EXPECT_EQ(t.xbStringGet("NOTES"), "the memo");
}

}  // namespace
}  // namespace voltari
