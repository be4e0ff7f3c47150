// The MDX layouts: the decimal number form, geometry, the tag table, and damaged files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "index/mdx.h"
#include "storage/bytes.h"
#include "storage/globals.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

// Byte 0 holds the decimal exponent plus 52, chosen so the value reads as 0.d1d2d3… times 10 to
// that exponent: 123 gives 55, that is 0.123 × 10^3, and 0.05 gives 51, that is 0.5 × 10^-1. Bytes
// 2 to 11 hold the digits two to a byte, high nibble first, with unused bytes zero; zero has no
// digits at all.
TEST(MdxFormat, NumbersAreTwelveByteDecimals) {
    struct Case {
        double value;
        std::uint8_t exponent, positions;
        std::vector<std::uint8_t> digits;
    };
    for (const Case& c :
         {Case{123, 55, 17, {0x12, 0x30}}, Case{-0.5, 52, 0x89, {0x50}}, Case{0, 52, 1, {}},
          Case{0.05, 51, 9, {0x50}}, Case{1234567.25, 59, 41, {0x12, 0x34, 0x56, 0x72, 0x50}}}) {
        const auto b = MDXNumberBytes(c.value);
        EXPECT_EQ(b[0], c.exponent) << c.value;
        EXPECT_EQ(b[1], c.positions) << c.value;
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_EQ(b[2 + i], i < c.digits.size() ? c.digits[i] : 0) << c.value << " byte " << i;
        // Every case must also read back to exactly the same double.
        EXPECT_EQ(MDXNumberFromBytes(b.data()), c.value);
    }
    // More than 15 digits before the point: fifteen nines.
    const auto big = MDXNumberBytes(1e20);
    // 1e20 has too many integer digits, so it is stored with the largest exponent, 15, and reads
    // back as fifteen nines.
    EXPECT_EQ(big[0], 52 + 15);
    EXPECT_EQ(MDXNumberFromBytes(big.data()), 999999999999999.0);
    // Fifteen significant digits survive.
    EXPECT_EQ(MDXNumberFromBytes(MDXNumberBytes(-98765.4321).data()), -98765.4321);
}

// The fifteen digits are those printf's "%.14e" gives, ties (a sixteenth digit 5 with nothing
// after it) included; checked against printf itself over values of every magnitude.
TEST(MdxFormat, NumberDigitsRoundAsPrintfDoes) {
    // Uses the sixteen characters of "%.14e" (one digit, the point, fourteen digits) as the
    // fifteen digits, and the printed exponent plus one as the exponent in the 0.d… form.
    auto viaPrintf = [](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.14e", std::fabs(v));
        std::string digits = std::string(1, text[0]) + std::string(text + 2, 14);
        return std::make_pair(digits, std::atoi(std::strchr(text, 'e') + 1) + 1);
    };
    auto viaBytes = [](const std::array<std::uint8_t, 12>& b) {
        std::string digits;
        // Bits 2 to 6 of byte 1 give how many digit nibbles follow; the digits are padded to
        // fifteen with zeros so they line up with the printf form.
        const int positions = (b[1] & 0x7F) >> 2;
        for (int i = 0; i < positions; ++i)
            digits += static_cast<char>('0' + (i % 2 == 0 ? b[2 + i / 2] >> 4 : b[2 + i / 2] & 15));
        digits.resize(15, '0');
        return std::make_pair(digits, static_cast<int>(b[0]) - 52);
    };
    std::vector<double> values = {1234567890123455.0, 1234567890123445.0, 0.1,       2.5, 1e-40,
                                  999999999999999.5,  123456.789,         7e14 + 0.5};
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits of the state divided by 2^53 give a mantissa in [0, 1); it is scaled by
        // powers of ten from 10^-45 to 10^14, with the sign alternating.
        const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
        values.push_back((i % 2 ? -1 : 1) * mantissa *
                         std::pow(10.0, static_cast<int>(i % 60) - 45));
        // Integers of about sixteen digits, some plus 0.5, reach the case where the sixteenth
        // digit decides the rounding.
        values.push_back(static_cast<double>(state >> 14) + (i % 3) * 0.5);  // 16-digit integers
    }
    for (double v : values) {
        if (v == 0) continue;
        const auto expected = viaPrintf(v);
        // Zero and values whose exponent lies outside -52 to 15 are skipped: byte 0 is the
        // exponent plus 52, and more than fifteen integer digits are clamped.
        if (expected.second > 15 || expected.second < -52) continue;
        EXPECT_EQ(viaBytes(MDXNumberBytes(v)), expected) << std::hexfloat << v;
    }
}

void smallTable(const std::string& path) {
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("CITY", 'C', 6).field("AGE", 'N', 3);
    for (int i = 0; i < 400; ++i) {
        char rec[32];
        // Each record is a 10-byte NAME, a 6-byte CITY and a 3-digit AGE, 19 bytes in all; NAME
        // values are shuffled by the factor 37 mod 400, so records are not in key order.
        std::snprintf(rec, sizeof rec, "N%-9dC%-5d%3d", (i * 37) % 400, i % 7, i % 90);
        b.record(rec);
    }
    b.write(path);
}

