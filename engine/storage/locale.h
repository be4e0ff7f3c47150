// The engine-wide locale and the engine's text services.
//
// One locale serves the whole program for comparison, case conversion and the date display
// form (dates.h). It starts as the environment's (LC_ALL, else LANG; "C", "POSIX" or unset
// mean en_US) and the program or a test may set another with setEngineLocale().
//
// Texts are bytes in the engine-wide ANSI code page (codepage.h): a table's OEM text has been
// translated to ANSI before it reaches these services. For ICU every byte is decoded through
// that code page's table to UTF-16, so the same bytes compare differently under cp1251 and
// cp1252, as they would on a system with that code page.
//
// Case conversion is character by character and keeps the length: a byte changes to the
// locale's upper (lower) case of its character when that case is one character present in
// the ANSI code page, else stays (German sharp s stays, Turkish i becomes dotted capital I
// under tr_TR with cp1254). Both directions are 256-entry tables per locale and code page.
//
// ICU objects (collators, tables) are built once per locale and reused. None of this is
// thread-safe against a concurrent setEngineLocale(); the program sets it at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace voltari {

// Sets the engine-wide locale: a POSIX or ICU name ("ru_RU", "ru_RU.UTF-8", "de-DE"); an
// empty name means the environment's. `shortDatePattern`, when not empty, replaces the
// locale's short date pattern (ICU pattern letters d, M, y), as a user's own setting would.
void setEngineLocale(std::string_view name, std::string_view shortDatePattern = {});
// The ICU name of the engine-wide locale ("en_US", "ru_RU").
std::string engineLocaleName();
// The locale's short date pattern reduced to day, month and year with the separators between
// them, day and month always two digits, year "yy" or "yyyy" ("MM/dd/yy" for en_US,
// "dd.MM.yyyy" for ru_RU): xBase dates display with a fixed width.
std::string engineShortDatePattern();
// Changes whenever the locale changes, for caches that depend on it.
std::uint64_t engineLocaleGeneration();
// The locale's decimal separator when it is one ASCII character ("," in ru_RU), else ".".
char engineDecimalSeparator();

// Locale-aware comparison of two ANSI texts: negative, 0 or positive. Case-sensitive; texts
// the collator finds equal but whose bytes differ are ordered by unsigned bytes, so the order
// is total.
int xbStrCompare(std::string_view a, std::string_view b);
// The same ignoring case (and only case): "abc" and "ABC" are equal, "e" and "é" are not.
int xbStrCompareI(std::string_view a, std::string_view b);
// The same comparisons of zero-terminated texts; a null pointer is an empty text.
int xbBufCompare(const char* a, const char* b);
int xbBufCompareI(const char* a, const char* b);

// 1-based position of the first occurrence of `part` in `text`; 0 when absent or when
// `part` is empty. Bytes compare exactly (every ANSI code page here is single-byte).
int xbStrPosition(std::string_view part, std::string_view text);
// Wildcard position: a leading and a trailing "*" let the rest match anywhere; "?" matches
// any character, but only in patterns that do not begin with "*", and only counted from the
// start of the text. "a?c" in "abcde" is 1; "*b?d" in "abcd" is 0; an empty pattern or a text
// shorter than the pattern gives 0.
int xbStrPosWild(std::string_view pattern, std::string_view text);

// Locale-aware case conversion, same length as the input.
std::string xbStrUpperCase(std::string_view text);
std::string xbStrLowerCase(std::string_view text);
// In place over `count` bytes.
void xbBufUpperCase(char* text, std::size_t count);
void xbBufLowerCase(char* text, std::size_t count);

// Translate `count` bytes through the engine-wide ANSI-to-OEM (OEM-to-ANSI) table;
// `source` and `destination` may be the same area.
void xbSysCharToOEM(const char* source, char* destination, std::size_t count);
void xbSysOEMToChar(const char* source, char* destination, std::size_t count);
// The same for a whole text, returning a new text of the same length.
std::string kvSysAnsiToOem(std::string_view text);
std::string kvSysOemToAnsi(std::string_view text);

}  // namespace voltari
