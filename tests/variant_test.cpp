/*
 * Tests TxbVariant, a byte buffer tagged with a value type: Put methods store text, floats, day
 * numbers, booleans or raw bytes, and Get methods convert the stored value to each other type. The
 * helper makers build one variant per type. The tests then cover copying, buffer sizing,
 * appending, padding, and the Compare and CompareBin rules, including the first-difference
 * position they report. The fixture sets the en_US locale before each test, because the date and
 * number text the checks expect depends on the locale.
 */
#include <gtest/gtest.h>

#include "test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "storage/dates.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/variant.h"

namespace voltari {
namespace {

using VT = TxbVariantType;

// Each maker starts from an untyped variant and calls one Put method, so the variant's type comes
// from that call alone.
TxbVariant makeText(std::string_view s) {
    TxbVariant v;
    v.PutString(s);
    return v;
}
TxbVariant makeFloat(double d) {
    TxbVariant v;
    v.PutFloat(d);
    return v;
}
TxbVariant makeDate(std::int32_t d) {
    TxbVariant v;
    v.PutDate(d);
    return v;
}
TxbVariant makeBool(bool b) {
    TxbVariant v;
    v.PutBoolean(b);
    return v;
}
TxbVariant makeRaw(std::string_view s) {
    TxbVariant v;
    v.PutBinary(s.data(), static_cast<int>(s.size()));
    return v;
}
// The eight in-memory bytes of a double, as CompareBin and binary variants see them.
std::string bytesOf(double d) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &d, 8);
    return s;
}
// A binary variant holding a double's bytes. GetFloat reads these back as the number, and Compare
// treats it like a float when the other side is a float.
TxbVariant rawOf(double d) {
    TxbVariant v;
    v.PutBinary(&d, 8);
    return v;
}

using test::messageOf;

class TxbVariantTest : public ::testing::Test {
  protected:
    // Runs before every test, so no test depends on the locale another test left behind.
    void SetUp() override { setEngineLocale("en_US"); }
};

TEST_F(TxbVariantTest, ConstructionClearAssign) {
    // The constructor argument reserves capacity only. The variant stays empty with unknown type.
    TxbVariant v(16);
    EXPECT_EQ(v.Capacity, 16);
    EXPECT_EQ(v.Length, 0);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.VarType, VT::xbvtUnknown);

    v.PutString("hello");
    TxbVariant copy;
    // Assign copies both the bytes and the type.
    EXPECT_TRUE(copy.Assign(&v));
    EXPECT_EQ(copy.View(), "hello");
    EXPECT_EQ(copy.VarType, VT::xbvtText);
    v.PutString("x");
    EXPECT_EQ(copy.View(), "hello");  // a copy, not a share
    // Assigning from null returns false and also empties the target.
    EXPECT_FALSE(copy.Assign(nullptr));
    EXPECT_TRUE(copy.IsEmpty());

    // Clear frees the buffer, bringing Capacity to 0, and drops the type.
    v.Clear();
    EXPECT_EQ(v.Capacity, 0);
    EXPECT_EQ(v.VarType, VT::xbvtUnknown);
}

TEST_F(TxbVariantTest, CheckBufferKeepsBytes) {
    TxbVariant v;
    v.PutString("abc");
    // CheckBuffer sets Length. Growing keeps the old bytes and zero-fills the new ones; shrinking
    // to 2 cuts "abc" to "ab".
    v.CheckBuffer(100);
    EXPECT_EQ(v.Length, 100);
    EXPECT_EQ(std::string(v.View().substr(0, 3)), "abc");
    EXPECT_EQ(v.Data[50], 0);
    v.CheckBuffer(2);
    EXPECT_EQ(v.View(), "ab");
}

