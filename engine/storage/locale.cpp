/*
 * Keeps one process-wide locale state and builds the engine's text services from it: comparison
 * through ICU collators, case conversion through 256-byte tables, the date pattern and the decimal
 * separator. setEngineLocale() refills the state through LocaleState::set, which bumps a
 * generation counter. The case tables and the decimal separator save the generation they were
 * built for and rebuild lazily when it differs. Text bytes are decoded through the ANSI code page
 * before ICU sees them, and the case tables also rebuild when that page or its generation changes.
 * Collators are cached per locale id in a static map whose entries are never erased, so switching
 * back to a locale reuses them.
 */
#include "storage/locale.h"

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "storage/codepage.h"

namespace voltari {
namespace {

// "ru_RU.UTF-8@euro" -> "ru_RU"; "C", "POSIX" and nothing mean en_US.
std::string localeIdOf(std::string_view name) {
    // Cuts at the first '.' or '@'; when neither is present, find returns npos and substr keeps
    // the whole name.
    std::string id(name.substr(0, name.find_first_of(".@")));
    if (id.empty() || id == "C" || id == "POSIX") return "en_US";
    // ICU takes underscores, so "de-DE" becomes "de_DE".
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

std::string environmentLocale() {
    // LC_ALL wins over LANG, and a variable set to an empty value counts as unset; with neither,
    // the empty result maps to en_US in localeIdOf.
    for (const char* variable : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

// The locale's short date pattern reduced to its day, month and year fields and the
// separators between them (letters dropped from separators, so they never read as fields).
std::string normalizeDatePattern(const icu::UnicodeString& pattern) {
    std::string result;
    std::string pending;
    const int32_t n = pattern.length();
    // Example "d.M.yy": 'd' gives "dd", '.' waits in pending, 'M' gives "MM" with the '.' in
    // front, and the two-letter run "yy" gives "yy", so the result is "dd.MM.yy".
    for (int32_t i = 0; i < n;) {
        const char16_t c = pattern.charAt(i);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            int32_t run = 1;
            while (i + run < n && pattern.charAt(i + run) == c) ++run;
            i += run;
            std::string field;
            if (c == 'd') field = "dd";
            if (c == 'M' || c == 'L') field = "MM";
            // Only a run of exactly two gives "yy"; "y", "yyy" and "yyyy" all give "yyyy".
            if (c == 'y' || c == 'u') field = run == 2 ? "yy" : "yyyy";
            // A letter that is not a day, month or year field, such as an era, drops the separator
            // collected before it.
            if (field.empty()) {
                pending.clear();
                continue;
            }
            // Separators are written only between fields, so leading text is dropped; trailing
            // pending text is never appended.
            if (!result.empty()) result += pending;
            pending.clear();
            result += field;
        } else if (c == '\'') {
            // Quoted literal text: only its punctuation is kept.
            ++i;
            while (i < n) {
                const char16_t q = pattern.charAt(i++);
                if (q == '\'') {
                    // A doubled quote inside quoted text stands for one apostrophe: it is skipped
                    // and the quoted run goes on.
                    if (i < n && pattern.charAt(i) == '\'') {
                        ++i;
                        continue;
                    }
                    break;
                }
                if (q < 0x80 && !((q >= 'a' && q <= 'z') || (q >= 'A' && q <= 'Z')))
                    pending += static_cast<char>(q);
            }
        } else {
            // Non-ASCII separator characters are dropped, because the result is a narrow string.
            if (c < 0x80) pending += static_cast<char>(c);
            ++i;
        }
    }
    // An empty pattern or one without any day, month or year field falls back to the en_US form.
    return result.empty() ? "MM/dd/yyyy" : result;
}

std::string shortDatePatternOf(const icu::Locale& locale) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    icu::UnicodeString pattern;
    // If the created format is not a SimpleDateFormat, or is null, dynamic_cast yields null, the
    // pattern stays empty and the fallback applies.
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) {
        simple->toPattern(pattern);
    }
    return normalizeDatePattern(pattern);
}

struct Collators {
    std::unique_ptr<icu::Collator> withCase;     // tertiary strength
    std::unique_ptr<icu::Collator> withoutCase;  // secondary: accents count, case does not
};

// The collators pointer refers into the static cache map; map nodes do not move when entries are
// added, so the pointer stays valid.
struct LocaleState {
    std::string id;
    icu::Locale locale;
    std::string datePattern;
    std::uint64_t generation = 0;
    Collators* collators = nullptr;

