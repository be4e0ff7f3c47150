// XBO_dBaseFld: typed access to the fields of the current record.
//
// Stored forms, per field type (every field occupies its descriptor's length):
//
//   TYPE   STORED AS                                       TEXT READ (xbStringGetN)
//   C      characters, left-aligned, blank-filled          trailing blanks removed
//   N, F   number as text, right-aligned                   trimmed; blank reads as 0 formatted
//   D      "yyyymmdd"; empty date = 8 blanks               display form, "" when empty
//   L      one character; true when in LogicalTrue         "T" or "F"
//   M      memo block number as text, right-aligned        the memo's text
//   B, G   memo block number as text                       "--BINARY--" / "-GENERAL--" markers
//
// Version 0x30 (Visual FoxPro) tables store B, G, I, M, T and Y as raw binary numbers
// (storage/vfp_values.h); N and F text follows storage/dbf_number.h.
//
// Every operation exists by name (a missing field fails with "There is no field name %s") and
// by number (the "N" form: a number outside 1..FieldCount does nothing and gives an empty or
// zero result, puts return false). All of them work on the record RecordArea designates; every
// change marks the field in FieldChanged and sets RecordModified.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/dates.h"
#include "storage/dbf_number.h"
#include "storage/dbf_table.h"
#include "storage/table_attachment.h"
#include "storage/vfp_values.h"

namespace voltari {

class XBO_dBaseFld : public XBO_dBaseDBF {
  public:
    // Opens the table (Part of XBO_dBaseDBF), then sets up the fields. An encrypted table whose
    // field lengths do not add up to the record length was opened with the wrong password:
    // EXbaseEncryption "Invalid Password for encrypted file %s".
    XBO_dBaseFld(const std::string& fileName, const std::string& password, bool readWrite,
                 bool shared);
    ~XBO_dBaseFld() override;

    // The table's read, then every change flag cleared.
    void xbGetRec(std::int64_t code) override;

    // ---- lookup and descriptor facts ----
    // Case-insensitive; trailing blanks of `name` ignored; the first match wins. 0 when none.
    int xbFieldNo(std::string_view name) const;
    static bool xbFieldLocate(const XBP_FieldArray& fields, std::string_view name, int& number);
    // The field's descriptor; "There is no field name %s" when missing.
    virtual const XBR_DBFField& xbAnalyzeField(std::string_view name);
    // The descriptor when its type is `wanted` ("G" also takes B and M; "N" also B, F, G, I, M);
    // otherwise "Field %s is the incorrect type" with `name` as given.
    const XBR_DBFField& xbCheckField(std::string_view name, char wanted);
    virtual std::string xbFieldName(int n);
    virtual char xbFieldType(int n);  // NUL outside 1..FieldCount
    virtual int xbFieldLength(int n);
    virtual int xbFieldDecimals(int n);
    virtual int xbFieldOffset(int n);

    // The field's bytes in RecordArea, without a copy; empty outside 1..FieldCount. Valid until
    // RecordArea changes.
    std::string_view fieldBytes(int n) const {
        const XBR_DBFField* f = fieldAt(n);
        if (!f) return {};
        return {reinterpret_cast<const char*>(RecordArea.data()) + f->offset, f->length};
    }

    // ---- raw text ----
    virtual std::string xbFieldGet(std::string_view name);
    virtual std::string xbFieldGetN(int n);
    virtual void xbFieldPut(std::string_view name, std::string_view text);
    virtual bool xbFieldPutN(int n, std::string_view text);

    // ---- typed ----
    virtual std::string xbStringGet(std::string_view name);
    virtual std::string xbStringGetN(int n);
    virtual void xbStringPut(std::string_view name, std::string_view text);
    virtual bool xbStringPutN(int n, std::string_view text);
    virtual long double xbNumberGet(std::string_view name);
    virtual long double xbNumberGetN(int n);
    virtual void xbNumberPut(std::string_view name, long double value);
    virtual bool xbNumberPutN(int n, long double value);
    virtual std::int32_t xbDateGet(std::string_view name);
    virtual std::int32_t xbDateGetN(int n);
    virtual void xbDatePut(std::string_view name, std::int32_t day);
    virtual bool xbDatePutN(int n, std::int32_t day);
    virtual bool xbLogicGet(std::string_view name);
    virtual bool xbLogicGetN(int n);
    virtual void xbLogicPut(std::string_view name, bool value);
    virtual bool xbLogicPutN(int n, bool value);

