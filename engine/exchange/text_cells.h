// The cells of the text formats, written alike by the command line's dump and the exports.
#pragma once

#include <string>
#include <string_view>

namespace voltari {

// Appends `text` (UTF-8) as a JSON string literal.
void appendJsonString(std::string& out, std::string_view text);
// Appends `text` as one CSV cell, quoted when it holds a comma, quote, CR or LF.
void appendCsvCell(std::string& out, std::string_view text);

}  // namespace voltari
