// eval: an expression evaluated once, or once per record of a table.
//
// The expression text arrives as UTF-8 and is encoded into the code page the table's texts
// are in, chosen as dump chooses it (--codepage, else the language driver's page, else the
// engine's OEM page; ANSI without a table), so literals compare with field texts byte for
// byte; text results are decoded from that page again.
#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>

#include "command.h"
#include "expr/expression.h"
#include "expr/table_link.h"
#include "output.h"
#include "storage/codepage.h"
#include "storage/dates.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

void appendJsonNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ec == std::errc() ? end : buf);
}

void appendJsonDate(std::string& out, double day) {
    int month = 0, dayOfMonth = 0, year = 0;
    const bool blank = !(day >= 1) || day == kBlankDateValue || day > 2147483647.0;
    if (!blank) DBFDate().Jul2MDY(static_cast<std::int32_t>(day), month, dayOfMonth, year);
    if (blank || year < 1 || year > 9999) {
        out += "null";
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d\"", year, month, dayOfMonth);
    out += buf;
}

void appendJsonValue(std::string& out, const TxbExpValue& value, TxbExpResultType type,
                     const CodePage& page, std::string& scratch) {
    if (!value.assigned()) {
        out += "null";
        return;
    }
    switch (type) {
        case rtText:
        case rtMemo:
            scratch.clear();
            page.decode(value.text(), scratch);
            appendJsonString(out, scratch);
            break;
        case rtFloat:
        case rtInteger:
        case rtDateTime:
            appendJsonNumber(out, value.asDouble());
            break;
        case rtDate:
            appendJsonDate(out, value.asDouble());
            break;
        case rtBoolean:
            out += value.asBoolean() ? "true" : "false";
            break;
        default:
            out += "null";
            break;
    }
}

int runEval(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"for", "password-file", "codepage"}, {});
    if (parsed.positional.empty() || parsed.positional.size() > 2)
        throw UsageError{"expects [TABLE] EXPR"};
    const bool withTable = parsed.positional.size() == 2;
    if (!withTable && parsed.has("for")) throw UsageError{"--for needs a TABLE"};

    try {
        std::unique_ptr<XBO_dBHandler> table;
        // Without a table an empty link still gives the expression TRUE, FALSE and PI.
        // Its texts are ANSI, so UPPER must not pass them through the OEM tables.
        TxbExpUserLink noTable;
        noTable.TranslateOEM = false;
        TxbExpUserLink* link = &noTable;
        const CodePage* page = &ansiCodePage();
        if (!withTable && parsed.has("codepage")) {
            page = CodePage::find(parsed.value("codepage"));
            if (!page) throw UsageError{"unknown code page " + parsed.value("codepage")};
        }
        if (withTable) {
            table = openTableForReading(parsed.positional[0], parsed);
            link = xbTableLink(*table);
            page = &tableCodePage(*table, parsed);
        }
        auto encoded = [&](const std::string& text) {
            std::string bytes;
            page->encode(text, bytes);
            return bytes;
        };

        TxbExpHandler expression(link, encoded(parsed.positional.back()));

        Output out;
        TxbExpValue value;
        std::string scratch;
        if (!table) {
            expression.ExpressionResult(value);
            appendJsonValue(out.text(), value, expression.ResultType(), *page, scratch);
            out.endLine();
            return kExitOk;
        }
        // The FOR condition is the handler's filter: it must be logical, and the walk delivers
        // only the records it keeps.
        table->xbSetTagTo("");
        if (parsed.has("for")) {
            table->xbSetFilterExpr(encoded(parsed.value("for")), false, true);
            table->xbSetFilterActive(true);
        }
        for (table->xbGetRec(ReadTop); table->OnRecord; table->xbGetRec(ReadNext)) {
            expression.ExpressionResult(value);
            std::string& s = out.text();
            s += "{\"_recno\": ";
            s += std::to_string(table->currentRecord());
            s += ", \"value\": ";
            appendJsonValue(s, value, expression.ResultType(), *page, scratch);
            s += '}';
            out.endLine();
        }
        return kExitOk;
    } catch (const EConvertError& e) {
        // A date conversion inside the expression (CTOD of a text that is no date).
        std::cerr << e.what() << "\n";
        return kExitEngine;
    }
}

RegisterCommand eval{{"eval",
                      "eval [TABLE] EXPR [--for EXPR] [--codepage NAME] [--password-file FILE]",
                      "Evaluates an xBase expression once, or per record (JSON Lines).", runEval}};

}  // namespace
}  // namespace voltari::cli
