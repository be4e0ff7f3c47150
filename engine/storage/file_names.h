// File-name helpers for a case-sensitive file system holding files named on DOS and Windows.
#pragma once

#include <string>

namespace voltari {

// The path itself when it exists; otherwise the one entry of its folder whose name matches
// without regard to ASCII letter case; otherwise the path unchanged.
std::string resolveFileCase(const std::string& path);

// The table name as opened: ".DBF" added when the name has no extension (or the existing
// ".dbf" spelling of it).
std::string tableFileName(const std::string& name);

// The file a table opened by `name` is read from: the name as given when a file of that name
// exists (with or without an extension), else tableFileName.
std::string existingTableFileName(const std::string& name);

}  // namespace voltari
