// Date texts from fields, expressions and the command line: CTOD under both display orders
// and a user's own short date pattern, and every day number back to text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "storage/dates.h"
#include "storage/locale.h"

using namespace voltari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the locale; with its top bit the rest up to a NUL is a date pattern.
    const std::uint8_t choice = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view pattern;
    if (choice & 0x80) {
        const std::size_t nul = rest.find('\0');
        if (nul != std::string_view::npos) {
            pattern = rest.substr(0, nul);
            rest.remove_prefix(nul + 1);
        }
    }
    // Building a locale costs ICU far more than a conversion: only when it changes.
    static std::string current = "-";
    std::string wanted =
        std::string((choice & 1) ? "ru_RU" : "en_US") + '\0' + std::string(pattern);
    if (wanted != current) {
        setEngineLocale((choice & 1) ? "ru_RU" : "en_US", pattern);
        current = wanted;
    }
    try {
        const std::int32_t d = CTOD(rest);
        if (d < 0) std::abort();
        if (d > 0 && d != DBFDate().DayOffset) {
            // A date that was read must display and store as one again.
            if (CTOD(DTOS(d)) != d) std::abort();
            const std::string shown = DTOC(d);
            if (shown.size() != DTOC(0).size()) std::abort();
        }
    } catch (const EConvertError&) {
    }
    if (size >= 5) {
        std::int32_t d;
        std::memcpy(&d, data + 1, sizeof d);
        const std::string stored = DTOS(d);
        if (stored.size() != 8) std::abort();
        (void)DTOC(d);
        (void)DBFDate().DOW(d);
        int m, day, y;
        DBFDate().Jul2MDY(d, m, day, y);
    }
    return 0;
}
