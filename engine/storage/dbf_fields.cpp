// Field access and conversion. The stored forms of each field type are tabled in
// dbf_fields.h; numeric text follows dbf_number.h, raw Visual FoxPro values vfp_values.h.
#include "storage/dbf_fields.h"
#include "storage/blanks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/dates.h"
#include "storage/dbf_number.h"
#include "storage/field_view.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/memo.h"

namespace voltari {

namespace {}  // namespace

// ---- opening ------------------------------------------------------------------------------

XBO_dBaseFld::XBO_dBaseFld(const std::string& fileName, const std::string& password, bool readWrite,
                           bool shared)
    : XBO_dBaseDBF(fileName, password, readWrite, shared) {
    // Runs after the base constructor has read the header and field list, which it relies on.
    setupFields();
}

XBO_dBaseFld::~XBO_dBaseFld() = default;

void XBO_dBaseFld::setupFields() {
    // Each table starts with text translation on; kvSetTranslateAscii changes it.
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
    // When decrypted, the field lengths plus the deletion byte must add up to the header's record
    // length; a mismatch is reported as a bad password.
    if (Encrypted) {
        std::uint64_t total = 1;
        for (const auto& f : Fields) total += f.length;
        if (total != RecordLength) xbEncryptionError(_xbErrBadPassword, {FileName});
    }
    // Offsets start at 1, after the deletion flag, and numbers start at 1: lengths 10 and 8 give
    // offsets 1 and 11.
    std::uint32_t offset = 1;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        Fields[i].offset = offset;
        Fields[i].number = static_cast<std::uint16_t>(i + 1);
        offset += Fields[i].length;
    }
    xbClearFldChanged();
}

// Change flags are cleared after each record is loaded, so they only ever describe edits made to
// the current record.
void XBO_dBaseFld::xbGetRec(std::int64_t code) {
    XBO_dBaseDBF::xbGetRec(code);
    xbClearFldChanged();
}

// ---- lookup -------------------------------------------------------------------------------

bool XBO_dBaseFld::xbFieldLocate(const XBP_FieldArray& fields, std::string_view name, int& number) {
    // Trailing blanks are ignored, and the first field that matches letter for letter,
    // case-insensitively, wins. `number` is 1-based and stays 0 when nothing matches.
    name = trimTrailingBlanks(name);
    number = 0;
    // Stored names have at most 10 characters (11 bytes with the NUL); a longer one asked for
    // can match nothing.
    if (name.empty() || name.size() > 15) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& stored = fields[i].name;
        // Names of different lengths cannot match, so they are skipped before any letter is
        // folded.
        if (stored.size() != name.size()) continue;
        bool same = true;
        for (std::size_t j = 0; j < name.size() && same; ++j) {
            char a = stored[j], b = name[j];
            if (a == b) continue;
            // Letters beyond ASCII (Cyrillic names) fold as the text services fold them.
            xbBufUpperCase(&a, 1);
            xbBufUpperCase(&b, 1);
            same = a == b;
        }
        if (same) {
            number = static_cast<int>(i + 1);
            return true;
        }
    }
    return false;
}

// Returns 0 for an unknown name instead of raising, unlike fieldByName.
int XBO_dBaseFld::xbFieldNo(std::string_view name) const {
    int n = 0;
    xbFieldLocate(Fields, name, n);
    return n;
}

void XBO_dBaseFld::missingField(std::string_view name) const {
    xbError(_xbErrFieldName, {FileName + "->" + std::string(trimTrailingBlanks(name))});
}

// An unknown name goes to missingField, which raises the field-name error. LastField remembers the
// field that was found for later calls.
const XBR_DBFField& XBO_dBaseFld::fieldByName(std::string_view name) {
    const int n = xbFieldNo(name);
    if (n == 0) missingField(name);
    LastField = &Fields[n - 1];
    return *LastField;
}

const XBR_DBFField& XBO_dBaseFld::xbAnalyzeField(std::string_view name) {
    return fieldByName(name);
}

