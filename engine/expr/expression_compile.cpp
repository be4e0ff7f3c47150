// Compiling expression text: the scanner (text -> compressed tokens) and the binder
// (tokens -> tree).
//
// The scanner alternates between two states, operand expected and operator expected, and
// tries its recognizers in a fixed order at the start of the rest of the text. Groups,
// function arguments and a negation that does not open its expression are compiled as
// expressions of their own, recursively, against the same handler.
//
// Operator precedence lives in kOperators and nowhere else; the binder is one climbing loop
// over it. A smaller priority binds tighter; operators of one priority associate to the left
// («A-B-C» is (A-B)-C, «2^3^2» is (2^3)^2); ".NOT." takes no left operand. A unary minus
// belongs to the operand after it («-N^2» is (-N)^2, as a signed literal «-5^2» is), so keys
// such as «-AMOUNT» that other programs write compile.
//
// Recursion is bounded twice: kMaxNesting limits groups/arguments/negations inside each
// other while compiling, kMaxHeight the height of the finished tree, which evaluation and
// destruction walk recursively.
#include <algorithm>
#include <array>
#include <vector>

#include "expr/expression.h"
#include "expr/text_ops.h"
#include "storage/globals.h"

namespace voltari {
namespace {

constexpr int kMaxNesting = 100;
constexpr int kMaxHeight = 1000;

struct OperatorForm {
    std::string_view form;
    TxbExpOpCode code;
    std::uint8_t priority;
};

// clang-format off
constexpr std::array<OperatorForm, 26> kOperators{{
    {"=",  opEqual, 5},        {"EQ", opEqual, 5},
    {"#",  opNotEqual, 5},     {"<>", opNotEqual, 5},    {"!=", opNotEqual, 5}, {"NE", opNotEqual, 5},
    {">",  opGreater, 5},      {"GT", opGreater, 5},
    {"<",  opLess, 5},         {"LT", opLess, 5},
    {">=", opGreaterEqual, 5}, {"=>", opGreaterEqual, 5}, {"GE", opGreaterEqual, 5},
    {"<=", opLessEqual, 5},    {"=<", opLessEqual, 5},    {"LE", opLessEqual, 5},
    {"$",  opContains, 5},
    {"==", opExactEqual, 5},
    {"+",  opPlus, 4},         {"-", opMinus, 4},
    {"*",  opMultiply, 3},     {"/", opDivide, 3},
    {"^",  opPower, 2},        {"**", opPower, 2},
    {"AND", opAnd, 7},
    {"OR",  opOr, 8},
}};
// clang-format on
constexpr std::uint8_t kNotPriority = 6;
constexpr std::uint8_t kNegatePriority = 1;
constexpr std::uint8_t kLoosest = 9;  // looser than every operator

const OperatorForm* findOperator(std::string_view form) {
    for (const auto& op : kOperators)
        if (op.form == form) return &op;
    return nullptr;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isNameChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_';
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && xbIsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && xbIsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string where(int column, std::string_view near) {
    std::string w = "column " + std::to_string(column);
    if (!near.empty()) {
        w += " near \"";
        w += near.substr(0, 20);
        w += "\"";
    }
    return w;
}

[[noreturn]] void raiseAt(MessageId id, std::initializer_list<MessageArg> args, int column,
                          std::string_view near) {
    throw EXbaseExpression(formatMessage(id, args), where(column, near), id);
}

}  // namespace

// --- scanner ------------------------------------------------------------------------------

class TxbExpScanner {
  public:
    TxbExpScanner(TxbExpHandler& handler, std::string_view text, int column)
        : handler_(handler), source_(text), rest_(text), column_(column) {}

    // compressed ::= operand { operator operand } [ operator-between-periods ]
    TxbCompressed CompressExpression() {
        while (pos_ < rest_.size()) {
            // Signs and negations may follow each other («.NOT. .NOT. X», «- - 5»); a negation
            // after the first is wrapped into a group by CheckForNegation.
            while (CheckForNegation() || CheckForUnaryMinus()) {
            }
            if (!(CheckForGroup() || CheckForTrueFalse() || CheckForEntity() || CheckForLiteral() ||
                  CheckForNumber()))
                syntaxError();
            if (pos_ >= rest_.size()) break;
            if (!(CheckForOperator() || CheckForLogical())) syntaxError();
        }
        return std::move(out_);
    }

