// dump: the records of a table in physical order, as JSON Lines or CSV.
#include <strings.h>

#include <algorithm>
#include <string_view>

#include "command.h"
#include "output.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

// Raw field text, trailing blanks removed, bytes above 0x7F read as Latin-1.
void appendRawText(std::string& out, std::string_view raw) {
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

int runDump(const std::vector<std::string>& args) {
    ParsedArgs parsed =
        parseArgs(args, {"format", "codepage", "fields", "password-file"}, {"no-deleted"});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    const std::string format = parsed.value("format", "jsonl");
    if (format != "jsonl" && format != "csv") throw UsageError{"--format is jsonl or csv"};
    const bool csv = format == "csv";
    const bool noDeleted = parsed.has("no-deleted");

    auto table = openTableForReading(parsed.positional[0], parsed);
    std::vector<const XBR_DBFField*> chosen;
    if (parsed.has("fields")) {
        std::string list = parsed.value("fields");
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t comma = list.find(',', start);
            std::string name =
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            auto it = std::find_if(table->fields().begin(), table->fields().end(),
                                   [&](const XBR_DBFField& f) {
                                       return strcasecmp(f.name.c_str(), name.c_str()) == 0;
                                   });
            if (it == table->fields().end()) throw UsageError{"no field " + name};
            chosen.push_back(&*it);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        for (const auto& f : table->fields()) chosen.push_back(&f);
    }

    Output out;
    std::string field;
    if (csv) {
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (i) out.text() += ',';
            appendCsvCell(out.text(), chosen[i]->name);
        }
        out.endLine();
    }
    const std::int64_t count = table->recordCount();
    for (std::int64_t n = 1; n <= count; ++n) {
        table->xbGetRec(n);
        if (table->atEOF()) break;
        const bool deleted = table->xbDelFlag();
        if (deleted && noDeleted) continue;
        auto record = table->recordArea();
        std::string& s = out.text();
        if (!csv) {
            s += "{\"_recno\": " + std::to_string(n);
            s += deleted ? ", \"_deleted\": true" : ", \"_deleted\": false";
        }
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const XBR_DBFField& f = *chosen[i];
            field.clear();
            appendRawText(field, std::string_view(reinterpret_cast<const char*>(&record[f.offset]),
                                                  f.length));
            if (csv) {
                if (i) s += ',';
                appendCsvCell(s, field);
            } else {
                s += ", ";
                appendJsonString(s, f.name);
                s += ": ";
                appendJsonString(s, field);
            }
        }
        if (!csv) s += '}';
        out.endLine();
    }
    return kExitOk;
}

RegisterCommand dump{{"dump",
                      "dump TABLE [--format jsonl|csv] [--no-deleted] [--codepage NAME] "
                      "[--fields A,B,...] [--password-file FILE]",
                      "Prints the records in physical order.", runDump}};

}  // namespace
}  // namespace voltari::cli