// Some wanted types also accept related ones: G accepts B, G and M, and N accepts B, F, G, I, M
// and N. Any other type must match exactly.
const XBR_DBFField& XBO_dBaseFld::xbCheckField(std::string_view name, char wanted) {
    const XBR_DBFField& f = fieldByName(name);
    const char t = f.type;
    bool ok = t == wanted;
    if (wanted == 'G') ok = ok || t == 'B' || t == 'M';
    if (wanted == 'N') ok = ok || t == 'B' || t == 'F' || t == 'G' || t == 'I' || t == 'M';
    if (!ok) xbError(_xbErrFieldType, {trimTrailingBlanks(name)});
    return f;
}

// These accessors return an empty string, '\0' or 0 for a number fieldAt does not know, instead of
// raising.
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
    // For C fields, byte 17 is the high byte of the length, not a count of decimals, so it reads
    // as 0.
    return f && f->type != 'C' ? f->decimals : 0;
}

int XBO_dBaseFld::xbFieldOffset(int n) {
    const XBR_DBFField* f = fieldAt(n);
    return f ? static_cast<int>(f->offset) : 0;
}

// Builds a text such as "cust->AMOUNT (1x)" for a field AMOUNT of "data/cust.dbf" holding "1x".
// The table part is the file's stem.
std::string XBO_dBaseFld::fieldWithText(const XBR_DBFField& field, std::string_view text) const {
    const std::string table = std::filesystem::path(FileName).stem().string();
    std::string s = table + "->" + field.name + " (";
    s.append(text);
    s += ')';
    return s;
}

// ---- raw text -----------------------------------------------------------------------------

void XBO_dBaseFld::markChanged(int n) {
    // Index 0 is the deletion flag and fields use their 1-based number. An index out of range
    // still marks the record modified.
    if (n >= 0 && static_cast<std::size_t>(n) < FieldChanged.size()) {
        FieldChanged[n] = 1;
        FieldMarked = true;
    }
    RecordModified = true;
}

void XBO_dBaseFld::xbFieldPush(const XBR_DBFField& field, std::string_view text) {
    // A Visual FoxPro blob field holds the binary number of its block in the memo file; text
    // put there would point it at a block that is not its own.
    if (TableType == 0x30 && field.type == 'W')
        throw EXbaseError("Field " + field.name +
                          " is a blob (W) field, which this program cannot write yet");
    // The whole field is blanked first, so a shorter new text leaves no trailing bytes from the
    // old one.
    char* area = reinterpret_cast<char*>(RecordArea.data()) + field.offset;
    std::memset(area, ' ', field.length);
    if (!text.empty()) {
        // Text too long is cut to the field's length, keeping its start.
        if (text.size() > field.length) text = text.substr(0, field.length);
        // C, D and L text is left-aligned; anything else is right-aligned. "42" in an N field of
        // length 5 becomes "   42".
        const bool left = field.type == 'C' || field.type == 'D' || field.type == 'L';
        std::memcpy(left ? area : area + field.length - text.size(), text.data(), text.size());
    }
    markChanged(field.number);
}

// Returns the stored bytes as they are, blanks included.
std::string XBO_dBaseFld::xbFieldGet(std::string_view name) {
    return std::string(fieldBytes(fieldByName(name).number));
}

std::string XBO_dBaseFld::xbFieldGetN(int n) {
    return std::string(fieldBytes(n));
}

void XBO_dBaseFld::xbFieldPut(std::string_view name, std::string_view text) {
    xbFieldPush(fieldByName(name), text);
}

// An unknown number returns false instead of raising; the name form raises instead.
bool XBO_dBaseFld::xbFieldPutN(int n, std::string_view text) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    xbFieldPush(*f, text);
    return true;
}

// ---- raw numbers of version 0x30 -----------------------------------------------------------

bool XBO_dBaseFld::isRawNumeric(const XBR_DBFField& f) const {
    return isRawNumericType(TableType, f.type);
}

long double XBO_dBaseFld::rawNumberGet(const XBR_DBFField& f) const {
    return rawNumberValue(f.type, fieldSpan(f));
}

