/*
 * Holds the pieces of a typed export around the writers. makeExportWriter picks a writer by format
 * name. exportIndexes walks the tags of every open index file and uses simpleIndexKey to find
 * those whose key is an exported field, plain or in UPPER. Those tags become ExportIndex entries
 * pointing at a column position, and every other tag is listed in leftOut.
 */
#include "exchange/export_writer.h"

#include <cctype>
#include <filesystem>

#include "exchange/postgres_export.h"
#include "exchange/sqlite_export.h"
#include "exchange/xlsx_export.h"
#include "index/index.h"
#include "table/handler.h"

namespace voltari {

std::unique_ptr<ExportWriter> makeExportWriter(const std::string& format, const std::string& path) {
    if (format == "sqlite") return std::make_unique<SqliteExport>(path);
    if (format == "postgres") return std::make_unique<PostgresExport>(path);
    if (format == "xlsx") return std::make_unique<XlsxExport>(path);
    return nullptr;
}

bool simpleIndexKey(const std::string& key, std::string& field, bool& upper) {
    std::string k;
    // Blanks are dropped and letters raised, so " upper( name ) " becomes "UPPER(NAME)", which
    // gives field "NAME" with upper true.
    for (char c : key)
        if (c != ' ') k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper = false;
    // Longer than seven characters, so at least one character lies between the parentheses.
    if (k.size() > 7 && k.compare(0, 6, "UPPER(") == 0 && k.back() == ')') {
        upper = true;
        k = k.substr(6, k.size() - 7);
    }
    // The name must have 1 to 10 characters: a letter or underscore first, then letters, digits or
    // underscores.
    if (k.empty() || k.size() > 10) return false;
    for (std::size_t i = 0; i < k.size(); ++i) {
        const auto c = static_cast<unsigned char>(k[i]);
        if (!(std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c)))) return false;
    }
    field = k;
    return true;
}

std::vector<ExportIndex> exportIndexes(XBO_dBHandler& table,
                                       const std::vector<ExportColumn>& columns,
                                       std::vector<LeftOutIndex>& leftOut) {
    std::vector<ExportIndex> out;
    for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
        XBobjIndexFile* file = table.indexFile(slot);
        if (!file) continue;
        for (int i = 0; i < file->TagCount(); ++i) {
            XBobjIndexTag* tag = file->TagByNumber(i);
            std::string field;
            bool upper = false;
            // columns.size() means no exported column was found.
            std::size_t column = columns.size();
            if (tag->ForExpr.empty() && simpleIndexKey(tag->KeyExpr, field, upper))
                for (std::size_t c = 0; c < columns.size(); ++c)
                    if (table.xbFieldNo(field) == columns[c].field) column = c;
            std::string name = tag->TagName;
            if (file->TagCount() == 1 && name.empty())
                name = std::filesystem::path(file->GetFileName()).stem().string();
            // A tag with a FOR condition, a key that is not simple, or a field left out of the
            // export goes to leftOut. Descending comes from the tag's Ascending flag, negated.
            if (column == columns.size())
                leftOut.push_back({name, tag->KeyExpr, tag->ForExpr});
            else
                out.push_back({name, column, upper, !tag->Ascending});
        }
    }
    return out;
}

}  // namespace voltari