TEST_F(TxbVariantTest, PutAndGetByType) {
    struct Case {
        const char* name;
        TxbVariant value;
        VT type;
        std::string text;
        double number;
        std::int32_t date;
        bool flag;
    };
    const std::int32_t day = 2444240;  // 1 January 1980
    // NAN in number and -1 in date mean that conversion is not checked for that case. Text reads
    // as a number only when it parses, so "19800101" gives both that float and the day. Floats
    // drop their fraction for GetDate (day + 0.75 gives day). Booleans show as T and F.
    const Case cases[] = {
        {"text number", makeText(" 12.5 "), VT::xbvtText, " 12.5 ", 12.5, -1, false},
        {"text true", makeText("yes"), VT::xbvtText, "yes", NAN, -1, true},
        {"text false", makeText("no"), VT::xbvtText, "no", NAN, -1, false},
        {"text date", makeText("19800101"), VT::xbvtText, "19800101", 19800101, day, false},
        {"blank text", makeText("   "), VT::xbvtText, "   ", 0, 0, false},
        {"float", makeFloat(1.5), VT::xbvtFloat, "1.5", 1.5, 0, true},
        {"float day", makeFloat(day + 0.75), VT::xbvtFloat, "2444240.75", day + 0.75, day, true},
        {"float big", makeFloat(1e20), VT::xbvtFloat, "1E20", 1e20, 0, true},
        {"float small", makeFloat(-2.5e-7), VT::xbvtFloat, "-2.5E-7", -2.5e-7, 0, false},
        {"float zero", makeFloat(0), VT::xbvtFloat, "0", 0, 0, false},
        {"float negative day", makeFloat(-3), VT::xbvtFloat, "-3", -3, 0, true},
        {"date", makeDate(day), VT::xbvtDate, "01/01/1980", day, day, false},
        {"boolean true", makeBool(true), VT::xbvtBoolean, "T", 1, 0, true},
        {"boolean false", makeBool(false), VT::xbvtBoolean, "F", 0, 0, false},
        {"raw double", rawOf(2.25), VT::xbvtBinary, bytesOf(2.25), 2.25, -1, false},
        {"untyped", TxbVariant(), VT::xbvtUnknown, "", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.VarType, c.type);
        EXPECT_EQ(c.value.GetString(), c.text);
        if (!std::isnan(c.number)) {
            EXPECT_DOUBLE_EQ(c.value.GetFloat(), c.number);
        }
        if (c.date >= 0) {
            EXPECT_EQ(c.value.GetDate(), c.date);
        }
        // Float to boolean is not simply non-zero: -2.5e-7 reads false while -3 and 1.5 read true.
        EXPECT_EQ(c.value.GetBoolean(), c.flag);
    }
}

TEST_F(TxbVariantTest, BadNumberTextIsAConversionError) {
    // Trailing junk, a double sign and an inner space all throw. A leading plus sign and an
    // exponent parse.
    for (const char* bad : {"abc", "1.5x", "+-1", "1 2"})
        EXPECT_THROW(makeText(bad).GetFloat(), EConvertError) << bad;
    EXPECT_DOUBLE_EQ(makeText("+7").GetFloat(), 7);
    EXPECT_DOUBLE_EQ(makeText("-1e3").GetFloat(), -1000);
}

TEST_F(TxbVariantTest, GetPCharFitsTheBuffer) {
    const TxbVariant v = makeText("abcdef");
    char small[4];
    // At most size - 1 characters are copied, so four bytes hold "abc" and the terminator.
    EXPECT_STREQ(v.GetPChar(small), "abc");
    char large[16];
    EXPECT_STREQ(v.GetPChar(large), "abcdef");
    // An empty span gives nullptr, because there is no room even for the terminator.
    EXPECT_EQ(v.GetPChar(std::span<char>()), nullptr);
}

