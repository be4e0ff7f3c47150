// The index commands: index (build), seek, check TABLE --index, reindex.
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "command.h"
#include "index/check.h"
#include "output.h"
#include "record_printer.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "table_access.h"
#include "table_commands.h"

namespace voltari::cli {
namespace {

inline constexpr int kExitNotFound = 3;
inline constexpr int kExitProblems = 4;

int runIndex(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"key", "tag", "for", "codepage", "password-file"},
                                  {"unique", "descending"});
    if (parsed.positional.size() != 2) throw UsageError{"expects TABLE INDEXFILE"};
    if (!parsed.has("key") || parsed.value("key").empty()) throw UsageError{"--key is needed"};
    const std::string file = std::filesystem::absolute(parsed.positional[1]).string();
    // A .cdx or .mdx named after the table becomes its production index, which the table's
    // header flags: the table is then opened for writing.
    const std::filesystem::path tablePath = std::filesystem::absolute(parsed.positional[0]);
    std::string ext = std::filesystem::path(file).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool production = (ext == ".cdx" || ext == ".mdx") &&
                            std::filesystem::path(file).parent_path() == tablePath.parent_path() &&
                            xbStrUpperCase(std::filesystem::path(file).stem().string()) ==
                                xbStrUpperCase(tablePath.stem().string());
    auto table = production ? openTableForWriting(parsed.positional[0], parsed)
                            : openTableForReading(parsed.positional[0], parsed);
    table->StatusLink = progressLine();
    table->xbIndexTo(
        file, parsed.value("tag"), expressionText(*table, parsed, parsed.value("key")),
        expressionText(*table, parsed, parsed.value("for")),
        parsed.has("unique") ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
        parsed.has("descending") ? XBsetSortStatus::Descending : XBsetSortStatus::Ascending);
    return kExitOk;
}

// The search value of KEY for the tag's key type; nullopt when the text is no such value.
std::optional<TxbVariant> searchValue(const XBobjIndexTag& tag, const XBO_dBaseFld& table,
                                      const ParsedArgs& parsed, const std::string& text) {
    TxbVariant value;
    if (tag.KeyType == 'N') {
        auto number = parseDbfNumber(text);
        if (!number) return std::nullopt;
        value.PutFloat(static_cast<double>(*number));
    } else if (tag.KeyType == 'D') {
        if (text.find_first_not_of(' ') == std::string::npos) {
            value.PutDate(0);
            return value;
        }
        std::string digits;
        for (char c : text)
            if (c != '-') digits += c;
        if (digits.size() != 8 || digits.find_first_not_of("0123456789") != std::string::npos ||
            (text.size() == 10 && (text[4] != '-' || text[7] != '-')) ||
            (text.size() != 8 && text.size() != 10))
            return std::nullopt;
        auto day = julianFromCivil(std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
                                   std::stoi(digits.substr(6, 2)));
        if (!day) return std::nullopt;
        value.PutDate(static_cast<std::int32_t>(*day));
    } else {
        value.PutString(expressionText(table, parsed, text));
    }
    return value;
}

int runSeek(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(
        args, {"index", "tag", "keys-from", "format", "codepage", "fields", "password-file"},
        {"near", "exact"});
    const bool fromFile = parsed.has("keys-from");
    if (parsed.positional.size() != (fromFile ? 1u : 2u))
        throw UsageError{"expects TABLE --index INDEXFILE (KEY | --keys-from FILE)"};
    if (!parsed.has("index")) throw UsageError{"--index is needed"};
    if (parsed.value("format", "jsonl") != "jsonl") throw UsageError{"seek prints JSON Lines"};
    auto table = openTableForReading(parsed.positional[0], parsed);
    XBobjIndexTag* tag = openIndexes(*table, parsed);
    table->ExactMatch = parsed.has("exact");
    table->NearMatch = parsed.has("near");
    RecordPrinter printer(*table, parsed);

    auto seek = [&](const std::string& text) -> bool {
        auto value = searchValue(*tag, *table, parsed, text);
        if (!value) {
            if (!fromFile)
                throw UsageError{
                    "'" + text + "' is not a " +
                    (tag->KeyType == 'N' ? "number" : "date (YYYYMMDD or YYYY-MM-DD)")};
            return false;
        }
        const bool found = table->xbFind(*value);
        if (!found && !(table->NearMatch && !table->atEOF())) return false;
        printer.print(table->currentRecord());
        return true;
    };
    if (!fromFile) return seek(parsed.positional[1]) ? kExitOk : kExitNotFound;

    const std::string source = parsed.value("keys-from");
    std::ifstream file;
    if (source != "-") {
        file.open(source, std::ios::binary);
        if (!file) throw UsageError{"cannot read " + source};
    }
    std::istream& in = source == "-" ? std::cin : file;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!seek(line)) printer.printLine("{\"_recno\": 0}");
    }
    return kExitOk;
}

