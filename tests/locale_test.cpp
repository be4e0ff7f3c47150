/*
 * Tests the engine's text services under a chosen locale and ANSI/OEM code-page pair: collation,
 * case-insensitive comparison, case conversion, plain and wildcard substring positions, the
 * ANSI/OEM byte mapping, and how locale names and the environment pick the engine locale. Most
 * tests install their locale and pages through ScopedTextLocale and turn UTF-8 literals into
 * code-page bytes with ansi(), so the functions under test always see single-byte text in the
 * active ANSI page, never UTF-8. Results that are text are turned back with utf8() before they are
 * compared with the literals.
 */
#include "storage/locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "storage/codepage.h"

namespace voltari {
namespace {

// Puts a locale and an ANSI/OEM pair in place for one test.
class ScopedTextLocale {
  public:
    // The previous locale name is read in the initialiser, before setEngineLocale runs, so the
    // destructor can put back what was active; the code pages are not saved and are reset to their
    // defaults instead.
    ScopedTextLocale(std::string_view locale, std::string_view ansi, std::string_view oem)
        : previous_(engineLocaleName()) {
        setEngineLocale(locale);
        setCodePages(ansi, oem);
    }
    ~ScopedTextLocale() {
        setEngineLocale(previous_);
        resetCodePages();
    }

