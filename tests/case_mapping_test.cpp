// Case mapping of table texts works in the table's own code page, whatever the locale: UPPER,
// LOWER, case-insensitive filters, find --ignore-case, grep, and the keys of an UPPER(NAME)
// index written under one locale and kept under another. Tables in cp866, cp1251 and cp850,
// each under more than one locale, in this process and in voltari-cli with LC_ALL set.
#include <gtest/gtest.h>

#include <memory>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "expr/text_ops.h"
#include "storage/codepage.h"
#include "storage/locale.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

struct PageCase {
    const char* page;
    std::uint8_t driver;  // language driver byte naming the page; 0: named on the command line
    const char* mixed;    // UTF-8
    const char* upper;
    const char* lower;
};

const PageCase kPages[] = {
    {"cp866", 0x65, "Иванов", "ИВАНОВ", "иванов"},
    {"cp1251", 0xC9, "Иванов", "ИВАНОВ", "иванов"},
    {"cp850", 0x02, "Müller", "MÜLLER", "müller"},
    {"cp866", 0x00, "Ёжиков", "ЁЖИКОВ", "ёжиков"},
};

std::string encoded(const char* page, std::string_view utf8) {
    std::string bytes;
    EXPECT_TRUE(CodePage::find(page)->encode(utf8, bytes));
    return bytes;
}

// NAME C(12): the mixed, upper and lower spellings, then a name that is not one of them.
std::string writeNames(const test::TempDir& dir, const PageCase& c) {
    test::DbfBuilder b;
    b.languageDriver = c.driver;
    b.field("NAME", 'C', 12);
    for (const char* name : {c.mixed, c.upper, c.lower, "Smith"}) {
        std::string bytes = encoded(c.page, name);
        bytes.resize(12, ' ');
        b.record(bytes);
    }
    const std::string path = dir.file(std::string("names_") + c.page + ".dbf");
    b.write(path);
    return path;
}

class CaseMappingLocales : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        setEngineLocale(GetParam());
        resetCodePages();
    }
    void TearDown() override {
        setEngineLocale("");
        resetCodePages();
    }
};

