// TxbVariant: the engine's typed value (text, float, date, boolean, raw bytes), used for index
// keys, sort keys and expression results, with its comparison rule.
//
// Storage by type, in Data[0..Length):
//   xbvtText, xbvtBinary  the bytes themselves (no terminator)
//   xbvtFloat             an 8-byte IEEE double, little-endian
//   xbvtDate              a 32-bit day number, little-endian (0 the empty date)
//   xbvtBoolean           one byte, 0 false
// A value with no area or Length 0 is empty, whatever its type.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "storage/tools.h"

namespace voltari {

enum class TxbVariantType : std::uint8_t {
    xbvtUnknown,
    xbvtText,
    xbvtFloat,
    xbvtDate,
    xbvtBoolean,
    xbvtBinary
};

class TxbVariant {
  public:
    // Allocates an area of `capacity` bytes when it is not 0; the value is empty and untyped.
    explicit TxbVariant(std::uint16_t capacity = 0);
    virtual ~TxbVariant() = default;
    TxbVariant(const TxbVariant& other);
    TxbVariant& operator=(const TxbVariant& other);
    TxbVariant(TxbVariant&& other) noexcept;
    TxbVariant& operator=(TxbVariant&& other) noexcept;

    // Releases the area; the value becomes empty and untyped.
    void Clear();
    // Becomes a copy of the other value (bytes, length, type); with no other value it is
    // cleared. Returns whether there was one.
    bool Assign(const TxbVariant* other);
    // Room for n bytes, keeping the bytes already held (up to n); Length becomes n. Bytes past
    // the old length are zero.
    void CheckBuffer(int n);

    void PutString(std::string_view text);
    // A null pointer puts the empty text.
    void PutPChar(const char* text);
    void PutFloat(double value);
    void PutDate(std::int32_t dayNumber);
    void PutBoolean(bool flag);
    void PutBinary(const void* bytes, int count);
    void PutBinary(std::span<const std::uint8_t> bytes) {
        PutBinary(bytes.data(), static_cast<int>(bytes.size()));
    }

    // Adds text at the end; the type becomes text. An empty text does nothing. Raises "Variant
    // type is not valid for append" unless the value is text or raw.
    void AppendString(std::string_view text);
    void AppendPChar(const char* text);
    // Adds bytes at the end of any value; the type becomes raw.
    void AppendBinary(const void* bytes, int count);

    // Text form: text and raw give their bytes; a float its general text ("1.5", "1E20"); a
    // date its display form (DTOC); a boolean "T" or "F" (first letters of LogicalTrue and
    // LogicalFalse); an empty or untyped value "".
    std::string GetString() const;
    // The text form into a caller's buffer, cut to buffer.size() - 1 bytes and terminated;
    // returns buffer.data() (null for an empty span).
    char* GetPChar(std::span<char> buffer) const;
    // Text parsed as a number (blank text gives 0; other bad text throws EConvertError); float
    // and raw the double held in the area (missing bytes count as 0); date the day number;
    // boolean 1 or 0; otherwise 0.
    double GetFloat() const;
    // Text read by CTOD; float CTOD(DTOS(truncated value)), so values <= 0 give 0; date and raw
    // the 32-bit number held in the area; otherwise 0.
    std::int32_t GetDate() const;
    // Text: its first byte is a letter of LogicalTrue; float: truncated value is not 0;
    // boolean and raw: the first byte is not 0; otherwise false.
    bool GetBoolean() const;

    // The text form upper-cased by the engine locale and stored back as text.
    void UpperCase();
    // Text only: blanks added up to n bytes (a longer text is unchanged).
    void PadR(int n);
    // Text only: trailing blanks dropped.
    void TrimR();

    // Compares this value with `other`: -1, 0 or 1.
    //  1. This untyped: -1 when the other has content, else 0. No other value: 1.
    //  2. Types must agree, a raw value agreeing with any type (the comparison then follows the
    //     other side's type); otherwise raises "Variant types mismatch for compare".
    //  3. Both empty: 0; only this one: -1; only the other: 1.
    //  4. Text: bytes (through `collate` when given) up to the shorter length; `position`
    //     becomes the 1-based index of the first difference, or shorter length + 1. Equal
    //     prefixes order by length, except that when this value is a proper prefix of the
    //     other the result is `prefixResult` (0 lets a partial key match, -1 is strict order).
    //  5. Float: numeric; date: day numbers; boolean: 0 when both are true or both false, else
    //     1 when this one is true; raw: unsigned bytes up to the shorter length, then length
    //     (`position` as for text).
    // `position` is 0 in cases 1 and 3 and for float, date and boolean values.
    int Compare(const TxbVariant* other, int& position, const TxbCollateTable* collate,
                int prefixResult) const;
    // As Compare, but a float value on the left is compared as its stored bytes: byte order
    // against a float or raw value, the raw rule against any other type.
    int CompareBin(const TxbVariant* other, int& position, const TxbCollateTable* collate,
                   int prefixResult) const;
    int Compare(const TxbVariant& other, const TxbCollateTable* collate = nullptr,
                int prefixResult = -1) const {
        int position = 0;
        return Compare(&other, position, collate, prefixResult);
    }

    bool IsEmpty() const { return !Data || Length == 0; }
    std::string_view View() const {
        return {reinterpret_cast<const char*>(Data.get()), static_cast<std::size_t>(Length)};
    }
    std::span<const std::uint8_t> Bytes() const {
        return {Data.get(), static_cast<std::size_t>(Length)};
    }

    std::unique_ptr<std::uint8_t[]> Data;
    int Capacity = 0;
    int Length = 0;
    TxbVariantType VarType = TxbVariantType::xbvtUnknown;

  private:
    int compareAs(bool leftFloatAsRaw, const TxbVariant* other, int& position,
                  const TxbCollateTable* collate, int prefixResult) const;
    void reserve(int n);
};

}  // namespace voltari