    // Case tables for the current locale and ANSI code page.
    std::array<std::uint8_t, 256> upper{};
    std::array<std::uint8_t, 256> lower{};
    // These three record what the case tables were last built for; caseTables() compares them
    // before it reuses the tables.
    std::uint64_t caseLocaleGeneration = 0;
    std::uint64_t caseCodePageGeneration = 0;
    const CodePage* caseCodePage = nullptr;

    void set(std::string_view name, std::string_view pattern);
};

Collators& collatorsFor(const std::string& id, const icu::Locale& locale) {
    // Keyed by locale id, so each locale builds its collators once.
    static std::map<std::string, Collators> cache;
    auto it = cache.find(id);
    if (it != cache.end()) return it->second;
    Collators c;
    UErrorCode status = U_ZERO_ERROR;
    c.withCase.reset(icu::Collator::createInstance(locale, status));
    // If the locale's collator cannot be created, the root collator takes its place.
    if (U_FAILURE(status) || !c.withCase) {
        status = U_ZERO_ERROR;
        c.withCase.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    c.withCase->setStrength(icu::Collator::TERTIARY);
    // The clone keeps the locale's rules; only the strength differs between the two collators.
    c.withoutCase.reset(c.withCase->clone());
    c.withoutCase->setStrength(icu::Collator::SECONDARY);
    return cache.emplace(id, std::move(c)).first->second;
}

void LocaleState::set(std::string_view name, std::string_view pattern) {
    // localeIdOf copies what it keeps, so the temporary environment string only has to live for
    // this statement.
    id = localeIdOf(name.empty() ? std::string_view(environmentLocale()) : name);
    locale = icu::Locale(id.c_str());
    // A name that ICU cannot parse falls back to en_US, keeping id and locale consistent.
    if (locale.isBogus()) {
        id = "en_US";
        locale = icu::Locale("en_US");
    }
    // A caller's pattern goes through the same normalization, so "d/M/yyyy" becomes "dd/MM/yyyy".
    datePattern = pattern.empty()
                      ? shortDatePatternOf(locale)
                      : normalizeDatePattern(icu::UnicodeString::fromUTF8(icu::StringPiece(
                            pattern.data(), static_cast<int32_t>(pattern.size()))));
    collators = &collatorsFor(id, locale);
    // Incremented after every field is updated, so caches that see the new generation see the new
    // locale.
    ++generation;
}

LocaleState& state() {
    // The first call sets the locale from the environment.
    static LocaleState s = [] {
        LocaleState init;
        init.set({}, {});
        return init;
    }();
    return s;
}

const LocaleState& caseTables() {
    LocaleState& s = state();
    const CodePage& page = ansiCodePage();
    const std::uint64_t pageGeneration = codePageGeneration();
    // All three must match; comparing the page's address also catches a different page object.
    if (s.caseLocaleGeneration == s.generation && s.caseCodePageGeneration == pageGeneration &&
        s.caseCodePage == &page)
        return s;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        s.upper[b] = s.lower[b] = byte;
        // Bytes the code page leaves undefined map to themselves in both tables.
        if (!page.defined(byte)) continue;
        const icu::UnicodeString one(static_cast<UChar32>(page.toUnicode(byte)));
        auto mapped = [&](icu::UnicodeString text) -> std::uint8_t {
            // A case result of more than one character, such as German sharp s uppercased to "SS",
            // keeps the byte; so does a character the page cannot encode.
            if (text.countChar32() != 1) return byte;
            return page.fromUnicode(static_cast<char32_t>(text.char32At(0))).value_or(byte);
        };
        s.upper[b] = mapped(icu::UnicodeString(one).toUpper(s.locale));
        s.lower[b] = mapped(icu::UnicodeString(one).toLower(s.locale));
    }
    s.caseLocaleGeneration = s.generation;
    s.caseCodePageGeneration = pageGeneration;
    s.caseCodePage = &page;
    return s;
}

int sign(int v) {
    // Returns -1, 0 or 1 without subtracting, so no overflow.
    return (v > 0) - (v < 0);
}

int collate(const icu::Collator& collator, std::string_view a, std::string_view b) {
    // The buffers are reused per thread instead of being allocated on each comparison.
    thread_local std::u16string ua;
    thread_local std::u16string ub;
    const CodePage& page = ansiCodePage();
    ua.clear();
    ub.clear();
    page.decodeUtf16(a, ua);
    page.decodeUtf16(b, ub);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = collator.compare(ua.data(), static_cast<int32_t>(ua.size()),
                                                ub.data(), static_cast<int32_t>(ub.size()), status);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

int byteOrder(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n) {
        // memcmp compares bytes as unsigned char, so 0xE9 sorts after 'z'.
        if (int r = std::memcmp(a.data(), b.data(), n)) return sign(r);
    }
    // When one text is a prefix of the other, the shorter comes first: "ab" before "abc".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void translate(const std::array<std::uint8_t, 256>& table, const char* source, char* destination,
               std::size_t count) {
    // Each byte is read before it is written at the same index, so source and destination may
    // coincide.
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
}

}  // namespace

void setEngineLocale(std::string_view name, std::string_view shortDatePattern) {
    state().set(name, shortDatePattern);
}

std::string engineLocaleName() {
    return state().id;
}
std::string engineShortDatePattern() {
    return state().datePattern;
}
std::uint64_t engineLocaleGeneration() {
    return state().generation;
}

int xbStrCompare(std::string_view a, std::string_view b) {
    if (a == b) return 0;  // sorts and key searches meet equal texts often
    const int r = collate(*state().collators->withCase, a, b);
    // Texts the collator ties but whose bytes differ get a byte order, so no two different texts
    // compare equal.
    return r != 0 ? r : byteOrder(a, b);
}

int xbStrCompareI(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    // No byte tie-break here, so "abc" and "ABC" stay equal.
    return collate(*state().collators->withoutCase, a, b);
}

int xbBufCompare(const char* a, const char* b) {
    return xbStrCompare(a ? std::string_view(a) : std::string_view(),
                        b ? std::string_view(b) : std::string_view());
}

int xbBufCompareI(const char* a, const char* b) {
    return xbStrCompareI(a ? std::string_view(a) : std::string_view(),
                         b ? std::string_view(b) : std::string_view());
}

int xbStrPosition(std::string_view part, std::string_view text) {
    if (part.empty()) return 0;
    const std::size_t at = text.find(part);
    // Returns a 1-based position: "c" in "abc" gives 3.
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int xbStrPosWild(std::string_view pattern, std::string_view text) {
    // The length test uses the pattern with its stars, so "*abc" needs a text of at least four
    // bytes.
    if (pattern.empty() || text.size() < pattern.size()) return 0;
    const bool leadingStar = pattern.front() == '*';
    if (leadingStar) {
        // A pattern that is only "*" or "**" matches at 1.
        if (pattern == "*") return 1;
        pattern.remove_prefix(1);
    }
    if (pattern.back() == '*') {
        if (pattern == "*") return 1;
        pattern.remove_suffix(1);
    }
    // With a leading star, '?' is compared literally.
    if (leadingStar) return xbStrPosition(pattern, text);
    std::string marked(text);
    // Text bytes under each '?' are overwritten only from the start of the text: "a?c" against
    // "abcde" searches "a?c" in "a?cde" and returns 1.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '?') marked[i] = '?';
    return xbStrPosition(pattern, marked);
}

std::string xbStrUpperCase(std::string_view text) {
    std::string r(text);
    xbBufUpperCase(r.data(), r.size());
    return r;
}

std::string xbStrLowerCase(std::string_view text) {
    std::string r(text);
    xbBufLowerCase(r.data(), r.size());
    return r;
}

void xbBufUpperCase(char* text, std::size_t count) {
    // caseTables() may rebuild the tables first if the locale or code page changed.
    translate(caseTables().upper, text, text, count);
}

void xbBufLowerCase(char* text, std::size_t count) {
    translate(caseTables().lower, text, text, count);
}

void xbSysCharToOEM(const char* source, char* destination, std::size_t count) {
    translate(codePageTables().ansiToOem, source, destination, count);
}

void xbSysOEMToChar(const char* source, char* destination, std::size_t count) {
    translate(codePageTables().oemToAnsi, source, destination, count);
}

std::string kvSysAnsiToOem(std::string_view text) {
    std::string r(text.size(), '\0');
    xbSysCharToOEM(text.data(), r.data(), text.size());
    return r;
}

std::string kvSysOemToAnsi(std::string_view text) {
    std::string r(text.size(), '\0');
    xbSysOEMToChar(text.data(), r.data(), text.size());
    return r;
}

char engineDecimalSeparator() {
    // Starts at all ones, so the first call computes the separator.
    static std::uint64_t generation = ~std::uint64_t{0};
    static char separator = '.';
    if (generation != engineLocaleGeneration()) {
        generation = engineLocaleGeneration();
        UErrorCode status = U_ZERO_ERROR;
        const icu::DecimalFormatSymbols symbols(icu::Locale(engineLocaleName().c_str()), status);
        const icu::UnicodeString sep =
            symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
        // Takes the separator only when ICU succeeded and it is one ASCII UTF-16 unit; otherwise
        // '.' is used.
        separator = U_SUCCESS(status) && sep.length() == 1 && sep[0] < 0x80
                        ? static_cast<char>(sep[0])
                        : '.';
    }
    return separator;
}

}  // namespace voltari
