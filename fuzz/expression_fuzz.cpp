// Expression texts: compiled against a link with one variable of every kind (the names the
// seeds use), evaluated, rebuilt and enumerated. Every failure must be the expression's own
// message or a date conversion error; deep nesting must end in an error.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "expr/expression.h"
#include "storage/dates.h"
#include "storage/globals.h"

using namespace voltari;

namespace {

class FixedVariable : public TxbUserDefFieldVar {
  public:
    FixedVariable(std::string_view names, TxbExpResultType type, std::string text, double number)
        : TxbUserDefFieldVar(names), type_(type), text_(std::move(text)), number_(number) {
        Width = static_cast<std::int32_t>(text_.empty() ? 10 : text_.size());
    }
    int FieldVarType() const override { return 17; }
    void FieldVarResult(TxbExpValue& value, TxbExpResultType& type) override {
        type = type_;
        if (type_ == rtText) {
            value.setText(text_);
        } else if (type_ == rtBoolean) {
            value.setBoolean(number_ != 0);
        } else {
            value.setFloat(number_);
        }
    }

  private:
    TxbExpResultType type_;
    std::string text_;
    double number_;
};

std::unique_ptr<TxbExpUserLink> makeLink() {
    auto link = std::make_unique<TxbExpUserLink>();
    const struct {
        const char* names;
        TxbExpResultType type;
        const char* text;
        double number;
    } vars[] = {
        {"LAST;PEOPLE.LAST", rtText, "Smith     ", 0},
        {"FIRST;PEOPLE.FIRST", rtText, "John      ", 0},
        {"NAME;PEOPLE.NAME", rtText, "John Blacksmith     ", 0},
        {"CITY;PEOPLE.CITY", rtText, "Riga      ", 0},
        {"CODE;PEOPLE.CODE", rtText, "LV1050", 0},
        {"BORN;PEOPLE.BORN", rtDate, "", 2440602},
        {"ID;PEOPLE.ID", rtFloat, "", 42},
        {"AMOUNT;PEOPLE.AMOUNT", rtFloat, "", 1234.5},
        {"ACTIVE;PEOPLE.ACTIVE", rtBoolean, "", 1},
        {"A", rtBoolean, "", 1},
        {"B", rtBoolean, "", 0},
        {"C", rtBoolean, "", 1},
    };
    for (const auto& v : vars)
        link->RegisterFieldVar(std::make_unique<FixedVariable>(v.names, v.type, v.text, v.number));
    return link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<TxbExpUserLink> link = makeLink();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The options of a filter vary with the input's length, so every text meets both.
    TxbExpHandler handler(size % 3 == 0 ? nullptr : link.get());
    handler.CaseInsensitive = size % 2 == 0;
    handler.PartialCompare = size % 5 != 0;
    try {
        handler.SetExpression(text);
    } catch (const EXbaseExpression&) {
        if (handler.RootObject) std::abort();  // a failed compile leaves no tree
        return 0;
    } catch (const EConvertError&) {
        return 0;  // a date literal that is no date
    }
    (void)handler.GetExpression();
    (void)handler.EnumerateType(17);
    TxbExpValue value;
    for (int round = 0; round < 2; ++round) {
        try {
            handler.ExpressionResult(value);
        } catch (const EXbaseExpression&) {
        } catch (const EConvertError&) {
        }
    }
    return 0;
}
