/*
 * Decodes a field's stored bytes by kind, without needing the table. fieldKindOf maps a type
 * letter and the table's version byte to a FieldKind. viewNumber and viewLogical turn the bytes of
 * those kinds into a state and a value. appendRawText writes the text of the binary kinds into the
 * caller's string and returns their state.
 */
#include "storage/field_view.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/dbf_number.h"
#include "storage/vfp_values.h"

namespace voltari {

// Version 0x30 gets its four binary kinds first. Every other letter, and these same letters in
// other versions, fall to the common switch. So 'B' is Double in version 0x30 but MemoBinary
// elsewhere, and 'I' outside 0x30 is Text.
FieldKind fieldKindOf(char type, std::uint8_t tableType) {
    if (tableType == 0x30) {
        switch (type) {
            case 'I':
                return FieldKind::Integer;
            case 'B':
                return FieldKind::Double;
            case 'Y':
                return FieldKind::Currency;
            case 'T':
                return FieldKind::DateTime;
            default:
                break;
        }
    }
    switch (type) {
        case 'N':
        case 'F':
            return FieldKind::Number;
        case 'D':
            return FieldKind::Date;
        case 'L':
            return FieldKind::Logical;
        case 'M':
            return FieldKind::MemoText;
        case 'B':
        case 'G':
            return FieldKind::MemoBinary;
        default:
            return FieldKind::Text;
    }
}

NumberView viewNumber(std::string_view bytes) {
    bytes = trimBlanks(bytes);
    NumberView v;
    v.text = bytes;
    // Blank-only or zero-length input stays Empty with an empty text. A text that parseDbfNumber
    // rejects is still kept, trimmed, with value 0 and state Invalid.
    if (bytes.empty()) return v;
    const auto value = parseDbfNumber(bytes);
    v.state = value ? ViewState::Value : ViewState::Invalid;
    v.value = value.value_or(0);
    return v;
}

LogicalView viewLogical(std::string_view bytes) {
    // One look-up per record instead of two searches: a pass reads this for every row.
    static constexpr auto kViews = [] {
        std::array<LogicalView, 256> views{};
        views.fill({ViewState::Invalid, false});
        // Value-initialized views are Empty, so '?', blank and NUL read as no value, while every
        // byte not listed stays Invalid.
        for (const char c : {'?', ' ', '\0'}) views[static_cast<unsigned char>(c)] = {};
        for (const char c : LogicalTrue)
            views[static_cast<unsigned char>(c)] = {ViewState::Value, true};
        for (const char c : LogicalFalse)
            views[static_cast<unsigned char>(c)] = {ViewState::Value, false};
        return views;
    }();
    // Only the first byte counts. It is cast to unsigned char so that bytes above 127 index the
    // table rather than going negative. A zero-length field reads as a blank.
    return kViews[static_cast<unsigned char>(bytes.empty() ? ' ' : bytes[0])];
}

namespace {

void appendInteger(std::string& out, long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

ViewState appendRawText(FieldKind kind, std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Integer needs four bytes and every other kind eight, so a kind not decoded here is Invalid
    // either way.
    const std::size_t need = kind == FieldKind::Integer ? 4 : 8;
    if (bytes.size() < need) return ViewState::Invalid;
    switch (kind) {
        case FieldKind::Integer:
            appendInteger(out, static_cast<std::int32_t>(getLE32(p)));
            return ViewState::Value;
        case FieldKind::Double: {
            double d;
            std::memcpy(&d, p, 8);
            char buf[40];
            const auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
            // A non-finite value is still appended, as to_chars spells it, but reported Invalid.
            return std::isfinite(d) ? ViewState::Value : ViewState::Invalid;
        }
        case FieldKind::Currency: {
            const auto v =
                static_cast<std::int64_t>(getLE32(p) | (std::uint64_t{getLE32(p + 4)} << 32));
            // Exact: the integer part and four decimals of the stored ten-thousandths.
            const std::uint64_t mag =
                v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            // The magnitude is taken in unsigned arithmetic so the most negative value cannot
            // overflow. For example, stored -12345 gives "-1.2345" and stored 5 gives "0.0005".
            if (v < 0) out += '-';
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, mag / 10000);
            out.append(buf, r.ptr);
            std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(mag % 10000));
            out += buf;
            return ViewState::Value;
        }
        case FieldKind::DateTime: {
            const auto day = static_cast<std::int32_t>(getLE32(p));
            const auto ms = static_cast<std::int32_t>(getLE32(p + 4));
            if (day == 0 && ms == 0) return ViewState::Empty;
            const CivilDate c = civilFromJulian(day);
            char buf[40];
            if (ms < 0 || ms >= kMillisecondsPerDay || !isValidDate(c.year, c.month, c.day)) {
                std::snprintf(buf, sizeof buf, "%08x %08x", static_cast<unsigned>(day),
                              static_cast<unsigned>(ms));
                out += buf;
                return ViewState::Invalid;
            }
            // ms 45296789 gives hours 12, minutes 754 % 60 = 34, seconds 45296 % 60 = 56 and the
            // suffix ".789".
            int len = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year,
                                    c.month, c.day, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
            // Writes at len, over the terminator the first snprintf left, and only when the
            // milliseconds are not zero.
            if (ms % 1000) std::snprintf(buf + len, sizeof buf - len, ".%03d", ms % 1000);
            out += buf;
            return ViewState::Value;
        }
        default:
            return ViewState::Invalid;
    }
}

}  // namespace voltari
