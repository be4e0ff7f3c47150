/*
 * Exposes one open table to expressions through a link object that the table itself keeps. The
 * link registers six functions that read the table's position, deletion flag and field catalogue.
 * It also holds one variable per field, and each variable converts that field's current value by
 * its type letter when evaluated. The link's text code page is resolved lazily: an explicitly
 * named page first, then one derived from the header's language driver, then OEM or ANSI by the
 * translation flag. A holder attached to the table creates the link on first request and forwards
 * later changes of the translation flag to it.
 */
#include "expr/table_link.h"

#include <optional>
#include <string>

#include "expr/expression.h"
#include "storage/codepage.h"
#include "storage/dates.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"

namespace voltari {
namespace {

// A table function: a pointer to its table and nothing else.
class TxblDBFFunction : public TxbUserDefFunction {
  public:
    // Keeps a reference, so the table must outlive every function object, which holds because the
    // table owns the link that owns them.
    explicit TxblDBFFunction(XBO_dBaseFld& table) : table_(table) {}

  protected:
    XBO_dBaseFld& table_;
};

class TxblDBFRecNo : public TxblDBFFunction {
  public:
    using TxblDBFFunction::TxblDBFFunction;
    std::string FunctionName() const override { return "RECNO"; }
    void FunctionResult(TxbExpFunction&, TxbExpValue& value, TxbExpResultType& type) override {
        // The record number is returned as a float because rtFloat is the expression language's
        // numeric result type.
        value.setFloat(static_cast<double>(table_.currentRecord()));
        type = rtFloat;
    }
};

class TxblDBFDeleted : public TxblDBFFunction {
  public:
    using TxblDBFFunction::TxblDBFFunction;
    std::string FunctionName() const override { return "DELETED"; }
    void FunctionResult(TxbExpFunction&, TxbExpValue& value, TxbExpResultType& type) override {
        value.setBoolean(table_.xbDelFlag());
        type = rtBoolean;
    }
};

class TxblDBFBOF : public TxblDBFFunction {
  public:
    using TxblDBFFunction::TxblDBFFunction;
    std::string FunctionName() const override { return "BOF"; }
    void FunctionResult(TxbExpFunction&, TxbExpValue& value, TxbExpResultType& type) override {
        value.setBoolean(table_.atBOF());
        type = rtBoolean;
    }
};

class TxblDBFEOF : public TxblDBFFunction {
  public:
    using TxblDBFFunction::TxblDBFFunction;
    std::string FunctionName() const override { return "EOF"; }
    void FunctionResult(TxbExpFunction&, TxbExpValue& value, TxbExpResultType& type) override {
        value.setBoolean(table_.atEOF());
        type = rtBoolean;
    }
};

// The upper-cased field name that TYPE and FIELDNO take as their text argument.
std::string fetchFieldName(TxbExpFunction& caller) {
    TxbExpResultType type;
    // Argument 0's own buffer is reused as the destination, and rtText asks the caller to deliver
    // text.
    TxbExpValue& name = caller.ArgBuffer(0);
    caller.FetchArg(0, name, type, rtText);
    std::string upper(name.text());
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

class TxblDBFType : public TxblDBFFunction {
  public:
    using TxblDBFFunction::TxblDBFFunction;
    std::string FunctionName() const override { return "TYPE"; }
    void FunctionResult(TxbExpFunction& caller, TxbExpValue& value,
                        TxbExpResultType& type) override {
        const std::string name = fetchFieldName(caller);
        const int n = table_.xbFieldNo(name);
        // xbFieldNo answers 0 for an unknown name; TYPE raises an error then, while FIELDNO below
        // simply returns that 0.
        if (n == 0) xbExpressionError(_xbErrFieldName, {name});
        // The result is a one-character text holding the field's type letter.
        value.textBuffer().assign(1, table_.xbFieldType(n));
        type = rtText;
    }
};

class TxblDBFFieldNo : public TxblDBFFunction {
  public:
    using TxblDBFFunction::TxblDBFFunction;
    std::string FunctionName() const override { return "FIELDNO"; }
    void FunctionResult(TxbExpFunction& caller, TxbExpValue& value,
                        TxbExpResultType& type) override {
        value.setFloat(table_.xbFieldNo(fetchFieldName(caller)));
        type = rtFloat;
    }
};

// One field of the table as a variable.
class TxblDBFFieldVars : public TxbUserDefFieldVar {
  public:
    TxblDBFFieldVars(XBO_dBaseFld& table, const XBR_DBFField& field)
        : TxbUserDefFieldVar(field.name + ";" + table.tableAlias() + "." + field.name),
          table_(table),
          number_(field.number),
          fieldType_(field.type) {
        // Width is copied into every operand referring to the field, so it must match the field's
        // declared length.
        Width = static_cast<std::int32_t>(field.length);
    }

    int FieldVarType() const override { return kXbTableFieldKind; }

    void FieldVarResult(TxbExpValue& value, TxbExpResultType& type) override {
        // The type letter is fixed at construction, so each evaluation only reads the current
        // record's value.
        switch (fieldType_) {
            case 'C':
                value.setText(table_.fieldBytes(number_));
                type = rtText;
                break;
            case 'D':
                value.setFloat(dayNumber());
                type = rtDate;
                break;
            case 'F':
            case 'N':
                value.setFloat(static_cast<double>(table_.xbNumberGetN(number_)));
                type = rtFloat;
                break;
            case 'B':
            case 'I':
            case 'Y':
                // Visual FoxPro's binary numbers are numbers to every program that indexes
                // them; elsewhere these letters are other kinds of field.
                if (table_.tableType() != 0x30) {
                    // Outside table type 0x30 these letters fall back to the same raw-bytes rtMemo
                    // result as unknown types.
                    value.setText(table_.fieldBytes(number_));
                    type = rtMemo;
                    break;
                }
                value.setFloat(static_cast<double>(table_.xbNumberGetN(number_)));
                type = rtFloat;
                break;
            case 'L':
                value.setBoolean(table_.xbLogicGetN(number_));
                type = rtBoolean;
                break;
            case 'M': {
                const std::string memo = table_.xbStringGetN(number_);
                // The memo text stops at its first NUL byte; with no NUL, find gives npos and the
                // whole memo is kept.
                value.setText(std::string_view(memo).substr(0, memo.find('\0')));
                type = rtText;
                break;
            }
            default:
                value.setText(table_.fieldBytes(number_));
                type = rtMemo;
                break;
        }
    }

  private:
    // The field's own reading: the one storage-date rule, and the field named when the text
    // is no date.
    double dayNumber() const { return table_.xbDateGetN(number_); }

    XBO_dBaseFld& table_;
    int number_;
    char fieldType_;
};

}  // namespace

namespace {

// A table's link: its texts are in the table's code page, the one named for it, else the one
// its language driver names, else the engine-wide page its translation flag implies.
class TxblDBFLink final : public TxbExpUserLink {
  public:
    explicit TxblDBFLink(const XBO_dBaseFld& table) : table_(table) {}
    const CodePage* TextCodePage() const override {
        if (named_) return named_;
        // The flag is set before the lookup, so a driver byte with no known page is looked up only
        // once and then falls through to the OEM/ANSI default each time.
        if (!driverLookedUp_) {
            driverLookedUp_ = true;
            if (auto name = codePageForLanguageDriver(table_.header().languageDriver()))
                driverPage_ = CodePage::find(*name);
        }
        if (driverPage_) return driverPage_;
        // Every branch returns a non-null page, which xbTableTextCodePage relies on when it
        // dereferences the result.
        return TranslateOEM ? &oemCodePage() : &ansiCodePage();
    }
    void name(const CodePage* page) { named_ = page; }

