// Field access and conversion. The stored forms of each field type are tabled in
// dbf_fields.h; numeric text follows the rules of formatDbfNumber below.
#include "storage/dbf_fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "expr/table_link.h"
#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/dates.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/memo.h"

namespace voltari {

namespace {

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string_view trimBoth(std::string_view s) {
    s = trimRight(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Exact powers of ten up to 10^27 in the 64-bit mantissa of long double.
constexpr std::array<long double, 28> kPow10 = [] {
    std::array<long double, 28> p{};
    long double v = 1;
    for (auto& x : p) {
        x = v;
        v *= 10;
    }
    return p;
}();

// Rounds the decimal digit string `digits` (integer digits `intDigits`, the rest decimals) half
// away from zero so that `decimals` decimals remain, adding a leading digit on carry.
void roundDigits(std::string& digits, std::size_t& intDigits, unsigned decimals) {
    const std::size_t keep = intDigits + decimals;
    if (digits.size() <= keep) {
        digits.append(keep - digits.size(), '0');
        return;
    }
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (!up) return;
    std::size_t i = keep;
    while (i > 0) {
        --i;
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return;
        }
    }
    digits.insert(digits.begin(), '1');
    ++intDigits;
}

// Numbers typed by a user: "." always, and the locale's decimal separator ("1,5" in ru_RU).
std::optional<long double> parseTypedNumber(std::string_view text) {
    const char sep = engineDecimalSeparator();
    if (sep != '.' && text.find(sep) != std::string_view::npos &&
        text.find('.') == std::string_view::npos) {
        std::string copy(text);
        std::replace(copy.begin(), copy.end(), sep, '.');
        return parseDbfNumber(copy);
    }
    return parseDbfNumber(text);
}

}  // namespace

// ---- numbers ------------------------------------------------------------------------------

std::optional<std::string> formatDbfNumber(long double value, unsigned width, unsigned decimals) {
    decimals = std::min(decimals, 216u);
    const bool negative = std::signbit(value) && value != 0;
    const long double magnitude = std::fabs(value);
    if (!std::isfinite(value)) return std::nullopt;

    std::string text;
    if (magnitude < 1e36L) {
        // The value's digits as the platform prints an 80-bit number: 17 decimals below 10,
        // else 18 significant digits. Rounding to the field's decimals works on these digits,
        // so 0.125 with 2 decimals gives 0.13 although its binary value is not exact there.
        char buf[96];
        std::string digits;
        std::size_t intDigits;
        if (magnitude < 10) {
            std::snprintf(buf, sizeof buf, "%.17Lf", magnitude);
            const char* point = std::strchr(buf, '.');
            intDigits = static_cast<std::size_t>(point - buf);
            digits.assign(buf, intDigits);
            digits.append(point + 1);
        } else {
            std::snprintf(buf, sizeof buf, "%.17Le", magnitude);
            // d.ddddddddddddddddde+XX
            const char* e = std::strchr(buf, 'e');
            const int exponent = std::atoi(e + 1);
            digits.assign(1, buf[0]);
            digits.append(buf + 2, static_cast<std::size_t>(e - (buf + 2)));
            intDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() < intDigits) digits.append(intDigits - digits.size(), '0');
        }
        roundDigits(digits, intDigits, decimals);
        // Leading zeros beyond a single integer digit go.
        std::size_t lead = 0;
        while (lead + 1 < intDigits && digits[lead] == '0') ++lead;
        text.reserve(digits.size() + 2);
        if (negative) text += '-';
        text.append(digits, lead, intDigits - lead);
        if (decimals > 0) {
            text += '.';
            text.append(digits, intDigits, decimals);
        }
    } else {
        const int k = std::clamp(static_cast<int>(width) - 8, 2, 18);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.*Le", k - 1, magnitude);
        const char* e = std::strchr(buf, 'e');
        const int exponent = std::atoi(e + 1);
        text += negative ? '-' : ' ';
        text.append(buf, static_cast<std::size_t>(e - buf));
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += exp;
    }
    if (text.size() > width) return std::nullopt;
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::optional<long double> parseDbfNumber(std::string_view text) {
    text = trimBoth(text);
    if (text.empty()) return std::nullopt;
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Fast exact path: up to 19 significant digits and a power of ten that long double holds
    // exactly, so one multiplication or division rounds once.
    std::uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;  // decimal exponent applied to the mantissa
    bool anyDigit = false;
    bool exact = true;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9') {
        anyDigit = true;
        if (significant < 19) {
            if (mantissa || *q != '0') ++significant;
            mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
        } else {
            ++scale;
            exact = false;
        }
        ++q;
    }
    if (q < end && *q == '.') {
        ++q;
        while (q < end && *q >= '0' && *q <= '9') {
            anyDigit = true;
            if (significant < 19) {
                if (mantissa || *q != '0') ++significant;
                mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
                --scale;
            } else {
                exact = false;
            }
            ++q;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* x = q + 1;
        bool expNegative = false;
        if (x < end && (*x == '+' || *x == '-')) expNegative = *x++ == '-';
        if (x == end) return std::nullopt;
        int exponent = 0;
        while (x < end && *x >= '0' && *x <= '9') {
            if (exponent < 100000) exponent = exponent * 10 + (*x - '0');
            ++x;
        }
        if (x != end) return std::nullopt;
        scale += expNegative ? -exponent : exponent;
        q = x;
    }
    if (q != end) return std::nullopt;

    long double value;
    if (exact && std::abs(scale) < static_cast<int>(kPow10.size())) {
        value = static_cast<long double>(mantissa);
        value = scale >= 0 ? value * kPow10[scale] : value / kPow10[-scale];
    } else {
        std::string copy(p, end);
        char* stop = nullptr;
        value = std::strtold(copy.c_str(), &stop);
    }
    return negative ? -value : value;
}

// ---- civil dates -------------------------------------------------------------------------

CivilDate civilFromJulian(std::int64_t jd) {
    // Fliegel and Van Flandern's inversion, valid for every day after 4713 BC.
    std::int64_t l = jd + 68569;
    const std::int64_t n = 4 * l / 146097;
    l -= (146097 * n + 3) / 4;
    const std::int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const std::int64_t j = 80 * l / 2447;
    CivilDate c;
    c.day = static_cast<int>(l - 2447 * j / 80);
    l = j / 11;
    c.month = static_cast<int>(j + 2 - 12 * l);
    c.year = static_cast<int>(100 * (n - 49) + i + l);
    return c;
}

std::optional<std::int64_t> julianFromCivil(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    const std::int64_t a = (14 - month) / 12;
    const std::int64_t y = year + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// ---- opening ------------------------------------------------------------------------------

XBO_dBaseFld::XBO_dBaseFld(const std::string& fileName, const std::string& password, bool readWrite,
                           bool shared)
    : XBO_dBaseDBF(fileName, password, readWrite, shared) {
    setupFields();
}

XBO_dBaseFld::~XBO_dBaseFld() = default;

void XBO_dBaseFld::setupFields() {
    TranslateASCII = true;
    // Some writers of version 0x30 tables leave flag bit 1 clear although memo fields and the
    // .fpt file are there; their memos are read all the same.
    if (TableType == 0x30 && !MemoFlag &&
        std::any_of(Fields.begin(), Fields.end(),
                    [](const XBR_DBFField& f) { return f.type == 'M' || f.type == 'G'; }) &&
        std::filesystem::exists(memoFileName(FileName, ".FPT"))) {
        MemoFlag = true;
        HasMemo = true;
    }
    if (Encrypted) {
        std::uint64_t total = 1;
        for (const auto& f : Fields) total += f.length;
        if (total != RecordLength) xbEncryptionError(_xbErrBadPassword, {FileName});
    }
    std::uint32_t offset = 1;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        Fields[i].offset = offset;
        Fields[i].number = static_cast<std::uint16_t>(i + 1);
        offset += Fields[i].length;
    }
    ExpLink = xbCreateTableLink(*this, TranslateASCII);
    xbClearFldChanged();
}

void XBO_dBaseFld::xbGetRec(std::int64_t code) {
    XBO_dBaseDBF::xbGetRec(code);
    xbClearFldChanged();
}

// ---- lookup -------------------------------------------------------------------------------

bool XBO_dBaseFld::xbFieldLocate(const XBP_FieldArray& fields, std::string_view name, int& number) {
    name = trimRight(name);
    number = 0;
    // Stored names have at most 10 characters (11 bytes with the NUL); a longer one asked for
    // can match nothing.
    if (name.empty() || name.size() > 15) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& stored = fields[i].name;
        if (stored.size() != name.size()) continue;
        bool same = true;
        for (std::size_t j = 0; j < name.size() && same; ++j)
            same = upperAscii(stored[j]) == upperAscii(name[j]);
        if (same) {
            number = static_cast<int>(i + 1);
            return true;
        }
    }
    return false;
}

int XBO_dBaseFld::xbFieldNo(std::string_view name) const {
    int n = 0;
    xbFieldLocate(Fields, name, n);
    return n;
}

void XBO_dBaseFld::missingField(std::string_view name) const {
    xbError(_xbErrFieldName, {FileName + "->" + std::string(trimRight(name))});
}

const XBR_DBFField& XBO_dBaseFld::fieldByName(std::string_view name) {
    const int n = xbFieldNo(name);
    if (n == 0) missingField(name);
    LastField = &Fields[n - 1];
    return *LastField;
}

const XBR_DBFField& XBO_dBaseFld::xbAnalyzeField(std::string_view name) {
    return fieldByName(name);
}

const XBR_DBFField& XBO_dBaseFld::xbCheckField(std::string_view name, char wanted) {
    const XBR_DBFField& f = fieldByName(name);
    const char t = f.type;
    bool ok = t == wanted;
    if (wanted == 'G') ok = ok || t == 'B' || t == 'M';
    if (wanted == 'N') ok = ok || t == 'B' || t == 'F' || t == 'G' || t == 'I' || t == 'M';
    if (!ok) xbError(_xbErrFieldType, {f.name});
    return f;
}

std::string XBO_dBaseFld::xbFieldName(int n) {
    const XBR_DBFField* f = fieldAt(n);
    return f ? f->name : std::string();
}

char XBO_dBaseFld::xbFieldType(int n) {
    const XBR_DBFField* f = fieldAt(n);
    return f ? f->type : '\0';
}

int XBO_dBaseFld::xbFieldLength(int n) {
    const XBR_DBFField* f = fieldAt(n);
    return f ? static_cast<int>(f->length) : 0;
}

int XBO_dBaseFld::xbFieldDecimals(int n) {
    const XBR_DBFField* f = fieldAt(n);
    return f && f->type != 'C' ? f->decimals : 0;
}

int XBO_dBaseFld::xbFieldOffset(int n) {
    const XBR_DBFField* f = fieldAt(n);
    return f ? static_cast<int>(f->offset) : 0;
}

std::string XBO_dBaseFld::fieldWithText(const XBR_DBFField& field, std::string_view text) const {
    const std::string table = std::filesystem::path(FileName).stem().string();
    std::string s = table + "->" + field.name + " (";
    s.append(text);
    s += ')';
    return s;
}

// ---- raw text -----------------------------------------------------------------------------

void XBO_dBaseFld::markChanged(int n) {
    if (n >= 0 && static_cast<std::size_t>(n) < FieldChanged.size()) FieldChanged[n] = 1;
    RecordModified = true;
}

void XBO_dBaseFld::xbFieldPush(const XBR_DBFField& field, std::string_view text) {
    char* area = reinterpret_cast<char*>(RecordArea.data()) + field.offset;
    std::memset(area, ' ', field.length);
    if (!text.empty()) {
        if (text.size() > field.length) text = text.substr(0, field.length);
        const bool left = field.type == 'C' || field.type == 'D' || field.type == 'L';
        std::memcpy(left ? area : area + field.length - text.size(), text.data(), text.size());
    }
    markChanged(field.number);
}

std::string XBO_dBaseFld::xbFieldGet(std::string_view name) {
    return std::string(fieldBytes(fieldByName(name).number));
}

std::string XBO_dBaseFld::xbFieldGetN(int n) {
    return std::string(fieldBytes(n));
}

void XBO_dBaseFld::xbFieldPut(std::string_view name, std::string_view text) {
    xbFieldPush(fieldByName(name), text);
}

bool XBO_dBaseFld::xbFieldPutN(int n, std::string_view text) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    xbFieldPush(*f, text);
    return true;
}

