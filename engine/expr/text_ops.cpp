#include "expr/text_ops.h"

#include "storage/dates.h"
#include "storage/locale.h"

namespace voltari {

void xbExpUpper(std::string_view text, std::string& out) {
    out.assign(text.data(), text.size());
    xbBufUpperCase(out.data(), out.size());
}

void xbExpUpperInPlace(std::string& text) {
    xbBufUpperCase(text.data(), text.size());
}

void xbExpLower(std::string_view text, std::string& out) {
    out.assign(text.data(), text.size());
    xbBufLowerCase(out.data(), out.size());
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
    if (day > 0) DBFDate().Jul2MDY(day, month, dayOfMonth, year);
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