  private:
    const XBO_dBaseFld& table_;
    const CodePage* named_ = nullptr;
    mutable const CodePage* driverPage_ = nullptr;
    mutable bool driverLookedUp_ = false;
};

}  // namespace

std::unique_ptr<TxbExpUserLink> xbCreateTableLink(XBO_dBaseFld& table, bool translate) {
    auto link = std::make_unique<TxblDBFLink>(table);
    // Set before anything is compiled against the link, because UPPER consults this flag.
    link->TranslateOEM = translate;
    link->RegisterFunction(std::make_unique<TxblDBFRecNo>(table));
    link->RegisterFunction(std::make_unique<TxblDBFDeleted>(table));
    link->RegisterFunction(std::make_unique<TxblDBFBOF>(table));
    link->RegisterFunction(std::make_unique<TxblDBFEOF>(table));
    link->RegisterFunction(std::make_unique<TxblDBFType>(table));
    link->RegisterFunction(std::make_unique<TxblDBFFieldNo>(table));
    // Fields are registered in descriptor order; if a name is already taken, only that name is
    // skipped, and the field's other names are still added.
    for (const XBR_DBFField& field : table.fields())
        link->RegisterFieldVar(std::make_unique<TxblDBFFieldVars>(table, field));
    return link;
}

namespace {

// The attachment the table owns; through it the link lives exactly as long as the table.
class TableLinkHolder final : public XBTableAttachment {
  public:
    explicit TableLinkHolder(std::unique_ptr<TxbExpUserLink> link) : link_(std::move(link)) {}
    // Keeps the link's flag equal to the table's when the table's translation setting changes
    // after the link is built.
    void translateChanged(bool translate) override { link_->TranslateOEM = translate; }
    TxbExpUserLink* link() const { return link_.get(); }

  private:
    std::unique_ptr<TxbExpUserLink> link_;
};

}  // namespace

TxbExpUserLink* xbTableLink(XBO_dBaseFld& table) {
    // An existing holder of another type, or none, leads to a new link that replaces whatever
    // holder the table had.
    if (auto* holder = dynamic_cast<TableLinkHolder*>(table.expLinkHolder())) return holder->link();
    auto holder =
        std::make_unique<TableLinkHolder>(xbCreateTableLink(table, table.kvGetTranslateAscii()));
    // The raw pointer is taken before the holder is moved into the table; it stays valid because
    // the table now owns the holder.
    TxbExpUserLink* link = holder->link();
    table.setExpLinkHolder(std::move(holder));
    return link;
}

const CodePage& xbTableTextCodePage(XBO_dBaseFld& table) {
    return *xbTableLink(table)->TextCodePage();
}

void xbSetTableTextCodePage(XBO_dBaseFld& table, const CodePage* page) {
    // Only a link of this file's own type can be named a page; for any other link type the call
    // does nothing.
    if (auto* link = dynamic_cast<TxblDBFLink*>(xbTableLink(table))) link->name(page);
}

}  // namespace voltari
