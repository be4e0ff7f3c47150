// Named functions and variables of the expression language, the registries that hold them,
// and TxbExpUserLink, through which a table lends its own fields and functions.
//
// Lookup order while compiling (see expression.h):
//   variables: XBVariableRegistry (TRUE, FALSE, PI), then the link's FindFieldVar;
//   functions: XBFunctionRegistry (the library), then the link's FindFunction, then its
//              OnNoFunction, which raises "There is no function for %s" unless overridden.
// A program-wide name therefore always wins over a table's own.
//
// Lifetime: compiled expressions keep plain pointers to registered objects, so a link (and
// the table behind it) must outlive every TxbExpHandler compiled against it. The two
// program-wide registries live until the program ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/exp_value.h"

namespace voltari {

class CodePage;
class TxbExpFunction;

// Base of every named function. Stateless: one object serves every call site of the process.
class TxbUserDefFunction {
  public:
    virtual ~TxbUserDefFunction() = default;
    // The name under which it is registered.
    virtual std::string FunctionName() const { return {}; }
    // Evaluates one call. The function fetches the arguments it needs through the caller
    // (FetchArg, ArgBuffer, FetchArgLen, FetchUser) and writes its result into value/type.
    virtual void FunctionResult(TxbExpFunction& caller, TxbExpValue& value, TxbExpResultType& type);
};

// Base of every named variable: a global constant or a table's field.
class TxbUserDefFieldVar {
  public:
    // `nameList`: one or more names separated by ";", stored upper-cased; the first is the
    // variable's own name.
    explicit TxbUserDefFieldVar(std::string_view nameList);
    virtual ~TxbUserDefFieldVar() = default;

    virtual std::string FieldVarList() const { return NameList; }
    virtual std::string FieldVarName() const;
    // 16 for a general variable; a table's field answers 17. Operands referring to the
    // variable report this kind (EnumerateType).
    virtual int FieldVarType() const { return 16; }
    virtual void FieldVarResult(TxbExpValue& value, TxbExpResultType& type);

    std::string NameList;
    std::int32_t Width = 0;     // copied into every operand that refers to the variable
    std::int32_t RegCount = 0;  // registry entries pointing here
};

// Sorted by name (upper-case, so plain byte order is the case-insensitive order); no
// duplicate names. Owns its function objects.
class TxbFunctionReg {
  public:
    TxbFunctionReg() = default;
    TxbFunctionReg(const TxbFunctionReg&) = delete;
    TxbFunctionReg& operator=(const TxbFunctionReg&) = delete;

    // Adds the object under its upper-cased FunctionName. A null object registers nothing and
    // gives true; a name already present gives false and the object is freed.
    bool RegisterFunction(std::unique_ptr<TxbUserDefFunction> function);
    TxbUserDefFunction* Find(std::string_view name) const;  // any case
    int Count() const { return static_cast<int>(entries_.size()); }
    std::string FunctionName(int i) const;          // empty outside 0..Count-1
    TxbUserDefFunction* FunctionLink(int i) const;  // null outside 0..Count-1

  private:
    struct Entry {
        std::string name;
        std::unique_ptr<TxbUserDefFunction> object;
    };
    std::vector<Entry> entries_;
};

// Sorted like TxbFunctionReg. One object may stand under several names (a field as NAME and
// as ALIAS.NAME); it is freed once, with its last entry.
class TxbFieldVarReg {
  public:
    TxbFieldVarReg() = default;
    TxbFieldVarReg(const TxbFieldVarReg&) = delete;
    TxbFieldVarReg& operator=(const TxbFieldVarReg&) = delete;

    // Adds every ";"-separated part of the upper-cased FieldVarList, one RegCount each. A part
    // already present is skipped and the result becomes false; the rest are still added. An
    // object that got no entry at all is freed.
    bool RegisterFieldVar(std::unique_ptr<TxbUserDefFieldVar> variable);
    TxbUserDefFieldVar* Find(std::string_view name) const;  // any case
    int Count() const { return static_cast<int>(entries_.size()); }
    std::string FieldVarName(int i) const;          // empty outside 0..Count-1
    int FieldVarType(int i) const;                  // 0 outside 0..Count-1
    TxbUserDefFieldVar* FieldVarLink(int i) const;  // null outside 0..Count-1

  private:
    struct Entry {
        std::string name;
        TxbUserDefFieldVar* object;  // owned through owned_
    };
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<TxbUserDefFieldVar>> owned_;
};

// One per open table (owned by it): the table's functions and field variables.
class TxbExpUserLink {
  public:
    TxbExpUserLink() = default;
    TxbExpUserLink(const TxbExpUserLink&) = delete;
    TxbExpUserLink& operator=(const TxbExpUserLink&) = delete;
    virtual ~TxbExpUserLink() = default;

    virtual TxbUserDefFunction* FindFunction(std::string_view name);
    virtual TxbUserDefFieldVar* FindFieldVar(std::string_view name);
    // A function object for a name that no registry holds. Base: raises "There is no function
    // for %s" with the name.
    virtual TxbUserDefFunction* OnNoFunction(std::string_view name);
    // The code page of the texts the link's fields deliver, for case mapping; null when the
    // link has no table (texts are then OEM or ANSI as TranslateOEM says).
    virtual const CodePage* TextCodePage() const { return nullptr; }

    bool RegisterFunction(std::unique_ptr<TxbUserDefFunction> function) {
        return FunctionReg.RegisterFunction(std::move(function));
    }
    bool RegisterFieldVar(std::unique_ptr<TxbUserDefFieldVar> variable) {
        return FieldVarReg.RegisterFieldVar(std::move(variable));
    }

    TxbFunctionReg FunctionReg;
    TxbFieldVarReg FieldVarReg;
    // The width STR uses without a width argument; negative: the ExpWidth of STR's first
    // argument. The index framework sets it from the tag before compiling.
    std::int32_t DefaultStrWidth = 10;
    // Kept equal to the table's OEM translation flag; UPPER consults it.
    bool TranslateOEM = true;
};

// The program-wide registries, created and filled with the function library (first the
// variables TRUE, FALSE and PI, then the functions) on first use.
TxbFunctionReg& XBFunctionRegistry();
TxbFieldVarReg& XBVariableRegistry();

}  // namespace voltari
