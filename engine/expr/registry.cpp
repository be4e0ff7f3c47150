/*
 * Keeps the expression language's named functions and variables in vectors sorted by upper-cased
 * name, so registration inserts at the binary-search position and lookup is a binary search.
 * Lookups accept any case because compareFolded folds only the asked-for side. The function
 * registry owns each object directly. The variable registry lets several names share one object
 * and keeps it alive in a separate owner list. The two program-wide registries are built together
 * on first access, the variables first, and both are filled by the function library before either
 * is returned.
 */
#include "expr/registry.h"

#include <algorithm>

#include "expr/functions.h"
#include "storage/globals.h"

namespace voltari {
namespace {

// Folds only ASCII a–z; every other byte, non-ASCII included, is copied unchanged.
std::string upperAscii(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Registered names are upper-case; a lookup name may be written in any case. Comparing
// character by character with the lookup side folded avoids building a copy per lookup.
int compareFolded(std::string_view stored, std::string_view asked) {
    // Example: stored "EOF" against asked "eof" folds to equal and gives 0; against "EOFX" the
    // common prefix matches and the shorter stored name gives -1, the same order as plain byte
    // comparison of upper-case strings.
    const std::size_t n = std::min(stored.size(), asked.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(stored[i]);
        unsigned char b = static_cast<unsigned char>(asked[i]);
        if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
        if (a != b) return a < b ? -1 : 1;
    }
    if (stored.size() == asked.size()) return 0;
    return stored.size() < asked.size() ? -1 : 1;
}

// Valid only because entries are sorted by upper-case byte order, which is exactly the order
// compareFolded reports, so the lower bound of a mixed-case name lands on its upper-case entry.
template <class Entries>
auto lowerBound(Entries& entries, std::string_view name) {
    return std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const auto& e, std::string_view n) { return compareFolded(e.name, n) < 0; });
}

struct GlobalRegistries {
    TxbFieldVarReg variables;
    TxbFunctionReg functions;
    // Members are built in declaration order, so both registries exist, still empty, before the
    // library fills them.
    GlobalRegistries() { xbRegisterFunctionLibrary(variables, functions); }
};

GlobalRegistries& globalRegistries() {
    // A function-local static, created on the first call from either accessor and kept until the
    // program ends.
    static GlobalRegistries registries;
    return registries;
}

}  // namespace

void TxbUserDefFunction::FunctionResult(TxbExpFunction&, TxbExpValue& value,
                                        TxbExpResultType& type) {
    value.clear();
    type = rtEmpty;
}

TxbUserDefFieldVar::TxbUserDefFieldVar(std::string_view nameList)
    : NameList(upperAscii(nameList)) {}

std::string TxbUserDefFieldVar::FieldVarName() const {
    const std::string list = FieldVarList();
    // With no ';' find gives npos and substr returns the whole list.
    return list.substr(0, list.find(';'));
}

void TxbUserDefFieldVar::FieldVarResult(TxbExpValue& value, TxbExpResultType& type) {
    value.clear();
    type = rtEmpty;
}

bool TxbFunctionReg::RegisterFunction(std::unique_ptr<TxbUserDefFunction> function) {
    if (!function) return true;
    std::string name = upperAscii(function->FunctionName());
    auto it = lowerBound(entries_, name);
    // name is already upper-cased, so an exact comparison detects a duplicate; returning here
    // drops the unique_ptr and frees the rejected object.
    if (it != entries_.end() && it->name == name) return false;
    entries_.insert(it, Entry{std::move(name), std::move(function)});
    return true;
}

TxbUserDefFunction* TxbFunctionReg::Find(std::string_view name) const {
    auto it = lowerBound(entries_, name);
    // The lower bound is only the insertion point, so equality must be checked again; a name that
    // sorts past every entry yields end().
    if (it != entries_.end() && compareFolded(it->name, name) == 0) return it->object.get();
    return nullptr;
}

std::string TxbFunctionReg::FunctionName(int i) const {
    return i >= 0 && i < Count() ? entries_[static_cast<std::size_t>(i)].name : std::string();
}

TxbUserDefFunction* TxbFunctionReg::FunctionLink(int i) const {
    return i >= 0 && i < Count() ? entries_[static_cast<std::size_t>(i)].object.get() : nullptr;
}

bool TxbFieldVarReg::RegisterFieldVar(std::unique_ptr<TxbUserDefFieldVar> variable) {
    if (!variable) return true;
    const std::string list = upperAscii(variable->FieldVarList());
    bool allAdded = true;
    std::size_t start = 0;
    // Using <= gives one more pass after the last ';', so "A;B" yields A and B, and an empty list
    // or a trailing ';' yields one empty-named part.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string part = list.substr(start, end - start);
        auto it = lowerBound(entries_, part);
        if (it != entries_.end() && it->name == part) {
            allAdded = false;
        } else {
            // The entry holds a borrowed pointer; ownership moves to owned_ below only once at
            // least one name was added.
            entries_.insert(it, Entry{std::move(part), variable.get()});
            ++variable->RegCount;
        }
        start = end + 1;
    }
    // An object that got no entry is freed here; otherwise the registry keeps it until it
    // goes, however many names point to it.
    if (variable->RegCount > 0) owned_.push_back(std::move(variable));
    return allAdded;
}

TxbUserDefFieldVar* TxbFieldVarReg::Find(std::string_view name) const {
    auto it = lowerBound(entries_, name);
    if (it != entries_.end() && compareFolded(it->name, name) == 0) return it->object;
    return nullptr;
}

std::string TxbFieldVarReg::FieldVarName(int i) const {
    return i >= 0 && i < Count() ? entries_[static_cast<std::size_t>(i)].name : std::string();
}

int TxbFieldVarReg::FieldVarType(int i) const {
    return i >= 0 && i < Count() ? entries_[static_cast<std::size_t>(i)].object->FieldVarType() : 0;
}

TxbUserDefFieldVar* TxbFieldVarReg::FieldVarLink(int i) const {
    return i >= 0 && i < Count() ? entries_[static_cast<std::size_t>(i)].object : nullptr;
}

TxbUserDefFunction* TxbExpUserLink::FindFunction(std::string_view name) {
    return FunctionReg.Find(name);
}

TxbUserDefFieldVar* TxbExpUserLink::FindFieldVar(std::string_view name) {
    return FieldVarReg.Find(name);
}

TxbUserDefFunction* TxbExpUserLink::OnNoFunction(std::string_view name) {
    xbExpressionError(_xbErrNoSuchFunction, {name});
}

TxbFunctionReg& XBFunctionRegistry() {
    return globalRegistries().functions;
}
TxbFieldVarReg& XBVariableRegistry() {
    return globalRegistries().variables;
}

}  // namespace voltari
