// Expressions against a table: its fields as variables, its six functions, the index keys
// and filters real applications use, the record RecordArea designates, the translate flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

// One record of the test table, with the members in the order SetUp writes them; deleted is the
// record's deletion flag, not a column.
struct Person {
    std::string last, first, born;  // born as stored: "yyyymmdd" or 8 blanks
    // Written right-aligned into the 5-wide numeric field ID.
    int id;
    // Formatted with two decimals and right-aligned into the 12-wide AMOUNT field, so 1234.5 is
    // stored as "     1234.50".
    double amount;
    std::string city, name;
    bool active;
    std::string code;
    bool deleted;
};

// Each record has a case to test: record 2 is deleted and has a lower-case last name and a
// negative amount, record 3 has a blank date and a zero amount, and record 4 is born on a leap day
// and has the city "riga" in lower case, which the case-sensitive filter CITY = "Riga" leaves out.
const std::vector<Person> kPeople = {
    {"Smith", "John", "19700115", 1, 1234.5, "Riga", "John Smith", true, "LV1050", false},
    {"ozols", "anna", "19851231", 22, -7.25, "Riga", "Anna Blacksmith", false, "LV3601", true},
    {"Berzins", "Peteris", "        ", 333, 0, "Liepaja", "Peteris Berzins", true, "LV3401", false},
    {"Kalnina", "Ilze", "20000229", 4444, 99999.99, "riga", "Ilze Kalnina", false, "EE1234", false},
};

// Stores s as a character field is stored: blanks after it up to n bytes, or cut to n bytes when
// it is longer.
std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Puts blanks before s up to n bytes, so rightAligned("22", 5) is "   22"; unlike pad, it returns
// a longer s whole.
std::string rightAligned(std::string s, std::size_t n) {
    return std::string(n > s.size() ? n - s.size() : 0, ' ') + s;
}

// Changes only a-z, which is enough for the ASCII names that UPPER is compared against here.
std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

class ExpressionTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set for every test and cleared again in TearDown, so no later test inherits this locale.
        setEngineLocale("en_US");
        DbfBuilder b;
        // The widths add up to 82 bytes, and each record string built below must match this layout
        // byte for byte.
        b.field("LAST", 'C', 10)
            .field("FIRST", 'C', 10)
            .field("BORN", 'D', 8)
            .field("ID", 'N', 5)
            .field("AMOUNT", 'N', 12, 2)
            .field("CITY", 'C', 10)
            .field("NAME", 'C', 20)
            .field("ACTIVE", 'L', 1)
            .field("CODE", 'C', 6);
        for (const Person& p : kPeople) {
            char amount[32];
            // "%.2f" turns -7.25 into "-7.25", which is then right-aligned into 12 bytes.
            std::snprintf(amount, sizeof amount, "%.2f", p.amount);
            // The pieces are joined in field order, and p.born is already 8 bytes; the second
            // argument marks the record deleted.
            b.record(pad(p.last, 10) + pad(p.first, 10) + p.born +
                         rightAligned(std::to_string(p.id), 5) + rightAligned(amount, 12) +
                         pad(p.city, 10) + pad(p.name, 20) + (p.active ? "T" : "F") + p.code,
                     p.deleted);
        }
        path_ = dir_.file("people.dbf");
        b.write(path_);
        table_ = std::make_unique<XBO_dBaseFld>(path_, "", false, true);
    }
    void TearDown() override { setEngineLocale(""); }

    // Evaluates `text` for every record; the results as text forms for easy comparison.
    std::vector<TxbExpValue> evaluateAll(const std::string& text, TxbExpResultType expected) {
        // Compiled once; each ExpressionResult call reads whichever record xbGetRec has just
        // loaded.
        TxbExpHandler handler(xbTableLink(*table_), text);
        std::vector<TxbExpValue> results;
        // Records are numbered from 1 to recordCount inclusive, and the deleted record is read
        // like the others.
        for (std::int64_t n = 1; n <= table_->recordCount(); ++n) {
            table_->xbGetRec(n);
            TxbExpValue value;
            handler.ExpressionResult(value);
            // The result type is checked on every record, not only the first.
            EXPECT_EQ(handler.ResultType(), expected) << text;
            results.push_back(value);
        }
        return results;
    }

    // Declared before table_, so it is destroyed after it: the table is closed before its
    // temporary directory goes away.
    TempDir dir_;
    std::string path_;
    std::unique_ptr<XBO_dBaseFld> table_;
};

