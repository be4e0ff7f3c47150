/*
 * Escapes text for the two text formats: a JSON string literal is built byte by byte, and a CSV
 * cell is quoted only when it needs to be, with each inner quote doubled.
 */
#include "exchange/text_cells.h"

namespace voltari {

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Bytes are read as unsigned so that 0x80 and above, the UTF-8 lead and continuation bytes,
    // pass through untouched, and only bytes below 0x20 need escaping.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void appendCsvCell(std::string& out, std::string_view text) {
    // Text holding none of these is appended bare; otherwise e.g. say "hi" becomes "say ""hi""" in
    // quotes.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace voltari
