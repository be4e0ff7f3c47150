/*
 * Opens tables for the command-line commands and gathers what they share once a table is open.
 * That covers the password from a file or the environment, path checks before the engine sees the
 * path, the code page from --codepage or the header, the --index files and the tag that orders
 * reading, a --filter expression, a progress line and the checks on a new table's name.
 * openTableForReading and openTableForWriting both run openTable and then withCodePage.
 * openIndexes, RecordFilter and tableCodePage then work on the opened table. Failures reach the
 * user as UsageError or Failure, each with a sentence of its own.
 */
#include "table_access.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "storage/constants.h"
#include "storage/file_names.h"
#include "storage/globals.h"

namespace voltari::cli {

// Only the first line counts, and a trailing '\r' is dropped so that a file saved with CRLF line
// ends gives the same password: "secret\r\n" reads as "secret\r" and is returned as "secret". An
// empty file gives an empty password.
std::string readPasswordFile(const std::string& path, const std::string& failure) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError{failure};
    std::string password;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// --password-file wins over VOLTARI_PASSWORD. fromFile records which source was used, so openTable
// knows whether a refused password may be dropped. With neither, the text is empty and fromFile is
// false.
Password passwordFor(const ParsedArgs& args) {
    if (args.has("password-file"))
        return {readPasswordFile(args.value("password-file"), "cannot read the password file"),
                true};
    if (const char* env = std::getenv("VOLTARI_PASSWORD")) return {env, false};
    return {};
}

namespace {

std::unique_ptr<XBO_dBHandler> openTable(const std::string& path, const ParsedArgs& args,
                                         bool readWrite) {
    namespace fs = std::filesystem;
    // Each filesystem check takes ec so it reports instead of throwing; a check that fails counts
    // as false.
    std::error_code ec;
    const std::string file = existingTableFileName(path);
    // A directory is refused whether it is the resolved table file or the path itself when no
    // table file exists beside it.
    if (fs::is_directory(file, ec) || (!fs::exists(file, ec) && fs::is_directory(path, ec)))
        throw Failure{path + " is a directory, not a table"};
    // A FIFO or a device would never end (or never start) a read.
    if (fs::exists(file, ec) && !fs::is_regular_file(file, ec))
        throw Failure{file + " is not a regular file"};
    // The engine would only say it could not read the header.
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0)
        throw Failure{file + " is empty (0 bytes): it is not a table"};
    // The password is read only after the path checks, so a bad path fails before a password file
    // is opened.
    const Password password = passwordFor(args);
    std::unique_ptr<XBO_dBHandler> table;
    try {
        table = std::make_unique<XBO_dBHandler>(path, password.text, readWrite, true);
    } catch (const EXbaseEncryption& e) {
        // A password exported for the encrypted tables of a session is no reason to refuse
        // the plain ones.
        if (e.id() != _xbErrUnExpectedPassword || password.fromFile || password.text.empty()) throw;
        // Reached only when the engine called the password unexpected, the password came from the
        // environment and it is not empty. Any other error, or a --password-file password, is
        // rethrown unchanged.
        table = std::make_unique<XBO_dBHandler>(path, std::string(), readWrite, true);
    }
    // Warnings are printed here and the table is still returned; opening does not fail on them.
    reportOpenWarnings(*table);
    return table;
}

// --codepage names the page of the table's texts for the engine too, so case mapping in
// expressions, keys and searches works on the characters the user sees.
std::unique_ptr<XBO_dBHandler> withCodePage(std::unique_ptr<XBO_dBHandler> table,
                                            const ParsedArgs& args) {
    // The engine is told the page only with --codepage. tableCodePage needs the open table because
    // it reads the header's language driver byte.
    if (args.has("codepage")) xbSetTableTextCodePage(*table, &tableCodePage(*table, args));
    return table;
}

}  // namespace

std::unique_ptr<XBO_dBHandler> openTableForReading(const std::string& path,
                                                   const ParsedArgs& args) {
    return withCodePage(openTable(path, args, false), args);
}

std::unique_ptr<XBO_dBHandler> openTableForWriting(const std::string& path,
                                                   const ParsedArgs& args) {
    return withCodePage(openTable(path, args, true), args);
}

std::size_t reportOpenWarnings(const XBO_dBHandler& table) {
    // Each warning is printed as one stderr line; only a warning starting with "Structural index "
    // gets the rebuild hint.
    for (const std::string& warning : table.openWarnings()) {
        std::cerr << "voltari-cli: warning: " << warning;
        // Only a structural index can be made anew by the index command.
        if (warning.rfind("Structural index ", 0) == 0)
            std::cerr << "; voltari-cli index TABLE INDEXFILE --tag NAME --key EXPR --overwrite "
                         "makes it anew";
        std::cerr << '\n';
    }
    // The count is read again from openWarnings() and is not tallied in the loop.
    return table.openWarnings().size();
}