// ---- raw numbers of version 0x30 -----------------------------------------------------------

bool XBO_dBaseFld::isRawNumeric(const XBR_DBFField& f) const {
    if (TableType != 0x30) return false;
    switch (f.type) {
        case 'B':
        case 'G':
        case 'I':
        case 'M':
        case 'T':
        case 'Y':
            return true;
        default:
            return false;
    }
}

long double XBO_dBaseFld::rawNumberGet(const XBR_DBFField& f) const {
    const std::uint8_t* p = RecordArea.data() + f.offset;
    switch (f.type) {
        case 'B': {
            if (f.length < 8) return 0;
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        case 'G':
        case 'M':
            if (f.length < 4 || std::memcmp(p, "    ", 4) == 0) return 0;
            return static_cast<std::int32_t>(getLE32(p));
        case 'I':
            if (f.length < 4) return 0;
            return static_cast<std::int32_t>(getLE32(p));
        case 'T': {
            if (f.length < 8) return 0;
            const std::uint32_t day = getLE32(p), ms = getLE32(p + 4);
            if (day == 0 && ms == 0) return 0;
            return static_cast<long double>(
                (static_cast<std::int64_t>(static_cast<std::int32_t>(day)) - kDateTimeDayBase) *
                    kMillisecondsPerDay +
                static_cast<std::int32_t>(ms));
        }
        case 'Y': {
            if (f.length < 8) return 0;
            const std::uint64_t c = getLE32(p) | (std::uint64_t{getLE32(p + 4)} << 32);
            return static_cast<long double>(static_cast<std::int64_t>(c)) / 10000.0L;
        }
        default:
            return 0;
    }
}

namespace {

// Truncation into a 32-bit integer that cannot overflow.
std::int32_t truncate32(long double v) {
    if (!(v > -2147483649.0L)) return std::numeric_limits<std::int32_t>::min();
    if (!(v < 2147483648.0L)) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::int64_t clamp64(long double v) {
    if (!(v > -9223372036854775808.0L)) return std::numeric_limits<std::int64_t>::min();
    if (!(v < 9223372036854775808.0L)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

void putLE64(std::uint8_t* p, std::uint64_t v) {
    putLE32(p, static_cast<std::uint32_t>(v));
    putLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

void XBO_dBaseFld::rawNumberPut(const XBR_DBFField& f, long double value) {
    std::uint8_t* p = RecordArea.data() + f.offset;
    std::array<std::uint8_t, 8> bytes{};
    std::size_t size = 4;
    switch (f.type) {
        case 'B': {
            const double d = static_cast<double>(value);
            std::memcpy(bytes.data(), &d, 8);
            size = 8;
            break;
        }
        case 'G':
        case 'I':
        case 'M':
            putLE32(bytes.data(), static_cast<std::uint32_t>(truncate32(value)));
            break;
        case 'T': {
            size = 8;
            if (value != 0) {
                const std::int64_t ms = clamp64(value);
                const std::int64_t d = ms / kMillisecondsPerDay;
                putLE32(bytes.data(), static_cast<std::uint32_t>(d + kDateTimeDayBase));
                putLE32(bytes.data() + 4, static_cast<std::uint32_t>(ms - d * kMillisecondsPerDay));
            }
            break;
        }
        case 'Y': {
            size = 8;
            // Halves to even, as the currency type of the platform rounds.
            const long double scaled = std::nearbyint(value * 10000.0L);
            putLE64(bytes.data(), static_cast<std::uint64_t>(clamp64(scaled)));
            break;
        }
        default:
            return;
    }
    std::memcpy(p, bytes.data(), std::min<std::size_t>(size, f.length));
    markChanged(f.number);
}

std::string XBO_dBaseFld::rawNumberText(const XBR_DBFField& f) const {
    const long double value = rawNumberGet(f);
    char buf[64];
    switch (f.type) {
        case 'B': {
            std::array<char, 40> out{};
            auto r = std::to_chars(out.data(), out.data() + out.size(), static_cast<double>(value));
            return std::string(out.data(), r.ptr);
        }
        case 'Y':
            std::snprintf(buf, sizeof buf, "%.4Lf", value);
            return buf;
        case 'T': {
            if (value == 0) return {};
            const std::uint8_t* p = RecordArea.data() + f.offset;
            const CivilDate c = civilFromJulian(static_cast<std::int32_t>(getLE32(p)));
            std::int64_t ms = static_cast<std::int32_t>(getLE32(p + 4));
            if (ms < 0 || ms >= kMillisecondsPerDay) ms = 0;
            const int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60),
                      se = static_cast<int>(ms / 1000 % 60), mil = static_cast<int>(ms % 1000);
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                          h, mi, se);
            std::string s = buf;
            if (mil) {
                std::snprintf(buf, sizeof buf, ".%03d", mil);
                s += buf;
            }
            return s;
        }
        default:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
            return buf;
    }
}

std::optional<long double> XBO_dBaseFld::rawNumberFromText(const XBR_DBFField& f,
                                                           std::string_view text) const {
    text = trimBoth(text);
    if (text.empty()) return 0.0L;
    if (f.type != 'T') return parseTypedNumber(text);
    // "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM[:SS[.mmm]]".
    auto num = [&](std::size_t pos, std::size_t len) -> int {
        if (pos + len > text.size()) return -1;
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return parseTypedNumber(text);
    const auto jd = julianFromCivil(num(0, 4), num(5, 2), num(8, 2));
    if (!jd) return std::nullopt;
    std::int64_t ms = 0;
    if (text.size() > 10) {
        if ((text[10] != 'T' && text[10] != ' ') || text.size() < 16 || text[13] != ':')
            return std::nullopt;
        const int h = num(11, 2), mi = num(14, 2);
        int se = 0, mil = 0;
        std::size_t end = 16;
        if (text.size() > 16) {
            if (text[16] != ':') return std::nullopt;
            se = num(17, 2);
            end = 19;
            if (text.size() > 19) {
                if (text[19] != '.' || text.size() != 23) return std::nullopt;
                mil = num(20, 3);
                end = 23;
            }
        }
        if (end != text.size() || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59 ||
            mil < 0)
            return std::nullopt;
        ms = ((h * 60 + mi) * 60 + se) * 1000LL + mil;
    }
    return static_cast<long double>((*jd - kDateTimeDayBase) * kMillisecondsPerDay + ms);
}

// ---- numbers ------------------------------------------------------------------------------

long double XBO_dBaseFld::xbNumberGetN(int n) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return 0;
    LastField = f;
    if (isRawNumeric(*f)) return rawNumberGet(*f);
    const std::string_view text = trimRight(fieldBytes(n));
    if (text.empty()) return 0;
    const auto value = parseDbfNumber(text);
    if (!value) xbError(_xbErrFieldNumber, {fieldWithText(*f, trimBoth(text))});
    return *value;
}

long double XBO_dBaseFld::xbNumberGet(std::string_view name) {
    return xbNumberGetN(fieldByName(name).number);
}

bool XBO_dBaseFld::xbNumberPutN(int n, long double value) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    const char t = f->type;
    const bool raw = isRawNumeric(*f);
    const bool allowed = t == 'B' || t == 'F' || t == 'G' || t == 'M' || t == 'N' ||
                         (TableType == 0x30 && (t == 'I' || t == 'T' || t == 'Y'));
    if (!allowed) xbError(_xbErrFieldType, {f->name});
    if (raw) {
        rawNumberPut(*f, value);
        return true;
    }
    const unsigned width = f->raw[16];
    const auto text = formatDbfNumber(value, width, f->decimals);
    if (!text) {
        // The message shows what would have been stored.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*Lf", std::min<int>(f->decimals, 18), value);
        std::string shown = std::fabs(value) < 1e36L ? std::string(buf) : [&] {
            std::snprintf(buf, sizeof buf, "%.17Le", value);
            return std::string(buf);
        }();
        xbError(_xbErrNumberTooBig, {f->name + " - " + shown});
    }
    xbFieldPush(*f, *text);
    return true;
}

void XBO_dBaseFld::xbNumberPut(std::string_view name, long double value) {
    xbNumberPutN(fieldByName(name).number, value);
}

// ---- logicals -----------------------------------------------------------------------------

bool XBO_dBaseFld::xbLogicGetN(int n) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    const std::string_view text = fieldBytes(n);
    return !text.empty() && LogicalTrue.find(text[0]) != std::string_view::npos;
}

bool XBO_dBaseFld::xbLogicGet(std::string_view name) {
    return xbLogicGetN(fieldByName(name).number);
}

bool XBO_dBaseFld::xbLogicPutN(int n, bool value) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    if (f->type != 'L') xbError(_xbErrFieldInput, {"Logical", f->name});
    xbFieldPush(*f, value ? "T" : "F");
    return true;
}

void XBO_dBaseFld::xbLogicPut(std::string_view name, bool value) {
    xbLogicPutN(fieldByName(name).number, value);
}

// ---- text ---------------------------------------------------------------------------------

std::string XBO_dBaseFld::xbStringGetN(int n) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return {};
    LastField = f;
    const std::string_view text = fieldBytes(n);
    switch (f->type) {
        case 'C':
            return std::string(trimRight(text));
        case 'N':
        case 'F': {
            const std::string_view t = trimBoth(text);
            if (!t.empty()) return std::string(t);
            return std::string(trimBoth(formatDbfNumber(0, 255, f->decimals).value_or("0")));
        }
        case 'D': {
            const std::int32_t day = xbDateGetN(n);
            return day > 0 ? std::string(trimRight(DTOC(day))) : std::string();
        }
        case 'L':
            return xbLogicGetN(n) ? "T" : "F";
        case 'M': {
            std::int64_t size = xbMemoSizeN(n);
            std::string memo(static_cast<std::size_t>(size), '\0');
            xbMemoLoadN(n, reinterpret_cast<std::uint8_t*>(memo.data()), size);
            memo.resize(static_cast<std::size_t>(size));
            return memo;
        }
        case 'B':
            if (isRawNumeric(*f)) return rawNumberText(*f);
            return trimBoth(text) > "0" ? "--BINARY--" : "--binary--";
        case 'G':
            return trimBoth(text) > "0" ? "-GENERAL--" : "-general--";
        default:
            if (isRawNumeric(*f)) return rawNumberText(*f);
            return std::string(trimRight(text));
    }
}

