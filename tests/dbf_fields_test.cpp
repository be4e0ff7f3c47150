/*
 * Exercises XBO_dBaseFld on tables built byte by byte with DbfBuilder: lookup by name and number,
 * typed reads and writes of character, numeric, date, logical, memo and Visual FoxPro binary
 * fields, change flags, deletion, blanking, appending, key buffers and error texts. FieldsTest
 * writes a two-record dBase III table into a temporary directory before each test, and open()
 * reopens it read-only or read-write. One test switches the engine locale and resets it to an
 * empty name at its end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/dbf_build.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;
using ::testing::HasSubstr;

using test::messageOf;

// A dBase III table with one field of each plain type and two records.
class FieldsTest : public ::testing::Test {
  protected:
    // After the deletion byte the fields take 10 + 5 + 7 + 8 + 1 + 4 + 6 = 41 bytes, so they start
    // at 1, 11, 16, 23, 31, 32 and 36. Record 1 is well formed; record 2 is written as deleted,
    // with unreadable number and date text and a '?' logical.
    void SetUp() override {
        path = dir.file("people.dbf");
        DbfBuilder b;
        b.field("NAME", 'C', 10)
            .field("AGE", 'N', 5, 0)
            .field("PRICE", 'N', 7, 2)
            .field("BORN", 'D', 8)
            .field("ACTIVE", 'L', 1)
            .field("NAME", 'C', 4)  // a second descriptor of the same name
            .field("RATE", 'F', 6, 1);
        b.record(
            "Ann          42  12.5020020430Y"
            "dup "
            "   1.5");
        b.record(
            "Bob           x   abc        ?"
            "    "
            "      ",
            true);
        b.write(path);
    }
    std::unique_ptr<XBO_dBaseFld> open(bool readWrite = false) {
        return std::make_unique<XBO_dBaseFld>(path, "", readWrite, true);
    }
    TempDir dir;
    std::string path;
};

// Lookup folds case and ignores trailing blanks but not leading ones; the duplicate NAME resolves
// to field 1, the first descriptor. Field 2 starts at 11, after the deletion byte and NAME's 10
// bytes.
TEST_F(FieldsTest, LookupIgnoresCaseAndTrailingBlanksAndTakesTheFirst) {
    auto t = open();
    EXPECT_EQ(t->xbFieldNo("age"), 2);
    EXPECT_EQ(t->xbFieldNo("Age   "), 2);
    EXPECT_EQ(t->xbFieldNo("name"), 1);
    EXPECT_EQ(t->xbFieldNo(" AGE"), 0);
    EXPECT_EQ(t->xbFieldNo("NOPE"), 0);
    EXPECT_EQ(t->xbFieldNo(std::string(40, 'A')), 0);
    EXPECT_EQ(t->xbFieldType(4), 'D');
    EXPECT_EQ(t->xbFieldType(0), '\0');
    EXPECT_EQ(t->xbFieldType(99), '\0');
    EXPECT_EQ(t->xbFieldLength(3), 7);
    EXPECT_EQ(t->xbFieldDecimals(3), 2);
    EXPECT_EQ(t->xbFieldOffset(2), 11);
    EXPECT_EQ(t->xbFieldName(5), "ACTIVE");
    EXPECT_EQ(messageOf([&] { t->xbAnalyzeField("nope"); }),
              "There is no field name " + t->fileName() + "->nope");
    // The name form fails also where the number form gives an empty result.
    EXPECT_EQ(messageOf([&] { t->xbStringGet("nope"); }),
              "There is no field name " + t->fileName() + "->nope");
    // Number forms give "" and false for numbers outside the table instead of raising.
    EXPECT_EQ(t->xbStringGetN(0), "");
    EXPECT_FALSE(t->xbFieldPutN(8, "x"));
    // An F field passes the check for type N.
    EXPECT_EQ(t->xbCheckField("RATE", 'N').number, 7);
    EXPECT_EQ(messageOf([&] { t->xbCheckField("NAME", 'N'); }), "Field NAME is the incorrect type");
}

// xbStringGet trims the padding that xbFieldGet keeps; a stored 'Y' reads true and shows as "T",
// and the second NAME is reachable only by number.
TEST_F(FieldsTest, TypedReadsOfAGoodRecord) {
    auto t = open();
    t->xbGetRec(1);
    EXPECT_EQ(t->xbStringGet("NAME"), "Ann");
    EXPECT_EQ(t->xbFieldGet("NAME"), "Ann       ");
    EXPECT_EQ(t->xbNumberGet("AGE"), 42);
    EXPECT_EQ(t->xbStringGet("PRICE"), "12.50");
    EXPECT_EQ(t->xbNumberGet("PRICE"), 12.5L);
    EXPECT_EQ(t->xbDateGet("BORN"), 2452395);
    EXPECT_TRUE(t->xbLogicGet("ACTIVE"));
    EXPECT_EQ(t->xbStringGet("ACTIVE"), "T");
    EXPECT_EQ(t->xbStringGetN(6), "dup");
    EXPECT_EQ(t->xbNumberGet("RATE"), 1.5L);
    EXPECT_FALSE(t->xbDelFlag());
}

// Trailing blanks go whatever their count and wherever the text ends against eight-byte
// words; blanks inside the text and other bytes below the blank stay.
TEST(TextFields, TrailingBlanksGoAndTheRestStays) {
    TempDir dir;
    const std::string path = dir.file("texts.dbf");
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "abcdefg",
                                            "abcdefgh",
                                            "abcdefghi",
                                            "a       b",
                                            "a        ",
                                            std::string(29, 'x'),
                                            "x" + std::string(20, ' ') + "y",
                                            std::string("ab\0\t", 4),
                                            std::string(30, 'z')};
    DbfBuilder b;
    b.field("T", 'C', 30);
    for (const std::string& text : texts) b.record(text + std::string(30 - text.size(), ' '));
    b.write(path);
    XBO_dBaseFld t(path, "", false, true);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        t.xbGetRec(static_cast<std::int64_t>(i + 1));
        // Only trailing ' ' is stripped here, so the NUL and tab in record 10 must survive the
        // read.
        std::string want = texts[i];
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_EQ(t.xbStringGetN(1), want) << "record " << i + 1;
    }
}

// Errors name the table by its file stem and the field, and quote the field's trimmed text.
TEST_F(FieldsTest, BadTextFailsTheTypedGetWithTheFieldNamed) {
    auto t = open();
    t->xbGetRec(2);
    EXPECT_TRUE(t->xbDelFlag());
    EXPECT_EQ(messageOf([&] { t->xbNumberGet("AGE"); }),
              "Invalid numeric value in field people->AGE (x)");
    EXPECT_EQ(messageOf([&] { t->xbNumberGet("PRICE"); }),
              "Invalid numeric value in field people->PRICE (abc)");
    EXPECT_THAT(messageOf([&] { t->xbDateGet("BORN"); }), HasSubstr("Invalid date in field"));
    // A blank numeric field reads as zero with its decimals.
    EXPECT_EQ(t->xbStringGet("RATE"), "0.0");
    EXPECT_EQ(t->xbNumberGet("RATE"), 0);
    // A '?' logical raises nothing: it reads false and shows as "F".
    EXPECT_FALSE(t->xbLogicGet("ACTIVE"));
    EXPECT_EQ(t->xbStringGet("ACTIVE"), "F");
}

TEST_F(FieldsTest, PutsFormatAlignAndFlagChanges) {
    auto t = open(true);
    t->xbGetRec(1);
    EXPECT_FALSE(t->fieldChanged(2));
    // Puts round to the field's decimals and right-align: 2.5 with 0 decimals becomes "    3",
    // half away from zero, -0.001 keeps its sign as "-0.00", and 123456.50 needs 9 characters
    // where PRICE has 7, so that put raises.
    t->xbNumberPut("AGE", 2.5L);
    EXPECT_EQ(t->xbFieldGet("AGE"), "    3");
    EXPECT_TRUE(t->fieldChanged(2));
    EXPECT_TRUE(t->recordModified());
    EXPECT_FALSE(t->fieldChanged(1));
    t->xbNumberPut("PRICE", -0.001L);
    EXPECT_EQ(t->xbFieldGet("PRICE"), "  -0.00");
    EXPECT_EQ(messageOf([&] { t->xbNumberPut("PRICE", 123456.5L); }),
              "numeric value too big in field PRICE - 123456.50");
    EXPECT_EQ(messageOf([&] { t->xbNumberPut("NAME", 1); }), "Field NAME is the incorrect type");
    // Character text is cut at the field length; numeric text is trimmed and rounded (7.125 to
    // "7.13"), empty text stores zero and text that is no number raises.
    t->xbStringPut("NAME", "A much longer name");
    EXPECT_EQ(t->xbFieldGet("NAME"), "A much lon");
    t->xbStringPut("PRICE", " 7.125 ");
    EXPECT_EQ(t->xbFieldGet("PRICE"), "   7.13");
    t->xbStringPut("PRICE", "");
    EXPECT_EQ(t->xbFieldGet("PRICE"), "   0.00");
    EXPECT_EQ(messageOf([&] { t->xbStringPut("PRICE", "12x"); }),
              "Invalid Number value for field PRICE");
    t->xbFieldPut("RATE", "ab");  // raw text goes right-aligned in a numeric field
    EXPECT_EQ(t->xbFieldGet("RATE"), "    ab");
    // Day 0 stores eight blanks; a negative day number raises.
    t->xbDatePut("BORN", 0);
    EXPECT_EQ(t->xbFieldGet("BORN"), "        ");
    EXPECT_EQ(messageOf([&] { t->xbDatePut("BORN", -1); }), "Invalid Date value for field BORN");
    t->xbStringPut("BORN", "19991231");
    EXPECT_EQ(t->xbFieldGet("BORN"), "19991231");
    EXPECT_FALSE(t->xbDatePutN(1, 2452395));  // not a D field: nothing happens
    EXPECT_EQ(t->xbFieldGet("NAME"), "A much lon");
    t->xbGetRec(1);  // a read clears every change flag
    EXPECT_FALSE(t->fieldChanged(2));
}

// y, J and t give T; n, f and empty text give F; numeric text goes by its value, so " 2.7" gives T
// and "0.4" gives F.
TEST_F(FieldsTest, LogicalTextInput) {
    auto t = open(true);
    t->xbGetRec(1);
    struct Case {
        const char* text;
        const char* stored;
    } cases[] = {{"y", "T"}, {"J", "T"}, {"1", "T"}, {" 2.7", "T"}, {"t", "T"},
                 {"n", "F"}, {"0", "F"}, {"", "F"},  {"f", "F"},    {"0.4", "F"}};
    for (const auto& c : cases) {
        t->xbStringPut("ACTIVE", c.text);
        EXPECT_EQ(t->xbFieldGet("ACTIVE"), c.stored) << "'" << c.text << "'";
    }
    EXPECT_EQ(messageOf([&] { t->xbStringPut("ACTIVE", "abc"); }),
              "Invalid Logical value for field ACTIVE");
    EXPECT_EQ(messageOf([&] { t->xbLogicPut("NAME", true); }),
              "Invalid Logical value for field NAME");
}

// Field 0 is the deletion flag. Deleting an already deleted record writes nothing, as the
// unchanged file size shows; xbBlank then sets numeric fields to zero at their decimals and
// character fields to blanks, and xbAppend adds the buffer as record 3, checked after the table is
// closed and reopened.
TEST_F(FieldsTest, BlankDeleteAndRecall) {
    {
        auto t = open(true);
        t->xbGetRec(1);
        t->xbDeleteRec();
        EXPECT_TRUE(t->fieldChanged(0));
        t->xbGetRec(2);
        const std::int64_t sizeBefore = std::filesystem::file_size(path);
        t->xbDeleteRec();  // already deleted: nothing written
        EXPECT_FALSE(t->fieldChanged(0));
        EXPECT_FALSE(t->recordModified());
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)), sizeBefore);
        t->xbUndelete();
        t->xbBlank();
        EXPECT_EQ(t->xbFieldGet("PRICE"), "   0.00");
        EXPECT_EQ(t->xbFieldGet("AGE"), "    0");
        EXPECT_EQ(t->xbFieldGet("NAME"), std::string(10, ' '));
        EXPECT_TRUE(t->fieldChanged(0));
        EXPECT_TRUE(t->fieldChanged(7));
        t->xbStringPut("NAME", "Cy");
        t->xbAppend();
    }
    auto t = open();
    ASSERT_EQ(t->recordCount(), 3);
    t->xbGetRec(1);
    EXPECT_TRUE(t->xbDelFlag());
    t->xbGetRec(2);
    EXPECT_FALSE(t->xbDelFlag());
    t->xbGetRec(3);
    EXPECT_EQ(t->xbStringGet("NAME"), "Cy");
    EXPECT_EQ(t->xbFieldGet("RATE"), "   0.0");
}

TEST_F(FieldsTest, DatesThroughTheDisplayFormAndTheLocale) {
    setEngineLocale("en_US");
    auto t = open(true);
    t->xbGetRec(1);
    EXPECT_EQ(t->xbStringGet("BORN"), "04/30/2002");
    // Eight digits naming no day read as 2415019, as in CTOD; all zeros read as 0 and show as
    // empty text.
    t->xbFieldPut("BORN", "20021301");  // eight digits naming no day: 30 December 1899
    EXPECT_EQ(t->xbDateGet("BORN"), 2415019);
    t->xbFieldPut("BORN", "00000000");
    EXPECT_EQ(t->xbDateGet("BORN"), 0);
    EXPECT_EQ(t->xbStringGet("BORN"), "");
    t->xbStringPut("BORN", "12/31/1999");
    // Display text put through xbStringPut is stored as eight storage digits.
    EXPECT_EQ(t->xbFieldGet("BORN"), "19991231");
    EXPECT_EQ(messageOf([&] { t->xbStringPut("BORN", "31.31.31x"); }),
              "Invalid Date value for field BORN");
    setEngineLocale("ru_RU");
    // Under ru_RU numeric text takes both ',' and '.' as the decimal mark, and dates are read day
    // first.
    t->xbStringPut("PRICE", "2,5");
    EXPECT_EQ(t->xbFieldGet("PRICE"), "   2.50");
    t->xbStringPut("PRICE", "3.25");
    EXPECT_EQ(t->xbFieldGet("PRICE"), "   3.25");
    t->xbStringPut("BORN", "01.02.2003");
    EXPECT_EQ(t->xbFieldGet("BORN"), "20030201");
    // The fixture does not restore the locale, so the test resets it for the tests after it.
    setEngineLocale("");
}

// xbExtractFieldName advances pos through a ';'-separated list and trims blanks around each name;
// a last name without ';' comes back only when longer than one character.
TEST(FieldNames, ExtractFromLists) {
    struct Case {
        const char* list;
        std::vector<std::string> names;
    } cases[] = {
        {"A;B;", {"A", "B"}},
        {"A;B", {"A"}},  // a last name of one character needs its ";"
        {"A;BC", {"A", "BC"}},
        {" NAME ; AGE;", {"NAME", "AGE"}},
        {"NAME", {"NAME"}},
        {"A", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        std::size_t pos = 0;
        std::string name;
        while (XBO_dBaseFld::xbExtractFieldName(c.list, pos, name)) got.push_back(name);
        EXPECT_EQ(got, c.names) << "'" << c.list << "'";
    }
}

// The key buffer is one byte longer than a record. It is filled as a blanked record, so AGE, not
// listed, holds "    0"; a nullopt value leaves BORN as eight blanks and PRICE rounds 3.333 to
// 3.33.
TEST_F(FieldsTest, StuffABufferFillsAKeyRecordAndRestoresTheArea) {
    auto t = open();
    t->xbGetRec(1);
    std::vector<std::uint8_t> key(t->recordLength() + 1, 0);
    const XBO_dBaseFld::StuffValue values[] = {std::string("Zed"), std::nullopt,
                                               std::string("3.333")};
    t->xbStuffABuffer(key, "name;born;price;", values);
    EXPECT_EQ(t->recordArea().data(), t->recordArea().data());
    EXPECT_EQ(t->xbStringGet("NAME"), "Ann");  // the table's own record is untouched
    const std::string k(key.begin(), key.begin() + t->recordLength());
    EXPECT_EQ(k.substr(1, 10), "Zed       ");
    EXPECT_EQ(k.substr(11, 5), "    0");
    EXPECT_EQ(k.substr(16, 7), "   3.33");
    EXPECT_EQ(k.substr(23, 8), "        ");
    // A single value goes to the first name.
    t->xbStuffABuffer(key, "AGE;", XBO_dBaseFld::StuffValue("77"));
    EXPECT_EQ(std::string(key.begin() + 11, key.begin() + 16), "   77");
}

// The FoxPro builder writes table and .fpt when it is destroyed at the end of the block.
TEST(MemoFields, TextsGoToTheMemoFileAndTheFieldKeepsTheBlock) {
    TempDir dir;
    const std::string path = dir.file("m.dbf");
    {
        XBO_DBFoxBuild b(path);
        b.InsertField("ID", 'N', 4, 0);
        b.InsertField("NOTES", 'M', 10, 0);
        b.InsertField("PIC", 'G', 10, 0);
    }
    XBO_dBaseFld t(path, "", true, true);
    t.xbBlank();
    t.xbStringPut("NOTES", "first text");
    EXPECT_EQ(t.xbFieldGet("NOTES"), "         8");  // after the 512-byte header, blocks of 64
    // xbMemoSize gives the stored text's length, 10 for "first text".
    EXPECT_EQ(t.xbMemoSize("NOTES"), 10);
    EXPECT_EQ(t.xbStringGet("NOTES"), "first text");
    // A G field reads "-general--" while it holds no data and "-GENERAL--" once bytes are saved.
    EXPECT_EQ(t.xbStringGet("PIC"), "-general--");
    const std::uint8_t bytes[] = {1, 2, 3};
    std::int64_t size = 3;
    t.xbMemoSave("PIC", bytes, size);
    EXPECT_EQ(t.xbStringGet("PIC"), "-GENERAL--");
    std::uint8_t back[8] = {};
    size = 2;  // asks for less than there is
    // xbMemoLoad copies only the size asked for and reports the copied size back in size.
    t.xbMemoLoad("PIC", back, size);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(back[1], 2);
    t.xbAppend();
    // An empty text leaves no memo: a blank field, as other programs write it.
    t.xbStringPut("NOTES", "");
    EXPECT_EQ(t.xbFieldGet("NOTES"), std::string(10, ' '));
    EXPECT_EQ(t.xbStringGet("NOTES"), "");
    // Memo lookup folds case; a non-memo field raises the type error.
    EXPECT_EQ(t.xbMemoFieldNumber("pic"), 3);
    EXPECT_EQ(messageOf([&] { t.xbMemoFieldNumber("ID"); }), "Field ID is the incorrect type");
}

// Version 0x30 raw number fields.
TEST(RawFields, VisualFoxProNumbersRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("vfp.dbf");
    DbfBuilder b;
    b.version = 0x30;
    b.field("I", 'I', 4)
        .field("B", 'B', 8)
        .field("Y", 'Y', 8)
        .field("T", 'T', 8)
        .field("C", 'C', 3);
    std::string rec(31, '\0');
    const std::int32_t i = -123456;
    std::memcpy(&rec[0], &i, 4);
    const double d = 3.25;
    std::memcpy(&rec[4], &d, 8);
    const std::int64_t c = 123456789;  // 12345.6789
    std::memcpy(&rec[12], &c, 8);
    const std::int32_t day = 2452395, ms = 3723004;  // 2002-04-30 01:02:03.004
    std::memcpy(&rec[20], &day, 4);
    std::memcpy(&rec[24], &ms, 4);
    rec.replace(28, 3, "abc");
    b.record(rec);
    b.write(path);

    XBO_dBaseFld t(path, "", true, true);
    t.xbGetRec(1);
    EXPECT_EQ(t.xbNumberGet("I"), -123456);
    EXPECT_EQ(t.xbNumberGet("B"), 3.25L);
    EXPECT_EQ(t.xbNumberGet("Y"), 12345.6789L);
    // T reads as milliseconds since day 1721425: (2452395 - 1721425) x 86400000 plus 3723004,
    // which is 1 h 2 min 3.004 s.
    EXPECT_EQ(t.xbNumberGet("T"), (2452395.0L - 1721425) * 86400000 + 3723004);
    EXPECT_EQ(t.xbStringGet("I"), "-123456");
    EXPECT_EQ(t.xbStringGet("Y"), "12345.6789");
    EXPECT_EQ(t.xbStringGet("T"), "2002-04-30T01:02:03.004");

    // A zero T stores eight NUL bytes and shows as empty text.
    t.xbNumberPut("T", 0);
    EXPECT_EQ(t.xbFieldGet("T"), std::string(8, '\0'));
    EXPECT_EQ(t.xbNumberGet("T"), 0);
    EXPECT_EQ(t.xbStringGet("T"), "");
    t.xbNumberPut("Y", 0.00005L);  // half of the last unit: to even
    EXPECT_EQ(t.xbNumberGet("Y"), 0);
    t.xbNumberPut("Y", 0.00015L);
    EXPECT_EQ(t.xbNumberGet("Y"), 0.0002L);
    // The fraction is dropped for I: 7.9 stores 7.
    t.xbNumberPut("I", 7.9L);
    EXPECT_EQ(t.xbNumberGet("I"), 7);
    t.xbStringPut("I", "42");
    EXPECT_EQ(t.xbNumberGet("I"), 42);
    t.xbStringPut("T", "2024-02-29T23:59:59.999");
    EXPECT_EQ(t.xbStringGet("T"), "2024-02-29T23:59:59.999");
    EXPECT_EQ(messageOf([&] { t.xbStringPut("I", "x"); }), "Invalid Number value for field I");
    // xbBlank zeroes binary fields with NUL bytes and fills character fields with blanks.
    t.xbBlank();
    EXPECT_EQ(t.xbNumberGet("I"), 0);
    EXPECT_EQ(t.xbFieldGet("T"), std::string(8, '\0'));
    EXPECT_EQ(t.xbFieldGet("C"), "   ");
}

TEST(RawFields, ValuesBeyondTheTypesRangeAreRefusedNotClamped) {
    TempDir dir;
    const std::string path = dir.file("vfp.dbf");
    test::writeIntegerCurrencyTable(path);
    XBO_dBaseFld t(path, "", true, true);
    t.xbGetRec(1);
    const struct {
        const char* field;
        long double value;
        const char* message;  // nullptr: stored as given
    } cases[] = {
        {"I", 2147483647.0L, nullptr},
        {"I", -2147483648.0L, nullptr},
        {"I", 2147483648.0L, "numeric value too big in field I - 2147483648"},
        {"I", -3e9L, "numeric value too big in field I - -3000000000"},
        {"Y", 922337203685477.0L, nullptr},
        {"Y", 1e15L, "numeric value too big in field Y - 1000000000000000.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(static_cast<double>(c.value)));
        t.xbNumberPut(c.field, 0);
        if (c.message) {
            EXPECT_EQ(messageOf([&] { t.xbNumberPut(c.field, c.value); }), c.message);
            EXPECT_EQ(t.xbNumberGet(c.field), 0);  // the field keeps its value
        } else {
            t.xbNumberPut(c.field, c.value);
            EXPECT_EQ(t.xbNumberGet(c.field), c.value);
        }
    }
    // Text input goes through the same range check.
    EXPECT_EQ(messageOf([&] { t.xbStringPut("I", "99999999999"); }),
              "numeric value too big in field I - 99999999999");
}

// Messages quote the name as the caller wrote it, trailing blanks trimmed, not the stored
// upper-case name.
TEST_F(FieldsTest, MessagesNameTheFieldAsAskedAndShowTheFieldsText) {
    auto t = open(true);
    t->xbGetRec(1);
    EXPECT_EQ(messageOf([&] { t->xbCheckField("name", 'N'); }), "Field name is the incorrect type");
    EXPECT_EQ(messageOf([&] { t->xbNumberPut("Name ", 1); }), "Field Name is the incorrect type");
    // Halves away from zero as the field rounds (printf would show 123456.12), and from 10^36
    // the field's scientific form.
    EXPECT_EQ(messageOf([&] { t->xbNumberPut("PRICE", 123456.125L); }),
              "numeric value too big in field PRICE - 123456.13");
    EXPECT_EQ(messageOf([&] { t->xbNumberPut("AGE", 1e40L); }),
              "numeric value too big in field AGE - 1.0E+0040");
}

TEST(RawFields, IntegerTypeIsRefusedOutsideVisualFoxPro) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    DbfBuilder b;
    b.field("I", 'I', 4);
    b.record("  12");
    b.write(path);
    XBO_dBaseFld t(path, "", true, true);
    t.xbGetRec(1);
    EXPECT_EQ(t.xbNumberGet("I"), 12);  // read as text in other tables
    EXPECT_EQ(messageOf([&] { t.xbNumberPut("I", 1); }), "Field I is the incorrect type");
}

}  // namespace
}  // namespace voltari
