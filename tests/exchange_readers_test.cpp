// The CSV and JSON Lines readers of the import: the forms RFC 4180 and JSON allow, and the
// malformed inputs they refuse with the line named.
#include <gtest/gtest.h>

#include <sstream>

#include "exchange/csv_reader.h"
#include "exchange/exchange_error.h"
#include "exchange/jsonl_reader.h"
#include "exchange/type_inference.h"

namespace voltari {
namespace {

// Calls next until it returns false. The same cells vector is passed to every call, so each row is
// copied into the result as it arrives. An ExchangeError from the reader propagates to the caller.
std::vector<std::vector<std::string>> csvRows(const std::string& text, char delimiter = ',') {
    std::istringstream in(text);
    CsvReader reader(in, delimiter);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> cells;
    while (reader.next(cells)) rows.push_back(cells);
    return rows;
}

// Returns the message of the ExchangeError the reader raises, or "(no error)" when the input
// parses, so the caller can search it for an expected phrase.
std::string csvError(const std::string& text) {
    try {
        csvRows(text);
    } catch (const ExchangeError& e) {
        return e.what();
    }
    return "(no error)";
}

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvReader, ReadsTheFormsOfRfc4180) {
    struct Case {
        const char* what;
        std::string text;
        char delimiter;
        Rows rows;
    };
    // An empty line reads as a row with one empty cell rather than being skipped. Inside quotes,
    // CR LF and LF are kept as written; outside quotes, CR LF ends a row just as LF does. A
    // leading byte order mark is dropped, and UTF-8 bytes pass through unchanged.
    const std::vector<Case> cases{
        {"plain", "a,b\n1,2\n", ',', {{"a", "b"}, {"1", "2"}}},
        {"no last line break", "a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}},
        {"CRLF", "a,b\r\n1,2\r\n", ',', {{"a", "b"}, {"1", "2"}}},
        {"empty cells", ",\n,x\n", ',', {{"", ""}, {"", "x"}}},
        {"quoted delimiter, quote, line breaks",
         "\"a,b\",\"say \"\"hi\"\"\",\"1\r\n2\n3\"\n",
         ',',
         {{"a,b", "say \"hi\"", "1\r\n2\n3"}}},
        {"empty quoted", "\"\",x\n", ',', {{"", "x"}}},
        {"a byte order mark", "\xEF\xBB\xBFname\nAnna\n", ',', {{"name"}, {"Anna"}}},
        {"semicolons", "a;b,c\n", ';', {{"a", "b,c"}}},
        {"tabs", "a\tb\n", '\t', {{"a", "b"}}},
        {"an empty line", "a\n\nb\n", ',', {{"a"}, {""}, {"b"}}},
        {"UTF-8 kept", "\xc3\xa9t\xc3\xa9\n", ',', {{"\xc3\xa9t\xc3\xa9"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(csvRows(c.text, c.delimiter), c.rows) << c.what;
}

TEST(CsvReader, RefusesMalformedInputNamingTheLine) {
    struct Case {
        std::string text;
        const char* message;
    };
    const std::vector<Case> cases{
        {"a\n\"open,b\n", "CSV line 3: a quoted cell is never closed"},
        {"\"a\"b\n", "CSV line 1: text after a closing quote"},
        {"x\nab\"c\n", "CSV line 2: a quote inside a cell"},
        {"a\rb\n", "CSV line 1: a carriage return"},
        {"\xEF\xBB", "byte order mark"},
    };
    // Matching a substring lets each case name only the distinctive part of the message; the whole
    // message is printed when the phrase is missing.
    for (const Case& c : cases)
        EXPECT_NE(csvError(c.text).find(c.message), std::string::npos)
            << c.text << ": " << csvError(c.text);
}

// Follows the same pattern as csvRows: one vector of members per object, with the member vector
// reused from call to call.
std::vector<std::vector<JsonMember>> jsonRows(const std::string& text) {
    std::istringstream in(text);
    JsonLinesReader reader(in);
    std::vector<std::vector<JsonMember>> rows;
    std::vector<JsonMember> members;
    while (reader.next(members)) rows.push_back(members);
    return rows;
}

TEST(JsonLinesReader, ReadsObjectsOfPlainValues) {
    // The one input holds escapes including a surrogate pair, a blank line, a line indented with
    // spaces and ending in CR LF, and a last line with no line break. The blank line yields no
    // row, unlike in the CSV reader, so the three objects give exactly three rows.
    const auto rows = jsonRows(
        "{\"_recno\": 1, \"A\": \"x\\ty\\u00e9\\ud83d\\ude00\", \"B\": -1.5e3, \"C\": true, "
        "\"D\": null, \"E\": false}\n\n  {}\r\n{\"A\":\"\\\"\\\\\\/\"}");
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 6u);
    EXPECT_EQ(rows[0][1].text, "x\ty\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(rows[0][2].kind, JsonMember::Kind::Number);
    // A number keeps its source text, exponent included, and is not converted.
    EXPECT_EQ(rows[0][2].text, "-1.5e3");
    EXPECT_EQ(rows[0][3].kind, JsonMember::Kind::True);
    EXPECT_EQ(rows[0][4].kind, JsonMember::Kind::Null);
    EXPECT_EQ(rows[0][5].kind, JsonMember::Kind::False);
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(rows[2][0].text, "\"\\/");
}

TEST(JsonLinesReader, RefusesMalformedLines) {
    const std::vector<std::pair<std::string, const char*>> cases{
        {"[1]", "one JSON object"},
        {"{\"a\": {}}", "nested"},
        {"{\"a\": 1} x", "text after"},
        {"{\"a\" 1}", "colon"},
        {"{\"a\": 01x}", "comma or a closing brace"},
        {"{\"a\": \"\\ud800\"}", "surrogate"},
        {"{\"a\": \"\xff\"}", "not UTF-8"},
        {"{\"a\": \"x", "never closed"},
        {"{\"a\": 1, \"a\": 2}", "twice"},
        {"{\"a\": 1.}", "point"},
        {"{\"a\": tru}", "value was expected"},
        {"{}\n{\"a\": \"\t\"}", "line 2: a control character"},
    };
    for (const auto& [text, message] : cases) {
        std::string error = "(no error)";
        try {
            jsonRows(text);
        } catch (const ExchangeError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(message), std::string::npos) << text << ": " << error;
    }
}

TEST(TypeInference, PicksTheNarrowestTypeEveryValueFits) {
    struct Case {
        std::vector<std::string> values;
        char type;
        int length;
        int decimals;
    };
    // One value that breaks a type's rules widens the whole column. "2024-02-30" names no day, so
    // that column becomes Character. Leading zeros as in "007" keep digits as text. Empty values
    // fit every type, and a column with only empty values becomes Character with length 1. A value
    // of 255 characters, or one with a line break, makes a Memo of length 10.
    const std::vector<Case> cases{
        {{"T", "f", ""}, 'L', 1, 0},        {{"2024-02-29", ""}, 'D', 8, 0},
        {{"2024-02-30"}, 'C', 10, 0},       {{"12", "-3.25", "100"}, 'N', 7, 2},
        {{"007", "12"}, 'C', 3, 0},         {{"20240101"}, 'N', 8, 0},
        {{"abc", "12"}, 'C', 3, 0},         {{std::string(255, 'x')}, 'M', 10, 0},
        {{"two\nlines"}, 'M', 10, 0},       {{"", ""}, 'C', 1, 0},
        {{"\xc3\xa9t\xc3\xa9"}, 'C', 3, 0},
    };
    // Each case gets a fresh TypeInference. The expected lengths show how widths are counted. For
    // Numeric, 12, -3.25 and 100 give length 7 with 2 decimals, enough for the sign, three integer
    // digits, the point and two decimals. For Character, the two-byte UTF-8 letters of the last
    // case count one each, so it gets length 3.
    for (const Case& c : cases) {
        TypeInference inference;
        for (const std::string& v : c.values) inference.add(0, "col", v);
        const auto fields = inference.fields();
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].type, c.type) << c.values[0];
        EXPECT_EQ(fields[0].length, c.length) << c.values[0];
        EXPECT_EQ(fields[0].decimals, c.decimals) << c.values[0];
    }
    // Passing the current field count as the index starts a new column for each name. Names are
    // upper-cased, cut to ten characters and have blanks turned into underscores. A name that
    // would repeat an earlier one gets a digit in its last place, so "first name!" becomes
    // FIRST_NAM2.
    TypeInference names;
    for (const char* n : {"first name", "first name!", "1st", "a_very_long_column"})
        names.add(names.fields().size(), n, "x");
    std::vector<std::string> got;
    for (const auto& f : names.fields()) got.push_back(f.name);
    EXPECT_EQ(got, (std::vector<std::string>{"FIRST_NAME", "FIRST_NAM2", "F1ST", "A_VERY_LON"}));
}

}  // namespace
}  // namespace voltari