std::string XBO_dBaseFld::xbStringGet(std::string_view name) {
    return xbStringGetN(fieldByName(name).number);
}

bool XBO_dBaseFld::xbStringPutN(int n, std::string_view text) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    switch (f->type) {
        case 'C':
            xbFieldPush(*f, text);
            return true;
        case 'N':
        case 'F': {
            const std::string_view t = trimBoth(text);
            if (t.empty()) return xbNumberPutN(n, 0);
            const auto value = parseTypedNumber(t);
            if (!value) xbError(_xbErrFieldInput, {"Number", f->name});
            return xbNumberPutN(n, *value);
        }
        case 'D': {
            std::int32_t day = 0;
            try {
                day = CTOD(text);
            } catch (const EConvertError&) {
                xbError(_xbErrFieldInput, {"Date", f->name});
            }
            return xbDatePutN(n, day);
        }
        case 'L': {
            if (text.empty()) return xbLogicPutN(n, false);
            if (LogicalTrue.find(text[0]) != std::string_view::npos) return xbLogicPutN(n, true);
            if (LogicalFalse.find(text[0]) != std::string_view::npos) return xbLogicPutN(n, false);
            const auto value = parseTypedNumber(trimBoth(text));
            if (!value) xbError(_xbErrFieldInput, {"Logical", f->name});
            return xbLogicPutN(n, std::trunc(*value) != 0);
        }
        case 'M': {
            std::int64_t size = static_cast<std::int64_t>(text.size());
            xbMemoSaveN(n, reinterpret_cast<const std::uint8_t*>(text.data()), size);
            return true;
        }
        default:
            if (isRawNumeric(*f)) {
                // Text pushed into a binary number would be read back as garbage.
                const auto value = rawNumberFromText(*f, text);
                if (!value) xbError(_xbErrFieldInput, {"Number", f->name});
                rawNumberPut(*f, *value);
                return true;
            }
            xbFieldPush(*f, text);
            return true;
    }
}