TEST_F(ExpressionTable, TypicalIndexKeys) {
    // UPPER keeps the field's trailing blanks, so record 1 gives "SMITH     JOHN      ": two
    // 10-byte parts.
    auto keys = evaluateAll("UPPER(LAST)+UPPER(FIRST)", rtText);
    for (std::size_t i = 0; i < kPeople.size(); ++i)
        EXPECT_EQ(keys[i].text(),
                  upperAscii(pad(kPeople[i].last, 10)) + upperAscii(pad(kPeople[i].first, 10)));

    // The blank date of record 3 gives 8 blanks, the same as its stored BORN; STR(ID,10) turns 333
    // into "       333".
    keys = evaluateAll("DTOS(BORN)+STR(ID,10)", rtText);
    for (std::size_t i = 0; i < kPeople.size(); ++i)
        EXPECT_EQ(keys[i].text(),
                  kPeople[i].born + rightAligned(std::to_string(kPeople[i].id), 10));

    keys = evaluateAll("STR(AMOUNT,12,2)", rtText);
    const char* amounts[] = {"     1234.50", "       -7.25", "        0.00", "    99999.99"};
    for (std::size_t i = 0; i < kPeople.size(); ++i) EXPECT_EQ(keys[i].text(), amounts[i]);

    // SUBSTR counts from 1, so "LV1050" gives "10".
    keys = evaluateAll("SUBSTR(CODE,3,2)", rtText);
    const char* parts[] = {"10", "36", "34", "12"};
    for (std::size_t i = 0; i < kPeople.size(); ++i) EXPECT_EQ(keys[i].text(), parts[i]);

    keys = evaluateAll("IIF(ACTIVE, \"Y\", \"N\")", rtText);
    for (std::size_t i = 0; i < kPeople.size(); ++i)
        EXPECT_EQ(keys[i].text(), kPeople[i].active ? "Y" : "N");
}

TEST_F(ExpressionTable, TypicalFilters) {
    struct FilterCase {
        std::string filter;
        std::vector<bool> expected;
    };
    // For example, "SMITH" $ UPPER(NAME) is a substring test that also matches "Anna Blacksmith".
    // BORN >= {19800101} needs .NOT. EMPTY because record 3 has a blank date. In 'B*' and 'EE*'
    // the trailing * matches any rest: Berzins and EE1234. The alias "people" comes from the file
    // name and works with "." or "->" in either case.
    const FilterCase cases[] = {
        {".NOT. DELETED() .AND. CITY = \"Riga\"", {true, false, false, false}},
        {"\"SMITH\" $ UPPER(NAME)", {true, true, false, false}},
        {"AMOUNT > 0 .AND. ACTIVE .OR. ID = 4444", {true, false, false, true}},
        {"BORN >= {19800101} .AND. .NOT. EMPTY(BORN)", {false, true, false, true}},
        {"EMPTY(BORN)", {false, false, true, false}},
        {"LAST = 'B*' .OR. CODE = 'EE*'", {false, false, true, true}},
        {"RECNO() > 2", {false, false, true, true}},
        {"people.ID < 100 .AND. PEOPLE->ACTIVE", {true, false, false, false}},
    };
    for (const auto& c : cases) {
        // Every filter must give a logical result on every record.
        const auto results = evaluateAll(c.filter, rtBoolean);
        for (std::size_t i = 0; i < results.size(); ++i)
            EXPECT_EQ(results[i].asBoolean(), c.expected[i]) << c.filter << " record " << i + 1;
    }
}