    // ---- memo fields (B, G, M) through the table's memo object ----
    std::int64_t xbMemoSize(std::string_view name);
    std::int64_t xbMemoSizeN(int n);
    // Reads up to `size` bytes of the memo into `buffer`; `size` becomes the count delivered.
    void xbMemoLoad(std::string_view name, std::uint8_t* buffer, std::int64_t& size);
    void xbMemoLoadN(int n, std::uint8_t* buffer, std::int64_t& size);
    // Writes the memo (it may move to another block) and stores its block, or 0 for size 0.
    void xbMemoSave(std::string_view name, const std::uint8_t* buffer, std::int64_t& size);
    void xbMemoSaveN(int n, const std::uint8_t* buffer, std::int64_t& size);
    int xbMemoFieldNumber(std::string_view name);

    // ---- the record ----
    // Blanks the record: deletion flag blank, numeric fields 0, every change flag set.
    virtual void xbBlank();
    // Set or clear the deletion flag and write the record at once; no write when unchanged.
    virtual void xbDeleteRec();
    virtual void xbUndelete();
    void xbClearFldChanged();
    bool fieldChanged(int n) const;  // entry 0 is the deletion flag

    bool kvGetTranslateAscii() const { return TranslateASCII; }
    // Also sets the flag in ExpLink.
    void kvSetTranslateAscii(bool value);

    // The holder of the table's link to the expression language, null until that layer makes
    // it (xbTableLink in expr/table_link.h). The table owns it: expressions compiled against
    // the link must be freed before the table.
    XBTableAttachment* expLinkHolder() const { return ExpLink.get(); }
    void setExpLinkHolder(std::unique_ptr<XBTableAttachment> holder) {
        ExpLink = std::move(holder);
    }

    // One value for xbStuffABuffer: nullopt puts an empty text.
    using StuffValue = std::optional<std::string>;
    // Builds a key record in `buffer` (record length + 1 bytes): blanks it, then puts values[i]
    // into the i-th field named by `fieldList` (";"-separated). RecordArea designates the
    // table's own buffer afterwards.
    void xbStuffABuffer(std::span<std::uint8_t> buffer, std::string_view fieldList,
                        std::span<const StuffValue> values);
    void xbStuffABuffer(std::span<std::uint8_t> buffer, std::string_view fieldList,
                        const StuffValue& value);
    // Takes the next name of a ";"-separated list at `position` (0-based) into `name`
    // (trimmed) and moves past its ";". False, taking nothing, once `position` has reached the
    // list's last character: every name is ended by ";", and a last name without one is taken
    // only when it is longer than one character.
    static bool xbExtractFieldName(std::string_view list, std::size_t& position, std::string& name);

  protected:
    // Blank-fills the field and writes `text` into it, cut to the field's length; C, D and L
    // left-aligned, every other type right-aligned.
    void xbFieldPush(const XBR_DBFField& field, std::string_view text);
    void markChanged(int n);
    const XBR_DBFField* fieldAt(int n) const {
        return n >= 1 && n <= static_cast<int>(Fields.size()) ? &Fields[n - 1] : nullptr;
    }
    // True for B, G, I, M, T, Y in version 0x30 tables.
    bool isRawNumeric(const XBR_DBFField& field) const;
    // True for the types xbNumberPut stores into: B, F, G, M, N, and I, T, Y of version 0x30.
    bool takesNumbers(const XBR_DBFField& field) const;
    long double rawNumberGet(const XBR_DBFField& field) const;
    void rawNumberPut(const XBR_DBFField& field, long double value);
    // The text form of a raw number (field_view.h's appendRawText; G and M the block number).
    std::string rawText(const XBR_DBFField& field) const;
    std::span<const std::uint8_t> fieldSpan(const XBR_DBFField& field) const {
        return RecordArea.subspan(field.offset, field.length);
    }
    // "TABLE->FIELD (text)", the field as numeric and date messages name it.
    std::string fieldWithText(const XBR_DBFField& field, std::string_view text) const;
    [[noreturn]] void missingField(std::string_view name) const;
    // The memo block number stored in a memo field: nullopt unless it is a whole number within
    // the formats' range (0 for none).
    std::optional<std::int64_t> memoBlockNumber(const XBR_DBFField& field);
    // The same, or "Memo record is bad in %s" with the memo file's name.
    std::int64_t memoBlockOf(const XBR_DBFField& field, XBobjMemo& memo);
    const XBR_DBFField& fieldByName(std::string_view name);

    bool TranslateASCII = true;
    const XBR_DBFField* LastField = nullptr;
    std::unique_ptr<XBTableAttachment> ExpLink;

  private:
    void setupFields();
};

}  // namespace voltari