TEST_F(TxbVariantTest, AppendRules) {
    TxbVariant v = makeText("ab");
    v.AppendString("cd");
    EXPECT_EQ(v.View(), "abcd");
    EXPECT_EQ(v.VarType, VT::xbvtText);

    // Appending text to a binary value turns it into text.
    TxbVariant raw = makeRaw("x");
    raw.AppendPChar("y");
    EXPECT_EQ(raw.View(), "xy");
    EXPECT_EQ(raw.VarType, VT::xbvtText);

    TxbVariant number = makeFloat(1);
    number.AppendString("");  // nothing to add: no check either
    // Float and untyped variants refuse a non-empty append, and the float keeps its type.
    EXPECT_EQ(messageOf([&] { number.AppendString("z"); }), "Variant type is not valid for append");
    EXPECT_EQ(number.VarType, VT::xbvtFloat);
    TxbVariant untyped;
    EXPECT_EQ(messageOf([&] { untyped.AppendString("z"); }),
              "Variant type is not valid for append");

    // Appending bytes turns text into binary. Length becomes 4 + 2 = 6.
    v.AppendBinary("\0\1", 2);
    EXPECT_EQ(v.VarType, VT::xbvtBinary);
    EXPECT_EQ(v.Length, 6);

    // Many appends keep every byte.
    TxbVariant grown = makeText("");
    // One thousand appends of ten bytes give 10000 bytes, forcing the buffer to grow many times.
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        grown.AppendString("0123456789");
        expected += "0123456789";
    }
    EXPECT_EQ(grown.View(), expected);
}

TEST_F(TxbVariantTest, UpperCasePadTrim) {
    TxbVariant v = makeText("abc");
    v.UpperCase();
    EXPECT_EQ(v.View(), "ABC");
    // PadR only lengthens: padding to 2 below leaves the six bytes unchanged.
    v.PadR(6);
    EXPECT_EQ(v.View(), "ABC   ");
    v.PadR(2);
    EXPECT_EQ(v.View(), "ABC   ");
    v.TrimR();
    EXPECT_EQ(v.View(), "ABC");

    TxbVariant f = makeFloat(1.5);
    // On a float, PadR and TrimR leave the stored eight bytes and the type untouched.
    f.PadR(10);
    f.TrimR();
    EXPECT_EQ(f.VarType, VT::xbvtFloat);
    EXPECT_EQ(f.Length, 8);
    // The float's text "1.5" is upper-cased and stored as text, so the type changes.
    f.UpperCase();  // the text form, stored back as text
    EXPECT_EQ(f.VarType, VT::xbvtText);
    EXPECT_EQ(f.View(), "1.5");
}

// One row for Compare or CompareBin. position receives the 1-based index of the first differing
// byte: length + 1 when equal, shorter length + 1 when one side is a prefix of the other, and 0
// for empty or non-byte comparisons.
struct CompareCase {
    const char* name;
    TxbVariant left;
    TxbVariant right;
    // Returned when the left text is a non-empty prefix of the right. An empty left still gives
    // -1, as in "this empty".
    int prefixResult;
    int expected;
    int position;
    bool binary = false;
};