  private:
    std::string_view rest() const { return std::string_view(rest_).substr(pos_); }
    char at(std::size_t i) const { return pos_ + i < rest_.size() ? rest_[pos_ + i] : '\0'; }
    int column() const { return column_ + static_cast<int>(pos_); }

    void consume(std::size_t n) {
        pos_ += n;
        while (pos_ < rest_.size() && xbIsBlank(rest_[pos_])) ++pos_;
    }
    void emit(std::uint8_t code, std::string payload, int column, std::uint8_t priority = 0) {
        out_.push_back(TxbExpToken{code, priority, std::move(payload), column});
    }
    [[noreturn]] void syntaxError() { raiseAt(_xbErrSyntax, {source_}, column(), rest()); }

    // A word of letters at the start of the rest, for negations and word operators:
    //   word ::= ( "." | letter ) { letter } [ "." ]
    // Returns false when the letters run to the end of the text. A word that opens with "."
    // loses its first and last character, so ".AND" without its closing period is "AN".
    bool scanWord(std::string& word, std::size_t& length) const {
        std::size_t i = 1;
        while (pos_ + i < rest_.size() && isLetter(rest_[pos_ + i])) ++i;
        if (pos_ + i >= rest_.size()) return false;
        if (rest_[pos_ + i] == '.') ++i;
        length = i;
        std::string_view w = rest().substr(0, i);
        if (w.front() == '.') {
            w = w.size() >= 2 ? w.substr(1, w.size() - 2) : std::string_view();
        }
        word = upper(w);
        return true;
    }

    // negation ::= ( "!" | "NOT" | ".NOT." ) operand-and-everything-after-it
    // Opening the expression it is a token of its own; elsewhere the rest is wrapped in
    // parentheses and left for CheckForGroup, so it negates all that follows it.
    bool CheckForNegation() {
        std::size_t length = 0;
        if (at(0) == '!') {
            length = 1;
        } else if (at(0) == '.' || isLetter(at(0))) {
            std::string word;
            if (!scanWord(word, length)) return false;
            // A bare word drops a period that follows it ("NOT." is "NOT").
            if (at(0) != '.' && !word.empty() && word.back() == '.') word.pop_back();
            if (word != "NOT") return false;
        } else {
            return false;
        }
        if (out_.empty()) {
            emit(opNot, {}, column(), kNotPriority);
            consume(length);
            return true;
        }
        column_ += static_cast<int>(pos_) - 1;
        rest_ = "(" + std::string(rest()) + ")";
        pos_ = 0;
        return false;
    }

    // unary-minus ::= "-" operand        when no digit or "." follows the sign (else a number)
    // A sign that ends the text stays a number literal (it reads as 0).
    bool CheckForUnaryMinus() {
        if (at(0) != '-' || pos_ + 1 >= rest_.size() || isDigit(at(1)) || at(1) == '.')
            return false;
        emit(opNegate, {}, column(), kNegatePriority);
        consume(1);
        return true;
    }

    // group ::= "(" expression ")"
    bool CheckForGroup() {
        if (at(0) != '(') return false;
        const std::size_t close = TxbExpHandler::ScanFunctionGroup(rest(), 0, false);
        if (close >= rest().size()) raiseAt(_xbErrNoEndParend, {}, column(), rest());
        emit(TxbExpToken::kGroup, std::string(rest().substr(1, close - 1)), column() + 1);
        consume(close + 1);
        return true;
    }

    // logical ::= ".T." | ".F."            (any case)
    bool CheckForTrueFalse() {
        if (at(0) != '.') return false;
        const std::size_t close = rest().find('.', 1);
        if (close == std::string_view::npos) raiseAt(_xbErrNoEndPeriod, {}, column(), rest());
        const std::string word = upper(rest().substr(0, close + 1));
        if (word != ".T." && word != ".F.") raiseAt(_xbErrNoTrueFalse, {}, column(), rest());
        emit(TxbExpToken::kLogical, word, column());
        consume(close + 1);
        return true;
    }