void XBO_dBaseFld::xbStringPut(std::string_view name, std::string_view text) {
    xbStringPutN(fieldByName(name).number, text);
}

// ---- dates --------------------------------------------------------------------------------

std::int32_t XBO_dBaseFld::xbDateGetN(int n) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return 0;
    LastField = f;
    const std::string_view text = fieldBytes(n);
    try {
        return CTOD(text);
    } catch (const EConvertError&) {
        xbError(_xbErrFieldDate, {fieldWithText(*f, trimBoth(text))});
    }
}

std::int32_t XBO_dBaseFld::xbDateGet(std::string_view name) {
    return xbDateGetN(fieldByName(name).number);
}

bool XBO_dBaseFld::xbDatePutN(int n, std::int32_t day) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    if (f->type != 'D') return false;
    if (day == -1) xbError(_xbErrFieldInput, {"Date", f->name});
    xbFieldPush(*f, DTOS(day));
    return true;
}

void XBO_dBaseFld::xbDatePut(std::string_view name, std::int32_t day) {
    xbDatePutN(fieldByName(name).number, day);
}

// ---- memo fields --------------------------------------------------------------------------

namespace {
bool memoLike(char t) {
    return t == 'B' || t == 'G' || t == 'M';
}
}  // namespace

std::int64_t XBO_dBaseFld::xbMemoSizeN(int n) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f || !memoLike(f->type)) return 0;
    const auto block = static_cast<std::int64_t>(xbNumberGetN(n));
    if (block <= 0) return 0;
    XBobjMemo* memo = xbMemoObject();
    return memo ? memo->moMemoSize(block) : 0;
}

