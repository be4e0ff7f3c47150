// Whole-table commands: pack, zap, copy, sort, password; and check TABLE.
#include "table_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "output.h"
#include "storage/constants.h"
#include "storage/globals.h"
#include "table/table_check.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

// runTableCheck's exit code when at least one problem is found.
inline constexpr int kExitProblems = 4;

// Opens read-write and passes false where openTable passes true. It skips openTable's path checks,
// code page and password retry. The commands that use it are described as needing exclusive use.
std::unique_ptr<XBO_dBHandler> openExclusive(const ParsedArgs& parsed) {
    auto table = std::make_unique<XBO_dBHandler>(parsed.positional[0], passwordFor(parsed).text,
                                                 true, false);
    reportOpenWarnings(*table);
    // Set before the indexes open, so index work already reports progress.
    table->StatusLink = progressLine();
    // The indexes are opened so the engine's pack and zap can rebuild them; the returned tag is
    // not used.
    openIndexes(*table, parsed);
    return table;
}

int runPack(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"index", "password-file"}, {});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    // The temporary table is closed when the statement ends.
    openExclusive(parsed)->xbPack();
    return kExitOk;
}

int runZap(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"index", "password-file"}, {});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    openExclusive(parsed)->xbZap();
    return kExitOk;
}

int runCopy(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"index", "tag", "filter", "password-file", "codepage"},
                                  {"no-deleted", "structure-only", "overwrite"});
    if (parsed.positional.size() != 2) throw UsageError{"expects TABLE NEWTABLE"};
    if (parsed.has("tag") && !parsed.has("index")) throw UsageError{"--tag needs --index"};
    // The target is claimed before the source opens, so a bad name fails before any reading.
    const std::string target =
        claimNewTable(parsed.positional[0], parsed.positional[1], parsed.has("overwrite"));
    auto table = openTableForReading(parsed.positional[0], parsed);
    table->StatusLink = progressLine();
    if (parsed.has("structure-only")) {
        // --structure-only returns before indexes, --no-deleted and the filter are applied.
        table->xbCopyStructure(target);
        return kExitOk;
    }
    openIndexes(*table, parsed);
    // --no-deleted turns UseDeleted off.
    table->UseDeleted = !parsed.has("no-deleted");
    RecordFilter filter(*table, parsed);
    // The lambda holds filter by reference; this holds up because xbCopyFile finishes before
    // filter leaves scope.
    if (parsed.has("filter")) table->CopyFilter = [&filter] { return filter.accepts(); };
    // The source's password text is handed to the copy as well.
    table->xbCopyFile(target, passwordFor(parsed).text);
    return kExitOk;
}

int runSort(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"key", "password-file", "codepage"},
                                  {"descending", "no-deleted", "overwrite"});
    if (parsed.positional.size() != 2) throw UsageError{"expects TABLE NEWTABLE"};
    if (!parsed.has("key")) throw UsageError{"--key is needed"};
    const std::string target =
        claimNewTable(parsed.positional[0], parsed.positional[1], parsed.has("overwrite"));
    auto table = openTableForReading(parsed.positional[0], parsed);
    table->StatusLink = progressLine();
    table->UseDeleted = !parsed.has("no-deleted");
    // The key is converted to the table's code page before the engine compiles it.
    table->xbSortFile(
        target, passwordFor(parsed).text, expressionText(*table, parsed, parsed.value("key")),
        parsed.has("descending") ? XBsetSortStatus::SortDown : XBsetSortStatus::SortUp);
    return kExitOk;
}

std::string newPasswordFor(const ParsedArgs& parsed) {
    // --new-password-file wins over VOLTARI_NEW_PASSWORD; neither is a usage error. An empty
    // environment value is accepted, which the help text gives as no password.
    if (parsed.has("new-password-file")) {
        const std::string file = parsed.value("new-password-file");
        return readPasswordFile(file, "cannot read " + file);
    }
    if (const char* env = std::getenv("VOLTARI_NEW_PASSWORD")) return env;
    throw UsageError{"the new password comes from VOLTARI_NEW_PASSWORD or --new-password-file"};
}

int runPassword(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"index", "password-file", "new-password-file"}, {});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    // The new password is read before the table opens, so a missing one fails without locking the
    // table.
    const std::string fresh = newPasswordFor(parsed);
    openExclusive(parsed)->xbSetPassword(fresh);
    return kExitOk;
}

// Each RegisterCommand holds the command's name, usage line, description and the function that
// runs it.
RegisterCommand pack{{"pack", "pack TABLE [--index INDEXFILE]... [--password-file FILE]",
                      "Drops deleted records and their memos, then rebuilds the indexes; needs "
                      "exclusive use.",
                      runPack}};
RegisterCommand zap{{"zap", "zap TABLE [--index INDEXFILE]... [--password-file FILE]",
                     "Empties a table and its memo file; needs exclusive use.", runZap}};
RegisterCommand copy{{"copy",
                      "copy TABLE NEWTABLE [--index INDEXFILE [--tag NAME]] [--filter EXPR] "
                      "[--no-deleted] [--structure-only] [--overwrite] [--password-file FILE]",
                      "Writes a new table (with its memo file) in the chosen order. An existing "
                      "NEWTABLE is replaced, with its memo file and structural index, only "
                      "with --overwrite.",
                      runCopy}};
RegisterCommand sort{{"sort",
                      "sort TABLE NEWTABLE --key EXPR [--descending] [--no-deleted] "
                      "[--overwrite] [--password-file FILE]",
                      "Writes a copy sorted on the key expression. An existing NEWTABLE is "
                      "replaced, with its memo file and structural index, only with "
                      "--overwrite.",
                      runSort}};
RegisterCommand password{{"password",
                          "password TABLE [--index INDEXFILE]... [--password-file FILE] "
                          "[--new-password-file FILE]",
                          "Changes the table's password (VOLTARI_PASSWORD / --password-file: "
                          "the old one; VOLTARI_NEW_PASSWORD / --new-password-file: the new "
                          "one, empty for none).",
                          runPassword}};

}  // namespace

int runTableCheck(const ParsedArgs& parsed) {
    const std::vector<TableProblem> problems = checkTableFile(
        std::filesystem::absolute(parsed.positional[0]).string(), passwordFor(parsed).text);
    for (const TableProblem& p : problems) {
        std::string line = "{\"kind\": ";
        appendJsonString(line, p.kind);
        // Record number 0 prints as JSON null, as does an empty field name.
        line += ", \"recno\": " + (p.recno ? std::to_string(p.recno) : std::string("null"));
        line += ", \"field\": ";
        if (p.field.empty())
            line += "null";
        else
            appendJsonString(line, p.field);
        line += ", \"detail\": ";
        appendJsonString(line, p.detail);
        line += "}\n";
        // One JSON object per line on stdout, written as raw bytes.
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    // 0 (kExitOk) when nothing was found, otherwise 4.
    return problems.empty() ? kExitOk : kExitProblems;
}

}  // namespace voltari::cli
