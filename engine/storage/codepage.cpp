// Code pages built from iconv, the engine-wide ANSI/OEM pair and its translation tables.
//
// Language-driver byte of a table header:
//
//   OFFSET  SIZE  DESCRIPTION
//   29      1     language driver: a dBase IV / Visual dBase driver id (0x01-0x59) or a
//                 FoxPro code page mark (0x01-0x04, 0x64-0x7E, 0x96-0x98, 0xC8-0xCC); 0 = none
#include "storage/codepage.h"
#include "storage/blanks.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "storage/locale.h"

namespace voltari {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Canonical name and iconv name of a code page name; empty when it cannot be one.
std::pair<std::string, std::string> canonicalName(std::string_view given) {
    // Lowercases and trims, strips one vendor prefix only when digits follow it, and drops leading
    // zeros from a number: "  Windows-1252 " becomes "windows-1252", then "1252", giving
    // {"cp1252", "CP1252"}, and "cp0437" gives "cp437". Other names are only uppercased, so
    // "macintosh" gives "MACINTOSH" for both. A blank name gives an empty pair, which find treats
    // as unknown.
    std::string n(trimBlanks(lower(given)));
    if (n.empty()) return {};
    // Each hyphenated prefix comes before its bare form, so "cp-850" loses "cp-" rather than "cp"
    // and leaves no hyphen. The loop stops at the first prefix that matches.
    for (std::string_view prefix :
         {"windows-", "windows", "cp-", "cp", "ibm-", "ibm", "dos-", "dos", "ms-", "ms"}) {
        if (n.starts_with(prefix) && allDigits(std::string_view(n).substr(prefix.size()))) {
            n.erase(0, prefix.size());
            break;
        }
    }
    if (allDigits(n)) {
        while (n.size() > 1 && n.front() == '0') n.erase(0, 1);
        return {"cp" + n, "CP" + n};
    }
    return {upper(n), upper(n)};
}

// One byte through iconv. Returns the character, nothing for a byte the page does not
// define, or throws std::invalid_argument when the page is not single-byte.
std::optional<char32_t> convertByte(iconv_t cd, unsigned char byte) {
    // Resets iconv's shift state so that the byte converted before cannot change how this one
    // reads.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char* inPtr = &in;
    std::size_t inLeft = 1;
    char out[32];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    // EILSEQ means the page has no character for this byte. Any other failure, such as a byte held
    // back as the start of a longer sequence, rejects the whole page.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        if (errno == EILSEQ) return std::nullopt;
        throw std::invalid_argument("not a single-byte code page");
    }
    // Pages that combine characters (cp1258) hold the last one back until flushed.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    const std::size_t produced = sizeof out - outLeft;
    // UTF-32LE gives exactly four bytes per character. No output, or output for two characters,
    // means bytes do not map one-to-one onto characters.
    if (produced != 4) throw std::invalid_argument("not a single-byte code page");
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    return static_cast<char32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (u[3] << 24));
}

std::unique_ptr<CodePage> buildCodePage(const std::string& canonical,
                                        const std::string& iconvName) {
    // Converts from the named page into UTF-32LE. Returns null when iconv does not know the name.
    iconv_t cd = iconv_open("UTF-32LE", iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    std::array<char32_t, 256> unicode{};
    std::array<bool, 256> defined{};
    try {
        // Undefined bytes get U+FFFD and a false entry in `defined`.
        for (int b = 0; b < 256; ++b) {
            auto c = convertByte(cd, static_cast<unsigned char>(b));
            defined[b] = c.has_value();
            unicode[b] = c.value_or(kReplacement);
        }
    } catch (const std::invalid_argument&) {
        iconv_close(cd);
        return nullptr;
    }
    iconv_close(cd);
    if (!defined['A'] && !defined['0']) return nullptr;  // EBCDIC and friends are no text pages
    // Holes in 0x00-0x9F become the control of the same number, when no byte uses it, so that
    // decoding and encoding again gives the same bytes.
    for (int b = 0; b < 0xA0; ++b) {
        if (defined[b]) continue;
        // Searches the whole table. If byte 0xC1 already decodes to U+0081, the hole at 0x81 keeps
        // U+FFFD. A filled hole still reads as undefined in `defined`.
        const bool used =
            std::find(unicode.begin(), unicode.end(), static_cast<char32_t>(b)) != unicode.end();
        if (!used) unicode[b] = static_cast<char32_t>(b);
    }
    return std::make_unique<CodePage>(canonical, unicode, defined);
}

// Writes the UTF-8 form of `c` into `out` and sets `length` to 1-4 bytes. For U+00E9: 0xE9 >> 6 =
// 3 gives 0xC3, and 0xE9 & 0x3F = 0x29 gives 0xA9. Bytes of `out` past `length` are left as they
// were.
void appendUtf8(char32_t c, std::array<char, 4>& out, std::uint8_t& length) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        length = 1;
    } else if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        length = 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        length = 3;
    } else {
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        length = 4;
    }
}