  private:
    std::string previous_;
};

// UTF-8 literal to bytes of the engine-wide ANSI code page.
std::string ansi(std::string_view utf8) {
    std::string out;
    // A word the page cannot hold fails the test but still returns whatever encode left in out, so
    // the loop goes on and reports every bad word.
    EXPECT_TRUE(ansiCodePage().encode(utf8, out)) << utf8;
    return out;
}

// Inverse of ansi(): bytes in the active ANSI page back to UTF-8, so results can be checked
// against readable literals.
std::string utf8(std::string_view bytes) {
    return ansiCodePage().decode(bytes);
}

// The words in the order a reader of the language expects; none is in byte order.
struct Ordering {
    const char* locale;
    const char* ansiPage;
    const char* oemPage;
    std::vector<const char*> words;
};

// Each list is strictly ascending, so no two words may compare equal. The second Russian list puts
// each lowercase word just before its capitalised twin and a word before its longer extensions;
// the Czech list puts "chata" after "hora", a case byte order cannot produce.
const Ordering kOrderings[] = {
    {"ru_RU",
     "cp1251",
     "cp866",
     {"абрикос", "Банан", "вишня", "ёж", "Ёж", "ёлка", "ель", "жук", "яблоко"}},
    {"ru_RU", "cp1251", "cp866", {"а", "А", "аб", "Аб", "б", "Б"}},
    {"fr_FR", "cp1252", "cp437", {"cote", "côte", "école", "Élan", "etude", "zèbre"}},
    {"de_DE", "cp1252", "cp437", {"Apfel", "Äpfel", "Bär", "Zucker", "zur"}},
    {"en_US", "cp1252", "cp437", {"apple", "Apple", "banana", "Banana", "cherry"}},
    {"cs_CZ", "cp1250", "cp852", {"cena", "čaj", "hora", "chata", "ryba", "řeka", "zima"}},
};

TEST(TextServices, CompareOrdersAsAReaderOfTheLocaleExpects) {
    for (const auto& o : kOrderings) {
        SCOPED_TRACE(std::string(o.locale) + " " + o.words.front());
        ScopedTextLocale scope(o.locale, o.ansiPage, o.oemPage);
        std::vector<std::string> words;
        for (const char* w : o.words) words.push_back(ansi(w));
        // Every ordered pair is compared, the diagonal included, so one pass checks the sign,
        // antisymmetry and that only a word compared with itself gives zero; for example "ёж"
        // against "Ёж" must be negative and not zero.
        for (std::size_t i = 0; i < words.size(); ++i) {
            for (std::size_t j = 0; j < words.size(); ++j) {
                const int r = xbStrCompare(words[i], words[j]);
                EXPECT_EQ(r < 0, i < j) << o.words[i] << " vs " << o.words[j];
                EXPECT_EQ(r == 0, i == j) << o.words[i] << " vs " << o.words[j];
            }
        }
        // The byte order differs, so the test says something about the collation.
        std::vector<std::string> byBytes = words;
        std::sort(byBytes.begin(), byBytes.end());
        // If sorting by bytes reproduced the list, the pair checks above would pass for plain byte
        // comparison too.
        EXPECT_NE(byBytes, words);
    }
}

TEST(TextServices, CompareIgnoringCaseKeepsAccents) {
    struct Row {
        const char* locale;
        const char* ansiPage;
        const char* oemPage;
        const char* a;
        const char* b;
        int sensitive;    // sign of xbStrCompare
        int insensitive;  // sign of xbStrCompareI
    };
    // The expected values are exactly -1, 0 or 1, so the functions must return a normalised sign
    // and not just any negative or positive number. "ABC" after "abc" means lowercase sorts first
    // when case counts; "Б" after "а" in both columns shows the letter decides before case does.
    const Row rows[] = {
        {"en_US", "cp1252", "cp437", "ABC", "abc", 1, 0},
        {"en_US", "cp1252", "cp437", "abc", "abc", 0, 0},
        {"en_US", "cp1252", "cp437", "AB", "ABC", -1, -1},
        {"en_US", "cp1252", "cp437", "", "A", -1, -1},
        {"en_US", "cp1252", "cp437", "", "", 0, 0},
        {"fr_FR", "cp1252", "cp437", "ÉCOLE", "école", 1, 0},
        {"fr_FR", "cp1252", "cp437", "ecole", "école", -1, -1},
        {"ru_RU", "cp1251", "cp866", "ПРИВЕТ", "привет", 1, 0},
        {"ru_RU", "cp1251", "cp866", "ЁЖ", "ёж", 1, 0},
        {"ru_RU", "cp1251", "cp866", "еж", "ёж", -1, -1},
        {"ru_RU", "cp1251", "cp866", "Б", "а", 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " / " + r.b);
        ScopedTextLocale scope(r.locale, r.ansiPage, r.oemPage);
        const std::string a = ansi(r.a), b = ansi(r.b);
        EXPECT_EQ(xbStrCompare(a, b), r.sensitive);
        // Swapping the arguments must negate the result, which also holds the zero rows to zero
        // both ways.
        EXPECT_EQ(xbStrCompare(b, a), -r.sensitive);
        EXPECT_EQ(xbStrCompareI(a, b), r.insensitive);
        EXPECT_EQ(xbStrCompareI(b, a), -r.insensitive);
        // The NUL-terminated buffer forms must agree with the string forms on the same bytes.
        EXPECT_EQ(xbBufCompare(a.c_str(), b.c_str()), r.sensitive);
        EXPECT_EQ(xbBufCompareI(a.c_str(), b.c_str()), r.insensitive);
    }
}

TEST(TextServices, CaseSensitiveOrderIsTotal) {
    ScopedTextLocale scope("en_US", "cp1252", "cp437");
    // Control characters are ignorable to the collator, yet the texts differ.
    EXPECT_NE(xbStrCompare(std::string("a\x01", 2), "a"), 0);
    // The nonzero result must still be antisymmetric, so the tie-break on ignorable characters
    // gives a total order.
    EXPECT_EQ(xbStrCompare(std::string("a\x01", 2), "a"),
              -xbStrCompare("a", std::string("a\x01", 2)));
}

// No locale is installed here: null is read as the empty string whatever the current locale, and
// empty sorts before "a".
TEST(TextServices, BufferFormsTakeNullAsEmpty) {
    EXPECT_EQ(xbBufCompare(nullptr, nullptr), 0);
    EXPECT_EQ(xbBufCompare(nullptr, "a"), -1);
    EXPECT_EQ(xbBufCompareI("a", nullptr), 1);
}

TEST(TextServices, CaseConversionFollowsLocaleAndCodePage) {
    struct Row {
        const char* locale;
        const char* ansiPage;
        const char* oemPage;
        const char* text;
        const char* upper;
        const char* lower;
    };
    // The en_US rows with cp1251 and cp1254 show the code page decides which bytes are letters
    // ("щука" still changes case), while the locale decides rules such as Turkish dotted and
    // dotless i, which apply only under tr_TR.
    const Row rows[] = {
        {"en_US", "cp1252", "cp437", "Hello, World 42", "HELLO, WORLD 42", "hello, world 42"},
        {"fr_FR", "cp1252", "cp437", "École ÿ", "ÉCOLE Ÿ", "école ÿ"},
        {"de_DE", "cp1252", "cp437", "Straße", "STRAßE", "straße"},  // ß has no one-letter capital
        {"ru_RU", "cp1251", "cp866", "Привет, Ёлка", "ПРИВЕТ, ЁЛКА", "привет, ёлка"},
        {"en_US", "cp1251", "cp866", "щука", "ЩУКА", "щука"},
        {"tr_TR", "cp1254", "cp857", "istanbul IŞIK", "İSTANBUL IŞIK", "istanbul ışık"},
        {"en_US", "cp1254", "cp857", "istanbul", "ISTANBUL", "istanbul"},
        {"cs_CZ", "cp1250", "cp852", "Řeka čaj", "ŘEKA ČAJ", "řeka čaj"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " " + r.text);
        ScopedTextLocale scope(r.locale, r.ansiPage, r.oemPage);
        const std::string text = ansi(r.text);
        const std::string upper = xbStrUpperCase(text);
        const std::string lower = xbStrLowerCase(text);
        // Conversion keeps the byte count, one byte in and one byte out; that is why "ß" stays as
        // it is in the uppercase form.
        EXPECT_EQ(upper.size(), text.size());
        EXPECT_EQ(utf8(upper), r.upper);
        EXPECT_EQ(utf8(lower), r.lower);
        // The in-place buffer forms run on a copy and must match the string forms: uppercase
        // against xbStrUpperCase, then lowering that result against xbStrLowerCase applied to the
        // same uppercase text.
        std::string inPlace = text;
        xbBufUpperCase(inPlace.data(), inPlace.size());
        EXPECT_EQ(inPlace, upper);
        xbBufLowerCase(inPlace.data(), inPlace.size());
        EXPECT_EQ(utf8(inPlace), utf8(xbStrLowerCase(upper)));
    }
}

TEST(TextServices, Position) {
    struct Row {
        const char* part;
        const char* text;
        int expected;
    };
    // Positions are 1-based with 0 for not found; an empty part or a part longer than the text
    // gives 0, the match is case-sensitive ("A" in "abc" is 0), and the first occurrence wins
    // ("bc" in "abcbc" is 2).
    const Row rows[] = {
        {"b", "abc", 2},    {"abc", "abc", 1},  {"c", "abc", 3}, {"d", "abc", 0}, {"", "abc", 0},
        {"abcd", "abc", 0}, {"bc", "abcbc", 2}, {"A", "abc", 0}, {"x", "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.part) + " in " + r.text);
        EXPECT_EQ(xbStrPosition(r.part, r.text), r.expected);
    }
}

TEST(TextServices, WildcardPosition) {
    struct Row {
        const char* pattern;
        const char* text;
        int expected;
    };
    // Results are 1-based like xbStrPosition, with 0 for no match; a trailing "*" adds nothing
    // ("bc*" in "abcd" is 2), and a plain pattern is found anywhere ("c" in "abc" is 3).
    const Row rows[] = {
        {"a?c", "abcde", 1}, {"*b?d", "abcd", 0},  // "?" is not honoured after a leading "*"
        {"*bcd", "abcd", 2}, {"*", "abc", 1},      {"**", "abc", 1},
        {"*", "", 0},  // text shorter than the pattern
        {"", "abc", 0},      {"abcdef", "abc", 0}, {"bc*", "abcd", 2},
        {"*bc*", "abcd", 2}, {"*?*", "abc", 0},  // a leading star: the "?" is a plain character
        {"?b", "abc", 1},    {"?c", "abc", 0},   // "?" counts from the text's first character only
        {"??c", "abc", 1},   {"a?", "xab", 0},     {"c", "abc", 3},
        {"x?z", "xyz", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.pattern) + " in " + r.text);
        EXPECT_EQ(xbStrPosWild(r.pattern, r.text), r.expected);
    }
}

TEST(TextServices, AnsiOemRoundTripUnderBothPairs) {
    for (auto [locale, a, o] :
         {std::tuple{"en_US", "cp1252", "cp437"}, std::tuple{"ru_RU", "cp1251", "cp866"}}) {
        SCOPED_TRACE(a);
        ScopedTextLocale scope(locale, a, o);
        std::string all;
        // The input holds every byte value once, 0 through 255, so the mapping is checked over the
        // whole page.
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        const std::string oem = kvSysAnsiToOem(all);
        EXPECT_EQ(oem.size(), 256u);
        // Converting there and back must return every byte unchanged.
        EXPECT_EQ(kvSysOemToAnsi(oem), all);
        std::string sorted = oem;
        std::sort(sorted.begin(), sorted.end());
        // After sorting, no two OEM bytes may be equal, so the ANSI-to-OEM mapping is one to one
        // over all 256 values.
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    }
}

TEST(TextServices, LocaleNames) {
    struct Row {
        const char* given;
        const char* name;
    };
    // "C", "POSIX" and "C.UTF-8" all become "en_US"; a codeset after "." and a modifier after "@"
    // are dropped, and "-" becomes "_".
    const Row rows[] = {
        {"C", "en_US"},
        {"POSIX", "en_US"},
        {"C.UTF-8", "en_US"},
        {"ru_RU.UTF-8", "ru_RU"},
        {"de-DE", "de_DE"},
        {"fr_FR@euro", "fr_FR"},
        {"ru_RU.CP1251", "ru_RU"},
    };
    const std::string previous = engineLocaleName();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.given);
        setEngineLocale(r.given);
        EXPECT_EQ(engineLocaleName(), r.name);
    }
    setEngineLocale(previous);
}

