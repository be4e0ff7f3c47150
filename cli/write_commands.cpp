// Writing commands: append, put, delete, recall. Each opens the table shared and works under
// the engine's locks (append lock for a new record, record lock for a change), so that it can
// run while the program or another program has the table open.
#include <charconv>
#include <cmath>
#include <iostream>

#include "base64.h"
#include "command.h"
#include "output.h"
#include "storage/blanks.h"
#include "storage/constants.h"
#include "storage/dates.h"
#include "storage/dbf_fields.h"
#include "storage/dbf_number.h"
#include "storage/disk_file.h"
#include "storage/globals.h"
#include "storage/vfp_values.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

struct Assignment {
    std::string field;
    std::string value;  // UTF-8 as given
};

std::vector<Assignment> parseAssignments(const std::vector<std::string>& items) {
    std::vector<Assignment> out;
    for (const auto& item : items) {
        const auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError{"expected FIELD=VALUE, got " + item};
        out.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    return out;
}

std::int64_t recordNumber(const std::string& text) {
    std::int64_t n = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw UsageError{"RECNO must be a number, got " + text};
    return n;
}

// Puts each value into the current record as the engine converts typed text: the text is
// encoded into the table's code page first; binary memo fields (B, G) take base64. An empty
// value blanks the field. A value stored otherwise than written (a text cut, a number
// rounded) is stored with a warning; the number of warnings.
int applyAssignments(XBO_dBaseFld& table, const CodePage& page,
                     const std::vector<Assignment>& assignments) {
    int warnings = 0;
    for (const auto& a : assignments) {
        const XBR_DBFField& f = table.xbAnalyzeField(a.field);
        const bool binaryMemo = (f.type == 'G') || (f.type == 'B' && table.tableType() != 0x30);
        if (binaryMemo) {
            auto bytes = decodeBase64(a.value);
            if (!bytes) throw UsageError{"the value of " + f.name + " is not base64"};
            std::int64_t size = static_cast<std::int64_t>(bytes->size());
            table.xbMemoSaveN(f.number, reinterpret_cast<const std::uint8_t*>(bytes->data()), size);
            continue;
        }
        std::string encoded;
        if (!page.encode(a.value, encoded))
            throw UsageError{"the value of " + f.name + " has characters that " + page.name() +
                             " lacks"};
        const bool textNumber =
            (f.type == 'N' || f.type == 'F') && !isRawNumericType(table.tableType(), f.type);
        const bool blank = encoded.find_first_not_of(' ') == std::string::npos;
        // The engine's typed input reads an empty number as 0 and an empty logical as false;
        // here the user asked for a blank.
        if (blank && (textNumber || f.type == 'L')) {
            table.xbFieldPutN(f.number, "");
            continue;
        }
        if (f.type == 'D' && encoded.size() == 8 &&
            encoded.find_first_not_of("0123456789") == std::string::npos && encoded != "00000000" &&
            !isValidDate(std::stoi(encoded.substr(0, 4)), std::stoi(encoded.substr(4, 2)),
                         std::stoi(encoded.substr(6, 2))))
            xbError(_xbErrFieldInput, {"Date", f.name});
        if (f.type == 'M' && table.memoKind() == MemoKind::DBase3 && !table.encrypted() &&
            encoded.find('\x1A') != std::string::npos)
            throw Failure{"the value of " + f.name +
                          " holds the byte 0x1A (Ctrl-Z), which ends a memo in a dBase III "
                          "memo file; remove it, or keep the text in a dBase IV or FoxPro "
                          "table"};
        if (f.type == 'C' && encoded.size() > f.length) {
            std::cerr << "voltari-cli: warning: the value of " << f.name << " is cut to "
                      << f.length << " bytes\n";
            ++warnings;
        }
        table.xbStringPutN(f.number, encoded);
        if (textNumber) {
            const auto wanted = parseTypedNumber(trimBlanks(encoded));
            const std::string stored(trimBlanks(table.fieldBytes(f.number)));
            const auto kept = parseDbfNumber(stored);
            if (wanted && kept &&
                std::fabs(*wanted - *kept) > std::max(1.0L, std::fabs(*wanted)) * 1e-17L) {
                std::cerr << "voltari-cli: warning: the value of " << f.name << " is rounded to "
                          << stored << " (" << f.decimals << " decimals)\n";
                ++warnings;
            }
        }
    }
    return warnings;
}

// The table file's problems (a wrong record count, a partial record at its end), which a
// write passes over: the count is set from the file's size when the header is written.
int warnFileProblems(XBO_dBaseDBF& table) {
    const std::vector<std::string> problems = tableFileProblems(table);
    for (const std::string& p : problems) std::cerr << "voltari-cli: warning: " << p << "\n";
    return static_cast<int>(problems.size());
}

// Runs `change` on record n of the table under its record lock, the record read afresh.
template <class Change>
void underRecordLock(XBO_dBaseFld& table, std::int64_t n, Change&& change) {
    if (n < 1 || n > table.recordCount())
        xbError(_xbErrDBFRecordNo, {static_cast<long long>(n), table.fileName()});
    table.xbRLockFresh(n, XBLockWait::Retry);
    struct Unlock {
        XBO_dBaseFld& t;
        ~Unlock() {
            try {
                t.xbLockOff();
            } catch (const EXbaseException&) {
            }
        }
    } unlock{table};
    change();
}

int runAppend(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"codepage", "password-file", "index"}, {});
    if (parsed.positional.empty()) throw UsageError{"expects TABLE FIELD=VALUE ..."};
    const auto assignments =
        parseAssignments({parsed.positional.begin() + 1, parsed.positional.end()});
    auto table = openTableForWriting(parsed.positional[0], parsed);
    openIndexes(*table, parsed);
    const CodePage& page = tableCodePage(*table, parsed);
    int warnings = warnFileProblems(*table);
    table->xbBlank();
    // The engine's blank record holds 0 in number fields; fields not named stay blank here.
    for (const XBR_DBFField& f : table->fields())
        if ((f.type == 'N' || f.type == 'F') && !isRawNumericType(table->tableType(), f.type))
            table->xbFieldPutN(f.number, "");
    warnings += applyAssignments(*table, page, assignments);
    table->xbAppend();
    std::cout << table->currentRecord() << "\n";
    return warnings > 0 ? kExitWarnings : kExitOk;
}