// Reads one UTF-8 character at `i`, advancing it; nothing for an invalid sequence (then `i`
// has moved past one byte).
std::optional<char32_t> nextUtf8(std::string_view s, std::size_t& i) {
    // Needs i < s.size().
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra;
    char32_t c;
    char32_t minimum;
    // The lead byte's high bits give the number of continuation bytes, the payload bits it
    // carries, and the smallest value allowed for that length.
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, c = b0 & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte or a byte of 0xF8 and above cannot start a character.
        return std::nullopt;
    }
    // Continuation bytes are read through `j`, so that a failed read has moved `i` past the lead
    // byte only.
    std::size_t j = i;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= s.size()) return std::nullopt;
        const auto b = static_cast<unsigned char>(s[j]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 gives 0, under 0x80), values above U+10FFFF and surrogate
    // halves.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    i = j;
    return c;
}

// Maps one header language-driver byte to a code page name. Several ids share a page, and
// languageDriverForCodePage returns the first id marked preferred for it.
struct LanguageDriver {
    std::uint8_t id;
    const char* codePage;
    bool preferred;  // the byte written for this code page
};

// dBase IV / Visual dBase driver ids and FoxPro code page marks; multi-byte pages are left out.
constexpr LanguageDriver kLanguageDrivers[] = {
    {0x01, "cp437", true},        {0x02, "cp850", true},
    {0x03, "cp1252", true},       {0x04, "MACINTOSH", true},
    {0x08, "cp865", false},       {0x09, "cp437", false},
    {0x0A, "cp850", false},       {0x0B, "cp437", false},
    {0x0D, "cp437", false},       {0x0E, "cp850", false},
    {0x0F, "cp437", false},       {0x10, "cp850", false},
    {0x11, "cp437", false},       {0x12, "cp850", false},
    {0x14, "cp850", false},       {0x15, "cp437", false},
    {0x16, "cp850", false},       {0x17, "cp865", false},
    {0x18, "cp437", false},       {0x19, "cp437", false},
    {0x1A, "cp850", false},       {0x1B, "cp437", false},
    {0x1C, "cp863", false},       {0x1D, "cp850", false},
    {0x1F, "cp852", false},       {0x22, "cp852", false},
    {0x23, "cp852", false},       {0x24, "cp860", true},
    {0x25, "cp850", false},       {0x26, "cp866", false},
    {0x37, "cp850", false},       {0x40, "cp852", false},
    {0x50, "cp874", false},       {0x57, "cp1252", false},
    {0x58, "cp1252", false},      {0x59, "cp1252", false},
    {0x64, "cp852", true},        {0x65, "cp866", true},
    {0x66, "cp865", true},        {0x67, "cp861", true},
    {0x6A, "cp737", true},        {0x6B, "cp857", true},
    {0x6C, "cp863", true},        {0x7C, "cp874", true},
    {0x7D, "cp1255", true},       {0x7E, "cp1256", true},
    {0x87, "cp852", false},       {0x88, "cp857", false},
    {0x96, "MAC-CYRILLIC", true}, {0x97, "MAC-CENTRALEUROPE", true},
    {0xC8, "cp1250", true},       {0xC9, "cp1251", true},
    {0xCA, "cp1254", true},       {0xCB, "cp1253", true},
    {0xCC, "cp1257", true},
};

// Like CodePage::find, but throws std::invalid_argument naming the page when it cannot be built.
const CodePage& requirePage(std::string_view name) {
    const CodePage* page = CodePage::find(name);
    if (!page) throw std::invalid_argument("unknown code page " + std::string(name));
    return *page;
}

// The engine-wide pair. It follows the locale until chosen explicitly.
struct EngineCodePages {
    const CodePage* ansi = nullptr;
    const CodePage* oem = nullptr;
    CodePageTables tables;
    bool chosen = false;
    // Set to all ones at start. resetCodePages puts it back so that the next access checks the
    // locale anew.
    std::uint64_t localeGeneration = ~std::uint64_t{0};
    // Goes up on every set, so callers of codePageGeneration can notice that the pair or its
    // tables changed.
    std::uint64_t generation = 0;

    // Keeps pointers into the cache of CodePage::find, which the shown code never erases from. The
    // translation tables are rebuilt with each new pair.
    void set(const CodePage& a, const CodePage& o) {
        ansi = &a;
        oem = &o;
        tables = buildCodePageTables(a, o);
        ++generation;
    }
};