std::string XBO_dBaseFld::rawText(const XBR_DBFField& f) const {
    std::string text;
    const FieldKind kind = fieldKindOf(f.type, TableType);
    // In these field kinds the stored bytes are a binary block number, so they are shown as its
    // decimal value.
    if (kind == FieldKind::Text || kind == FieldKind::MemoText || kind == FieldKind::MemoBinary) {
        // Memo block numbers of version 0x30.
        text = std::to_string(static_cast<long long>(rawNumberGet(f)));
    } else {
        appendRawText(kind, fieldBytes(f.number), text);
    }
    return text;
}

void XBO_dBaseFld::rawNumberPut(const XBR_DBFField& f, long double value) {
    // encodeRawNumber writes straight into the record's bytes for the field and returns false when
    // the value does not fit its type.
    if (!encodeRawNumber(f.type, value, RecordArea.subspan(f.offset, f.length))) {
        // The failed value is shown 40 characters wide, with 4 decimals for Y and none for other
        // types.
        const std::string shown = dbfNumberText(value, 40, f.type == 'Y' ? 4 : 0);
        xbError(_xbErrNumberTooBig, {f.name + " - " + shown});
    }
    markChanged(f.number);
}

// ---- numbers ------------------------------------------------------------------------------

long double XBO_dBaseFld::xbNumberGetN(int n) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return 0;
    LastField = f;
    if (TableType == 0x30 && isRawNumeric(*f)) return rawNumberGet(*f);
    // Straight to the parser: a full pass reads this for every record.
    const std::string_view bytes(reinterpret_cast<const char*>(RecordArea.data()) + f->offset,
                                 f->length);
    bool ok = false;
    // The quick parser handles the usual stored text; only when it fails does viewNumber decide.
    const long double value = parseDbfNumber(bytes, ok);
    if (ok) return value;
    const NumberView v = viewNumber(bytes);
    // Only text that viewNumber rejects raises an error. Its other states return the value it
    // found.
    if (v.state == ViewState::Invalid) xbError(_xbErrFieldNumber, {fieldWithText(*f, v.text)});
    return v.value;
}

long double XBO_dBaseFld::xbNumberGet(std::string_view name) {
    return xbNumberGetN(fieldByName(name).number);
}

bool XBO_dBaseFld::xbNumberPutN(int n, long double value) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    if (!takesNumbers(*f)) xbError(_xbErrFieldType, {f->name});
    if (isRawNumeric(*f)) {
        rawNumberPut(*f, value);
        return true;
    }
    // The width is descriptor byte 16, the same byte InsertField stores the length in for numeric
    // types.
    const unsigned width = f->raw[16];
    // formatDbfNumber returns nothing when the value cannot be written within the width and
    // decimals.
    const auto text = formatDbfNumber(value, width, f->decimals);
    if (!text) {
        // The message shows the text that did not fit, as the field would have held it.
        const std::string shown = dbfNumberText(value, width, f->decimals);
        xbError(_xbErrNumberTooBig, {f->name + " - " + std::string(trimBlanks(shown))});
    }
    xbFieldPush(*f, *text);
    return true;
}

// Memo-like fields take numbers because their stored content is a block number, which xbMemoSaveN
// writes through xbNumberPutN. I, T and Y are binary only in version 0x30 tables.
bool XBO_dBaseFld::takesNumbers(const XBR_DBFField& f) const {
    const char t = f.type;
    return t == 'B' || t == 'F' || t == 'G' || t == 'M' || t == 'N' ||
           (TableType == 0x30 && (t == 'I' || t == 'T' || t == 'Y'));
}

void XBO_dBaseFld::xbNumberPut(std::string_view name, long double value) {
    const XBR_DBFField& f = fieldByName(name);
    // The type is checked here as well, so the error names the field as the caller spelled it.
    if (!takesNumbers(f)) xbError(_xbErrFieldType, {trimTrailingBlanks(name)});
    xbNumberPutN(f.number, value);
}

// ---- logicals -----------------------------------------------------------------------------

bool XBO_dBaseFld::xbLogicGetN(int n) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    // Only a value that viewLogical reads as true gives true; blank or unreadable bytes give
    // false.
    const LogicalView v = viewLogical(fieldBytes(n));
    return v.state == ViewState::Value && v.value;
}