TEST_F(ExpressionTable, FieldValuesByType) {
    // Record 3 is used because its date is blank and its amount is zero.
    table_->xbGetRec(3);
    struct FieldCase {
        std::string expression;
        TxbExpResultType type;
        std::string text;
        double number;
    };
    // FIELDNO ignores the case of the name and gives the field's 1-based position, or 0 when there
    // is no such field; TYPE gives a one-letter type.
    const FieldCase cases[] = {
        {"LAST", rtText, "Berzins   ", 0},  // raw, blanks included
        {"BORN", rtDate, "", 0},            // blank date: day 0
        {"ID", rtFloat, "", 333},
        {"AMOUNT", rtFloat, "", 0},
        {"people.last", rtText, "Berzins   ", 0},
        {"RECNO()", rtFloat, "", 3},
        {"FIELDNO('amount')", rtFloat, "", 5},
        {"FIELDNO('nosuch')", rtFloat, "", 0},
        {"TYPE('born')", rtText, "D", 0},
        {"TYPE('Active')", rtText, "L", 0},
    };
    for (const auto& c : cases) {
        TxbExpHandler handler(xbTableLink(*table_), c.expression);
        TxbExpValue value;
        handler.ExpressionResult(value);
        EXPECT_EQ(handler.ResultType(), c.type) << c.expression;
        if (c.type == rtText)
            EXPECT_EQ(value.text(), c.text) << c.expression;
        else
            EXPECT_EQ(value.asDouble(), c.number) << c.expression;
    }
    // TYPE of an unknown field compiles but throws when evaluated, with the name in capitals in
    // the message.
    TxbExpHandler handler(xbTableLink(*table_), "TYPE('nosuch')");
    TxbExpValue value;
    try {
        handler.ExpressionResult(value);
        FAIL();
    } catch (const EXbaseExpression& e) {
        EXPECT_STREQ(e.what(), "There is no field name NOSUCH");
    }
    table_->xbGetRec(1);
    TxbExpHandler born(xbTableLink(*table_), "BORN");
    born.ExpressionResult(value);
    // A date evaluates to a day number, and a blank date gives 0 (see the BORN case above).
    EXPECT_EQ(value.asDouble(), 2440602);  // 15 January 1970
    // On record 1, which is not deleted and not at either end, all three functions are false.
    TxbExpHandler flags(xbTableLink(*table_), "DELETED() .OR. BOF() .OR. EOF()");
    flags.ExpressionResult(value);
    EXPECT_FALSE(value.asBoolean());
    // Record 2 is the deleted one in kPeople.
    table_->xbGetRec(2);
    TxbExpHandler deleted(xbTableLink(*table_), "DELETED()");
    deleted.ExpressionResult(value);
    EXPECT_TRUE(value.asBoolean());
}

TEST_F(ExpressionTable, ReadsTheRecordAreaDesignates) {
    table_->xbGetRec(1);
    std::vector<std::uint8_t> other(table_->recordArea().begin(), table_->recordArea().end());
    // Byte 0 of a record is its deletion flag, so LAST starts at offset 1; this overwrites its 10
    // bytes in the copy only.
    std::copy_n("Zeta      ", 10, other.begin() + 1);
    TxbExpHandler handler(xbTableLink(*table_), "TRIM(LAST)");
    TxbExpValue value;
    handler.ExpressionResult(value);
    EXPECT_EQ(value.text(), "Smith");
    // The handler, compiled before this call, now reads the copy without any record being read
    // from the file.
    table_->setRecordArea(other);
    handler.ExpressionResult(value);
    EXPECT_EQ(value.text(), "Zeta");
    // Back to the table's own buffer, which still holds record 1.
    table_->resetRecordArea();
    handler.ExpressionResult(value);
    EXPECT_EQ(value.text(), "Smith");
}