// Unless a pair was chosen explicitly, each access reloads the locale's default pair once the
// locale generation has moved on.
EngineCodePages& engineCodePages() {
    static EngineCodePages pages;
    if (!pages.chosen && pages.localeGeneration != engineLocaleGeneration()) {
        pages.localeGeneration = engineLocaleGeneration();
        auto [ansi, oem] = defaultCodePagesForLocale(engineLocaleName());
        pages.set(requirePage(ansi), requirePage(oem));
    }
    return pages;
}

}  // namespace

// Precomputes each byte's UTF-8 form and builds `reverse_`, a list of (character, byte) pairs
// sorted by character. U+FFFD is left out, so encoding never produces a byte the page does not
// define.
CodePage::CodePage(std::string name, const std::array<char32_t, 256>& unicode,
                   const std::array<bool, 256>& defined)
    : name_(std::move(name)), unicode_(unicode), defined_(defined) {
    for (int b = 0; b < 256; ++b) {
        appendUtf8(unicode_[b], utf8_[b], utf8Length_[b]);
        if (unicode_[b] != kReplacement)
            reverse_.emplace_back(unicode_[b], static_cast<std::uint8_t>(b));
    }
    // A character some page lists twice maps back to its first byte.
    std::stable_sort(reverse_.begin(), reverse_.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // std::unique keeps the first pair of each run of equal characters. After the stable sort that
    // is the lowest byte.
    reverse_.erase(std::unique(reverse_.begin(), reverse_.end(),
                               [](const auto& x, const auto& y) { return x.first == y.first; }),
                   reverse_.end());
}

// Cached by canonical name, so "cp-1252" and "Windows1252" share one CodePage. A name that fails
// to build is not cached and is tried again through iconv on the next call.
const CodePage* CodePage::find(std::string_view name) {
    static std::map<std::string, std::unique_ptr<CodePage>, std::less<>> pages;
    auto [canonical, iconvName] = canonicalName(name);
    if (canonical.empty()) return nullptr;
    auto it = pages.find(canonical);
    if (it != pages.end()) return it->second.get();
    auto page = buildCodePage(canonical, iconvName);
    if (!page) return nullptr;
    const CodePage* result = page.get();
    pages.emplace(canonical, std::move(page));
    return result;
}

void CodePage::decode(std::string_view bytes, std::string& out) const {
    // Room for the longest form of every byte, then one unconditional 4-byte copy per byte:
    // no branch on the character, which dumps of millions of fields notice.
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * 4);
    char* p = out.data() + start;
    for (unsigned char b : bytes) {
        std::memcpy(p, utf8_[b].data(), 4);
        p += utf8Length_[b];
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// Reserves one byte per input byte, as for mostly ASCII text. The overload above grows the string
// as it needs.
std::string CodePage::decode(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    decode(bytes, out);
    return out;
}

// Appends one UTF-16 unit per byte, each the byte's character cast to char16_t.
void CodePage::decodeUtf16(std::string_view bytes, std::u16string& out) const {
    const std::size_t start = out.size();
    out.resize(start + bytes.size());
    char16_t* p = out.data() + start;
    for (unsigned char b : bytes) *p++ = static_cast<char16_t>(unicode_[b]);
}

// Binary search of `reverse_` by character. Returns nothing when the page has no byte for `c`.
std::optional<std::uint8_t> CodePage::fromUnicode(char32_t c) const {
    auto it = std::lower_bound(reverse_.begin(), reverse_.end(), c,
                               [](const auto& entry, char32_t v) { return entry.first < v; });
    if (it == reverse_.end() || it->first != c) return std::nullopt;
    return it->second;
}

// Appends to `out` without clearing it. An ASCII byte that the page maps to itself is copied
// straight through. Any other byte starts a UTF-8 character to look up. An invalid sequence
// consumes one byte and an unmappable character one character, and each gives one `replacement`
// and a false result.
bool CodePage::encode(std::string_view text, std::string& out, char replacement) const {
    bool exact = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80 && unicode_[b] == b) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        auto c = nextUtf8(text, i);
        auto byte = c ? fromUnicode(*c) : std::nullopt;
        if (byte) {
            out += static_cast<char>(*byte);
        } else {
            out += replacement;
            exact = false;
        }
    }
    return exact;
}

