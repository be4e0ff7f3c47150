// The xBase expression language: a compiled expression (TxbExpHandler) and its tree.
//
// Contents
//   tree objects   TxbExpBaseObject and its kinds (group, operator, function call, field or
//                  variable, text/number/date/logical literal)          expression.cpp
//   handler        TxbExpHandler: compile once, evaluate per record       expression.cpp
//   compiler       CompressExpression (text -> tokens) and GenerateObjects
//                  (tokens -> tree, one precedence table, one climbing loop)
//                                                                         expression_compile.cpp
//
// Contract for callers: create the table's link first; construct a handler with the link and
// the text (compile errors leave the constructor as EXbaseExpression); make a record current
// and call ExpressionResult or ExpressionAsVariant as often as needed; destroy the handler
// before the link. Evaluation never changes the tree. Errors raised by functions and table
// functions pass through ExpressionResult unchanged.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/exp_value.h"
#include "expr/registry.h"

namespace voltari {

class TxbExpHandler;
class TxbVariant;

// Operator codes as the compressed text carries them.
enum TxbExpOpCode : std::uint8_t {
    opEqual = 0x81,
    opNotEqual = 0x82,
    opGreater = 0x83,
    opLess = 0x84,
    opGreaterEqual = 0x85,
    opLessEqual = 0x86,
    opContains = 0x87,
    opExactEqual = 0x88,
    opPlus = 0x89,
    opMinus = 0x8A,
    opMultiply = 0x8B,
    opDivide = 0x8C,
    opPower = 0x8D,
    opNegate = 0x8E,  // unary minus; operand position only
    opAnd = 0x90,
    opOr = 0x91,
    opNot = 0x92
};

// Base of every tree object; owns its two operands.
class TxbExpBaseObject {
  public:
    explicit TxbExpBaseObject(TxbExpressionType type) : ExpType(type) {}
    virtual ~TxbExpBaseObject() = default;
    TxbExpBaseObject(const TxbExpBaseObject&) = delete;
    TxbExpBaseObject& operator=(const TxbExpBaseObject&) = delete;

    // The object's own text form.
    virtual std::string ExpObjectContains() const { return {}; }
    // The kind EnumerateType matches: -1 (nothing) unless the object refers to a variable.
    virtual int ExpObjectType() const { return -1; }
    // Expression text of the subtree: left, own text, right, nothing between.
    virtual std::string ExpRebuildExpression() const;
    // ExpObjectContains + ";" of every object of the kind: left subtree, self, right subtree.
    virtual std::string ExpEnumTypes(int kind) const;
    // Evaluates the subtree. Base: rtUnknown.
    virtual void ExpParse(TxbExpValue& value, TxbExpResultType& type);

    TxbExpressionType ExpType;
    TxbExpResultType ExpResult = rtUnknown;
    std::int32_t ExpWidth = 0;
    std::int32_t ExpDecimals = 0;
    std::unique_ptr<TxbExpBaseObject> LeftObject;
    std::unique_ptr<TxbExpBaseObject> RightObject;
    // Height of the subtree; the compiler refuses trees too deep to walk recursively.
    int Height = 1;
};

// A parenthesised group; the inner tree is RightObject (null for "()").
class TxbExpContainer : public TxbExpBaseObject {
  public:
    TxbExpContainer() : TxbExpBaseObject(etUnknown) {}
    std::string ExpRebuildExpression() const override;
    std::string ExpEnumTypes(int kind) const override;
    void ExpParse(TxbExpValue& value, TxbExpResultType& type) override;
};

class TxbExpOperator : public TxbExpBaseObject {
  public:
    TxbExpOperator(TxbExpOpCode code, std::uint8_t priority, const TxbExpHandler& handler);

    std::string ExpObjectContains() const override;
    void ExpParse(TxbExpValue& value, TxbExpResultType& type) override;
    // Text comparison with this operator's options: -1, 0 or 1.
    int StrWCComp(const TxbExpValue& left, const TxbExpValue& right);

