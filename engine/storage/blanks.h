// The blanks that pad fixed-width texts (field values, names, keys, file names), trimmed.
// Inline: field reads trim every text value.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace voltari {

// `text` without the blanks at its end.
inline std::string_view trimTrailingBlanks(std::string_view text) {
    // Text fields are mostly padding: eight bytes at a time, the last word's blanks counted
    // from its highest byte.
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
        std::size_t n = text.size();
        while (n >= 8) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + n - 8, 8);
            if (const std::uint64_t differ = w ^ kBlanks)
                return text.substr(0, n - static_cast<std::size_t>(std::countl_zero(differ) / 8));
            n -= 8;
        }
        text = text.substr(0, n);
    }
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// `text` without the blanks and NUL bytes at its end (fields other programs fill with either).
inline std::string_view trimTrailingFill(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

// `text` without the blanks and NUL bytes at its end and the blanks at its start.
inline std::string_view trimFill(std::string_view text) {
    text = trimTrailingFill(text);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// `text` without the blanks at either end.
inline std::string_view trimBlanks(std::string_view text) {
    text = trimTrailingBlanks(text);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

}  // namespace voltari