TEST(MdxFormat, NewFileGeometryAndTagTableInNameOrder) {
    test::TempDir dir;
    smallTable(dir.file("p.dbf"));
    XBO_dBHandler h(dir.file("p.dbf"), "", true, false);
    {
        XBobjMDXFile file(&h, dir.file("p.mdx"), true, false, true, true);
        ASSERT_TRUE(file.OpenOK);
        const auto fresh = test::readFile(dir.file("p.mdx"));
        // A new file with no tags is four 512-byte blocks, 2048 bytes.
        ASSERT_EQ(fresh.size(), 2048u);
        EXPECT_EQ(getLE32(fresh.data() + 32), 4u);
        EXPECT_EQ(fresh[24], 1);
        EXPECT_TRUE(h.productionIndex()) << "the table's own name";
        for (const char* name : {"NAME", "CITY", "AGE"})
            ASSERT_TRUE(file.AddTag(name, name, "", true, false));
        // Tags are added as NAME, CITY, AGE, yet tag number 0 is AGE and TagByName("name") finds
        // NAME, so tags are kept in name order and looked up without regard to case.
        EXPECT_EQ(file.TagByNumber(0)->TagName, "AGE");
        XBobjIndexTag* nameTag = file.TagByName("name");
        EXPECT_EQ(nameTag->EntrySize, 16);
        EXPECT_EQ(nameTag->MaxKeys, 62);
        // The numeric AGE key takes 12 bytes, the size of the number form tested above.
        EXPECT_EQ(file.TagByName("AGE")->KeyLength, 12);
        EXPECT_EQ(file.TagByName("AGE")->EntrySize, 16);
    }
    const auto bytes = test::readFile(dir.file("p.mdx"));
    EXPECT_EQ(getLE16(bytes.data() + 28), 3);
    const char* names[] = {"AGE", "CITY", "NAME"};
    for (int i = 0; i < 3; ++i) {
        // Tag entries are 32 bytes each, starting at offset 544, with the name 4 bytes in; byte 17
        // holds 2 and 3 for the first two entries and 0 for the last, and the entry at 512 holds
        // 1.
        EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 544 + 32 * i + 4), names[i]);
        EXPECT_EQ(bytes[544 + 32 * i + 17], i < 2 ? i + 2 : 0);
    }
    EXPECT_EQ(bytes[512 + 17], 1);
    {
        XBobjMDXFile file(&h, dir.file("p.mdx"), true, false, false, false);
        ASSERT_TRUE(file.OpenOK);
        ASSERT_EQ(file.TagCount(), 3);
        for (const char* name : names) EXPECT_TRUE(file.DeleteTag(name));
    }
    // Deleting every tag leaves the file at its new-file size of 2048 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir.file("p.mdx")), 2048u);
}

TEST(MdxFormat, DamagedFilesEndInTheCorruptionMessage) {
    test::TempDir dir;
    smallTable(dir.file("p.dbf"));
    std::int32_t headerBlock = 0, root = 0;
    {
        XBO_dBHandler h(dir.file("p.dbf"), "", true, false);
        XBobjMDXFile file(&h, dir.file("good.mdx"), true, false, true, true);
        ASSERT_TRUE(file.AddTag("NAME", "NAME", "", true, false));
        headerBlock = file.TagByNumber(0)->HeaderPage;
        root = file.TagByNumber(0)->RootPage;
    }
    const auto good = test::readFile(dir.file("good.mdx"));
    // The tag's header and root block numbers are turned into byte offsets at 512 bytes a block.
    const std::size_t header = static_cast<std::size_t>(headerBlock) * 512;
    const std::size_t rootAt = static_cast<std::size_t>(root) * 512;
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        bool failsOnOpen;
    };
    // Damage to the file or tag header is caught while the file opens; damage inside the root node
    // shows only when the keys are read.
    for (const Case& c : {Case{"root past the end", header, 100000, true},
                          Case{"tag header block past the end", 544, 70000, true},
                          Case{"tag header block -1, the new-tag mark", 544, 0xFFFFFFFFu, true},
                          Case{"tag header block 0", 544, 0, true},
                          // One 512-byte block a node: the tag table would lie past it.
                          Case{"a tag in a one-block header area", 20, 0x02000001u, true},
                          Case{"root key count overruns", rootAt, 500, false},
                          Case{"child past the end", rootAt + 8, 90000, false},
                          Case{"child pointing at its parent", rootAt + 8,
                               static_cast<std::uint32_t>(root), false}}) {
        auto bytes = good;
        // Each case overwrites one little-endian 32-bit value in a fresh copy of the good file.
        putLE32(bytes.data() + c.offset, c.value);
        test::writeFile(dir.file("bad.mdx"), bytes);
        XBO_dBHandler h(dir.file("p.dbf"), "", false, true);
        XBobjMDXFile file(&h, dir.file("bad.mdx"), false, true, false, false);
        if (c.failsOnOpen) {
            EXPECT_FALSE(file.OpenOK) << c.what;
            EXPECT_TRUE(file.Corrupted) << c.what;
            continue;
        }
        ASSERT_TRUE(file.OpenOK) << c.what;
        XBobjIndexTag* tag = file.TagByNumber(0);
        // Reading every key from the top must stop with exactly this message, naming the file by
        // its base name.
        EXPECT_EQ(test::messageOf([&] {
                      for (std::int32_t r = tag->KeyRead(ReadTop); r != 0;
                           r = tag->KeyRead(ReadNext)) {
                      }
                  }),
                  "Index file bad.mdx is corrupted")
            << c.what;
        // The damaged file must still hold the same bytes afterwards, so neither opening nor
        // reading it writes anything back.
        EXPECT_EQ(test::readFile(dir.file("bad.mdx")), bytes) << c.what;
    }
}

}  // namespace
}  // namespace voltari
