#include "table_access.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace voltari::cli {

std::string passwordFor(const ParsedArgs& args) {
    if (args.has("password-file")) {
        std::ifstream in(args.value("password-file"), std::ios::binary);
        if (!in) throw UsageError{"cannot read the password file"};
        std::string password;
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
        return password;
    }
    if (const char* env = std::getenv("VOLTARI_PASSWORD")) return env;
    return {};
}

std::unique_ptr<XBO_dBaseFld> openTableForReading(const std::string& path, const ParsedArgs& args) {
    return std::make_unique<XBO_dBaseFld>(path, passwordFor(args), false, true);
}

std::unique_ptr<XBO_dBaseFld> openTableForWriting(const std::string& path, const ParsedArgs& args) {
    return std::make_unique<XBO_dBaseFld>(path, passwordFor(args), true, true);
}

const CodePage& tableCodePage(const XBO_dBaseDBF& table, const ParsedArgs& args) {
    try {
        return codePageForTable(args.value("codepage"), table.header().languageDriver());
    } catch (const std::invalid_argument&) {
        throw UsageError{"unknown code page " + args.value("codepage")};
    }
}

}  // namespace voltari::cli