    // entity   ::= name "(" arguments ")"              a function call
    //            | name { ("." | "->") name }         a field or variable, maybe qualified
    // name     ::= ( letter | "_" ) { letter | digit | "_" }
    bool CheckForEntity() {
        if (!isLetter(at(0)) && at(0) != '_') return false;
        const int startColumn = column();
        std::size_t n = 1;
        while (isNameChar(at(n))) ++n;
        const std::size_t firstPart = n;
        for (;;) {
            if (at(n) == '(') {
                const std::size_t close = TxbExpHandler::ScanFunctionGroup(rest(), n, false);
                if (close >= rest().size()) raiseAt(_xbErrNoEndParend, {}, startColumn, rest());
                emit(TxbExpToken::kFunction, std::string(rest().substr(0, close + 1)), startColumn);
                consume(close + 1);
                return true;
            }
            const std::string_view name = rest().substr(0, n);
            if (XBVariableRegistry().Find(name) ||
                (handler_.UserLink && handler_.UserLink->FindFieldVar(name))) {
                emit(TxbExpToken::kFieldVar, std::string(name), startColumn);
                consume(n);
                return true;
            }
            if (at(n) == '-' && at(n + 1) == '>') rest_.replace(pos_ + n, 2, ".");
            if (at(n) != '.') {
                raiseAt(_xbErrNoSuchFunction, {rest().substr(0, firstPart)}, startColumn, rest());
            }
            ++n;
            while (isNameChar(at(n))) ++n;
        }
    }

    // literal ::= '"' text '"' | "'" text "'" | "[" text "]" | "{" date "}"
    bool CheckForLiteral() {
        char closer = 0;
        switch (at(0)) {
            case '"':
                closer = '"';
                break;
            case '\'':
                closer = '\'';
                break;
            case '[':
                closer = ']';
                break;
            case '{':
                closer = '}';
                break;
            default:
                return false;
        }
        const std::size_t close = rest().find(closer, 1);
        if (close == std::string_view::npos)
            raiseAt(_xbErrNoEndQuote, {std::string(1, at(0))}, column(), rest());
        emit(at(0) == '{' ? TxbExpToken::kDateLit : TxbExpToken::kTextLit,
             std::string(rest().substr(1, close - 1)), column());
        consume(close + 1);
        return true;
    }

    // number ::= ( "+" | "-" | digit ) { digit | "." }      no blank after a sign
    bool CheckForNumber() {
        if (at(0) != '+' && at(0) != '-' && !isDigit(at(0))) return false;
        std::size_t n = 1;
        while (isDigit(at(n)) || at(n) == '.') ++n;
        emit(TxbExpToken::kNumber, std::string(rest().substr(0, n)), column());
        consume(n);
        return true;
    }

    // symbol-operator ::= one of "!#$*+-/<=>^" then any of "*<=>", a form of kOperators;
    // never the last thing in the text.
    bool CheckForOperator() {
        static constexpr std::string_view kStart = "!#$*+-/<=>^";
        static constexpr std::string_view kMore = "*<=>";
        if (kStart.find(at(0)) == std::string_view::npos || at(0) == '\0') return false;
        std::size_t n = 1;
        while (at(n) != '\0' && kMore.find(at(n)) != std::string_view::npos) ++n;
        if (pos_ + n >= rest_.size()) return false;
        const OperatorForm* op = findOperator(rest().substr(0, n));
        if (!op || op->code == opAnd || op->code == opOr) return false;
        emit(op->code, {}, column(), op->priority);
        consume(n);
        return true;
    }

    // word-operator ::= AND | OR | EQ | NE | GE | LE | LT | GT, bare or between periods
    bool CheckForLogical() {
        if (at(0) != '.' && !isLetter(at(0))) return false;
        std::string word;
        std::size_t length = 0;
        if (!scanWord(word, length)) return false;
        const OperatorForm* op = findOperator(word);
        if (!op || !isLetter(op->form.front())) return false;
        emit(op->code, {}, column(), op->priority);
        consume(length);
        return true;
    }

    TxbExpHandler& handler_;
    std::string_view source_;  // the text being compressed, for the syntax message
    std::string rest_;
    std::size_t pos_ = 0;
    int column_;  // source column of rest_[0]
    TxbCompressed out_;
};

// --- binder -------------------------------------------------------------------------------

class TxbExpBinder {
  public:
    TxbExpBinder(TxbExpHandler& handler, const TxbCompressed& tokens)
        : handler_(handler), tokens_(tokens) {}