bool XBO_dBaseFld::xbLogicGet(std::string_view name) {
    return xbLogicGetN(fieldByName(name).number);
}

bool XBO_dBaseFld::xbLogicPutN(int n, bool value) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    if (f->type != 'L') xbError(_xbErrFieldInput, {"Logical", f->name});
    // Stored as "T" or "F", left-aligned and padded with blanks to the field's length.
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
    const std::string_view text(reinterpret_cast<const char*>(RecordArea.data()) + f->offset,
                                f->length);
    // Text ahead of the switch: a pass reads this for every record, and the test costs less
    // than the switch's dispatch.
    if (f->type == 'C') return std::string(trimTrailingBlanks(text));
    switch (f->type) {
        case 'N':
        case 'F': {
            const std::string_view t = trimBlanks(text);
            if (!t.empty()) return std::string(t);
            // A blank numeric field reads as zero written with the field's own decimals, with the
            // blanks trimmed off.
            return std::string(trimBlanks(formatDbfNumber(0, 255, f->decimals).value_or("0")));
        }
        case 'D': {
            const std::int32_t day = xbDateGetN(n);
            // A day of 0, meaning a blank date, reads as an empty string instead of blanks.
            return day > 0 ? std::string(trimTrailingBlanks(DTOC(day))) : std::string();
        }
        case 'L':
            return xbLogicGetN(n) ? "T" : "F";
        case 'M': {
            // `size` goes in as the buffer's capacity; xbMemoLoadN may lower it to what it
            // actually read, and the text is cut to that.
            std::int64_t size = xbMemoSizeN(n);
            std::string memo(static_cast<std::size_t>(size), '\0');
            xbMemoLoadN(n, reinterpret_cast<std::uint8_t*>(memo.data()), size);
            memo.resize(static_cast<std::size_t>(size));
            return memo;
        }
        case 'B':
            if (isRawNumeric(*f)) return rawText(*f);
            // This is a text comparison: a trimmed block number such as "12" sorts above "0" and
            // gives the upper-case marker, while blank or "0" gives the lower-case one.
            return trimBlanks(text) > "0" ? "--BINARY--" : "--binary--";
        case 'G':
            return trimBlanks(text) > "0" ? "-GENERAL--" : "-general--";
        default:
            if (isRawNumeric(*f)) return rawText(*f);
            return std::string(trimTrailingBlanks(text));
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
            const std::string_view t = trimBlanks(text);
            // Blank text stores zero, as xbNumberPutN formats it.
            if (t.empty()) return xbNumberPutN(n, 0);
            const auto value = parseTypedNumber(t);
            if (!value) xbError(_xbErrFieldInput, {"Number", f->name});
            return xbNumberPutN(n, *value);
        }
        case 'D': {
            std::int32_t day = 0;
            try {
                // The CTOD shorthand gives 0 for results below 1, so text that empties the date
                // leads to a blank field through DTOS.
                day = CTOD(text);
            } catch (const EConvertError&) {
                xbError(_xbErrFieldInput, {"Date", f->name});
            }
            return xbDatePutN(n, day);
        }
        case 'L': {
            if (text.empty()) return xbLogicPutN(n, false);
            // Only the first character is tested against the true and false letters. Failing
            // those, the text must be a number: "2" gives true, "0.5" gives false because it is
            // truncated to 0.
            if (LogicalTrue.find(text[0]) != std::string_view::npos) return xbLogicPutN(n, true);
            if (LogicalFalse.find(text[0]) != std::string_view::npos) return xbLogicPutN(n, false);
            const auto value = parseTypedNumber(trimBlanks(text));
            if (!value) xbError(_xbErrFieldInput, {"Logical", f->name});
            return xbLogicPutN(n, std::trunc(*value) != 0);
        }
        case 'M': {
            std::int64_t size = static_cast<std::int64_t>(text.size());
            // The whole text is handed over; xbMemoSaveN also updates the block number stored in
            // the field.
            xbMemoSaveN(n, reinterpret_cast<const std::uint8_t*>(text.data()), size);
            return true;
        }
        default:
            if (isRawNumeric(*f)) {
                // Text pushed into a binary number would be read back as garbage.
                const auto value = rawNumberFromText(f->type, text);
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
    // Eight digits naming a real day are read directly. Otherwise, including blanks and "00000000"
    // for which julianOfStoredDigits gives 0, CTOD decides: per dates.h, blanks give 0 and eight
    // digits naming no real day give DayOffset.
    const std::string_view text = fieldBytes(n);
    // A pass reads this for every record: the stored form straight, anything else by CTOD.
    if (text.size() == 8)
        if (const std::int32_t day = julianOfStoredDigits(text.data())) return day;
    try {
        return CTOD(text);
    } catch (const EConvertError&) {
        xbError(_xbErrFieldDate, {fieldWithText(*f, trimBlanks(text))});
    }
}

