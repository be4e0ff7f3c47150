// The text and date services the expression language needs, in the form its evaluator wants
// them: results written into caller-owned buffers, so that an evaluation that has run once
// does not allocate again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace voltari {

// Locale-aware case conversion of `text` into `out` (replacing its content).
void xbExpUpper(std::string_view text, std::string& out);
void xbExpLower(std::string_view text, std::string& out);
// The same in place.
void xbExpUpperInPlace(std::string& text);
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
