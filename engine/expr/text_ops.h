// The text and date services the expression language needs, in the form its evaluator wants
// them: results written into caller-owned buffers, so that an evaluation that has run once
// does not allocate again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace voltari {

class CodePage;
class TxbExpUserLink;

// The code page in which an expression's texts are: the table's (TextCodePage of the link),
// else the engine-wide OEM page for a link whose texts are OEM, else the ANSI page.
const CodePage& xbExpTextPage(const TxbExpUserLink* link);

// Case mapping of a code page's bytes, the same under every locale (so index keys never
// depend on the environment): a byte's character is mapped by Unicode's simple case mapping
// and becomes the byte of the result when the page has it; characters without a case pair,
// or whose pair the page lacks, stay. Built once per page.
struct TxbCaseTables {
    std::array<std::uint8_t, 256> upper{};
    std::array<std::uint8_t, 256> lower{};
};
const TxbCaseTables& xbExpCaseTables(const CodePage& page);
// Case conversion of `text` in `page` into `out` (replacing its content).
void xbExpUpper(std::string_view text, std::string& out, const CodePage& page);
void xbExpLower(std::string_view text, std::string& out, const CodePage& page);
// The same in place.
void xbExpUpperInPlace(std::string& text, const CodePage& page);
// OEM <-> ANSI translation in place (the program's code-page tables).
void xbExpOemToAnsi(std::string& text);
void xbExpAnsiToOem(std::string& text);
// Locale-aware, case-sensitive comparison: negative, zero or positive.
int xbExpCompare(std::string_view a, std::string_view b);
// Wildcard position of pattern in text, 1-based, 0 when absent.
int xbExpPosWild(std::string_view pattern, std::string_view text);

// Dates: day numbers as in the table's D fields.
std::int32_t xbExpCTOD(std::string_view text);
std::string xbExpDTOC(std::int32_t day);
void xbExpDTOS(std::int32_t day, std::string& out);
int xbExpDOW(std::int32_t day);
std::int32_t xbExpToday();

}  // namespace voltari