int runPut(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"codepage", "password-file", "index"}, {});
    // Without an assignment there is nothing to write (a write would only touch the header).
    if (parsed.positional.size() < 3) throw UsageError{"expects TABLE RECNO FIELD=VALUE ..."};
    const std::int64_t n = recordNumber(parsed.positional[1]);
    const auto assignments =
        parseAssignments({parsed.positional.begin() + 2, parsed.positional.end()});
    auto table = openTableForWriting(parsed.positional[0], parsed);
    openIndexes(*table, parsed);
    const CodePage& page = tableCodePage(*table, parsed);
    int warnings = warnFileProblems(*table);
    underRecordLock(*table, n, [&] {
        warnings += applyAssignments(*table, page, assignments);
        table->xbPutRec(n);
    });
    return warnings > 0 ? kExitWarnings : kExitOk;
}

int runDeleteOrRecall(const std::vector<std::string>& args, bool remove) {
    ParsedArgs parsed = parseArgs(args, {"password-file", "index"}, {});
    if (parsed.positional.size() != 2) throw UsageError{"expects TABLE RECNO"};
    const std::int64_t n = recordNumber(parsed.positional[1]);
    auto table = openTableForWriting(parsed.positional[0], parsed);
    openIndexes(*table, parsed);
    const int warnings = warnFileProblems(*table);
    underRecordLock(*table, n, [&] {
        if (remove)
            table->xbDeleteRec();
        else
            table->xbUndelete();
    });
    return warnings > 0 ? kExitWarnings : kExitOk;
}

RegisterCommand append{
    {"append",
     "append TABLE FIELD=VALUE ... [--codepage NAME] [--index FILE]... [--password-file FILE]",
     "Adds a record; fields not named are blank. Prints the new record number.", runAppend}};
RegisterCommand put{
    {"put",
     "put TABLE RECNO FIELD=VALUE ... [--codepage NAME] [--index FILE]... [--password-file FILE]",
     "Changes fields of one record under its record lock.", runPut}};
RegisterCommand del{{"delete", "delete TABLE RECNO [--index FILE]... [--password-file FILE]",
                     "Marks a record as deleted.",
                     [](const std::vector<std::string>& a) { return runDeleteOrRecall(a, true); }}};
RegisterCommand recall{
    {"recall", "recall TABLE RECNO [--index FILE]... [--password-file FILE]",
     "Clears the deletion mark of a record.",
     [](const std::vector<std::string>& a) { return runDeleteOrRecall(a, false); }}};

}  // namespace
}  // namespace voltari::cli