TEST_P(CaseMappingLocales, UpperLowerAndCaseInsensitiveFiltersUseTheTablesPage) {
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(std::string(c.page) + " " + c.mixed);
        test::TempDir dir;
        const std::string path = writeNames(dir, c);
        XBO_dBHandler table(path, "", false, true);
        if (!c.driver) xbSetTableTextCodePage(table, CodePage::find(c.page));
        const CodePage& page = *CodePage::find(c.page);
        TxbExpHandler upper(xbTableLink(table), "UPPER(NAME)");
        TxbExpHandler lower(xbTableLink(table), "LOWER(NAME)");
        TxbExpHandler isUpper(xbTableLink(table), "ISUPPER(NAME)");
        TxbExpValue value;
        for (std::int64_t n = 1; n <= 3; ++n) {
            table.xbGetRec(n);
            upper.ExpressionResult(value);
            EXPECT_EQ(page.decode(value.text()), std::string(c.upper) + "      ");
            lower.ExpressionResult(value);
            EXPECT_EQ(page.decode(value.text()), std::string(c.lower) + "      ");
            isUpper.ExpressionResult(value);
            EXPECT_EQ(value.asBoolean(), n != 3);
        }
        // A filter that ignores case finds all three spellings, and only them.
        table.xbSetFilterExpr("NAME = \"" + encoded(c.page, c.lower) + "\"", true, true);
        table.xbSetFilterActive(true);
        int seen = 0;
        for (table.xbGetRec(ReadTop); table.OnRecord; table.xbGetRec(ReadNext)) ++seen;
        EXPECT_EQ(seen, 3);
        table.xbSetFilterActive(false);
        // Locating by value and searching free text fold in the same page. Values come as
        // program text, as the program's fields give them.
        const std::string wanted = table.kvGetTranslateAscii()
                                       ? kvSysOemToAnsi(encoded(c.page, c.upper))
                                       : encoded(c.page, c.upper);
        std::vector<XBO_dBaseFld::StuffValue> values{wanted};
        int located = 0;
        for (std::int64_t start = -1; table.xbLocateRecord("NAME;", values, true, false, start);
             start = table.currentRecord())
            if (++located > 3) break;
        EXPECT_EQ(located, 3);
        table.SearchOptions = SearchIgnoreCase;
        int found = 0;
        std::int64_t record = 0;
        for (;;) {
            int field = 0;
            const std::int64_t before = record;
            if (table.xbSearchDBF(wanted, field, record, 0) == 0 || record <= before) break;
            ++found;
        }
        EXPECT_EQ(found, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, CaseMappingLocales,
                         ::testing::Values("en_US", "ru_RU", "C", "tr_TR"));

TEST(CaseMappingPage, CharactersWithoutAPairStayAndEveryByteMapsInsideThePage) {
    const CodePage& cp850 = *CodePage::find("cp850");
    std::string text;
    xbExpUpper(encoded("cp850", "straße ÿ 1µ"), text, cp850);
    // ß has no one-character capital; Ÿ is not in cp850; µ's capital (Greek Mu) neither.
    EXPECT_EQ(cp850.decode(text), "STRAßE ÿ 1µ");
    for (const char* name : {"cp866", "cp1251", "cp850", "cp437", "cp1252"}) {
        const TxbCaseTables& t = xbExpCaseTables(*CodePage::find(name));
        for (int b = 0; b < 256; ++b) {
            // Mapping twice changes nothing more, and a capital's small letter has it as its
            // capital again (a dotless i may go to I and I to i).
            EXPECT_EQ(t.upper[t.upper[b]], t.upper[b]) << name << " " << b;
            EXPECT_EQ(t.upper[t.lower[t.upper[b]]], t.upper[b]) << name << " " << b;
        }
    }
}

// voltari-cli under an environment locale: the engine takes LC_ALL as its locale, so the
// commands' results must be the same under each.
int runCliIn(const std::string& locale, const std::vector<std::string>& args, std::string* out,
             std::string* err) {
    std::vector<std::string> argv{VOLTARI_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runCommand(argv, out, err, {"LC_ALL=" + locale, "LANG=" + locale});
}

TEST(CaseMappingCli, ResultsAndIndexKeysDoNotDependOnTheLocale) {
    const std::vector<std::string> locales = {"C.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8"};
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(std::string(c.page) + " " + c.mixed);
        test::TempDir dir;
        const std::string table = writeNames(dir, c);
        std::vector<std::string> pageArgs;
        if (!c.driver) pageArgs = {"--codepage", c.page};
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), pageArgs.begin(), pageArgs.end());
            return args;
        };
        const std::string ntx = dir.file("upper.ntx");
        std::string out, err;
        ASSERT_EQ(
            runCliIn(locales[0], with({"index", table, ntx, "--key", "UPPER(NAME)"}), &out, &err),
            0)
            << err;
        for (const std::string& locale : locales) {
            SCOPED_TRACE(locale);
            const std::string quotedUpper = "\"" + std::string(c.upper) + "\"";
            ASSERT_EQ(runCliIn(locale, with({"eval", table, "UPPER(NAME)", "--for", "RECNO() < 4"}),
                               &out, &err),
                      0)
                << err;
            EXPECT_EQ(test::recnos(out), (std::vector<std::string>{"1", "2", "3"}));
            for (const char* line : {"{\"_recno\": 1, \"value\": ", "{\"_recno\": 2, \"value\": ",
                                     "{\"_recno\": 3, \"value\": "})
                EXPECT_NE(out.find(std::string(line) + "\"" + c.upper + "      \"}"),
                          std::string::npos)
                    << out;
            const struct {
                std::vector<std::string> args;
            } queries[] = {
                {{"dump", table, "--filter", "UPPER(NAME) = " + quotedUpper}},
                {{"find", table, std::string("NAME=") + c.lower, "--ignore-case"}},
                {{"grep", table, c.lower}},
                {{"seek", table, "--index", ntx, c.upper}},
            };
            for (const auto& q : queries) {
                SCOPED_TRACE(q.args[0]);
                out.clear();
                EXPECT_EQ(runCliIn(locale, with(q.args), &out, &err), 0) << err;
                const auto found = test::recnos(out);
                const std::vector<std::string> expected =
                    q.args[0] == "seek" ? std::vector<std::string>{"1"}
                                        : std::vector<std::string>{"1", "2", "3"};
                EXPECT_EQ(found, expected);
            }
            // A write under this locale keeps the index written under the first one.
            ASSERT_EQ(
                runCliIn(locale,
                         with({"put", table, "4", std::string("NAME=") + c.mixed, "--index", ntx}),
                         &out, &err),
                0)
                << err;
            EXPECT_EQ(runCliIn(locale, with({"check", table, "--index", ntx}), &out, &err), 0)
                << out << err;
            ASSERT_EQ(runCliIn(locale, with({"put", table, "4", "NAME=Smith", "--index", ntx}),
                               &out, &err),
                      0)
                << err;
        }
        EXPECT_EQ(runCliIn(locales[1], with({"check", table, "--index", ntx}), &out, &err), 0)
            << out << err;
    }
}

}  // namespace
}  // namespace voltari
