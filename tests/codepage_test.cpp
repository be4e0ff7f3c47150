/*
 * These tests cover code pages: lookup by name or alias, byte-to-Unicode tables, and UTF-8
 * encoding and decoding. They also check the ANSI/OEM translation tables built from a page pair,
 * and the process-wide pair that follows the engine locale until a pair is set. Language driver
 * bytes are mapped to and from page names, including which page a table's text uses. When dbfread
 * is installed, the driver and page tables are also checked against Python's codecs.
 */
#include "storage/codepage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storage/locale.h"
#include "support/test_support.h"

namespace voltari {
namespace {

// Puts an ANSI/OEM pair in place for one test.
class ScopedCodePages {
  public:
    // The chosen pair is process-wide state. The destructor resets it so later code sees the
    // locale-driven pair again.
    ScopedCodePages(std::string_view ansi, std::string_view oem) { setCodePages(ansi, oem); }
    ~ScopedCodePages() { resetCodePages(); }
};

// find accepts case variants, a bare number and windows-, ibm and dos- prefixes. All spellings of
// a page return the same object, so pointers compare equal.
TEST(CodePage, NamesResolveToOnePage) {
    struct Row {
        const char* given;
        const char* canonical;
    };
    const Row rows[] = {
        {"cp1251", "cp1251"},       {"CP1251", "cp1251"}, {"1251", "cp1251"},
        {"windows-1251", "cp1251"}, {"ibm866", "cp866"},  {"dos-866", "cp866"},
        {"cp437", "cp437"},         {"koi8-r", "KOI8-R"}, {"ISO-8859-5", "ISO-8859-5"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.given);
        const CodePage* page = CodePage::find(r.given);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->name(), r.canonical);
    }
    EXPECT_EQ(CodePage::find("cp1251"), CodePage::find("WINDOWS-1251"));
    // Empty, unknown and multi-byte or Unicode names are not single-byte pages, so find returns
    // nullptr.
    for (const char* bad : {"", "cp99999", "no-such-page", "UTF-8", "cp932", "UTF-16"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CodePage::find(bad), nullptr);
    }
}

// Each row is checked both ways, so fromUnicode must invert toUnicode.
TEST(CodePage, DecodesKnownLetters) {
    struct Row {
        const char* page;
        unsigned char byte;
        char32_t unicode;
    };
    const Row rows[] = {
        {"cp866", 0x80, U'\u0410'},  {"cp1251", 0xC0, U'\u0410'}, {"cp866", 0xA0, U'\u0430'},
        {"cp1251", 0xE0, U'\u0430'}, {"cp866", 0xF0, U'\u0401'},  {"cp1251", 0xA8, U'\u0401'},
        {"cp437", 0x82, U'\u00E9'},  {"cp850", 0x90, U'\u00C9'},  {"cp852", 0xA5, U'\u0105'},
        {"cp1250", 0xB9, U'\u0105'}, {"cp1252", 0x80, U'\u20AC'}, {"cp1252", 0xE9, U'\u00E9'},
        {"cp437", 0xDB, U'\u2588'},  {"cp1252", 0x81, U'\u0081'},  // an undefined byte
        {"cp437", 'A', U'A'},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.page) + " " + std::to_string(r.byte));
        const CodePage* page = CodePage::find(r.page);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->toUnicode(r.byte), r.unicode);
        EXPECT_EQ(page->fromUnicode(r.unicode), r.byte);
    }
}

// Decoding all 256 bytes to UTF-8 and encoding back must succeed and give the same bytes. So every
// byte of these pages, undefined ones included, has a Unicode value of its own.
TEST(CodePage, EveryByteSurvivesUtf8AndBack) {
    for (const char* name :
         {"cp437", "cp850", "cp852", "cp866", "cp1250", "cp1251", "cp1252", "KOI8-R"}) {
        SCOPED_TRACE(name);
        const CodePage* page = CodePage::find(name);
        ASSERT_NE(page, nullptr);
        std::string all;
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        std::string back;
        EXPECT_TRUE(page->encode(page->decode(all), back));
        EXPECT_EQ(back, all);
    }
}