std::vector<std::string> tableFileProblems(XBO_dBaseDBF& table) {
    std::vector<std::string> problems;
    // size is the file's length on disk, held is the record count the table works with, and
    // counted is the count written in the header.
    const std::int64_t size = table.xbFileSize();
    const std::int64_t held = table.recordCount();
    const std::uint32_t counted = table.header().recordCount();
    if (counted != held)
        problems.push_back(table.fileName() + ": the header counts " + std::to_string(counted) +
                           " records, the file holds " + std::to_string(held) +
                           (counted > held ? " (the file may have been cut short)" : "") +
                           "; voltari-cli check TABLE lists the table's problems");
    // The recordLength guard keeps the modulo from dividing by zero; a file no longer than its
    // header has no records to check.
    if (table.recordLength() > 0 && size > table.headerLength()) {
        // Bytes beyond whole records. With header 97, record length 20 and size 158: (158-97)%20 =
        // 1, which is accepted when that byte is 0x1A. With size 160: 63%20 = 3, a partial record
        // of 3 bytes.
        const std::int64_t rest =
            (size - table.headerLength()) % static_cast<std::int64_t>(table.recordLength());
        std::uint8_t last = 0;
        // Short-circuit: the last byte is read only when exactly one byte is left over.
        const bool endMarkOnly = rest == 1 && table.xbRead(size - 1, &last, 1) == 1 && last == 0x1A;
        if (rest > 0 && !endMarkOnly)
            problems.push_back(table.fileName() +
                               " ends in a partial record: " + std::to_string(rest) + " of " +
                               std::to_string(table.recordLength()) + " bytes after record " +
                               std::to_string(held) + ", which are left out");
    }
    return problems;
}

std::string claimNewTable(const std::string& source, const std::string& target, bool overwrite) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An empty name, a trailing '/' or an existing directory is refused. The message suggests the
    // target joined with the source table's file name.
    if (target.empty() || target.back() == '/' || fs::is_directory(target, ec))
        throw Failure{target + " is a folder; name the new table, such as " +
                      (fs::path(target) / fs::path(existingTableFileName(source)).filename())
                          .lexically_normal()
                          .string()};
    fs::path file = fs::absolute(target);
    // ".dbf" is added only when there is no extension, so "out.x" stays "out.x".
    if (!file.has_extension()) file += ".dbf";
    const fs::path folder = file.parent_path();
    if (!fs::is_directory(folder, ec)) throw Failure{"folder " + folder.string() + " not found"};
    // The folder needs both write and search permission to create the new files.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw Failure{"no permission to write in folder " + folder.string()};
    // When the target does not exist yet, equivalent sets ec and returns false, so a new name
    // passes.
    if (fs::equivalent(file, existingTableFileName(source), ec))
        throw Failure{target + " is the table itself; a copy needs another name"};
    std::vector<fs::path> present;
    // The table name itself ("") and the same stem with each memo and index extension;
    // replace_extension swaps the table's extension for each one.
    for (const char* ext : {"", ".dbt", ".fpt", ".cdx", ".mdx"}) {
        fs::path name = *ext ? fs::path(file).replace_extension(ext) : file;
        name = resolveFileCase(name.string());
        // symlink_status does not follow links, so a link is judged as a link even when it
        // dangles.
        const fs::file_status status = fs::symlink_status(name, ec);
        if (!fs::exists(status)) continue;
        // A device, FIFO or directory in one of these places is refused even with overwrite.
        if (!fs::is_symlink(status) && !fs::is_regular_file(status))
            throw Failure{name.string() + " is not a regular file; a table cannot replace it"};
        present.push_back(name);
    }
    // The message names only the first file found.
    if (!present.empty() && !overwrite)
        throw Failure{present.front().string() +
                      " exists; --overwrite replaces it (with the table's memo file and "
                      "structural index)"};
    // Only links are removed; regular files stay in place for the writing command to replace.
    for (const fs::path& name : present)
        if (fs::is_symlink(name, ec)) fs::remove(name, ec);
    return file.string();
}

void checkIndexExtension(const std::string& file) {
    if (!indexFormatFor(file))
        throw Failure{file +
                      ": the extension names the index format, one of .ntx, .ndx, .cdx, .mdx"};
}

