// A key that is one field of the table is taken from the record's bytes without evaluating the
// expression. For every text a field may hold it must give the key the evaluated expression
// gives, and fail as the evaluation fails.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expr/expression.h"
#include "index/cdx.h"
#include "index/ntx.h"
#include "storage/globals.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

// A field's name with the texts to write into its bytes; each text must be exactly the field's
// width, which the test asserts before using it.
struct FieldTexts {
    std::string name;
    std::vector<std::string> texts;
};

// Starts each field with hand-picked edge texts (blanks, signs, commas, exponents, overlong
// numbers), then adds 300 random texts of the field's width, so every field ends with its fixed
// cases plus 300.
std::vector<FieldTexts> fieldTexts(XBO_dBHandler& t) {
    std::vector<FieldTexts> fields = {
        {"NAME",
         {"abc       ", "   lead   ", "          ", "Mixed Case", "\xe0\xe1 ok     ",
          "\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe"}},
        {"PRICE",
         {"   12.50", "  -12.50", "   -0.00", "    0.00", "     .50", "99999.99", "-9999.99",
          "00012.50", "        ", "  12.5  ", "  1,2.50", "  +12.50", "12.50   ", "  - 1.00",
          "   12.5x", "abcdefgh", " 1e3.00 "}},
        {"QTY", {"    12", "   -12", "    -0", "000000", "999999", "-99999", "      ", "  1.0 "}},
        {"RATE", {"     123.456", "    -123.456", "       0.000", " 1234567.891", "      -0.001"}},
        {"BIG",
         {"  123456789012345.00", " 1234567890123456.00", "    -123456789012.34",
          "    9999999999999.99", "  -99999999999999.99", "                0.01"}},
    };
    // Random texts of digits, blanks, signs and points, and random bytes in the text field.
    std::uint32_t state = 7;
    // Linear congruential generator with the fixed seed 7, so the random texts are the same on
    // every run; the low 8 bits are dropped before the remainder is taken.
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    // Fourteen characters: ten digits, two blanks, a minus and a point, so a blank is drawn twice
    // as often as any one digit.
    const std::string alphabet = "0123456789  -.";
    for (FieldTexts& f : fields) {
        // The width comes from the table itself, e.g. 8 for PRICE and 20 for BIG, so each random
        // text fills its field exactly.
        const int width = t.xbFieldLength(t.xbFieldNo(f.name));
        for (int n = 0; n < 300; ++n) {
            std::string text;
            // NAME takes any byte from 0 to 255; the number fields draw only from the alphabet.
            for (int i = 0; i < width; ++i)
                text += f.name == "NAME"
                            ? static_cast<char>(next(256))
                            : alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
            f.texts.push_back(text);
        }
    }
    return fields;
}

// Each way of making a tag on one field: the file type and its options.
struct Maker {
    std::string name;
    bool numbers;  // keys of number fields too, not only of character fields
    // Returns the tag on the given field; a file the maker opens itself is pushed into keep, so
    // the returned reference stays valid until keep is destroyed.
    std::function<XBobjIndexTag&(XBO_dBHandler&, const std::string& dir, const std::string& field,
                                 std::vector<std::unique_ptr<XBobjIndexFile>>& keep)>
        make;
};