    std::unique_ptr<TxbExpBaseObject> bind() {
        auto root = subexpr(kLoosest);
        if (next_ < tokens_.size()) {
            const TxbExpToken& t = tokens_[next_];
            raiseAt(_xbErrConstructBad, {}, t.column, t.payload);
        }
        return root;
    }

  private:
    bool atOperator() const { return next_ < tokens_.size() && tokens_[next_].code < 0x98; }

    // subexpr ::= ( ".NOT." subexpr<6> | operand ) { binop subexpr<priority of binop> }
    // where only operators binding tighter than `limit` are taken here.
    std::unique_ptr<TxbExpBaseObject> subexpr(std::uint8_t limit) {
        std::unique_ptr<TxbExpBaseObject> left;
        if (atOperator() && tokens_[next_].code == opNot) {
            const TxbExpToken& token = tokens_[next_++];
            auto op = makeOperator(token);
            op->RightObject = subexpr(kNotPriority);
            left = finishOperator(std::move(op), token);
        } else {
            left = operand();
        }
        // A negation never takes a left operand; one standing here is left over and makes
        // the tokens unbindable.
        while (atOperator() && tokens_[next_].code != opNot && tokens_[next_].priority < limit) {
            const TxbExpToken& token = tokens_[next_++];
            auto op = makeOperator(token);
            op->LeftObject = std::move(left);
            op->RightObject = subexpr(op->Priority);
            left = finishOperator(std::move(op), token);
        }
        return left;
    }

    std::unique_ptr<TxbExpOperator> makeOperator(const TxbExpToken& token) {
        return std::make_unique<TxbExpOperator>(static_cast<TxbExpOpCode>(token.code),
                                                token.priority, handler_);
    }

    std::unique_ptr<TxbExpBaseObject> finishOperator(std::unique_ptr<TxbExpOperator> op,
                                                     const TxbExpToken& token) {
        op->ExpType = etContainer;
        op->Height = 1 + std::max(op->LeftObject ? op->LeftObject->Height : 0,
                                  op->RightObject ? op->RightObject->Height : 0);
        if (op->Height > kMaxHeight) raiseAt(_xbErrConstructBad, {}, token.column, {});
        return op;
    }

    // operand ::= "-" operand | function | fieldvar | group | text | date | number | logical
    // (null at the end of the tokens: an operator that lacks its right side, which fails
    // when evaluated)
    std::unique_ptr<TxbExpBaseObject> operand() {
        if (next_ >= tokens_.size()) return nullptr;
        const TxbExpToken& t = tokens_[next_++];
        switch (t.code) {
            case opNegate: {
                // A run of signs is wound up without recursion: «- - - 5» may be long.
                std::vector<const TxbExpToken*> signs{&t};
                while (next_ < tokens_.size() && tokens_[next_].code == opNegate)
                    signs.push_back(&tokens_[next_++]);
                std::unique_ptr<TxbExpBaseObject> inner = operand();
                for (auto it = signs.rbegin(); it != signs.rend(); ++it) {
                    auto op = makeOperator(**it);
                    op->RightObject = std::move(inner);
                    inner = finishOperator(std::move(op), **it);
                }
                return inner;
            }
            case TxbExpToken::kFunction:
                return function(t);
            case TxbExpToken::kFieldVar:
                return fieldVar(t);
            case TxbExpToken::kGroup: {
                auto group = std::make_unique<TxbExpContainer>();
                group->RightObject = handler_.compileText(t.payload, t.column);
                if (group->RightObject) group->Height = 1 + group->RightObject->Height;
                return group;
            }
            case TxbExpToken::kTextLit:
                ++handler_.OperandCount;
                return std::make_unique<TxbExpTextLit>(t.payload);
            case TxbExpToken::kDateLit:
                ++handler_.OperandCount;
                return std::make_unique<TxbExpDateLit>(xbExpCTOD(t.payload));
            case TxbExpToken::kNumber:
                ++handler_.OperandCount;
                return std::make_unique<TxbExpNumLit>(t.payload);
            case TxbExpToken::kLogical:
                ++handler_.OperandCount;
                return std::make_unique<TxbExpBlnLit>(t.payload == ".T.");
            default:
                raiseAt(_xbErrConstructBad, {}, t.column, {});
        }
    }

