// Opening tables for the commands: passwords come from VOLTARI_PASSWORD or --password-file,
// never from the command line.
#pragma once

#include <memory>
#include <string>

#include "command.h"
#include "storage/codepage.h"
#include "storage/dbf_fields.h"

namespace voltari::cli {

std::string passwordFor(const ParsedArgs& args);
// Opens shared, read-only: a reading command never writes a byte.
std::unique_ptr<XBO_dBaseFld> openTableForReading(const std::string& path, const ParsedArgs& args);
// Opens shared, read-write, for the writing commands.
std::unique_ptr<XBO_dBaseFld> openTableForWriting(const std::string& path, const ParsedArgs& args);

// The code page of the table's text: --codepage when given (an unknown name is a usage
// error), else the one header byte 29 (the language driver) names, else the engine's OEM page.
const CodePage& tableCodePage(const XBO_dBaseDBF& table, const ParsedArgs& args);

}  // namespace voltari::cli