// An empty name takes the environment's locale: LC_ALL first, then LANG.
TEST(TextServices, DefaultLocaleComesFromTheEnvironment) {
    struct Row {
        const char* lcAll;  // nullptr: unset
        const char* lang;
        const char* name;
    };
    // LC_ALL wins over LANG whenever it is set and not empty: the empty LC_ALL row falls through
    // to LANG, and LC_ALL "C" gives "en_US" even with a Russian LANG. With neither variable set,
    // the result is also "en_US".
    const Row rows[] = {
        {"ru_RU.UTF-8", "de_DE.UTF-8", "ru_RU"},
        {nullptr, "de_DE.UTF-8", "de_DE"},
        {"", "fr_FR", "fr_FR"},
        {"C", "ru_RU.UTF-8", "en_US"},
        {nullptr, "POSIX", "en_US"},
        {nullptr, nullptr, "en_US"},
    };
    // Returns nullopt for an unset variable, so restoring can unset it again rather than setting
    // it to an empty value.
    auto saved = [](const char* variable) -> std::optional<std::string> {
        const char* v = std::getenv(variable);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // A null value unsets the variable; setenv's third argument 1 overwrites an existing value.
    auto put = [](const char* variable, const char* value) {
        if (value) {
            setenv(variable, value, 1);
        } else {
            unsetenv(variable);
        }
    };
    const auto lcAll = saved("LC_ALL"), lang = saved("LANG");
    const std::string previous = engineLocaleName();
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.lcAll ? r.lcAll : "-") + " " + (r.lang ? r.lang : "-"));
        put("LC_ALL", r.lcAll);
        put("LANG", r.lang);
        setEngineLocale("");
        EXPECT_EQ(engineLocaleName(), r.name);
    }
    // The environment and the engine locale are put back as they were before the loop, so later
    // tests are not affected.
    put("LC_ALL", lcAll ? lcAll->c_str() : nullptr);
    put("LANG", lang ? lang->c_str() : nullptr);
    setEngineLocale(previous);
}

}  // namespace
}  // namespace voltari