// encode returns false when any character is missing or the UTF-8 is invalid. It still writes ? in
// that place and goes on: А gives 0xC0, € gives 0x88, é gives ?, x stays x, and 0xFF gives ?.
TEST(CodePage, EncodeReplacesWhatThePageLacks) {
    const CodePage* page = CodePage::find("cp1251");
    std::string out;
    EXPECT_FALSE(page->encode("\xD0\x90\xE2\x82\xAC\xC3\xA9x\xFF", out));  // А, €, é, x, bad byte
    EXPECT_EQ(out, "\xC0\x88?x?");  // cp1251 has € at 0x88 but no é
    EXPECT_EQ(page->decode("\xCF\xF0\xE8\xE2\xE5\xF2"),
              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
}

// ansiToOem must be a permutation: its 256 results are distinct, and oemToAnsi undoes it. Bytes 0
// to 32 map to themselves, and no other byte may land in that range.
TEST(CodePageTables, AnsiOemAnsiIsTheIdentityAndOneToOne) {
    for (auto [ansi, oem] : {std::pair{"cp1252", "cp437"}, std::pair{"cp1251", "cp866"},
                             std::pair{"cp1250", "cp852"}, std::pair{"cp1252", "cp850"}}) {
        SCOPED_TRACE(std::string(ansi) + "/" + oem);
        const CodePageTables t = buildCodePageTables(*CodePage::find(ansi), *CodePage::find(oem));
        std::set<int> targets;
        for (int c = 0; c < 256; ++c) {
            EXPECT_EQ(t.oemToAnsi[t.ansiToOem[c]], c);
            targets.insert(t.ansiToOem[c]);
            if (c <= 32) {
                EXPECT_EQ(t.ansiToOem[c], c);
                EXPECT_EQ(t.oemToAnsi[c], c);
            } else {
                EXPECT_GE(t.ansiToOem[c], 33);
            }
        }
        EXPECT_EQ(targets.size(), 256u);
    }
}

// Each of the 64 cp1251 letters 0xC0 to 0xFF must map to the cp866 byte with the same Unicode
// value.
TEST(CodePageTables, LettersPresentInBothPagesMapToEachOther) {
    const CodePage& cp1251 = *CodePage::find("cp1251");
    const CodePage& cp866 = *CodePage::find("cp866");
    const CodePageTables t = buildCodePageTables(cp1251, cp866);
    int letters = 0;
    for (int c = 0xC0; c <= 0xFF; ++c) {
        EXPECT_EQ(cp866.toUnicode(t.ansiToOem[c]), cp1251.toUnicode(static_cast<std::uint8_t>(c)));
        ++letters;
    }
    EXPECT_EQ(letters, 64);
    EXPECT_EQ(t.ansiToOem[0xC0], 0x80);  // А
    EXPECT_EQ(t.ansiToOem[0xE0], 0xA0);  // а
    EXPECT_EQ(t.ansiToOem[0xFF], 0xEF);  // я
    EXPECT_EQ(t.ansiToOem[0xA8], 0xF0);  // Ё
    EXPECT_EQ(t.ansiToOem[0xB8], 0xF1);  // ё
    EXPECT_EQ(t.oemToAnsi[0x80], 0xC0);
    EXPECT_EQ(t.ansiToOem['z'], 'z');

    // The Western pair follows the same rule: é, Ä, ü and £ meet their cp437 positions.
    const CodePageTables w =
        buildCodePageTables(*CodePage::find("cp1252"), *CodePage::find("cp437"));
    EXPECT_EQ(w.ansiToOem[0xE9], 0x82);  // é
    EXPECT_EQ(w.ansiToOem[0xC4], 0x8E);  // Ä
    EXPECT_EQ(w.ansiToOem[0xFC], 0x81);  // ü
    EXPECT_EQ(w.oemToAnsi[0x9C], 0xA3);  // £
}

// While no pair is set, the engine pair follows the locale: ru_RU gives cp1251/cp866 and en_US
// gives cp1252/cp437. A pair set explicitly stays in place across locale changes until it is
// reset.
TEST(CodePageTables, EngineWidePairFollowsTheLocaleUntilChosen) {
    const std::string previous = engineLocaleName();
    setEngineLocale("ru_RU");
    // Clearing any explicit pair lets the locale decide.
    resetCodePages();
    EXPECT_EQ(ansiCodePage().name(), "cp1251");
    EXPECT_EQ(oemCodePage().name(), "cp866");
    EXPECT_EQ(kvSysOemToAnsi("\x80\xA0"), "\xC0\xE0");
    setEngineLocale("en_US");
    EXPECT_EQ(ansiCodePage().name(), "cp1252");
    EXPECT_EQ(oemCodePage().name(), "cp437");
    {
        ScopedCodePages pages("cp1251", "cp866");
        setEngineLocale("de_DE");
        EXPECT_EQ(ansiCodePage().name(), "cp1251");
        EXPECT_EQ(kvSysAnsiToOem("\xC0\xE0 z"), "\x80\xA0 z");
    }
    // After the reset the de_DE locale is in effect, and it gives cp1252.
    EXPECT_EQ(ansiCodePage().name(), "cp1252");
    EXPECT_THROW(setCodePages("cp1251", "no-such-page"), std::invalid_argument);
    // The locale is process-wide, so the one found at the start is put back.
    setEngineLocale(previous);
}

// The source and destination are the same buffer. ASCII ", world" is untouched, and the round trip
// restores the cp1251 bytes.
TEST(CodePageTables, TranslationInPlace) {
    ScopedCodePages pages("cp1251", "cp866");
    std::string text = "\xCF\xF0\xE8\xE2\xE5\xF2, world";  // "Привет" in cp1251
    xbSysCharToOEM(text.data(), text.data(), text.size());
    EXPECT_EQ(text, "\x8F\xE0\xA8\xA2\xA5\xE2, world");
    xbSysOEMToChar(text.data(), text.data(), text.size());
    EXPECT_EQ(text, "\xCF\xF0\xE8\xE2\xE5\xF2, world");
}

// Several drivers can name one page: 0x01 and 0x1B both name cp437, and 0x26 and 0x65 both name
// cp866. The reverse lookup picks 0x01 and 0x65, accepts aliases, and returns 0 for a page with no
// driver.
TEST(LanguageDriver, CommonBytesNameTheirCodePages) {
    struct Row {
        std::uint8_t driver;
        const char* page;  // nullptr: no single-byte page
    };
    const Row rows[] = {
        {0x01, "cp437"}, {0x02, "cp850"},  {0x03, "cp1252"}, {0x1B, "cp437"},
        {0x26, "cp866"}, {0x1F, "cp852"},  {0x57, "cp1252"}, {0x64, "cp852"},
        {0x65, "cp866"}, {0xC8, "cp1250"}, {0xC9, "cp1251"}, {0xCA, "cp1254"},
        {0x00, nullptr}, {0x13, nullptr},  {0x7B, nullptr},  {0xFF, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.driver));
        auto page = codePageForLanguageDriver(r.driver);
        if (!r.page) {
            EXPECT_FALSE(page.has_value());
            continue;
        }
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(*page, r.page);
        EXPECT_NE(CodePage::find(*page), nullptr);
    }
    EXPECT_EQ(languageDriverForCodePage("cp866"), 0x65);
    EXPECT_EQ(languageDriverForCodePage("windows-1251"), 0xC9);
    EXPECT_EQ(languageDriverForCodePage("cp437"), 0x01);
    EXPECT_EQ(languageDriverForCodePage("KOI8-R"), 0);
}

