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
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "table_access.h"
#include "table_commands.h"

namespace voltari::cli {
namespace {

// 3 when seek finds no record; 4 when check finds a tag that is not sound.
inline constexpr int kExitNotFound = 3;
inline constexpr int kExitProblems = 4;

int runIndex(const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    ParsedArgs parsed = parseArgs(args, {"key", "tag", "for", "codepage", "password-file"},
                                  {"unique", "descending", "overwrite"});
    if (parsed.positional.size() != 2) throw UsageError{"expects TABLE INDEXFILE"};
    // An empty --key is refused as if it were missing.
    if (!parsed.has("key") || parsed.value("key").empty()) throw UsageError{"--key is needed"};
    checkIndexExtension(parsed.positional[1]);
    // The path is made absolute, so its directory can be compared with the table's below.
    const std::string file = resolveFileCase(fs::absolute(parsed.positional[1]).string());
    // A .cdx or .mdx named after the table becomes its production index, which the table's
    // header flags: the table is then opened for writing.
    const std::filesystem::path tablePath = std::filesystem::absolute(parsed.positional[0]);
    // The extension is lowered so .CDX and .cdx both count as multi-tag files.
    std::string ext = std::filesystem::path(file).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool multiTag = ext == ".cdx" || ext == ".mdx";
    if (multiTag && parsed.value("tag").empty())
        throw UsageError{"a " + ext + " file holds named tags: --tag NAME is needed"};
    // An existing file is replaced only when asked, and a link never written through: a .cdx
    // or .mdx of ours takes the new tag beside its others.
    std::error_code ec;
    // symlink_status does not follow links, so a link is judged as a link and not by its target;
    // the error_code form gives a not-found status instead of throwing when nothing is there.
    const fs::file_status status = fs::symlink_status(file, ec);
    const bool present = fs::exists(status);
    // A directory or other special file is refused even with --overwrite.
    if (present && !fs::is_symlink(status) && !fs::is_regular_file(status))
        throw Failure{file + " is not a regular file; an index cannot replace it"};
    const bool overwrite = parsed.has("overwrite");
    // Without --overwrite a link or an existing .ntx/.ndx is refused, while an existing .cdx/.mdx
    // stays and takes the new tag.
    if (present && !overwrite) {
        if (fs::is_symlink(status))
            throw Failure{file +
                          " is a symbolic link; --overwrite puts a new index file in its "
                          "place (the file it points to stays as it is)"};
        if (!multiTag) throw Failure{file + " exists; --overwrite replaces it"};
    }
    // Only the link itself is removed, so the new index is made at its name as a regular file.
    if (present && overwrite && fs::is_symlink(status)) fs::remove(file, ec);
    // Production means a .cdx/.mdx in the table's directory with the table's stem, case ignored:
    // /d/SALES.DBF with /d/sales.cdx is one, /d/other.cdx is not.
    const bool production = multiTag &&
                            std::filesystem::path(file).parent_path() == tablePath.parent_path() &&
                            xbStrUpperCase(std::filesystem::path(file).stem().string()) ==
                                xbStrUpperCase(tablePath.stem().string());
    auto table = production ? openTableForWriting(parsed.positional[0], parsed)
                            : openTableForReading(parsed.positional[0], parsed);
    table->StatusLink = progressLine();
    // An index file opened with the table is closed first, so it can be removed and made anew.
    if (overwrite && fs::exists(file, ec)) {
        // The production index opened with the table: a new file takes its place.
        if (table->xbIndexFileIsOpen(file)) table->xbIndexClear();
        fs::remove(file, ec);
    }
    try {
        // The key and FOR texts are turned into the table's bytes before the index is built.
        table->xbIndexTo(
            file, parsed.value("tag"), expressionText(*table, parsed, parsed.value("key")),
            expressionText(*table, parsed, parsed.value("for")),
            parsed.has("unique") ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
            parsed.has("descending") ? XBsetSortStatus::Descending : XBsetSortStatus::Ascending);
    } catch (const EXbaseError& e) {
        // Only a corrupted-file error without --overwrite gets the hint about --overwrite; any
        // other error is rethrown unchanged.
        if (e.id() != _xbErrIndexCorrupted || overwrite) throw;
        throw Failure{std::string(e.what()) +
                      "; --overwrite makes it anew with this tag alone (its other tags are lost)"};
    }
    return kExitOk;
}

// The search value of KEY for the tag's key type; nullopt when the text is no such value.
std::optional<TxbVariant> searchValue(const XBobjIndexTag& tag, const XBO_dBaseFld& table,
                                      const ParsedArgs& parsed, const std::string& text) {
    TxbVariant value;
    // Numeric keys take the parsed number as a float; text that parseDbfNumber refuses is no
    // value.
    if (tag.KeyType == 'N') {
        auto number = parseDbfNumber(text);
        if (!number) return std::nullopt;
        value.PutFloat(static_cast<double>(*number));
    } else if (tag.KeyType == 'D') {
        // A blank text seeks the blank date, day 0.
        if (text.find_first_not_of(' ') == std::string::npos) {
            value.PutDate(0);
            return value;
        }
        // The dashes are dropped, and the text must be 8 digits, or 10 characters with dashes at
        // positions 4 and 7: "12-345-678" has 8 digits but is refused, since position 4 holds a
        // digit.
        std::string digits;
        for (char c : text)
            if (c != '-') digits += c;
        if (digits.size() != 8 || digits.find_first_not_of("0123456789") != std::string::npos ||
            (text.size() == 10 && (text[4] != '-' || text[7] != '-')) ||
            (text.size() != 8 && text.size() != 10))
            return std::nullopt;
        auto day = julianFromCivil(std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
                                   std::stoi(digits.substr(6, 2)));
        // When julianFromCivil gives no day for these numbers, the text counts as no date.
        if (!day) return std::nullopt;
        value.PutDate(static_cast<std::int32_t>(*day));
    } else {
        // Other key types take the text as it becomes in the table's bytes.
        value.PutString(expressionText(table, parsed, text));
    }
    return value;
}

int runSeek(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(
        args, {"index", "tag", "keys-from", "format", "codepage", "fields", "password-file"},
        {"near", "exact"});
    const bool fromFile = parsed.has("keys-from");
    // KEY is taken as a positional argument only when --keys-from is absent.
    if (parsed.positional.size() != (fromFile ? 1u : 2u))
        throw UsageError{"expects TABLE --index INDEXFILE (KEY | --keys-from FILE)"};
    if (!parsed.has("index")) throw UsageError{"--index is needed"};
    if (parsed.value("format", "jsonl") != "jsonl") throw UsageError{"seek prints JSON Lines"};
    auto table = openTableForReading(parsed.positional[0], parsed);
    XBobjIndexTag* tag = openIndexes(*table, parsed);
    // These flags shape what xbFind counts as found: --exact asks for the whole key, --near for
    // the next greater one.
    table->ExactMatch = parsed.has("exact");
    table->NearMatch = parsed.has("near");
    RecordPrinter printer(*table, parsed);

    // A bad key stops the command when it is the only one, but in --keys-from mode it only counts
    // as a miss, so one bad line does not end the batch.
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
        // A miss still counts as found under --near when the search stopped on a record rather
        // than at the end.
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
    // A trailing carriage return is dropped, so CRLF files work; each miss prints a record 0 line,
    // so output lines match input lines one for one, and the exit status stays kExitOk.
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
    table->StatusLink = progressLine();
    int status = kExitOk;
    for (const std::string& file : parsed.values("index")) {
        checkIndexExtension(file);
        const std::string path = std::filesystem::absolute(file).string();
        // A nonzero route is taken to mean the file is open already, that is, named twice.
        if (table->xbIndexRoute(path) != 0) throw UsageError{file + " is named twice"};
        XBobjIndexFile* index = table->indexFile(table->xbIndexFileIsOpen(path));
        std::vector<XBobjIndexTag*> tags;
        // --tag names missing from this file are skipped; without --tag every tag in the file is
        // checked.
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
            // Each tag's result goes straight to stdout as one JSON line.
            std::fwrite(line.data(), 1, line.size(), stdout);
            // A tag that is not sound sets the status, but the remaining tags and files are still
            // checked.
            if (!result.ok()) status = kExitProblems;
        }
    }
    return status;
}

int runCheckCommand(const std::vector<std::string>& args) {
    // --codepage names the page of an unmarked table's texts, which UPPER() keys depend on.
    ParsedArgs parsed = parseArgs(args, {"index", "tag", "password-file", "codepage"}, {});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    // Without --index the table itself is checked instead.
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
    // Every extension is checked before any file is opened, so a bad name fails before any work.
    for (const std::string& file : parsed.values("index")) checkIndexExtension(file);
    for (const std::string& file : parsed.values("index"))
        if (table->xbIndexRoute(std::filesystem::absolute(file).string()) != 0)
            throw UsageError{file + " is named twice"};
    // Rebuilds every open index file, which after the clear above are only the named ones.
    table->xbReIndex();
    return kExitOk;
}

RegisterCommand index{{"index",
                       "index TABLE INDEXFILE --key EXPR [--tag NAME] [--for EXPR] [--unique] "
                       "[--descending] [--overwrite] [--password-file FILE]",
                       "Builds a new index file (the format by its extension) from the table, or "
                       "a new tag (--tag) of a .cdx/.mdx file. An existing .ntx/.ndx file, or a "
                       "link, is replaced only with --overwrite, which also makes a .cdx/.mdx "
                       "file anew.",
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