TEST_F(TxbVariantTest, CompareRule) {
    // Examples: "ABD" against "ABC" first differs at byte 3, giving 1. "\x80" against "A" gives 1
    // because bytes compare unsigned (0x80 > 0x41). For the float bytes, the seventh little-endian
    // byte is 0xF0 for -1.0 and 0x00 for 2.0, hence position 7. Equal eight-byte values give 9.
    const CompareCase cases[] = {
        {"prefix matches", makeText("AB"), makeText("ABC"), 0, 0, 3},
        {"prefix strict", makeText("AB"), makeText("ABC"), -1, -1, 3},
        {"longer is greater", makeText("ABC"), makeText("AB"), 0, 1, 3},
        {"equal", makeText("ABC"), makeText("ABC"), -1, 0, 4},
        {"first difference", makeText("ABD"), makeText("ABC"), -1, 1, 3},
        {"unsigned bytes", makeText("\x80"), makeText("A"), -1, 1, 1},
        {"empty texts", makeText(""), makeText(""), -1, 0, 0},
        {"this empty", makeText(""), makeText("A"), 0, -1, 0},
        {"other empty", makeText("A"), makeText(""), 0, 1, 0},
        {"untyped vs content", TxbVariant(), makeText("A"), 0, -1, 0},
        {"untyped vs empty", TxbVariant(), makeText(""), 0, 0, 0},
        {"floats", makeFloat(-1), makeFloat(0.5), 0, -1, 0},
        {"floats equal", makeFloat(2), makeFloat(2), 0, 0, 0},
        {"raw against float compares as floats", rawOf(3), makeFloat(-10), 0, 1, 0},
        {"float against raw", makeFloat(-10), rawOf(3), 0, -1, 0},
        {"dates", makeDate(2444240), makeDate(2444239), 0, 1, 0},
        {"booleans", makeBool(false), makeBool(true), 0, -1, 0},
        {"booleans equal", makeBool(true), makeBool(true), 0, 0, 0},
        {"raw bytes then length", makeRaw("ab"), makeRaw("abc"), 0, -1, 3},
        {"raw against text follows text", makeRaw("AB"), makeText("ABC"), 0, 0, 3},
        // CompareBin: a float on the left is its stored bytes. -1.0 has the sign bit in its last
        // byte and 2.0 does not; byte order puts 2.0 (00..00 40) first.
        {"bin float bytes", makeFloat(-1), makeFloat(2), 0, 1, 7, true},
        {"bin float against raw", makeFloat(2), rawOf(2), 0, 0, 9, true},
        {"bin leaves text alone", makeText("AB"), makeText("ABC"), 0, 0, 3, true},
    };
    for (const auto& c : cases) {
        // The odd start value shows whether the call wrote position at all.
        int position = -7;
        const int r = c.binary ? c.left.CompareBin(&c.right, position, nullptr, c.prefixResult)
                               : c.left.Compare(&c.right, position, nullptr, c.prefixResult);
        EXPECT_EQ(r, c.expected) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
    }
}

TEST_F(TxbVariantTest, CompareWithoutOtherAndMismatches) {
    int position = -1;
    // With no other variant, non-empty text compares greater and position is set to 0.
    EXPECT_EQ(makeText("A").Compare(nullptr, position, nullptr, 0), 1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(TxbVariant().Compare(nullptr, position, nullptr, 0), 0);

    // Each pair has distinct types and throws. Text against untyped fails even though untyped
    // against text is allowed, so the order of the sides matters.
    const std::pair<TxbVariant, TxbVariant> mismatches[] = {
        {makeText("1"), makeFloat(1)},
        {makeFloat(1), makeDate(1)},
        {makeDate(1), makeBool(true)},
        {makeText("T"), TxbVariant()},
    };
    for (const auto& [a, b] : mismatches)
        EXPECT_EQ(messageOf([&] { a.Compare(b); }), "Variant types mismatch for compare");
}

TEST_F(TxbVariantTest, CompareThroughCollationTable) {
    TxbCollateTable folding;
    // Maps a to z onto A to Z and every other byte to itself.
    for (int i = 0; i < 256; ++i)
        folding[i] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    int position = 0;
    const TxbVariant abd = makeText("ABD");
    // Through the table "abc" reads as "ABC", which is less than "ABD" at byte 3.
    EXPECT_EQ(makeText("abc").Compare(&abd, position, &folding, -1), -1);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(makeText("abc").Compare(makeText("ABC"), &folding), 0);
    // Without the table, 'a' (0x61) is greater than 'A' (0x41).
    EXPECT_EQ(makeText("abc").Compare(makeText("ABC"), nullptr), 1);
    // Long texts take the word-wise path; the position still names the first difference.
    std::string a(100, 'x'), b(100, 'x');
    // Index 77 is the 78th byte, so position is 78, and 'x' < 'y' gives -1.
    b[77] = 'y';
    const TxbVariant longB = makeText(b);
    EXPECT_EQ(makeText(a).Compare(&longB, position, nullptr, -1), -1);
    EXPECT_EQ(position, 78);
}

}  // namespace
}  // namespace voltari
