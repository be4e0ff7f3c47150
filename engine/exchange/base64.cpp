/*
 * Converts bytes to and from the 64-character alphabet with '=' padding. appendBase64 packs each
 * three input bytes into a 24-bit value and emits four 6-bit digits. decodeBase64 reverses this
 * through a lookup table built from the same alphabet.
 */
#include "exchange/base64.h"

#include <array>

namespace voltari {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void appendBase64(std::string& out, std::string_view bytes) {
    std::size_t i = 0;
    // For bytes 01 02 03, v is 0x010203, whose 6-bit groups 0, 16, 8 and 3 give "AQID".
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte yields two digits and "=="; two leftover bytes yield three digits and "=".
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return;
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // Built once, on the first call: each alphabet character maps to its index and every other
    // byte to -1.
    static const auto kValue = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
        return t;
    }();
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = kValue[static_cast<unsigned char>(c)];
        // A digit after any '=' fails, so padding can only come at the end of the text.
        if (v < 0 || padding) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Six or more unused bits means the last group held a single digit, which cannot carry a whole
    // byte.
    if (padding > 2 || bits >= 6) return std::nullopt;
    return out;
}

}  // namespace voltari
