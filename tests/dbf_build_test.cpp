/*
 * Builds dBase III, dBase IV and FoxPro tables through the callback form xbCreateDBF, through
 * xbCreateDBFEx, which hands back the open file, and through the builder classes, which write
 * their files on Complete or when destroyed. The tests then check header, descriptor and memo file
 * bytes and reopen each result with XBO_dBaseFld.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "storage/bytes.h"
#include "storage/dbf_build.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::readFile;
using test::TempDir;

struct Def {
    std::string name;
    char type;
    int length;
    int decimals;
};

// Fields are asked for by index from 1, as defs[index - 1] shows; the callback returns false at
// cancelAt to cancel, and an empty name past the list ends it. defs is captured by value so the
// callback outlives its argument.
xbFieldCallback listOf(std::vector<Def> defs, int cancelAt = 0) {
    return [defs, cancelAt](int index, std::string& name, char& type, int& length, int& decimals) {
        if (index == cancelAt) return false;
        if (index > static_cast<int>(defs.size())) {
            name.clear();
            return true;
        }
        const Def& d = defs[index - 1];
        name = d.name;
        type = d.type;
        length = d.length;
        decimals = d.decimals;
        return true;
    };
}

TEST(TableBuild, OneNumericField) {
    TempDir dir;
    const std::string path = dir.file("num.dbf");
    ASSERT_TRUE(xbCreateDBF(path, '3', listOf({{"amount", 'n', 10, 2}})));
    const auto bytes = readFile(path);
    // Header length is 32 + 32 per field + 1 terminator = 65 and record length is 1 deletion byte
    // + 10 = 11; name and type are upper-cased, and the header ends with 0x0D at 64 and 0x1A at
    // 65.
    ASSERT_EQ(bytes.size(), 66u);
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(getLE32(&bytes[4]), 0u);
    EXPECT_EQ(getLE16(&bytes[8]), 65);
    EXPECT_EQ(getLE16(&bytes[10]), 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[32]), 7),
              std::string("AMOUNT\0", 7));
    EXPECT_EQ(bytes[43], 'N');
    EXPECT_EQ(bytes[48], 10);
    EXPECT_EQ(bytes[49], 2);
    EXPECT_EQ(bytes[64], 0x0D);
    EXPECT_EQ(bytes[65], 0x1A);
    EXPECT_FALSE(std::filesystem::exists(dir.file("num.dbt")));
    XBO_dBaseFld t(path, "", false, true);
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(t.fieldCount(), 1u);
}

// The name is cut to ten characters plus a NUL; length 300 is stored as 44 in byte 48 and 1 in
// byte 49 (1 x 256 + 44), and a path without extension gets ".DBF".
TEST(TableBuild, LongCharacterFieldAndLongName) {
    TempDir dir;
    {
        XBO_DBFBuild b(dir.file("chars"));
        b.InsertField("a_very_long_name", 'c', 300, 0);
        b.InsertField("", 'C', 5, 0);  // adds nothing
        EXPECT_EQ(b.fieldCount(), 1u);
        EXPECT_EQ(b.Count(), 1);
        EXPECT_EQ(b.descriptor(0)[11], 'C');
        EXPECT_EQ(b.recordLength(), 301u);
        // The builder keeps the new table open exclusive until it goes.
    }
    const auto bytes = readFile(dir.file("chars.DBF"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[32]), 11),
              std::string("A_VERY_LON\0", 11));
    EXPECT_EQ(bytes[48], 44);
    EXPECT_EQ(bytes[49], 1);
    XBO_dBaseFld t(dir.file("chars.DBF"), "", false, true);
    EXPECT_EQ(t.xbFieldLength(1), 300);
}

// The record is 1 + 5 + 10 + 8 = 24 bytes, because memo and date fields take 10 and 8 whatever
// length was asked. The .fpt header holds, big-endian, next free block 8 and block size 64 (8 x 64
// = 512); the dBase III .dbt ends with 0x1A at byte 512.
TEST(TableBuild, MemoFilesOfEachFamily) {
    struct Case {
        char kind;
        std::uint8_t version;
        const char* memo;
        std::size_t size;
    } cases[] = {{'3', 0x83, "m.dbt", 513}, {'4', 0x8B, "m.dbt", 24}, {'F', 0xF5, "m.fpt", 512}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("m.dbf");
        auto file = xbCreateDBFEx(
            path, c.kind, listOf({{"id", 'N', 5, 0}, {"notes", 'M', 0, 0}, {"d", 'D', 3, 9}}));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isOpen());
        // Closes the table before its bytes are read.
        file.reset();
        const auto table = readFile(path);
        EXPECT_EQ(table[0], c.version) << c.kind;
        EXPECT_EQ(getLE16(&table[10]), 1 + 5 + 10 + 8) << c.kind;
        const auto memo = readFile(dir.file(c.memo));
        ASSERT_EQ(memo.size(), c.size) << c.kind;
        if (c.kind == 'F') {
            EXPECT_EQ(getBE32(&memo[0]), 8u);
            EXPECT_EQ(memo[6] * 256 + memo[7], 64);
        } else {
            EXPECT_EQ(getLE32(&memo[0]), 1u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memo[8]), 2),
                      std::string("m\0", 2));
        }
        if (c.kind == '3') {
            EXPECT_EQ(memo[512], 0x1A);
        }
        if (c.kind == '4') {
            EXPECT_EQ(memo[18], 2);
            EXPECT_EQ(memo[19], 1);
            EXPECT_EQ(getLE16(&memo[20]), 512);
        }
        XBO_dBaseFld t(path, "", false, true);
        EXPECT_TRUE(t.hasMemo());
    }
}

// Destruction without Complete still writes the table and the memo file of the builder's own
// family.
TEST(TableBuild, DestructionWritesTheFamilysOwnMemoFile) {
    TempDir dir;
    {
        XBO_DBFoxBuild b(dir.file("fox.dbf"));
        b.InsertField("m", 'M', 0, 0);
    }
    {
        XBO_DB4Build b(dir.file("four.dbf"));
        b.InsertField("m", 'M', 0, 0);
    }
    EXPECT_EQ(readFile(dir.file("fox.fpt")).size(), 512u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("fox.dbt")));
    EXPECT_EQ(readFile(dir.file("fox.dbf"))[0], 0xF5);
    EXPECT_EQ(readFile(dir.file("four.dbt")).size(), 24u);
    EXPECT_EQ(readFile(dir.file("four.dbf"))[0], 0x8B);
}

// Field 3 cancels creation and leaves no file; an unknown kind, an empty path and a null callback
// fail the same way.
TEST(TableBuild, CancelledOrUnknownWritesNothing) {
    TempDir dir;
    const std::string path = dir.file("none.dbf");
    EXPECT_FALSE(
        xbCreateDBF(path, '3', listOf({{"a", 'C', 1, 0}, {"b", 'C', 1, 0}, {"c", 'C', 1, 0}}, 3)));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(xbCreateDBF(path, 'X', listOf({{"a", 'C', 1, 0}})));
    EXPECT_FALSE(xbCreateDBF("", '3', listOf({{"a", 'C', 1, 0}})));
    EXPECT_FALSE(xbCreateDBF(path, '3', nullptr));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TableBuild, ReplacesAnExistingFileAndRefusesOversizedRecords) {
    TempDir dir;
    const std::string path = dir.file("r.dbf");
    // A 1000-byte file at the path is replaced as a whole: the result is the 66-byte table.
    test::writeFile(path, std::vector<std::uint8_t>(1000, 'x'));
    ASSERT_TRUE(xbCreateDBF(path, 'C', listOf({{"a", 'L', 0, 0}})));
    EXPECT_EQ(readFile(path).size(), 66u);

    XBO_DBFBuild b(dir.file("big.dbf"));
    // Two 40000-byte fields make an 80001-byte record, more than the two-byte record length at
    // offset 10 can hold, so Complete raises.
    for (int i = 0; i < 2; ++i) b.InsertField("F" + std::to_string(i), 'C', 40000, 0);
    try {
        b.Complete();
        FAIL() << "no error";
    } catch (const EXbaseError& e) {
        EXPECT_STREQ(e.what(), "Field list is invalid");
    }
}

}  // namespace
}  // namespace voltari
