// Texts and patterns from tables and expressions through the text services, and UTF-8 from
// outside through the code page encoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/codepage.h"
#include "storage/locale.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The static initializer sets the engine locale once per process, on the first run.
    static const bool once = [] {
        setEngineLocale("ru_RU");
        return true;
    }();
    (void)once;
    // Byte 0 picks the code page. The rest splits at its first NUL into a and b; with no NUL, b
    // stays empty.
    const std::uint8_t choice = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    const std::string_view a = rest.substr(0, split);
    const std::string_view b =
        split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

    const int position = xbStrPosWild(a, b);
    // Each search must return a position from 0 to b's length.
    if (position < 0 || static_cast<std::size_t>(position) > b.size()) std::abort();
    const int at = xbStrPosition(a, b);
    if (at < 0 || static_cast<std::size_t>(at) > b.size()) std::abort();
    const int c1 = xbStrCompare(a, b);
    // Comparison must be exactly antisymmetric and equal only on equal bytes. Upper-casing must
    // keep the length, and the OEM conversion must round-trip.
    if (c1 != -xbStrCompare(b, a)) std::abort();
    if ((c1 == 0) != (a == b)) std::abort();
    if (xbStrCompareI(a, b) != -xbStrCompareI(b, a)) std::abort();
    if (xbStrUpperCase(a).size() != a.size()) std::abort();
    if (kvSysOemToAnsi(kvSysAnsiToOem(a)) != a) std::abort();

    const CodePage* page = CodePage::find((choice & 1) ? "cp866" : "cp1252");
    std::string bytes;
    page->encode(rest, bytes);
    std::string back;
    // The first encode's result is not checked. Whatever bytes it produced must decode and encode
    // back unchanged.
    if (!page->encode(page->decode(bytes), back) || back != bytes) std::abort();
    return 0;
}
