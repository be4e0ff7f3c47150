/*
 * Implements TxbVariant, a value kept as a heap byte area (Data, Capacity, Length) plus a VarType
 * tag. The Put methods overwrite the area with a value's native bytes and set the tag, and the
 * Append methods grow it. The Get methods read the bytes back and convert them according to the
 * tag, so the same stored bytes can be read as text, float, date or boolean. Compare and
 * CompareBin both go through compareAs, which picks one type for the pair, orders empty values
 * first and then compares bytes, numbers or flags.
 */
#include "storage/variant.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/dates.h"
#include "storage/globals.h"
#include "storage/locale.h"

namespace voltari {

// Floats and day numbers are copied in and out with memcpy as native bytes, so the stored layout
// matches little-endian only on a little-endian target.
static_assert(std::endian::native == std::endian::little,
              "variant areas hold little-endian numbers; add byte swapping for this target");

namespace {

using VT = TxbVariantType;

// Byte order with the first difference's 1-based position; `prefixResult` when `a` is a proper
// prefix of `b`.
int compareBytes(const std::uint8_t* a, int lengthA, const std::uint8_t* b, int lengthB,
                 const TxbCollateTable* collate, int& position, int prefixResult) {
    // Example: "AB" against "ABC" finds no difference in the first two bytes and sets position to
    // 3. The result for the shorter left side is then the sign of prefixResult, so a 0 lets a key
    // prefix count as equal.
    const std::size_t shorter = static_cast<std::size_t>(std::min(lengthA, lengthB));
    std::size_t i = 0;
    if (collate) {
        const TxbCollateTable& w = *collate;
        while (i < shorter && w[a[i]] == w[b[i]]) ++i;
        if (i < shorter) {
            position = static_cast<int>(i) + 1;
            // The collation weights decide, not the bytes, so two different bytes with the same
            // weight count as equal.
            return w[a[i]] < w[b[i]] ? -1 : 1;
        }
    } else {
        i = firstDifference(a, b, shorter);
        if (i < shorter) {
            position = static_cast<int>(i) + 1;
            return a[i] < b[i] ? -1 : 1;
        }
    }
    position = static_cast<int>(shorter) + 1;
    if (lengthA == lengthB) return 0;
    if (lengthA < lengthB) return prefixResult < 0 ? -1 : (prefixResult > 0 ? 1 : 0);
    // A longer left side that matches the whole right side is always greater, whatever
    // prefixResult says.
    return 1;
}

double storedDouble(const TxbVariant& v) {
    std::uint8_t bytes[8] = {};
    // A shorter area is padded with zero bytes, so a 4-byte value read as a float keeps its bytes
    // as the low half of the double.
    std::memcpy(bytes, v.Data.get(), static_cast<std::size_t>(std::min(v.Length, 8)));
    double d;
    std::memcpy(&d, bytes, 8);
    return d;
}

std::int32_t storedInt32(const TxbVariant& v) {
    std::uint8_t bytes[4] = {};
    std::memcpy(bytes, v.Data.get(), static_cast<std::size_t>(std::min(v.Length, 4)));
    std::int32_t n;
    std::memcpy(&n, bytes, 4);
    return n;
}

// The platform's general float text: up to 15 significant digits, fixed notation for
// exponents from -5 to 14, otherwise "1.5E20" / "1E-7".
std::string generalFloatText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    char sci[40];
    // %.14e gives 15 significant digits; the exponent is read back from the text after the 'e'.
    std::snprintf(sci, sizeof sci, "%.14e", value);
    const char* e = std::strchr(sci, 'e');
    const int exponent = std::atoi(e + 1);
    auto trimFraction = [](std::string s) {
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        return s;
    };
    // Example: 1.5e20 prints as "1.50000000000000e+20". Its exponent 20 is 15 or more, so the
    // trimmed mantissa gives "1.5E20".
    if (exponent < -5 || exponent >= 15) {
        std::string mantissa = trimFraction(std::string(sci, static_cast<std::size_t>(e - sci)));
        return mantissa + "E" + std::to_string(exponent);
    }
    char fixed[64];
    // Printing 14 - exponent decimals keeps 15 significant digits: 123.25 has exponent 2, prints
    // with 12 decimals and trims to "123.25".
    std::snprintf(fixed, sizeof fixed, "%.*f", std::max(0, 14 - exponent), value);
    return trimFraction(fixed);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

TxbVariant::TxbVariant(std::uint16_t capacity) {
    if (capacity != 0) {
        // A zero capacity leaves Data null until something is stored.
        Data = std::make_unique<std::uint8_t[]>(capacity);
        Capacity = capacity;
    }
}

TxbVariant::TxbVariant(const TxbVariant& other) {
    Assign(&other);
}

TxbVariant& TxbVariant::operator=(const TxbVariant& other) {
    if (this != &other) Assign(&other);
    return *this;
}

TxbVariant::TxbVariant(TxbVariant&& other) noexcept
    : Data(std::move(other.Data)),
      Capacity(other.Capacity),
      Length(other.Length),
      VarType(other.VarType) {
    // The source is left empty and of unknown type, like a cleared variant.
    other.Capacity = 0;
    other.Length = 0;
    other.VarType = VT::xbvtUnknown;
}

TxbVariant& TxbVariant::operator=(TxbVariant&& other) noexcept {
    if (this != &other) {
        Data = std::move(other.Data);
        Capacity = other.Capacity;
        Length = other.Length;
        VarType = other.VarType;
        other.Capacity = 0;
        other.Length = 0;
        other.VarType = VT::xbvtUnknown;
    }
    return *this;
}

void TxbVariant::Clear() {
    Data.reset();
    Capacity = 0;
    Length = 0;
    VarType = VT::xbvtUnknown;
}

bool TxbVariant::Assign(const TxbVariant* other) {
    if (!other) {
        Clear();
        return false;
    }
    if (other == this) return true;
    // Every byte is copied over: no zero-fill first (keys are copied on every seek).
    Length = 0;
    reserve(other->Length);
    Length = std::max(other->Length, 0);
    if (other->Length > 0)
        std::memcpy(Data.get(), other->Data.get(), static_cast<std::size_t>(other->Length));
    VarType = other->VarType;
    return true;
}

void TxbVariant::reserve(int n) {
    if (n <= Capacity) return;
    // Appends grow geometrically; a first allocation takes exactly what is asked.
    const int grown = Capacity == 0 ? n : std::max(n, Capacity + Capacity / 2);
    auto area = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(grown));
    // Only the first Length bytes carry over; the rest of a new area is zeroed by make_unique.
    if (Length > 0) std::memcpy(area.get(), Data.get(), static_cast<std::size_t>(Length));
    Data = std::move(area);
    Capacity = grown;
}

void TxbVariant::CheckBuffer(int n) {
    if (n < 0) n = 0;
    reserve(n);
    // New bytes past the old length are zeroed. A smaller n only shortens Length and keeps both
    // the capacity and the old bytes.
    if (n > Length && Data)
        std::memset(Data.get() + Length, 0, static_cast<std::size_t>(n - Length));
    Length = n;
}

void TxbVariant::PutString(std::string_view text) {
    PutBinary(text.data(), static_cast<int>(text.size()));
    // PutBinary tags the value as binary, so the type is set afterwards.
    VarType = VT::xbvtText;
}

void TxbVariant::PutPChar(const char* text) {
    PutString(text ? std::string_view(text) : "");
}

void TxbVariant::PutFloat(double value) {
    // Stores the double's eight native bytes; PutDate stores four.
    PutBinary(&value, 8);
    VarType = VT::xbvtFloat;
}

void TxbVariant::PutDate(std::int32_t dayNumber) {
    PutBinary(&dayNumber, 4);
    VarType = VT::xbvtDate;
}

void TxbVariant::PutBoolean(bool flag) {
    const std::uint8_t byte = flag ? 1 : 0;
    PutBinary(&byte, 1);
    VarType = VT::xbvtBoolean;
}

void TxbVariant::PutBinary(const void* bytes, int count) {
    // A negative count, or a missing source with a positive count, stores an empty value.
    if (count < 0 || (!bytes && count > 0)) count = 0;
    Length = 0;
    reserve(count);
    Length = count;
    if (count > 0) std::memcpy(Data.get(), bytes, static_cast<std::size_t>(count));
    VarType = VT::xbvtBinary;
}

void TxbVariant::AppendString(std::string_view text) {
    // An empty text returns before the type check, so appending "" to a float neither raises nor
    // changes the type.
    if (text.empty()) return;
    // Only text or binary values may be extended; any other type raises _xbErrVariantAppend.
    if (VarType != VT::xbvtText && VarType != VT::xbvtBinary) xbError(_xbErrVariantAppend);
    AppendBinary(text.data(), static_cast<int>(text.size()));
    VarType = VT::xbvtText;
}

void TxbVariant::AppendPChar(const char* text) {
    AppendString(text ? std::string_view(text) : "");
}

void TxbVariant::AppendBinary(const void* bytes, int count) {
    if (count > 0 && bytes) {
        const int old = Length;
        reserve(old + count);
        std::memcpy(Data.get() + old, bytes, static_cast<std::size_t>(count));
        Length = old + count;
    }
    // The type becomes binary even when nothing was appended; AppendString sets it back to text
    // afterwards.
    VarType = VT::xbvtBinary;
}

std::string TxbVariant::GetString() const {
    if (IsEmpty()) return {};
    switch (VarType) {
        case VT::xbvtText:
        case VT::xbvtBinary:
            return std::string(View());
        case VT::xbvtFloat:
            return generalFloatText(storedDouble(*this));
        case VT::xbvtDate:
            return DTOC(storedInt32(*this));
        case VT::xbvtBoolean:
            // A boolean is shown as the first character of LogicalTrue or LogicalFalse.
            return std::string(1, Data[0] != 0 ? LogicalTrue[0] : LogicalFalse[0]);
        case VT::xbvtUnknown:
            break;
    }
    return {};
}

char* TxbVariant::GetPChar(std::span<char> buffer) const {
    if (buffer.empty()) return nullptr;
    const std::string text = GetString();
    // Text longer than the buffer is cut so that the terminator still fits.
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
    return buffer.data();
}

double TxbVariant::GetFloat() const {
    if (IsEmpty()) return 0;
    switch (VarType) {
        case VT::xbvtText: {
            std::string_view text = View();
            while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
            while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
            if (text.empty()) return 0;
            std::string_view digits = text;
            // from_chars does not accept a leading '+', so one is removed first. The third check
            // below rejects "+-5", which would otherwise parse as -5.
            if (digits.front() == '+') digits.remove_prefix(1);
            double value = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // The whole trimmed text must be one number, so "12abc" or "1 2" raise EConvertError.
            if (ec != std::errc() || end != digits.data() + digits.size() ||
                (!digits.empty() && digits.front() == '-' && text.front() == '+'))
                throw EConvertError("'" + std::string(text) +
                                    "' is not a valid floating point value");
            return value;
        }
        case VT::xbvtFloat:
        case VT::xbvtBinary:
            // Binary bytes are read as a stored double, padded with zeros when shorter than eight.
            return storedDouble(*this);
        case VT::xbvtDate:
            return storedInt32(*this);
        case VT::xbvtBoolean:
            return Data[0] != 0 ? 1 : 0;
        case VT::xbvtUnknown:
            break;
    }
    return 0;
}

std::int32_t TxbVariant::GetDate() const {
    if (IsEmpty()) return 0;
    switch (VarType) {
        case VT::xbvtText:
            return CTOD(View());
        case VT::xbvtFloat: {
            const double value = std::trunc(storedDouble(*this));
            // Beyond the 32-bit range no day number can be meant; DTOS of 0 is the empty date.
            const bool inRange = value > 0 && value < 2147483647.0;
            // Example: 2.7 truncates to 2 and is passed through DTOS and CTOD. Values such as -3
            // or 3e9 fall outside the range and become 0 before that.
            return CTOD(DTOS(inRange ? static_cast<std::int32_t>(value) : 0));
        }
        case VT::xbvtDate:
        case VT::xbvtBinary:
            return storedInt32(*this);
        case VT::xbvtBoolean:
        case VT::xbvtUnknown:
            break;
    }
    return 0;
}

bool TxbVariant::GetBoolean() const {
    if (IsEmpty()) return false;
    switch (VarType) {
        case VT::xbvtText:
            // True when the first byte is one of the characters of LogicalTrue; the rest of the
            // text is ignored.
            return LogicalTrue.find(static_cast<char>(Data[0])) != std::string_view::npos;
        case VT::xbvtFloat:
            // Truncation makes 0.5 false and -1.2 true.
            return std::trunc(storedDouble(*this)) != 0;
        case VT::xbvtBoolean:
        case VT::xbvtBinary:
            return Data[0] != 0;
        case VT::xbvtDate:
        case VT::xbvtUnknown:
            break;
    }
    return false;
}

void TxbVariant::UpperCase() {
    // Every type becomes text: a float, for example, is replaced by its general text in upper
    // case.
    PutString(xbStrUpperCase(GetString()));
}

void TxbVariant::PadR(int n) {
    if (VarType != VT::xbvtText || Length >= n) return;
    const int old = Length;
    // CheckBuffer zero-fills the new bytes, which are then overwritten with blanks.
    CheckBuffer(n);
    std::memset(Data.get() + old, ' ', static_cast<std::size_t>(n - old));
}

void TxbVariant::TrimR() {
    if (VarType != VT::xbvtText) return;
    while (Length > 0 && Data[Length - 1] == ' ') --Length;
}

int TxbVariant::Compare(const TxbVariant* other, int& position, const TxbCollateTable* collate,
                        int prefixResult) const {
    return compareAs(false, other, position, collate, prefixResult);
}

int TxbVariant::CompareBin(const TxbVariant* other, int& position, const TxbCollateTable* collate,
                           int prefixResult) const {
    return compareAs(true, other, position, collate, prefixResult);
}

int TxbVariant::compareAs(bool leftFloatAsRaw, const TxbVariant* other, int& position,
                          const TxbCollateTable* collate, int prefixResult) const {
    position = 0;
    // With no type on the left, a missing or empty right side counts as equal and anything else as
    // greater.
    if (VarType == VT::xbvtUnknown) return other && !other->IsEmpty() ? -1 : 0;
    // A missing right side is less than any typed left side, empty or not.
    if (!other) return 1;

    VT left = VarType;
    const VT right = other->VarType;
    // CompareBin: a float on the left is its stored bytes, also against another float.
    const bool floatBytes = leftFloatAsRaw && left == VT::xbvtFloat;
    if (floatBytes) left = VT::xbvtBinary;
    VT type;
    // Examples of the chosen type: text with binary compares as text, binary with float reads both
    // as doubles, and binary with an untyped right side compares bytes. Float with date, or text
    // with an untyped right side, raises _xbErrVariantTypes. Under CompareBin, a float against
    // text is compared as text bytes.
    if (floatBytes && (right == VT::xbvtFloat || right == VT::xbvtBinary))
        type = VT::xbvtBinary;
    else if (left == VT::xbvtBinary)
        type = right == VT::xbvtUnknown ? VT::xbvtBinary : right;
    else if (right == VT::xbvtBinary || right == left)
        type = left;
    else
        xbError(_xbErrVariantTypes);

    const bool thisEmpty = IsEmpty();
    const bool otherEmpty = other->IsEmpty();
    // Emptiness is checked only after the types are matched, so an empty value of an unmatched
    // type still raises. Two empty values are equal, and an empty one is less than a filled one.
    if (thisEmpty || otherEmpty) return thisEmpty == otherEmpty ? 0 : (thisEmpty ? -1 : 1);

    switch (type) {
        case VT::xbvtText:
            return compareBytes(Data.get(), Length, other->Data.get(), other->Length, collate,
                                position, prefixResult);
        case VT::xbvtFloat: {
            const double a = storedDouble(*this);
            const double b = storedDouble(*other);
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case VT::xbvtDate: {
            const std::int32_t a = storedInt32(*this);
            const std::int32_t b = storedInt32(*other);
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case VT::xbvtBoolean:
            // Any two non-zero bytes are both true: equal, whatever the bytes.
            if ((Data[0] != 0) == (other->Data[0] != 0)) return 0;
            // False orders before true.
            return Data[0] != 0 ? 1 : -1;
        case VT::xbvtBinary:
        case VT::xbvtUnknown:
            break;
    }
    // Binary values compare raw bytes without the collation table, and a shorter side that is a
    // prefix of the other is less.
    return compareBytes(Data.get(), Length, other->Data.get(), other->Length, nullptr, position,
                        -1);
}

}  // namespace voltari