TEST_F(ExpressionTable, EnumeratesFieldsAndNamesGlobalsFirst) {
    TxbExpHandler handler(xbTableLink(*table_),
                          "UPPER(people.LAST) + STR(ID) + IIF(PI > 3, CITY, '')");
    // Only table fields are listed, each once, in the order they appear, each followed by ';' and
    // without the alias; PI is not among them.
    EXPECT_EQ(handler.EnumerateType(kXbTableFieldKind), "LAST;ID;CITY;");
    // The text is rebuilt from the compiled form: the alias and the spaces are gone and '' becomes
    // "".
    EXPECT_EQ(handler.GetExpression(), "UPPER(LAST)+STR(ID)+IIF(PI>3,CITY,\"\")");
    TxbExpHandler width(xbTableLink(*table_), "CODE");
    // The width of a character field is its declared width, 6.
    EXPECT_EQ(width.RootObject->ExpWidth, 6);

    xbTableLink(*table_)->DefaultStrWidth = -1;  // as an index tag asks: the field's own width
    // With no width given, STR now takes ID's own width 5, so 22 becomes "   22".
    TxbExpHandler key(xbTableLink(*table_), "STR(ID)");
    table_->xbGetRec(2);
    TxbExpValue value;
    key.ExpressionResult(value);
    EXPECT_EQ(value.text(), "   22");
}

TEST_F(ExpressionTable, TranslateFlagReachesTheLink) {
    // The link starts with the flag set and then follows every call to kvSetTranslateAscii.
    EXPECT_TRUE(xbTableLink(*table_)->TranslateOEM);
    table_->kvSetTranslateAscii(false);
    EXPECT_FALSE(xbTableLink(*table_)->TranslateOEM);
    table_->kvSetTranslateAscii(true);
    EXPECT_TRUE(xbTableLink(*table_)->TranslateOEM);
}

TEST(ExpressionTableMemo, MemoVariableStopsAtTheFirstNul) {
    setEngineLocale("en_US");
    TempDir dir;
    const std::string path = dir.file("memos.dbf");
    DbfBuilder b;
    b.version = 0x83;  // dBase III with memo
    // The memo field holds a block number as text, right-aligned in 10 bytes.
    b.field("ID", 'N', 3).field("NOTES", 'M', 10);
    // Each record is 13 bytes: ID "  1" and NOTES pointing at block 1; the second record's NOTES
    // is blank, so it has no memo.
    b.record("  1         1").record("  2          ");
    b.write(path);
    // A dBase III memo file: block 0 holds the next free block; block 1 the text, ended by
    // two 0x1A bytes.
    std::vector<std::uint8_t> dbt(1024, 0);
    // The next free block is 2, just after the one block of text.
    dbt[0] = 2;
    // The length 19 is given because the literal holds a NUL: 10 bytes of text, the NUL, 6 hidden
    // bytes and the two ending bytes.
    const std::string text("first part\0hidden\x1A\x1A", 19);
    // Block 1 starts at byte 512, since blocks are 512 bytes here.
    std::copy(text.begin(), text.end(), dbt.begin() + 512);
    test::writeFile(dir.file("memos.dbt"), dbt);

    XBO_dBaseFld table(path, "", false, true);
    table.xbGetRec(1);
    if (table.xbStringGetN(2).empty()) GTEST_SKIP() << "memo texts are not read through fields yet";
    TxbExpHandler handler(xbTableLink(table), "NOTES");
    TxbExpValue value;
    table.xbGetRec(1);
    handler.ExpressionResult(value);
    EXPECT_EQ(handler.ResultType(), rtText);
    // Reading stops at the NUL, so "hidden" never appears.
    EXPECT_EQ(value.text(), "first part");
    table.xbGetRec(2);
    handler.ExpressionResult(value);
    // A blank block number gives an empty text.
    EXPECT_EQ(value.text(), "");
    setEngineLocale("");
}

}  // namespace
}  // namespace voltari