std::int64_t XBO_dBaseFld::xbMemoSize(std::string_view name) {
    return xbMemoSizeN(fieldByName(name).number);
}

void XBO_dBaseFld::xbMemoLoadN(int n, std::uint8_t* buffer, std::int64_t& size) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f || !memoLike(f->type)) {
        size = 0;
        return;
    }
    const auto block = static_cast<std::int64_t>(xbNumberGetN(n));
    XBobjMemo* memo = block > 0 ? xbMemoObject() : nullptr;
    if (!memo) {
        size = 0;
        return;
    }
    memo->moMemoRead(
        std::span<std::uint8_t>(buffer, static_cast<std::size_t>(std::max<std::int64_t>(size, 0))),
        block, size);
}

void XBO_dBaseFld::xbMemoLoad(std::string_view name, std::uint8_t* buffer, std::int64_t& size) {
    xbMemoLoadN(fieldByName(name).number, buffer, size);
}

void XBO_dBaseFld::xbMemoSaveN(int n, const std::uint8_t* buffer, std::int64_t& size) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f || !memoLike(f->type)) return;
    std::int64_t block = static_cast<std::int64_t>(xbNumberGetN(n));
    if (block < 0) block = 0;
    XBobjMemo* memo = xbMemoObject();
    if (!memo) xbError(_xbErrFieldType, {f->name});
    memo->moMemoWrite(std::span<const std::uint8_t>(
                          buffer, static_cast<std::size_t>(std::max<std::int64_t>(size, 0))),
                      block, size);
    // No memo is a blank field, as other programs write it (a stored 0 trips some readers);
    // raw block numbers of version 0x30 store 0.
    if (size == 0 && !isRawNumeric(*f))
        xbFieldPush(*f, "");
    else
        xbNumberPutN(n, size == 0 ? 0 : static_cast<long double>(block));
}

