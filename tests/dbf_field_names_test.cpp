// Field names are found in any letter case, as the text services fold letters: Cyrillic
// names in a Russian table as much as Latin ones.
#include <gtest/gtest.h>

#include <string>

#include "storage/codepage.h"
#include "storage/dbf_fields.h"
#include "storage/locale.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

TEST(FieldNames, CyrillicNamesMatchInAnyCase) {
    const std::string previous = engineLocaleName();
    setEngineLocale("ru_RU");
    setCodePages("cp1251", "cp866");
    TempDir dir;
    DbfBuilder b;
    // "ИМЯ" and "ГОРОД" in cp1251, then a Latin name.
    b.field("\xC8\xCC\xDF", 'C', 5).field("\xC3\xCE\xD0\xCE\xC4", 'C', 5).field("CODE", 'N', 3);
    b.record("aaaaabbbbb  1");
    b.write(dir.file("r.dbf"));
    {
        XBO_dBaseFld t(dir.file("r.dbf"), "", false, false);
        struct Case {
            const char* name;
            int number;
        };
        const Case cases[] = {
            {"\xC8\xCC\xDF", 1},            // as stored
            {"\xE8\xEC\xFF", 1},            // "имя"
            {"\xE8\xCC\xDF", 1},            // "иМЯ"
            {"\xE3\xEE\xF0\xEE\xE4  ", 2},  // "город", trailing blanks
            {"code", 3},
            {"\xE8\xEC", 0},      // a prefix is no match
            {"\xE8\xEC\xE0", 0},  // "има": another letter
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(t.xbFieldNo(c.name), c.number);
        }
        t.xbGetRec(1);
        EXPECT_EQ(t.xbStringGet("\xE3\xEE\xF0\xEE\xE4"), "bbbbb");
    }
    setEngineLocale(previous);
    resetCodePages();
}

}  // namespace
}  // namespace voltari