// Codes 0-32 stay. A code whose character exists in the other page maps to it when the way
// back returns the same code; the rest are paired off so the mapping stays one-to-one.
CodePageTables buildCodePageTables(const CodePage& ansi, const CodePage& oem) {
    CodePageTables t;
    // -1 marks an ANSI code with no OEM code yet.
    std::array<int, 256> toOem;
    toOem.fill(-1);
    std::array<bool, 256> used{};
    for (int c = 0; c <= 32; ++c) toOem[c] = c;
    // é is 0xE9 in cp1252 and 0x82 in cp437, and cp437's 0x82 maps back to 0xE9, so toOem[0xE9] =
    // 0x82. A match is only taken when the target is 33 or above and not yet claimed.
    for (int c = 33; c < 256; ++c) {
        const auto u = static_cast<std::uint8_t>(c);
        if (!ansi.defined(u)) continue;
        auto o = oem.fromUnicode(ansi.toUnicode(u));
        if (!o || !oem.defined(*o)) continue;
        auto back = ansi.fromUnicode(oem.toUnicode(*o));
        if (back && *back == c && *o >= 33 && !used[*o]) {
            toOem[c] = *o;
            used[*o] = true;
        }
    }
    // An ANSI code still unmapped keeps its own number when no OEM code has taken that number.
    for (int c = 33; c < 256; ++c) {
        if (toOem[c] < 0 && !used[c]) {
            toOem[c] = c;
            used[c] = true;
        }
    }
    // Codes still unmapped take the lowest unused numbers in ascending order. Each code claims
    // exactly one number, so the result is a permutation and `next` stays within 255.
    int next = 33;
    for (int c = 33; c < 256; ++c) {
        if (toOem[c] >= 0) continue;
        while (used[next]) ++next;
        toOem[c] = next;
        used[next] = true;
    }
    for (int c = 0; c < 256; ++c) t.ansiToOem[c] = static_cast<std::uint8_t>(toOem[c]);
    for (int k = 0; k <= 32; ++k) t.oemToAnsi[k] = static_cast<std::uint8_t>(k);
    // The inverse of the permutation, found by search. Every k from 33 up has exactly one ANSI
    // code pointing at it.
    for (int k = 33; k < 256; ++k) {
        for (int i = 0; i < 256; ++i) {
            if (t.ansiToOem[i] == k) {
                t.oemToAnsi[k] = static_cast<std::uint8_t>(i);
                break;
            }
        }
    }
    return t;
}

// Each accessor goes through engineCodePages, so a locale change shows on the next call.
const CodePage& ansiCodePage() {
    return *engineCodePages().ansi;
}
const CodePage& oemCodePage() {
    return *engineCodePages().oem;
}
const CodePageTables& codePageTables() {
    return engineCodePages().tables;
}
std::uint64_t codePageGeneration() {
    return engineCodePages().generation;
}

// Both pages are looked up before anything changes, so an unknown name throws and leaves the
// current pair in place.
void setCodePages(std::string_view ansi, std::string_view oem) {
    const CodePage& a = requirePage(ansi);
    const CodePage& o = requirePage(oem);
    EngineCodePages& pages = engineCodePages();
    pages.chosen = true;
    pages.set(a, o);
}

// Clears the explicit choice and loads the locale's pair at once.
void resetCodePages() {
    EngineCodePages& pages = engineCodePages();
    pages.chosen = false;
    pages.localeGeneration = ~std::uint64_t{0};
    engineCodePages();
}

// Case-insensitive. "ru", "ru_RU", "ru-RU" and "ru.UTF-8" give cp1251/cp866. Every other locale,
// the empty one included, gives cp1252/cp437.
std::pair<std::string_view, std::string_view> defaultCodePagesForLocale(std::string_view locale) {
    const std::string l = lower(locale);
    if (l == "ru" || l.starts_with("ru_") || l.starts_with("ru-") || l.starts_with("ru."))
        return {"cp1251", "cp866"};
    return {"cp1252", "cp437"};
}

// The first table entry with this id; nothing for 0 or an id not listed.
std::optional<std::string_view> codePageForLanguageDriver(std::uint8_t driver) {
    for (const auto& d : kLanguageDrivers)
        if (d.id == driver) return std::string_view(d.codePage);
    return std::nullopt;
}

// A requested name wins and must exist. Otherwise the driver byte's page is used when iconv can
// build it, and the engine's OEM page is the fallback.
const CodePage& codePageForTable(std::string_view requested, std::uint8_t languageDriver) {
    if (!requested.empty()) return requirePage(requested);
    if (auto named = codePageForLanguageDriver(languageDriver)) {
        if (const CodePage* page = CodePage::find(*named)) return *page;
    }
    return oemCodePage();
}

// Compares canonical names, so "Windows-1251" finds 0xC9 and "CP866" finds 0x65. Returns 0 when no
// preferred entry names the page.
std::uint8_t languageDriverForCodePage(std::string_view name) {
    auto [canonical, iconvName] = canonicalName(name);
    for (const auto& d : kLanguageDrivers)
        if (d.preferred && canonicalName(d.codePage).first == canonical) return d.id;
    return 0;
}

}  // namespace voltari