void XBO_dBaseFld::xbMemoSave(std::string_view name, const std::uint8_t* buffer,
                              std::int64_t& size) {
    xbMemoSaveN(fieldByName(name).number, buffer, size);
}

int XBO_dBaseFld::xbMemoFieldNumber(std::string_view name) {
    return xbCheckField(name, 'G').number;
}

// ---- change flags, blanking, deleting -------------------------------------------------------

void XBO_dBaseFld::xbClearFldChanged() {
    std::fill(FieldChanged.begin(), FieldChanged.end(), 0);
}

bool XBO_dBaseFld::fieldChanged(int n) const {
    return n >= 0 && static_cast<std::size_t>(n) < FieldChanged.size() && FieldChanged[n] != 0;
}

void XBO_dBaseFld::kvSetTranslateAscii(bool value) {
    TranslateASCII = value;
    if (ExpLink) ExpLink->TranslateOEM = value;
}

void XBO_dBaseFld::xbBlank() {
    std::fill_n(RecordArea.begin(), RecordLength, static_cast<std::uint8_t>(' '));
    for (const auto& f : Fields) {
        if (isRawNumeric(f)) {
            rawNumberPut(f, 0);
        } else if (f.type == 'F' || f.type == 'N') {
            // A field too narrow for its own decimals (foreign tables have them) stays blank
            // rather than making every new record fail.
            if (auto text = formatDbfNumber(0, f.raw[16], f.decimals)) xbFieldPush(f, *text);
        }
    }
    std::fill(FieldChanged.begin(), FieldChanged.end(), 1);
    RecordModified = true;
    xbDBFEvent(dbRecordChange, CurrentRecord);
}

