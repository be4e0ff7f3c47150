// Opening tables for the commands: passwords come from VOLTARI_PASSWORD or --password-file,
// never from the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "storage/codepage.h"
#include "storage/dbf_fields.h"
#include "table/handler.h"

namespace voltari::cli {

// The table's StatusLink for long work: a progress line on a terminal, nothing on a pipe.
std::function<void(int, std::int64_t, std::int64_t)> progressLine();

struct Password {
    std::string text;
    bool fromFile = false;  // --password-file, which must name an encrypted table
};
Password passwordFor(const ParsedArgs& args);
// The first line of a password file (without a trailing carriage return); a file that cannot be
// read is a usage error with `failure` as its text.
std::string readPasswordFile(const std::string& path, const std::string& failure);
// Opens shared, read-only: a reading command never writes a byte. The table's production
// index opens with it. VOLTARI_PASSWORD is used
// only when the table is encrypted; --password-file for a plain table fails with the engine's
// message. A directory given as the table fails with a message that says so.
std::unique_ptr<XBO_dBHandler> openTableForReading(const std::string& path, const ParsedArgs& args);
// Opens shared, read-write, for the writing commands; the same rules.
std::unique_ptr<XBO_dBHandler> openTableForWriting(const std::string& path, const ParsedArgs& args);

// Prints on standard error what opening found wrong without refusing the table (a missing
// or damaged structural index), with what to do; the number of such warnings.
std::size_t reportOpenWarnings(const XBO_dBHandler& table);

// Problems of the table file that reading passes over: a header record count that differs
// from the records the file holds, a partial record at its end. One sentence each.
std::vector<std::string> tableFileProblems(XBO_dBaseDBF& table);

// The field numbers --fields names, in its order; empty without --fields.
std::vector<int> chosenFields(XBO_dBaseFld& table, const ParsedArgs& parsed);

// The table file a command writing a new table NEWTABLE produces (".dbf" added when the name
// has no extension). Refuses a folder, a file that is not a regular file, the source table
// itself and a folder it cannot write in; an existing table, memo file or structural index of
// that name unless `overwrite`. With it, links in their places are removed, so that nothing is
// written through them.
std::string claimNewTable(const std::string& source, const std::string& target, bool overwrite);

// Refuses an index file name whose extension names no index format.
void checkIndexExtension(const std::string& file);

// Opens every --index file (paths as given, relative to the working folder) with the table's
// modes; the tag named by --tag, else the first tag of the first file, orders the reading.
// Returns that tag, or null without --index.
XBobjIndexTag* openIndexes(XBO_dBHandler& table, const ParsedArgs& args);

// An expression's text from the command line (UTF-8) in the table's code page.
std::string expressionText(const XBO_dBaseFld& table, const ParsedArgs& args,
                           const std::string& text);

// A --filter expression compiled against the table; accepts() tests the record RecordArea
// designates. An empty text accepts every record. A result that is not logical fails with
// "Filter expression must return boolean result".
class RecordFilter {
  public:
    RecordFilter(XBO_dBaseFld& table, const std::string& text);
    RecordFilter(XBO_dBaseFld& table, const ParsedArgs& args);
    ~RecordFilter();
    bool accepts();

  private:
    std::unique_ptr<TxbExpHandler> handler_;
};

// The code page of the table's text: --codepage when given (an unknown name is a usage
// error), else the one header byte 29 (the language driver) names, else the engine's OEM page.
const CodePage& tableCodePage(const XBO_dBaseDBF& table, const ParsedArgs& args);

}  // namespace voltari::cli
