#include "exchange/export_writer.h"

#include <cctype>

#include "exchange/postgres_export.h"
#include "exchange/sqlite_export.h"
#include "exchange/xlsx_export.h"

namespace voltari {

std::unique_ptr<ExportWriter> makeExportWriter(const std::string& format, const std::string& path) {
    if (format == "sqlite") return std::make_unique<SqliteExport>(path);
    if (format == "postgres") return std::make_unique<PostgresExport>(path);
    if (format == "xlsx") return std::make_unique<XlsxExport>(path);
    return nullptr;
}

bool simpleIndexKey(const std::string& key, std::string& field, bool& upper) {
    std::string k;
    for (char c : key)
        if (c != ' ') k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper = false;
    if (k.size() > 7 && k.compare(0, 6, "UPPER(") == 0 && k.back() == ')') {
        upper = true;
        k = k.substr(6, k.size() - 7);
    }
    if (k.empty() || k.size() > 10) return false;
    for (std::size_t i = 0; i < k.size(); ++i) {
        const auto c = static_cast<unsigned char>(k[i]);
        if (!(std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c)))) return false;
    }
    field = k;
    return true;
}

}  // namespace voltari