void XBO_dBaseFld::xbDeleteRec() {
    if (RecordArea[0] == '*') return;
    RecordArea[0] = '*';
    markChanged(0);
    xbPutRec(CurrentRecord);
}

void XBO_dBaseFld::xbUndelete() {
    if (RecordArea[0] == ' ') return;
    RecordArea[0] = ' ';
    markChanged(0);
    xbPutRec(CurrentRecord);
}

// ---- key buffers --------------------------------------------------------------------------

bool XBO_dBaseFld::xbExtractFieldName(std::string_view list, std::size_t& position,
                                      std::string& name) {
    if (list.empty() || position + 1 >= list.size()) return false;
    std::size_t end = list.find(';', position);
    if (end == std::string_view::npos) end = list.size();
    name.assign(trimBoth(list.substr(position, end - position)));
    position = end < list.size() ? end + 1 : end;
    return true;
}

void XBO_dBaseFld::xbStuffABuffer(std::span<std::uint8_t> buffer, std::string_view fieldList,
                                  std::span<const StuffValue> values) {
    struct Restore {
        XBO_dBaseFld* table;
        ~Restore() { table->resetRecordArea(); }
    } restore{this};
    if (buffer.size() < RecordLength + 1u) return;
    RecordArea = buffer;
    xbBlank();
    std::size_t position = 0;
    std::string name;
    for (std::size_t i = 0; xbExtractFieldName(fieldList, position, name); ++i) {
        if (i >= values.size()) break;
        const StuffValue& v = values[i];
        std::string text = v ? *v : std::string();
        if (v && TranslateASCII) text = kvSysAnsiToOem(text);
        xbStringPut(name, text);
    }
}

void XBO_dBaseFld::xbStuffABuffer(std::span<std::uint8_t> buffer, std::string_view fieldList,
                                  const StuffValue& value) {
    xbStuffABuffer(buffer, fieldList, std::span<const StuffValue>(&value, 1));
}

}  // namespace voltari
