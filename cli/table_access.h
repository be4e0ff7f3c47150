// Opening tables for the commands: passwords come from VOLTARI_PASSWORD or --password-file,
// never from the command line.
#pragma once

#include <memory>
#include <string>

#include "command.h"
#include "storage/dbf_table.h"

namespace voltari::cli {

std::string passwordFor(const ParsedArgs& args);
// Opens shared, read-only: a reading command never writes a byte.
std::unique_ptr<XBO_dBaseDBF> openTableForReading(const std::string& path, const ParsedArgs& args);
// Opens shared, read-write, for the writing commands.
std::unique_ptr<XBO_dBaseDBF> openTableForWriting(const std::string& path, const ParsedArgs& args);

}  // namespace voltari::cli
