// Base64 (RFC 4648, with padding) for the bytes of binary memo fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace voltari {

void appendBase64(std::string& out, std::string_view bytes);
// nullopt when `text` is not base64 (blanks and line breaks are skipped).
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace voltari
