/*
 * Provides the text and date helpers that expressions call, with case mapping driven by a code
 * page. Each code page gets upper and lower byte tables, built once from ICU's Unicode case
 * mapping and cached for the rest of the run. Comparison, wildcard search, OEM/ANSI conversion and
 * date formatting delegate to storage routines. DTOS writes its digits directly into the caller's
 * buffer.
 */
#include "expr/text_ops.h"

#include <unicode/uchar.h>

#include <map>

#include "expr/registry.h"
#include "storage/codepage.h"
#include "storage/dates.h"
#include "storage/locale.h"

namespace voltari {

const CodePage& xbExpTextPage(const TxbExpUserLink* link) {
    // With no link there is no table, so texts are taken as ANSI.
    if (!link) return ansiCodePage();
    if (const CodePage* page = link->TextCodePage()) return *page;
    return link->TranslateOEM ? oemCodePage() : ansiCodePage();
}

const TxbCaseTables& xbExpCaseTables(const CodePage& page) {
    // Code pages live for the program run; the last one asked for is asked for again.
    static std::map<const CodePage*, TxbCaseTables> built;
    static const CodePage* lastPage = nullptr;
    static const TxbCaseTables* last = nullptr;
    // The one-entry fast path skips the map search on repeated calls for the same page.
    if (lastPage == &page) return *last;
    // std::map nodes never move on insertion, so a pointer into it stays valid as later pages are
    // added.
    auto [it, added] = built.try_emplace(&page);
    if (added) {
        TxbCaseTables& t = it->second;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            t.upper[b] = t.lower[b] = byte;
            // A byte the page leaves undefined maps to itself in both tables.
            if (!page.defined(byte)) continue;
            const auto c = static_cast<UChar32>(page.toUnicode(byte));
            // ICU's simple mapping yields one code point; if the page has no byte for it, value_or
            // keeps the original byte.
            t.upper[b] = page.fromUnicode(static_cast<char32_t>(u_toupper(c))).value_or(byte);
            t.lower[b] = page.fromUnicode(static_cast<char32_t>(u_tolower(c))).value_or(byte);
        }
    }
    lastPage = &page;
    last = &it->second;
    return *last;
}

namespace {

void mapBytes(const std::array<std::uint8_t, 256>& table, std::string& text) {
    for (char& c : text) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

}  // namespace

void xbExpUpper(std::string_view text, std::string& out, const CodePage& page) {
    // The input is copied first, so the caller's text is left untouched.
    out.assign(text.data(), text.size());
    mapBytes(xbExpCaseTables(page).upper, out);
}

void xbExpLower(std::string_view text, std::string& out, const CodePage& page) {
    out.assign(text.data(), text.size());
    mapBytes(xbExpCaseTables(page).lower, out);
}

void xbExpUpperInPlace(std::string& text, const CodePage& page) {
    mapBytes(xbExpCaseTables(page).upper, text);
}

void xbExpOemToAnsi(std::string& text) {
    xbSysOEMToChar(text.data(), text.data(), text.size());
}
void xbExpAnsiToOem(std::string& text) {
    xbSysCharToOEM(text.data(), text.data(), text.size());
}

int xbExpCompare(std::string_view a, std::string_view b) {
    return xbStrCompare(a, b);
}

int xbExpPosWild(std::string_view pattern, std::string_view text) {
    return xbStrPosWild(pattern, text);
}

std::int32_t xbExpCTOD(std::string_view text) {
    return CTOD(text);
}

std::string xbExpDTOC(std::int32_t day) {
    return DTOC(day);
}

// Written digit by digit into the caller's buffer: DTOS runs for every key of a date index.
void xbExpDTOS(std::int32_t day, std::string& out) {
    int month = 0, dayOfMonth = 0, year = 0;
    // Jul2MDY is called only for positive day numbers; zero and negative days go straight to the
    // blank result.
    if (day > 0) DBFDate().Jul2MDY(day, month, dayOfMonth, year);
    // Any result that would not fit eight digits becomes eight blanks, the form an empty date
    // takes.
    if (day <= 0 || year < 1 || year > 9999) {
        out.assign(8, ' ');
        return;
    }
    out.resize(8);
    const int parts[3][2] = {{year, 4}, {month, 2}, {dayOfMonth, 2}};
    std::size_t at = 0;
    for (const auto& [value, width] : parts) {
        int v = value;
        for (int i = width - 1; i >= 0; --i) {
            // Digits are filled from the right and the remaining places come out as '0', so month
            // 7 becomes "07" and a year below 1000 gets leading zeros.
            out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        at += static_cast<std::size_t>(width);
    }
}

int xbExpDOW(std::int32_t day) {
    return DBFDate().DOW(day);
}

std::int32_t xbExpToday() {
    return CurDate();
}

}  // namespace voltari