int runCheck(const std::vector<std::string>& args, const ParsedArgs& parsed) {
    (void)args;
    auto table = openTableForReading(parsed.positional[0], parsed);
    table->xbIndexClear();  // only the named files are checked
    int status = kExitOk;
    for (const std::string& file : parsed.values("index")) {
        const std::string path = std::filesystem::absolute(file).string();
        if (table->xbIndexRoute(path) != 0) throw UsageError{file + " is named twice"};
        XBobjIndexFile* index = table->indexFile(table->xbIndexFileIsOpen(path));
        std::vector<XBobjIndexTag*> tags;
        for (const std::string& name : parsed.values("tag"))
            if (XBobjIndexTag* t = index->TagByName(name)) tags.push_back(t);
        if (!parsed.has("tag"))
            for (int i = 0; i < index->TagCount(); ++i) tags.push_back(index->TagByNumber(i));
        for (XBobjIndexTag* tag : tags) {
            const IndexCheckResult result = checkIndexTag(*table, *tag);
            std::string line = "{\"index\": ";
            appendJsonString(line, file);
            line += ", \"tag\": ";
            appendJsonString(line, tag->TagName);
            line += ", \"keys\": " + std::to_string(result.keys) +
                    ", \"ok\": " + (result.ok() ? "true" : "false") + ", \"problems\": [";
            for (std::size_t i = 0; i < result.problems.size(); ++i) {
                if (i) line += ", ";
                appendJsonString(line, result.problems[i]);
            }
            line += "]}\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            if (!result.ok()) status = kExitProblems;
        }
    }
    return status;
}

int runCheckCommand(const std::vector<std::string>& args) {
    // --codepage names the page of an unmarked table's texts, which UPPER() keys depend on.
    ParsedArgs parsed = parseArgs(args, {"index", "tag", "password-file", "codepage"}, {});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    if (!parsed.has("index")) return runTableCheck(parsed);
    return runCheck(args, parsed);
}

int runReindex(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"index", "password-file", "codepage"}, {});
    if (parsed.positional.size() != 1 || !parsed.has("index"))
        throw UsageError{"expects TABLE --index INDEXFILE..."};
    // The index files open with the table's modes and are written; the table itself is not.
    auto table = openTableForWriting(parsed.positional[0], parsed);
    table->StatusLink = progressLine();
    // The production index opened with the table; only the named files are rebuilt.
    table->xbIndexClear();
    for (const std::string& file : parsed.values("index"))
        if (table->xbIndexRoute(std::filesystem::absolute(file).string()) != 0)
            throw UsageError{file + " is named twice"};
    table->xbReIndex();
    return kExitOk;
}

RegisterCommand index{{"index",
                       "index TABLE INDEXFILE --key EXPR [--tag NAME] [--for EXPR] [--unique] "
                       "[--descending] [--password-file FILE]",
                       "Builds a new index file (the format by its extension) from the table.",
                       runIndex}};
RegisterCommand seek{{"seek",
                      "seek TABLE --index INDEXFILE [--tag NAME] (KEY | --keys-from FILE) [--near] "
                      "[--exact] [--codepage NAME] [--fields A,B,...] [--password-file FILE]",
                      "Prints the first record whose key starts with KEY (--exact: equals it); "
                      "exit 3 when there is none. --near: the next greater key instead.",
                      runSeek}};
RegisterCommand check{
    {"check",
     "check TABLE [--index INDEXFILE [--tag NAME]...] [--codepage NAME] [--password-file FILE]",
     "Verifies index tags against the table: one JSON object per tag; without "
     "--index the table itself, one JSON line per problem; exit 4 when any is "
     "not sound.",
     runCheckCommand}};
RegisterCommand reindex{
    {"reindex", "reindex TABLE --index INDEXFILE... [--codepage NAME] [--password-file FILE]",
     "Rebuilds the named index files from the table.", runReindex}};

}  // namespace
}  // namespace voltari::cli