    TxbExpOpCode OpCode;
    std::uint8_t Priority;
    // The handler's link (not owned), whose code page case-insensitive comparisons fold in.
    const TxbExpUserLink* Link;
    bool CaseInsensitive;
    bool PartialCompare;
    char WildMany;
    char WildOne;

  private:
    void parseText(TxbExpValue& value, const TxbExpValue& right);
    void parseNumeric(TxbExpValue& value, const TxbExpValue& right, TxbExpResultType leftType);
    void parseBoolean(TxbExpValue& value, const TxbExpValue& right);
    // Points both sides at their upper-cased forms in the table's code page.
    void foldCase(std::string_view& l, std::string_view& r);

    TxbExpValue RightValue;               // the right operand's value, reused per evaluation
    std::string FoldedLeft, FoldedRight;  // upper-cased sides for case-insensitive compares
};

class TxbExpFunction : public TxbExpBaseObject {
  public:
    TxbExpFunction(TxbExpHandler& handler, TxbUserDefFunction& function);

    std::string ExpObjectContains() const override { return FunctionObject->FunctionName(); }
    std::string ExpRebuildExpression() const override;
    std::string ExpEnumTypes(int kind) const override;
    void ExpParse(TxbExpValue& value, TxbExpResultType& type) override;

    // Evaluates argument `index` (from 0) into value/type. No such argument: type rtEmpty,
    // value untouched. Unless `expected` is rtAny, a different type raises "%s needed for
    // Argument %d of %s"; any numeric-class type satisfies a numeric-class expectation.
    void FetchArg(int index, TxbExpValue& value, TxbExpResultType& type, TxbExpResultType expected);
    // A value buffer that belongs to argument `index` of this call site, for functions that
    // need more than one argument at a time; reused from one evaluation to the next. A
    // reference stays valid for the life of the call site.
    TxbExpValue& ArgBuffer(int index);
    // ExpWidth of argument `index`; 10 when there is none.
    std::int32_t FetchArgLen(int index) const;
    // The handler's link; may be null.
    TxbExpUserLink* FetchUser() const;
    int ArgCount() const { return static_cast<int>(ArgList.size()); }

    TxbExpHandler* Handler;
    TxbUserDefFunction* FunctionObject;
    std::vector<std::unique_ptr<TxbExpBaseObject>> ArgList;

  private:
    std::deque<TxbExpValue> ArgBuffers;  // a deque: growing it never moves a buffer in use
};

class TxbExpFieldvar : public TxbExpBaseObject {
  public:
    TxbExpFieldvar(TxbExpHandler& handler, TxbUserDefFieldVar& variable);
    std::string ExpObjectContains() const override { return FieldVarObject->FieldVarName(); }
    int ExpObjectType() const override { return FieldVarObject->FieldVarType(); }
    void ExpParse(TxbExpValue& value, TxbExpResultType& type) override;

    TxbExpHandler* Handler;
    TxbUserDefFieldVar* FieldVarObject;
};

class TxbExpTextLit : public TxbExpBaseObject {
  public:
    explicit TxbExpTextLit(std::string_view text);
    std::string ExpObjectContains() const override { return "\"" + TextValue + "\""; }
    void ExpParse(TxbExpValue& value, TxbExpResultType& type) override;
    std::string TextValue;
};

class TxbExpNumLit : public TxbExpBaseObject {
  public:
    // `source` is the literal as written ("-12.50"); text that reads as no number gives 0.
    explicit TxbExpNumLit(std::string_view source);
    std::string ExpObjectContains() const override;
    void ExpParse(TxbExpValue& value, TxbExpResultType& type) override;
    double NumValue = 0;
};

class TxbExpDateLit : public TxbExpBaseObject {
  public:
    explicit TxbExpDateLit(double day);
    std::string ExpObjectContains() const override;
    void ExpParse(TxbExpValue& value, TxbExpResultType& type) override;
    double DateValue;
};

class TxbExpBlnLit : public TxbExpBaseObject {
  public:
    explicit TxbExpBlnLit(bool value);
    std::string ExpObjectContains() const override { return BoolValue ? ".T." : ".F."; }
    void ExpParse(TxbExpValue& value, TxbExpResultType& type) override;
    bool BoolValue;
};

// One token of the compressed text: a code byte (operator codes above, or the operand codes
// below) and its payload. The column is where the token starts in the source text.
struct TxbExpToken {
    static constexpr std::uint8_t kFunction = 0x98;
    static constexpr std::uint8_t kFieldVar = 0x99;
    static constexpr std::uint8_t kGroup = 0x9A;
    static constexpr std::uint8_t kTextLit = 0x9B;
    static constexpr std::uint8_t kDateLit = 0x9C;
    static constexpr std::uint8_t kNumber = 0x9D;
    static constexpr std::uint8_t kLogical = 0x9E;

