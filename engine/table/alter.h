// Structure change: a table rewritten with another list of fields, another kind (dBase III,
// dBase IV, FoxPro) or another code page, through the crash-safe swap of whole-table work.
//
// Every record is converted field by field from the old field it comes from (AlterField::from)
// into its new type and size. What cannot be carried over unchanged is a loss:
//
//   KIND           WHAT                                               ALLOWED BY
//   cut            text longer than the new length                    truncate (cut to fit)
//   rounded        decimals beyond the new count                      truncate (rounded)
//   overflow       a number too wide for the new length               blankUnconvertible
//   unconvertible  a value the new type cannot hold ("abc" to N)      blankUnconvertible
//   unmappable     a character the new code page lacks                replaceUnmappable ("?")
//
// Without its flag the first loss stops the change before anything is written, naming record
// and field; with it every loss is listed. Each open index file is built anew for the new
// table, tag by tag with its definition; a tag whose key or FOR condition names a dropped or
// renamed field stops the change unless renameInKeys (a renamed field is then renamed in it;
// a dropped one still stops it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace voltari {

class XBO_dBHandler;
class CodePage;

struct AlterField {
    std::string name;
    char type = 'C';
    int length = 10;
    int decimals = 0;
    std::string from;  // the old field whose values it takes; empty: a new, blank field
};

struct AlterPlan {
    std::vector<AlterField> fields;
    // Table kind: '3' dBase III, '4' dBase IV, 'F' FoxPro; 0 keeps the table's family.
    char kind = 0;
    // Code pages of the texts now and after; the same page (or no target) transcodes nothing.
    const CodePage* fromPage = nullptr;
    const CodePage* toPage = nullptr;
    bool truncate = false;
    bool blankUnconvertible = false;
    bool replaceUnmappable = false;
    bool renameInKeys = false;
};

// One value that did not carry over unchanged; texts in UTF-8.
struct AlterLoss {
    std::int64_t recno = 0;
    std::string field;  // the new field's name
    std::string kind;   // cut, rounded, overflow, unconvertible, unmappable
    std::string oldValue;
    std::string newValue;
};

// The table's fields as an unchanged plan (each from itself).
std::vector<AlterField> currentStructure(XBO_dBHandler& table);

// Checks the plan against the table: names (1 to 10 letters, digits and _, unique), types and
// sizes of the kind, sources that exist, tags that can follow. Raises with the reason.
void validateAlterPlan(XBO_dBHandler& table, const AlterPlan& plan);

// Converts every record. With `write` false nothing is written and every loss is collected
// (whatever the flags: a preview); with `write` true the first loss the flags do not allow
// raises, else the new table, memo and indexes replace the old ones by the swap. The table
// must be open exclusively; after a written change it holds the old files and must be closed
// and opened anew. `progress(done, total)` returns false to cancel (nothing is written).
std::vector<AlterLoss> alterTable(
    XBO_dBHandler& table, const AlterPlan& plan, bool write,
    const std::function<bool(std::int64_t, std::int64_t)>& progress = {});

// The names an expression uses as identifiers (upper case), outside quoted texts.
std::vector<std::string> expressionNames(const std::string& expression);
// The expression with identifier `from` (any letter case) replaced by `to`.
std::string renameInExpression(const std::string& expression, const std::string& from,
                               const std::string& to);

}  // namespace voltari
