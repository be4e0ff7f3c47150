// Single-byte code pages: decoding to and encoding from UTF-8, the engine-wide ANSI and OEM
// pair with its two translation tables, and the language-driver byte of a table's header.
//
// Table files hold text in an OEM (DOS) code page; the program works in the ANSI (Windows)
// code page of the same language. Both are single-byte: every byte is one character. A
// CodePage holds, once per code page, a 256-entry table from byte to Unicode built with
// iconv, so decoding millions of fields is a table look-up per byte.
//
// Bytes a code page leaves undefined decode to the C1 control of the same number (0x80-0x9F,
// as Windows does for cp1252's holes) so that decoding and encoding again gives the bytes
// back; other undefined bytes decode to U+FFFD.
//
// The engine-wide pair is cp1252/cp437, or cp1251/cp866 when the engine-wide locale
// (locale.h) is Russian, until setCodePages() chooses another pair. Not thread-safe to
// change while other threads read it: the program sets it at start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voltari {

class CodePage {
  public:
    // The code page with this name, built on first use and kept for the program run.
    // Accepted: "cp1251", "CP1251", "1251", "windows-1251", "ibm866", "dos-866" and any
    // single-byte encoding iconv knows ("KOI8-R", "ISO-8859-5", "MACINTOSH").
    // Returns nullptr for an unknown name or a multi-byte or stateful encoding.
    static const CodePage* find(std::string_view name);

    // The canonical name: "cp" + number for the numbered pages ("cp866"), otherwise the
    // iconv name in upper case ("KOI8-R").
    const std::string& name() const { return name_; }

    // The Unicode character of a byte (never 0 for a byte other than 0).
    char32_t toUnicode(std::uint8_t byte) const { return unicode_[byte]; }
    // The UTF-8 form of a byte; valid as long as the program runs.
    std::string_view utf8(std::uint8_t byte) const {
        return {utf8_[byte].data(), static_cast<std::size_t>(utf8Length_[byte])};
    }
    // Whether iconv defines the byte in this code page.
    bool defined(std::uint8_t byte) const { return defined_[byte]; }

    // Appends the UTF-8 form of `bytes`.
    void decode(std::string_view bytes, std::string& out) const;
    std::string decode(std::string_view bytes) const;
    // Appends the UTF-16 form of `bytes` (every single-byte page lies in the BMP).
    void decodeUtf16(std::string_view bytes, std::u16string& out) const;

    // The byte of a Unicode character, or nothing when this code page lacks it.
    std::optional<std::uint8_t> fromUnicode(char32_t c) const;
    // Appends the bytes of UTF-8 `text`. Characters the code page lacks and invalid UTF-8
    // sequences become `replacement`; returns false when that happened.
    bool encode(std::string_view text, std::string& out, char replacement = '?') const;

    CodePage(std::string name, const std::array<char32_t, 256>& unicode,
             const std::array<bool, 256>& defined);

  private:
    std::string name_;
    std::array<char32_t, 256> unicode_{};
    std::array<bool, 256> defined_{};
    std::array<std::array<char, 4>, 256> utf8_{};
    std::array<std::uint8_t, 256> utf8Length_{};
    std::vector<std::pair<char32_t, std::uint8_t>> reverse_;  // sorted by character
};

// The two translation tables between an ANSI and an OEM code page: codes 0-32 map to
// themselves; 33-255 map one-to-one onto 33-255, a character present in both pages to its
// code in the other, so ANSI -> OEM -> ANSI is the identity for every byte.
struct CodePageTables {
    std::array<std::uint8_t, 256> ansiToOem{};
    std::array<std::uint8_t, 256> oemToAnsi{};
};

// Builds the tables for any pair of code pages (the engine-wide ones come from
// codePageTables()).
CodePageTables buildCodePageTables(const CodePage& ansi, const CodePage& oem);

// The engine-wide pair and its tables. The references stay valid until the next
// setCodePages() or locale change; the CodePage objects themselves live for the program run.
const CodePage& ansiCodePage();
const CodePage& oemCodePage();
const CodePageTables& codePageTables();
// Changes whenever the engine-wide pair changes, for caches that depend on it.
std::uint64_t codePageGeneration();

// Chooses the engine-wide pair; it then no longer follows the locale. Throws
// std::invalid_argument naming the code page when one is unknown or not single-byte.
void setCodePages(std::string_view ansi, std::string_view oem);
// Returns to the pair the engine-wide locale implies.
void resetCodePages();
// The pair a locale implies: ("cp1251", "cp866") for Russian, ("cp1252", "cp437") otherwise.
std::pair<std::string_view, std::string_view> defaultCodePagesForLocale(std::string_view locale);

// The code page that a table header's language-driver byte (offset 29) names, as a name that
// CodePage::find accepts, or nothing for 0, for unknown bytes and for multi-byte pages.
// Covers the dBase IV / Visual dBase driver ids and the FoxPro code page marks.
std::optional<std::string_view> codePageForLanguageDriver(std::uint8_t driver);
// The code page in which to read a table's text: the one asked for by name when `requested`
// is not empty, else the one its language-driver byte names, else the engine-wide OEM page.
// Throws std::invalid_argument when the requested name is unknown or not single-byte.
const CodePage& codePageForTable(std::string_view requested, std::uint8_t languageDriver);
// The FoxPro-style language-driver byte for a code page ("cp866" -> 0x65), or 0 when none.
std::uint8_t languageDriverForCodePage(std::string_view name);

}  // namespace voltari