    std::uint8_t code;
    std::uint8_t priority;  // operators only
    std::string payload;
    int column;  // 1-based, in the text the whole expression was compiled from
};
using TxbCompressed = std::vector<TxbExpToken>;

// One compiled expression; owns its tree.
class TxbExpHandler {
  public:
    // Compiles a non-empty text at once (compile errors leave the constructor). `link` may be
    // null. `sqlWildcards` makes the pattern characters "%" and "_" instead of "*" and "?".
    explicit TxbExpHandler(TxbExpUserLink* link, std::string_view expression = {},
                           bool sqlWildcards = false);
    virtual ~TxbExpHandler();
    TxbExpHandler(const TxbExpHandler&) = delete;
    TxbExpHandler& operator=(const TxbExpHandler&) = delete;

    // Replaces the tree. After a failed compile the handler has none.
    void SetExpression(std::string_view expression);
    // The rebuilt display text of the tree; empty without one.
    virtual std::string GetExpression() const;
    // Evaluates into value. Without a tree the result type becomes rtUnknown and the value
    // is not touched.
    virtual void ExpressionResult(TxbExpValue& value);
    // Evaluates into a TxbVariant: text, double (rtFloat, rtDateTime), date (rtDate, the day
    // truncated; the blank CTOD value becomes the empty date 0), logical. An unassigned value
    // leaves the target untouched; any other result type (rtInteger included) leaves it
    // untouched and makes the result type rtUnknown. Without a tree the target becomes the
    // empty text and the result type rtUnknown.
    virtual void ExpressionAsVariant(TxbVariant& target);
    TxbExpResultType ResultType() const { return resultType_; }
    // ExpObjectContains + ";" of every operand of `kind`; 17 lists the table fields used.
    std::string EnumerateType(int kind) const;

    // Compile steps (expression_compile.cpp).
    TxbCompressed CompressExpression(std::string_view text);
    std::unique_ptr<TxbExpBaseObject> GenerateObjects(const TxbCompressed& compressed);
    // Walks from text[start + 1] to the ")" that closes the "(" at `start` (or the "," at
    // depth 0 when stopAtComma), skipping quoted literals. Returns its position, or
    // text.size() when the text ends first.
    static std::size_t ScanFunctionGroup(std::string_view text, std::size_t start,
                                         bool stopAtComma);

    TxbExpUserLink* UserLink;
    std::unique_ptr<TxbExpBaseObject> RootObject;
    std::int32_t OperandCount = 0;
    bool CaseInsensitive = false;
    bool PartialCompare = true;
    char WildMany = '*';
    char WildOne = '?';

  private:
    friend class TxbExpScanner;
    friend class TxbExpBinder;
    // Compiles one text (the whole expression, a group, an argument or a wrapped negation)
    // whose first character stands at `column` of the source.
    std::unique_ptr<TxbExpBaseObject> compileText(std::string_view text, int column);

    TxbExpResultType resultType_ = rtUnknown;
    TxbExpValue scratch_;
    int nesting_ = 0;  // depth of compileText calls in progress
};

}  // namespace voltari