// Builds the index through the handler with the key expression, routes it (expecting 0) and
// returns the first tag of the file that xbIndexFileIsOpen reports for the path.
XBobjIndexTag& viaHandler(XBO_dBHandler& t, const std::string& path, const std::string& key) {
    t.xbIndexTo(path, "", key, "", XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
    EXPECT_EQ(t.xbIndexRoute(path), 0);
    return *t.indexFile(t.xbIndexFileIsOpen(path))->TagByNumber(0);
}

// Opens a CDX file directly rather than through the handler, adds a tag named after its key, and
// finds that tag by name among the file's tags.
XBobjIndexTag& cdxTag(XBO_dBHandler& t, const std::string& path, const std::string& key,
                      bool general, std::vector<std::unique_ptr<XBobjIndexFile>>& keep) {
    auto file = std::make_unique<XBobjCDXFile>(&t, path, true, false, true, true);
    file->GeneralCollate = general;
    EXPECT_TRUE(file->AddTag(key, key, "", true, false));
    XBobjIndexTag* tag = nullptr;
    // If several tags share the name, the last one wins; if none matches, tag stays null.
    for (int i = 0; i < file->TagCount(); ++i)
        if (file->TagByNumber(i)->TagName == key) tag = file->TagByNumber(i);
    // The file moves into keep because the returned tag belongs to it.
    keep.push_back(std::move(file));
    return *tag;
}

// NTX is checked on every field; both CDX makers set numbers to false, so they are checked on NAME
// only, once with GeneralCollate off and once on.
const std::vector<Maker> kMakers = {
    {"NTX", true,
     [](XBO_dBHandler& t, const std::string& dir, const std::string& field,
        auto&) -> XBobjIndexTag& { return viaHandler(t, dir + "/" + field + ".ntx", field); }},
    {"CDX", false,
     [](XBO_dBHandler& t, const std::string& dir, const std::string& field, auto& keep)
         -> XBobjIndexTag& { return cdxTag(t, dir + "/m" + field + ".cdx", field, false, keep); }},
    {"CDX General", false,
     [](XBO_dBHandler& t, const std::string& dir, const std::string& field, auto& keep)
         -> XBobjIndexTag& { return cdxTag(t, dir + "/g" + field + ".cdx", field, true, keep); }},
};

// For each maker and field, each text is written into the record area and the key is made two
// ways, by evaluating the expression and by BuildKey; both keys and both error messages must
// match.
TEST(IndexFieldKeys, KeysReadFromFieldBytesAgreeWithTheEvaluatedExpression) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("PRICE", 'N', 8, 2).field("QTY", 'N', 6);
    b.field("RATE", 'F', 12, 3).field("BIG", 'N', 20, 2).field("LOW", 'C', 4);
    b.write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    const auto fields = fieldTexts(t);
    for (const Maker& maker : kMakers) {
        std::vector<std::unique_ptr<XBobjIndexFile>> keep;
        for (const FieldTexts& f : fields) {
            if (!maker.numbers && f.name != "NAME") continue;
            XBobjIndexTag& tag = maker.make(t, dir.path().string(), f.name, keep);
            // A KeyFieldNo equal to the field's number means BuildKey reads the field's bytes, so
            // the comparison pits that path against evaluation rather than evaluation against
            // itself.
            ASSERT_EQ(tag.KeyFieldNo, t.xbFieldNo(f.name)) << maker.name;
            const int offset = t.xbFieldOffset(tag.KeyFieldNo);
            for (const std::string& text : f.texts) {
                SCOPED_TRACE(maker.name + " " + f.name + " [" + text + "]");
                ASSERT_EQ(text.size(), static_cast<std::size_t>(t.xbFieldLength(tag.KeyFieldNo)));
                // Copying straight into the record area bypasses field puts, so texts that a put
                // might reject or reformat still reach both key paths.
                std::memcpy(t.recordArea().data() + offset, text.data(), text.size());
                std::string expected, expectedError, actual, actualError;
                try {
                    TxbVariant value;
                    bool ok = true;
                    // The ok flag is not checked; a failed evaluation is caught through the
                    // exception, and the adjusted value is the expected key.
                    tag.SolveExpression(value, ok);
                    tag.AdjustValue(value, true);
                    expected = std::string(value.View());
                } catch (const EXbaseException& e) {
                    expectedError = e.what();
                }
                try {
                    // A 256-byte key buffer holds the widest key here, the 20-byte BIG field.
                    XBobjIndexKeyData key(256);
                    tag.BuildKey(key, 1);
                    actual = std::string(key.View());
                } catch (const EXbaseException& e) {
                    actualError = e.what();
                }
                // When only one side throws, its key stays empty and both checks report the
                // mismatch.
                EXPECT_EQ(actualError, expectedError);
                EXPECT_EQ(actual, expected);
            }
        }
    }
}

// KeyFieldNo is set only for a bare field name, whatever its case ("qty" gives 2); a
// concatenation, a function call or a parenthesised field gives 0.
TEST(IndexFieldKeys, OnlyAKeyThatIsOneFieldOfTheTableIsReadFromItsBytes) {
    test::TempDir dir;
    test::DbfBuilder b;
    b.field("NAME", 'C', 10).field("QTY", 'N', 6).field("LOW", 'C', 4);
    b.write(dir.file("t.dbf"));
    XBO_dBHandler t(dir.file("t.dbf"), "", true, false);
    const struct {
        std::string key;
        int field;
    } cases[] = {{"NAME", 1},        {"qty", 2},   {"NAME+LOW", 0},
                 {"UPPER(NAME)", 0}, {"(QTY)", 0}, {"STR(QTY)", 0}};
    // n gives every case its own file, k1.ntx to k6.ntx.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(viaHandler(t, dir.file("k" + std::to_string(++n) + ".ntx"), c.key).KeyFieldNo,
                  c.field);
    }
}

}  // namespace
}  // namespace voltari