XBobjIndexTag* openIndexes(XBO_dBHandler& table, const ParsedArgs& args) {
    const std::vector<std::string> files = args.values("index");
    if (files.empty()) return nullptr;
    int firstSlot = 0;
    std::vector<std::string> named;
    for (const std::string& file : files) {
        checkIndexExtension(file);
        // Absolute paths let the same file given twice in different forms be caught.
        const std::string path = std::filesystem::absolute(file).string();
        // The table's production index may be open already.
        const bool opened = table.xbIndexRoute(path) == 0;
        if (std::find(named.begin(), named.end(), path) != named.end() ||
            (!opened && !table.xbIndexFileIsOpen(path)))
            throw UsageError{file + " is named twice"};
        named.push_back(path);
        // xbIndexFileIsOpen gives the file's slot; firstSlot keeps the first nonzero one.
        const int slot = table.xbIndexFileIsOpen(path);
        if (!firstSlot) firstSlot = slot;
    }
    XBobjIndexTag* tag = nullptr;
    if (args.has("tag")) {
        // --tag is looked up in every open slot, so it can name a tag of the production index as
        // well as of the named files.
        for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles && !tag; ++slot)
            if (XBobjIndexFile* f = table.indexFile(slot)) tag = f->TagByName(args.value("tag"));
        if (!tag) xbError(_xbErrIndexTagMissing, {args.value("tag")});
    } else if (XBobjIndexFile* f = table.indexFile(firstSlot)) {
        tag = f->TagByNumber(0);
        if (!tag) throw Failure{files.front() + " holds no index tags"};
    }
    // Also covers the case where no index file sits at firstSlot.
    if (!tag) xbError(_xbErrIndexTagMissing, {args.value("tag")});
    table.xbSetTagTo(tag->TagName);
    return tag;
}

std::string expressionText(const XBO_dBaseFld& table, const ParsedArgs& args,
                           const std::string& text) {
    std::string bytes;
    // The result of encode is not checked here.
    tableCodePage(table, args).encode(text, bytes);
    return bytes;
}

RecordFilter::RecordFilter(XBO_dBaseFld& table, const std::string& text) {
    // An empty text leaves handler_ null, which accepts() treats as accepting every record.
    if (text.empty()) return;
    handler_ = std::make_unique<TxbExpHandler>(xbTableLink(table), text);
}

RecordFilter::RecordFilter(XBO_dBaseFld& table, const ParsedArgs& args)
    : RecordFilter(table, expressionText(table, args, args.value("filter"))) {}

RecordFilter::~RecordFilter() = default;

// Evaluates the expression against the record currently in the table's record area.
bool RecordFilter::accepts() {
    if (!handler_) return true;
    TxbVariant result;
    handler_->ExpressionAsVariant(result);
    if (result.VarType != TxbVariantType::xbvtBoolean) xbError(_xbErrFilterExpression);
    return result.GetBoolean();
}

const CodePage& tableCodePage(const XBO_dBaseDBF& table, const ParsedArgs& args) {
    try {
        return codePageForTable(args.value("codepage"), table.header().languageDriver());
    } catch (const std::invalid_argument&) {
        throw UsageError{"unknown code page " + args.value("codepage")};
    }
}

std::function<void(int, std::int64_t, std::int64_t)> progressLine() {
    // Not a terminal: the empty function, so callers get no progress output.
    if (!isatty(STDERR_FILENO)) return {};
    struct State {
        int code = 0;
        std::int64_t total = 0;
        int lastPercent = -1;
    };
    // The state sits behind a shared_ptr so every copy of the returned function updates the same
    // counters.
    auto state = std::make_shared<State>();
    return [state](int code, std::int64_t a, std::int64_t b) {
        // On ProgressBegin, a is the kind of work (which picks the label) and b is the total;
        // lastPercent resets so the first step always prints.
        if (code == ProgressBegin) {
            state->code = static_cast<int>(a);
            state->total = b;
            state->lastPercent = -1;
            return;
        }
        if (code == ProgressEnd) {
            // Moves to the start of the line and erases it, leaving no stale percentage.
            std::fputs("\r\033[K", stderr);
            return;
        }
        // With a zero or negative total there is no percentage to show.
        if (state->total <= 0) return;
        const int percent = static_cast<int>(a * 100 / state->total);
        // Redraws only on change. With total 2000, a=1000 prints 50%, and a=1010 is also 50 and is
        // skipped.
        if (percent == state->lastPercent) return;
        state->lastPercent = percent;
        const char* label = "writing";
        switch (state->code) {
            case ProgressIndexRead:
                label = "reading";
                break;
            case ProgressSort:
                label = "sorting";
                break;
            case ProgressPack:
                label = "packing";
                break;
            case ProgressCopy:
                label = "copying";
                break;
            case ProgressCheck:
                label = "checking";
                break;
            default:
                break;
        }
        // '\r' rewrites the same terminal line each time.
        std::fprintf(stderr, "\r%s %d%%", label, percent);
    };
}

// The field numbers --fields names, in its order; empty without --fields. "no field X" for a
// name the table lacks.
std::vector<int> chosenFields(XBO_dBaseFld& table, const ParsedArgs& parsed) {
    std::vector<int> chosen;
    if (!parsed.has("fields")) return chosen;
    const std::string list = parsed.value("fields");
    std::size_t from = 0;
    // Splits on commas. "NAME,AGE" gives "NAME" (chars 0–3, comma at 4), then "AGE" from 5 to the
    // end. An empty name, as in "A,,B", finds no field and fails.
    while (true) {
        const std::size_t comma = list.find(',', from);
        const std::string name =
            list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const int n = table.xbFieldNo(name);
        if (n == 0) throw UsageError{"no field " + name};
        chosen.push_back(n);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return chosen;
}

}  // namespace voltari::cli