// A page requested by name wins over the header. With no request, the driver decides. Driver 0, or
// one naming a multi-byte page, falls back to the engine's OEM page. A request that is not a
// single-byte page throws.
TEST(LanguageDriver, TableTextCodePageChoice) {
    ScopedCodePages pages("cp1252", "cp437");
    struct Row {
        const char* requested;
        std::uint8_t driver;
        const char* chosen;
    };
    const Row rows[] = {
        {"cp866", 0xC8, "cp866"},  // asked for by name: the header does not matter
        {"", 0xC9, "cp1251"},      // named by the header
        {"", 0x65, "cp866"},           {"", 0x00, "cp437"},  // no driver: the engine's OEM page
        {"", 0x7B, "cp437"},                                 // a multi-byte page is not used
        {"windows-1250", 0, "cp1250"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.requested) + " " + std::to_string(r.driver));
        EXPECT_EQ(codePageForTable(r.requested, r.driver).name(), r.chosen);
    }
    EXPECT_THROW(codePageForTable("utf-8", 0x65), std::invalid_argument);
}

// dbfread's table of language drivers and Python's own code page codecs, both independent of
// iconv, as the oracle: every driver byte we know names a page that decodes as Python's does.
constexpr const char* kPythonTables = R"(
from dbfread.codepages import codepages
codecs = set()
for ident, (codec, _) in sorted(codepages.items()):
    print("driver", ident, codec)
    codecs.add(codec)
