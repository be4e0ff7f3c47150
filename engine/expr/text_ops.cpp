#include "expr/text_ops.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace voltari {
namespace {

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Julian day number of a proleptic Gregorian date.
std::int32_t julianDay(int y, int m, int d) {
    const int a = (14 - m) / 12;
    const int yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void civilFromJulian(std::int32_t jd, int& y, int& m, int& d) {
    const std::int64_t a = static_cast<std::int64_t>(jd) + 32044;
    const std::int64_t b = (4 * a + 3) / 146097;
    const std::int64_t c = a - 146097 * b / 4;
    const std::int64_t dd = (4 * c + 3) / 1461;
    const std::int64_t e = c - 1461 * dd / 4;
    const std::int64_t mm = (5 * e + 2) / 153;
    d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
    m = static_cast<int>(mm + 3 - 12 * (mm / 10));
    y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

bool validDate(int y, int m, int d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

void xbExpUpper(std::string_view text, std::string& out) {
    out.assign(text.data(), text.size());
    xbExpUpperInPlace(out);
}

void xbExpUpperInPlace(std::string& text) {
    for (char& c : text) c = upperAscii(c);
}

void xbExpLower(std::string_view text, std::string& out) {
    out.assign(text.data(), text.size());
    for (char& c : out) c = lowerAscii(c);
}

void xbExpOemToAnsi(std::string&) {}
void xbExpAnsiToOem(std::string&) {}

int xbExpCompare(std::string_view a, std::string_view b) {
    return a.compare(b);
}

int xbExpPosWild(std::string_view pattern, std::string_view text) {
    if (pattern.empty() || text.size() < pattern.size()) return 0;
    const bool leadingStar = pattern.front() == '*';
    if (leadingStar) {
        if (pattern.size() == 1) return 1;
        pattern.remove_prefix(1);
    }
    if (pattern.back() == '*') {
        if (pattern.size() == 1) return 1;
        pattern.remove_suffix(1);
    }
    if (!leadingStar && pattern.find('?') != std::string_view::npos) {
        std::string copy(text);
        for (std::size_t i = 0; i < pattern.size() && i < copy.size(); ++i)
            if (pattern[i] == '?') copy[i] = '?';
        const std::size_t p = copy.find(pattern);
        return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
    }
    const std::size_t p = text.find(pattern);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::int32_t xbExpCTOD(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text == "00000000") return 0;
    if (text.size() == 8 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        auto num = [&](std::size_t at, std::size_t n) {
            int v = 0;
            for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
            return v;
        };
        const int y = num(0, 4), m = num(4, 2), d = num(6, 2);
        return validDate(y, m, d) ? julianDay(y, m, d) : 2415019;
    }
    // MM/DD/YYYY
    int m = 0, d = 0, y = 0;
    char tail = 0;
    const std::string s(text);
    if (std::sscanf(s.c_str(), "%d/%d/%d%c", &m, &d, &y, &tail) == 3 && validDate(y, m, d))
        return julianDay(y, m, d);
    return 0;
}

std::string xbExpDTOC(std::int32_t day) {
    if (day < 1) return std::string(10, ' ');
    int y, m, d;
    civilFromJulian(day, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y);
    return buf;
}

void xbExpDTOS(std::int32_t day, std::string& out) {
    if (day < 1) {
        out.assign(8, ' ');
        return;
    }
    int y, m, d;
    civilFromJulian(day, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    out.assign(buf);
}

int xbExpDOW(std::int32_t day) {
    if (day <= 0) return 0;
    return static_cast<int>((static_cast<std::int64_t>(day) + 1) % 7) + 1;
}

std::int32_t xbExpToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return julianDay(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace voltari
