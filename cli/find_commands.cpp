// find (records by field values) and grep (records by free text): both print what they find
// as dump does, in the table's physical order or an index's order.
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "record_printer.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

inline constexpr int kExitNotFound = 3;

// The engine takes search values as program (ANSI) text and turns them into the table's own
// bytes again; the command line has them in the table's bytes already.
std::string programText(const XBO_dBHandler& table, const std::string& tableBytes) {
    return table.kvGetTranslateAscii() ? kvSysOemToAnsi(tableBytes) : tableBytes;
}

// Prints the records of `hits` in the current order of the table (a tag's, or physical).
void printInOrder(XBO_dBHandler& table, const std::set<std::int64_t>& hits, RecordPrinter& out) {
    if (!table.currentTag()) {
        for (std::int64_t n : hits) {
            table.xbGetRec(n);
            out.print(n);
        }
        return;
    }
    for (table.xbGetRec(ReadTop); table.OnRecord; table.xbGetRec(ReadNext))
        if (hits.count(table.currentRecord())) out.print(table.currentRecord());
}

int runFind(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"index", "tag", "codepage", "fields", "password-file"},
                                  {"ignore-case", "partial"});
    if (parsed.positional.size() < 2) throw UsageError{"expects TABLE FIELD=VALUE..."};
    if (parsed.has("tag") && !parsed.has("index")) throw UsageError{"--tag needs --index"};
    auto table = openTableForReading(parsed.positional[0], parsed);
    std::string fieldList;
    std::vector<XBO_dBaseFld::StuffValue> values;
    for (std::size_t i = 1; i < parsed.positional.size(); ++i) {
        const std::string& pair = parsed.positional[i];
        const auto eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) throw UsageError{"expects FIELD=VALUE: " + pair};
        const std::string name = pair.substr(0, eq);
        if (table->xbFieldNo(name) == 0) throw UsageError{"no field " + name};
        fieldList += name + ";";
        values.emplace_back(
            programText(*table, expressionText(*table, parsed, pair.substr(eq + 1))));
    }
    const bool ignoreCase = parsed.has("ignore-case");
    const bool partial = parsed.has("partial");
    if (!openIndexes(*table, parsed)) table->xbSetTagTo("");

    // Every match, by passes from the top of the physical order.
    std::set<std::int64_t> hits;
    for (std::int64_t start = -1;
         table->xbLocateRecord(fieldList, values, ignoreCase, partial, start);) {
        start = table->currentRecord();
        if (!hits.insert(start).second) break;
    }
    if (hits.empty()) return kExitNotFound;
    RecordPrinter printer(*table, parsed);
    printInOrder(*table, hits, printer);
    return kExitOk;
}

int runGrep(const std::vector<std::string>& args) {
    ParsedArgs parsed =
        parseArgs(args, {"codepage", "fields", "format", "password-file"}, {"case"});
    if (parsed.positional.size() != 2) throw UsageError{"expects TABLE TEXT"};
    auto table = openTableForReading(parsed.positional[0], parsed);
    const std::string text =
        programText(*table, expressionText(*table, parsed, parsed.positional[1]));
    if (text.empty()) throw UsageError{"TEXT is empty"};
    table->xbSetTagTo("");
    table->SearchOptions = parsed.has("case") ? 0 : SearchIgnoreCase;
    RecordPrinter printer(*table, parsed);
    bool any = false;
    std::int64_t record = 0;
    for (;;) {
        int field = 0;
        const std::int64_t before = record;
        if (table->xbSearchDBF(text, field, record, 0) == 0 || record <= before) break;
        printer.print(record);
        any = true;
    }
    return any ? kExitOk : kExitNotFound;
}

RegisterCommand find{{"find",
                      "find TABLE FIELD=VALUE... [--ignore-case] [--partial] [--index FILE "
                      "[--tag NAME]] [--format jsonl|csv] [--codepage NAME] [--fields A,B,...]",
                      "Prints every record whose fields equal the values (--partial: start with "
                      "them), in physical or index order; exit status 3 when there is none.",
                      runFind}};

RegisterCommand grep{{"grep",
                      "grep TABLE TEXT [--case] [--format jsonl|csv] [--codepage NAME] "
                      "[--fields A,B,...]",
                      "Prints every record in which a field holds TEXT (ignoring case unless "
                      "--case); exit status 3 when there is none.",
                      runGrep}};

}  // namespace
}  // namespace voltari::cli