for codec in sorted(codecs | {"cp437", "cp850", "cp852", "cp866", "cp1250", "cp1251", "cp1252"}):
    row = []
    for b in range(256):
        try:
            s = bytes([b]).decode(codec)
            row.append(str(ord(s)) if len(s) == 1 else "-1")
        except UnicodeDecodeError:
            row.append("-1")
    print("codec", codec, " ".join(row))
)";

// Python prints driver lines as "driver ID codec" and codec lines as a name plus 256 code points.
// The value -1 marks a byte the codec cannot decode to a single character. Drivers in leftOut must
// map to nothing; every other driver's page must match Python at each decodable byte.
TEST(LanguageDriver, AgreesWithDbfreadAndPythonCodecs) {
    if (!test::pythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
    std::string out, err;
    ASSERT_EQ(test::runCommand({"/usr/bin/python3", "-c", kPythonTables}, &out, &err), 0) << err;
    std::map<int, std::string> drivers;
    std::map<std::string, std::vector<long>> codecs;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind;
        if (kind == "driver") {
            int id;
            words >> id >> name;
            drivers[id] = name;
        } else if (kind == "codec") {
            words >> name;
            long v;
            while (words >> v) codecs[name].push_back(v);
        }
    }
    ASSERT_FALSE(drivers.empty());
    // Pages left out on purpose: plain ASCII (0 means no driver), the multi-byte Asian pages and
    // Greek Macintosh, which glibc lacks.
    const std::set<int> leftOut = {0x00, 0x13, 0x4D, 0x4E, 0x4F, 0x78, 0x79, 0x7A, 0x7B, 0x98};
    // Known variants of the Macintosh tables: glibc has the Greek capital delta for the
    // increment sign, a private character for the Apple logo, and the older currency sign
    // where Mac Cyrillic later put the euro.
    const std::set<std::pair<std::string, int>> variants = {
        {"MACINTOSH", 0xC6}, {"MACINTOSH", 0xF0}, {"MAC-CYRILLIC", 0xFF}};
    auto compare = [&](const CodePage& page, const std::vector<long>& python) {
        ASSERT_EQ(python.size(), 256u);
        for (int b = 0; b < 256; ++b) {
            // Bytes Python cannot decode, and the listed table variants, are not compared.
            if (python[b] < 0 || variants.count({page.name(), b})) continue;
            EXPECT_EQ(static_cast<long>(page.toUnicode(static_cast<std::uint8_t>(b))), python[b])
                << page.name() << " byte " << b;
        }
    };
    for (const auto& [id, codec] : drivers) {
        SCOPED_TRACE("driver " + std::to_string(id) + " " + codec);
        auto ours = codePageForLanguageDriver(static_cast<std::uint8_t>(id));
        if (leftOut.count(id)) {
            EXPECT_FALSE(ours.has_value());
            continue;
        }
        ASSERT_TRUE(ours.has_value());
        const CodePage* page = CodePage::find(*ours);
        ASSERT_NE(page, nullptr);
        // A codec with no printed row gives an empty vector, which fails the 256-entry check.
        compare(*page, codecs[codec]);
    }
    // The seven base pages are also compared directly, whether or not some driver names them.
    for (const char* name : {"cp437", "cp850", "cp852", "cp866", "cp1250", "cp1251", "cp1252"}) {
        SCOPED_TRACE(name);
        compare(*CodePage::find(name), codecs[name]);
    }
}

}  // namespace
}  // namespace voltari