std::int32_t XBO_dBaseFld::xbDateGet(std::string_view name) {
    return xbDateGetN(fieldByName(name).number);
}

bool XBO_dBaseFld::xbDatePutN(int n, std::int32_t day) {
    const XBR_DBFField* f = fieldAt(n);
    if (!f) return false;
    LastField = f;
    // A field that is not D is refused quietly with false, not an error.
    if (f->type != 'D') return false;
    if (day == -1) xbError(_xbErrFieldInput, {"Date", f->name});
    // DTOS writes blanks for a day of 0 or less and for days outside years 1-9999, so 0 clears the
    // date.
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

std::optional<std::int64_t> XBO_dBaseFld::memoBlockNumber(const XBR_DBFField& field) {
    // Checked as a number first: a huge or fractional value would overflow the conversion to
    // an integer or the block's byte offset.
    const long double value = xbNumberGetN(field.number);
    // The negated test also turns away NaN. Negative values, fractions and anything above
    // kMaxMemoBlock give no block.
    if (!(value >= 0) || value > static_cast<long double>(kMaxMemoBlock) ||
        value != std::floor(value))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::int64_t XBO_dBaseFld::memoBlockOf(const XBR_DBFField& field, XBobjMemo& memo) {
    const auto block = memoBlockNumber(field);
    // The reported position is the field's byte offset in the table file, taking record 1 when no
    // record is current.
    if (!block)
        xbCorrupt(_xbErrBadMemoRecord, memo.fileName(),
                  recordOffset(std::max<std::int64_t>(CurrentRecord, 1)) + field.offset);
    return *block;
}

std::int64_t XBO_dBaseFld::xbMemoSizeN(int n) {
    const XBR_DBFField* f = fieldAt(n);
    // A field whose number is 0 has no memo, so the memo file is not opened at all.
    if (!f || !memoLike(f->type) || xbNumberGetN(n) == 0) return 0;
    XBobjMemo* memo = xbMemoObject();
    if (!memo) return 0;
    const std::int64_t block = memoBlockOf(*f, *memo);
    return block == 0 ? 0 : memo->moMemoSize(block);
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
    // A zero block number, or a table without a memo object, reads as an empty memo of size 0.
    XBobjMemo* memo = xbNumberGetN(n) != 0 ? xbMemoObject() : nullptr;
    const std::int64_t block = memo ? memoBlockOf(*f, *memo) : 0;
    if (block == 0) {
        size = 0;
        return;
    }
    // `size` is both the buffer's capacity (a negative one counts as 0) and the count moMemoRead
    // reports back.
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
    const std::span<const std::uint8_t> text(
        buffer, static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    // Stored, a dBase III memo would end at a 0x1A in the text and lose the rest.
    if (size > 0 && f->type == 'M')
        if (XBobjMemo* memo = xbMemoObject(); memo && !memo->canHold(text))
            xbError(_xbErrFieldInput, {"Memo", f->name});
    // A damaged block number is not the old memo: the text goes to new blocks.
    std::int64_t block = memoBlockNumber(*f).value_or(0);
    // saveFieldMemo is given the old block (0 when it was damaged or absent) and returns the block
    // the text now starts at.
    block = saveFieldMemo(*f, block, text, size);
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
    // FieldMarked lets the frequent per-record clear skip the fill when nothing was marked.
    if (!FieldMarked) return;
    std::fill(FieldChanged.begin(), FieldChanged.end(), 0);
    FieldMarked = false;
}

bool XBO_dBaseFld::fieldChanged(int n) const {
    // Index 0 asks about the deletion flag and 1 onward about fields by number; out of range reads
    // as unchanged.
    return n >= 0 && static_cast<std::size_t>(n) < FieldChanged.size() && FieldChanged[n] != 0;
}

void XBO_dBaseFld::kvSetTranslateAscii(bool value) {
    TranslateASCII = value;
    // The linked expression object, when there is one, is told about the new setting.
    if (ExpLink) ExpLink->translateChanged(value);
}

void XBO_dBaseFld::xbBlank() {
    // Pending memo edits are dropped before the record is blanked, so none of them can be applied
    // to the empty record.
    cancelMemoChanges();
    std::fill_n(RecordArea.begin(), RecordLength, static_cast<std::uint8_t>(' '));
    for (const auto& f : Fields) {
        // Raw numbers are stored as binary zeros, since blanks would not decode as a number.
        if (isRawNumeric(f)) {
            rawNumberPut(f, 0);
        } else if (TableType == 0x30 && (f.type == '0' || f.type == 'W')) {
            // Visual FoxPro's null flags: blanks would mark fields null; a blob field's block
            // number is binary, and no block is 0.
            std::fill_n(RecordArea.begin() + f.offset, f.length, std::uint8_t{0});
        } else if (f.type == 'F' || f.type == 'N') {
            // A field too narrow for its own decimals (foreign tables have them) stays blank
            // rather than making every new record fail.
            if (auto text = formatDbfNumber(0, f.raw[16], f.decimals)) xbFieldPush(f, *text);
        }
    }
    // All flags are set, including index 0 for the deletion flag, so every field counts as changed
    // in the blank record.
    std::fill(FieldChanged.begin(), FieldChanged.end(), 1);
    FieldMarked = true;
    RecordModified = true;
    xbRaiseEvent(dbRecordChange, CurrentRecord);
}

void XBO_dBaseFld::xbDeleteRec() {
    // Already deleted means nothing is written. Otherwise the record is written at once through
    // xbPutRec.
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
    // Returns false on an empty list or when fewer than two characters remain from `position`.
    // Names are split on ';' and trimmed, and `position` moves past the separator.
    if (list.empty() || position + 1 >= list.size()) return false;
    std::size_t end = list.find(';', position);
    if (end == std::string_view::npos) end = list.size();
    name.assign(trimBlanks(list.substr(position, end - position)));
    position = end < list.size() ? end + 1 : end;
    return true;
}

void XBO_dBaseFld::xbStuffABuffer(std::span<std::uint8_t> buffer, std::string_view fieldList,
                                  std::span<const StuffValue> values) {
    // The guard puts the table's own record area back when this function ends, whether it returns
    // or throws.
    struct Restore {
        XBO_dBaseFld* table;
        ~Restore() { table->resetRecordArea(); }
    } restore{this};
    // The buffer must hold RecordLength + 1 bytes; a smaller one is left untouched.
    if (buffer.size() < RecordLength + 1u) return;
    // The record area now points at the caller's buffer, so xbBlank and xbStringPut write their
    // bytes into that buffer.
    RecordArea = buffer;
    xbBlank();
    std::size_t position = 0;
    std::string name;
    for (std::size_t i = 0; xbExtractFieldName(fieldList, position, name); ++i) {
        // Names and values pair up in order, and names left without a value stop the loop.
        if (i >= values.size()) break;
        const StuffValue& v = values[i];
        std::string text = v ? *v : std::string();
        // An absent value stores empty text and skips translation; a present one is converted by
        // kvSysAnsiToOem when TranslateASCII is on.
        if (v && TranslateASCII) text = kvSysAnsiToOem(text);
        xbStringPut(name, text);
    }
}

void XBO_dBaseFld::xbStuffABuffer(std::span<std::uint8_t> buffer, std::string_view fieldList,
                                  const StuffValue& value) {
    // The single value is treated as a one-element list, so only the list's first field is filled.
    xbStuffABuffer(buffer, fieldList, std::span<const StuffValue>(&value, 1));
}

}  // namespace voltari
