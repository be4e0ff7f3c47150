/*
 * Stores user text into the fields of the record area. blankRecord prepares a new record so that
 * text number fields start blank instead of 0. put first takes binary memo fields apart as base64.
 * For other fields, put encodes the text into the code page, turns a blank number or logical into
 * an empty field, checks dates and dBase III memo bytes, writes the text, and then compares the
 * number actually stored with the one given. encoded_ is a buffer reused by each call.
 */
#include "exchange/field_input.h"

#include <cmath>

#include "exchange/base64.h"
#include "storage/constants.h"
#include "storage/dates.h"
#include "storage/dbf_number.h"
#include "storage/globals.h"
#include "storage/vfp_values.h"

namespace voltari {
namespace {

std::string_view blankTrimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    // Returns empty for an all-blank value; "  12 " gives "12".
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool isBinaryMemo(const XBO_dBaseFld& table, const XBR_DBFField& f) {
    // G is always binary; B is binary except in tables of type 0x30.
    return f.type == 'G' || (f.type == 'B' && table.tableType() != 0x30);
}

}  // namespace

void FieldInput::blankRecord() {
    table_.xbBlank();
    // The engine's blank record holds 0 in number fields; a field not given stays blank.
    for (const XBR_DBFField& f : table_.fields())
        if ((f.type == 'N' || f.type == 'F') && !isRawNumericType(table_.tableType(), f.type))
            table_.xbFieldPutN(f.number, "");
}

std::string FieldInput::put(const XBR_DBFField& f, std::string_view value, bool writeMemo) {
    if (isBinaryMemo(table_, f)) {
        auto bytes = decodeBase64(value);
        if (!bytes) throw FieldInputError{"the value of " + f.name + " is not base64", true};
        std::int64_t size = static_cast<std::int64_t>(bytes->size());
        // With writeMemo false the value is still decoded, so text that is not base64 throws
        // either way.
        if (writeMemo)
            table_.xbMemoSaveN(f.number, reinterpret_cast<const std::uint8_t*>(bytes->data()),
                               size);
        return {};
    }
    encoded_.clear();
    if (!page_.encode(value, encoded_))
        throw FieldInputError{
            "the value of " + f.name + " has characters that " + page_.name() + " lacks", true};
    // N and F fields that this table stores as text digits, not as raw numbers.
    const bool textNumber =
        (f.type == 'N' || f.type == 'F') && !isRawNumericType(table_.tableType(), f.type);
    const bool blank = encoded_.find_first_not_of(' ') == std::string::npos;
    // The engine's typed input reads an empty number as 0 and an empty logical as false;
    // here the user asked for a blank.
    if (blank && (textNumber || f.type == 'L')) {
        table_.xbFieldPutN(f.number, "");
        return {};
    }
    // Only eight digits that are not all zeros are checked here; a day or month out of range
    // throws the engine's field-input error. Other forms go on to the engine.
    if (f.type == 'D' && encoded_.size() == 8 &&
        encoded_.find_first_not_of("0123456789") == std::string::npos && encoded_ != "00000000" &&
        !isValidDate(std::stoi(encoded_.substr(0, 4)), std::stoi(encoded_.substr(4, 2)),
                     std::stoi(encoded_.substr(6, 2))))
        xbError(_xbErrFieldInput, {"Date", f.name});
    const bool memo = f.type == 'M' && !isRawNumericType(table_.tableType(), f.type);
    // Checked only for unencrypted tables with a dBase III memo file, and also when writeMemo is
    // false.
    if (memo && table_.memoKind() == MemoKind::DBase3 && !table_.encrypted() &&
        encoded_.find('\x1A') != std::string::npos)
        throw FieldInputError{"the value of " + f.name +
                              " holds the byte 0x1A (Ctrl-Z), which ends a memo in a dBase III "
                              "memo file; remove it, or keep the text in a dBase IV or FoxPro "
                              "table"};
    if (memo && !writeMemo) return {};
    std::string warning;
    // The length is compared before the write, in encoded bytes, not characters.
    if (f.type == 'C' && encoded_.size() > f.length)
        warning = "the value of " + f.name + " is cut to " + std::to_string(f.length) + " bytes";
    table_.xbStringPutN(f.number, encoded_);
    // The stored bytes are read back and parsed. A difference beyond 1e-17 of the value, or of 1
    // when the value is smaller, means the field's decimals changed it. For example, 1.234 stored
    // as 1.23 in a field with two decimals gives a rounding warning.
    if (textNumber) {
        const auto wanted = parseTypedNumber(blankTrimmed(encoded_));
        const std::string stored(blankTrimmed(table_.fieldBytes(f.number)));
        const auto kept = parseDbfNumber(stored);
        if (wanted && kept &&
            std::fabs(*wanted - *kept) > std::max(1.0L, std::fabs(*wanted)) * 1e-17L)
            warning = "the value of " + f.name + " is rounded to " + stored + " (" +
                      std::to_string(f.decimals) + " decimals)";
    }
    return warning;
}

}  // namespace voltari