    // function ::= name "(" [ argument ] { "," [ argument ] } ")"     empty arguments skipped
    std::unique_ptr<TxbExpBaseObject> function(const TxbExpToken& t) {
        const std::string_view text = t.payload;
        const std::size_t open = text.find('(');
        const std::string name = upper(text.substr(0, open));
        TxbUserDefFunction* object = XBFunctionRegistry().Find(name);
        TxbExpUserLink* link = handler_.UserLink;
        if (!object && link) object = link->FindFunction(name);
        if (!object && link) object = link->OnNoFunction(name);
        if (!object) raiseAt(_xbErrNoSuchFunction, {name}, t.column, text);
        ++handler_.OperandCount;
        auto call = std::make_unique<TxbExpFunction>(handler_, *object);
        std::size_t start = open;
        for (;;) {
            const std::size_t end = TxbExpHandler::ScanFunctionGroup(text, start, true);
            if (end >= text.size()) raiseAt(_xbErrNoEndParend, {}, t.column, text);
            const std::string_view arg = text.substr(start + 1, end - start - 1);
            if (!trimBlanks(arg).empty()) {
                auto tree = handler_.compileText(arg, t.column + static_cast<int>(start) + 1);
                if (tree) {
                    call->Height = std::max(call->Height, tree->Height + 1);
                    call->ArgList.push_back(std::move(tree));
                }
            }
            if (text[end] == ')') break;
            start = end;
        }
        return call;
    }

    std::unique_ptr<TxbExpBaseObject> fieldVar(const TxbExpToken& t) {
        const std::string name = upper(t.payload);
        if (!handler_.UserLink) raiseAt(_xbErrFieldInvalid, {name}, t.column, t.payload);
        TxbUserDefFieldVar* variable = XBVariableRegistry().Find(name);
        if (!variable) variable = handler_.UserLink->FindFieldVar(name);
        if (!variable) raiseAt(_xbErrFieldInvalid, {name}, t.column, t.payload);
        ++handler_.OperandCount;
        return std::make_unique<TxbExpFieldvar>(handler_, *variable);
    }

    TxbExpHandler& handler_;
    const TxbCompressed& tokens_;
    std::size_t next_ = 0;
};

// --- handler entry points -----------------------------------------------------------------

TxbCompressed TxbExpHandler::CompressExpression(std::string_view text) {
    std::size_t lead = 0;
    while (lead < text.size() && xbIsBlank(text[lead])) ++lead;
    const std::string_view trimmed = trimBlanks(text);
    if (trimmed.empty()) return {};
    return TxbExpScanner(*this, trimmed, 1 + static_cast<int>(lead)).CompressExpression();
}

std::unique_ptr<TxbExpBaseObject> TxbExpHandler::GenerateObjects(const TxbCompressed& compressed) {
    if (compressed.empty()) return nullptr;
    return TxbExpBinder(*this, compressed).bind();
}

std::unique_ptr<TxbExpBaseObject> TxbExpHandler::compileText(std::string_view text, int column) {
    struct NestingGuard {
        int& depth;
        explicit NestingGuard(int& d) : depth(d) { ++depth; }
        ~NestingGuard() { --depth; }
    } guard(nesting_);
    if (nesting_ > kMaxNesting) raiseAt(_xbErrConstructBad, {}, column, text);
    std::size_t lead = 0;
    while (lead < text.size() && xbIsBlank(text[lead])) ++lead;
    const std::string_view trimmed = trimBlanks(text);
    if (trimmed.empty()) return nullptr;
    TxbExpScanner scanner(*this, trimmed, column + static_cast<int>(lead));
    const TxbCompressed tokens = scanner.CompressExpression();
    return GenerateObjects(tokens);
}

std::size_t TxbExpHandler::ScanFunctionGroup(std::string_view text, std::size_t start,
                                             bool stopAtComma) {
    int depth = 0;
    char closer = 0;  // the character that ends the open quote, 0 outside quotes
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (closer) {
            if (c == closer) {
                closer = 0;
                --depth;
            }
            continue;
        }
        switch (c) {
            case '"':
            case '\'':
                closer = c;
                ++depth;
                break;
            case '[':
                closer = ']';
                ++depth;
                break;
            case '{':
                closer = '}';
                ++depth;
                break;
            case '(':
                ++depth;
                break;
            case ')':
                if (depth == 0) return i;
                --depth;
                break;
            case ',':
                if (stopAtComma && depth == 0) return i;
                break;
            default:
                break;
        }
    }
    return text.size();
}

}  // namespace voltari
