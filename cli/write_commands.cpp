// Writing commands: append, put, delete, recall. Each opens the table shared and works under
// the engine's locks (append lock for a new record, record lock for a change), so that it can
// run while the program or another program has the table open.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

#include "command.h"
#include "exchange/base64.h"
#include "exchange/field_input.h"
#include "output.h"
#include "storage/blanks.h"
#include "storage/constants.h"
#include "storage/dates.h"
#include "storage/dbf_fields.h"
#include "storage/dbf_number.h"
#include "storage/disk_file.h"
#include "storage/globals.h"
#include "storage/vfp_build.h"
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

// Sets or clears bit `bit` of the record's null flags.
void setVfpFlag(XBO_dBaseFld& table, const XBR_DBFField& nullFlags, int bit, bool on) {
    std::uint8_t& byte = table.recordArea()[nullFlags.offset + static_cast<std::size_t>(bit / 8)];
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    byte = on ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

// Visual FoxPro: ".NULL." makes a nullable field null; any other value clears its null flag.
// A variable field (V, Q) holds its value left-aligned; a shorter one keeps its length in the
// field's last byte, flagged in the null flags. True when the assignment was taken here.
bool applyVfpAssignment(XBO_dBaseFld& table, const XBR_DBFField& f, const std::string& encoded,
                        bool isNull) {
    if (table.tableType() != 0x30) {
        if (isNull) throw UsageError{f.name + " cannot hold .NULL. in this kind of table"};
        return false;
    }
    const XBR_DBFField* flags = vfpNullFlagsField(table.fields());
    const VfpNullBits bits = vfpNullBits(table.fields())[f.number - 1];
    if (isNull) {
        if (!flags || !bits.nullBit) throw UsageError{f.name + " is not nullable"};
        setVfpFlag(table, *flags, *bits.nullBit, true);
        return true;
    }
    if (flags && bits.nullBit) setVfpFlag(table, *flags, *bits.nullBit, false);
    if (f.type != 'V' && f.type != 'Q') return false;
    if (encoded.size() > f.length)
        throw Failure{"the value of " + f.name + " has " + std::to_string(encoded.size()) +
                      " bytes; the field holds " + std::to_string(f.length)};
    std::uint8_t* p = table.recordArea().data() + f.offset;
    std::fill(p, p + f.length, f.type == 'Q' ? 0 : ' ');
    std::copy(encoded.begin(), encoded.end(), p);
    const bool shorter = encoded.size() < f.length;
    if (shorter) p[f.length - 1] = static_cast<std::uint8_t>(encoded.size());
    if (flags && bits.shorterBit) setVfpFlag(table, *flags, *bits.shorterBit, shorter);
    return true;
}

// Puts each value into the current record as the engine converts typed text (FieldInput). A
// value stored otherwise than written (a text cut, a number rounded) is stored with a warning;
// the number of warnings.
int applyAssignments(XBO_dBaseFld& table, const CodePage& page,
                     const std::vector<Assignment>& assignments) {
    int warnings = 0;
    FieldInput input(table, page);
    for (const auto& a : assignments) {
        const XBR_DBFField& f = table.xbAnalyzeField(a.field);
        if (a.value == ".NULL.") {
            applyVfpAssignment(table, f, {}, true);
            continue;
        }
        if (table.tableType() == 0x30 && (f.type == 'V' || f.type == 'Q')) {
            std::string bytes;
            if (f.type == 'Q') {
                auto decoded = decodeBase64(a.value);
                if (!decoded) throw UsageError{"the value of " + f.name + " is not base64"};
                bytes.assign(decoded->begin(), decoded->end());
            } else if (!page.encode(a.value, bytes)) {
                throw UsageError{"the value of " + f.name + " has characters that " + page.name() +
                                 " lacks"};
            }
            applyVfpAssignment(table, f, bytes, false);
            continue;
        }
        applyVfpAssignment(table, f, {}, false);
        std::string warning;
        try {
            warning = input.put(f, a.value);
        } catch (const FieldInputError& e) {
            if (e.usage) throw UsageError{e.reason};
            throw Failure{e.reason};
        }
        if (!warning.empty()) {
            std::cerr << "voltari-cli: warning: " << warning << "\n";
            ++warnings;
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
    FieldInput(*table, page).blankRecord();
    // Visual FoxPro: auto-increment fields not given are numbered by the append, under its lock.
    std::vector<std::uint16_t> numbered;
    for (const std::uint16_t number : table->autoIncrementFields()) {
        const bool given = std::any_of(assignments.begin(), assignments.end(), [&](const auto& a) {
            return table->xbFieldNo(a.field) == number;
        });
        if (!given) numbered.push_back(number);
    }
    warnings += applyAssignments(*table, page, assignments);
    table->xbNumberNextAppend(std::move(numbered));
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
