/*
 * Parses JSON Lines, where each non-blank line holds one flat object. next reads a line into text_
 * and walks it with the cursor at_. It collects members through string and value, each of which
 * reads from at_ and leaves it just past what it consumed. Strings are checked as UTF-8 and their
 * escapes decoded. Numbers are kept as written, and nested objects and arrays are refused. Each
 * error throws through bad with the line number.
 */
#include "exchange/jsonl_reader.h"

#include "exchange/exchange_error.h"

namespace voltari {
namespace {

// For example, U+00E9 becomes the two bytes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the UTF-8 sequence at `p`, 0 when it is not one.
std::size_t utf8Length(const std::string& s, std::size_t p) {
    const auto b = static_cast<unsigned char>(s[p]);
    std::size_t n;
    char32_t c;
    if (b < 0x80) return 1;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above are refused outright, which already rules out
    // overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (p + n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto t = static_cast<unsigned char>(s[p + i]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, code points above 0x10FFFF, and encoded
    // surrogates.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void JsonLinesReader::bad(const std::string& what) const {
    // line_ counts every line read, blank ones included.
    throw ExchangeError("JSON Lines line " + std::to_string(line_) + ": " + what);
}

void JsonLinesReader::skipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
        ++at_;
}

// Expects at_ on the opening quote and leaves it just past the closing one.
void JsonLinesReader::string(std::string& out) {
    out.clear();
    if (at_ >= text_.size() || text_[at_] != '"') bad("a string was expected");
    ++at_;
    auto hex4 = [&]() {
        if (at_ + 4 > text_.size()) bad("a \\u escape needs four hex digits");
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(text_[at_++]);
            if (d < 0) bad("a \\u escape needs four hex digits");
            v = v * 16 + static_cast<char32_t>(d);
        }
        return v;
    };
    while (true) {
        if (at_ >= text_.size()) bad("a string is never closed");
        const char c = text_[at_];
        if (c == '"') {
            ++at_;
            return;
        }
        // Raw control bytes, tabs included, must be escaped.
        if (static_cast<unsigned char>(c) < 0x20) bad("a control character inside a string");
        if (c != '\\') {
            // Unescaped text is copied one whole UTF-8 sequence at a time.
            const std::size_t n = utf8Length(text_, at_);
            if (n == 0) bad("a string that is not UTF-8");
            out.append(text_, at_, n);
            at_ += n;
            continue;
        }
        if (++at_ >= text_.size()) bad("a string is never closed");
        const char e = text_[at_++];
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t v = hex4();
                if (v >= 0xD800 && v <= 0xDBFF) {
                    if (at_ + 2 > text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u')
                        bad("a lone surrogate in a \\u escape");
                    at_ += 2;
                    const char32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) bad("a lone surrogate in a \\u escape");
                    v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                } else if (v >= 0xDC00 && v <= 0xDFFF) {
                    bad("a lone surrogate in a \\u escape");
                }
                appendUtf8(out, v);
                break;
            }
            default:
                bad(std::string("an unknown escape \\") + e);
        }
    }
}

// m.name is set before the call, so an error can name the member.
void JsonLinesReader::value(JsonMember& m) {
    skipBlanks();
    if (at_ >= text_.size()) bad("a value was expected");
    const char c = text_[at_];
    m.text.clear();
    if (c == '"') {
        m.kind = JsonMember::Kind::String;
        string(m.text);
        return;
    }
    if (c == '{' || c == '[') bad("nested objects and arrays are not taken; member " + m.name);
    // The words are matched as prefixes: "nullx" reads as null, and the "x" then fails as a
    // missing comma or brace.
    for (auto [word, kind] :
         {std::pair{"null", JsonMember::Kind::Null}, std::pair{"true", JsonMember::Kind::True},
          std::pair{"false", JsonMember::Kind::False}}) {
        const std::string_view w(word);
        if (text_.compare(at_, w.size(), w) == 0) {
            at_ += w.size();
            m.kind = kind;
            return;
        }
    }
    // A number as JSON writes one.
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    auto digits = [&] {
        const std::size_t from = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ - from;
    };
    if (digits() == 0) bad("a value was expected");
    if (at_ < text_.size() && text_[at_] == '.') {
        ++at_;
        if (digits() == 0) bad("a number with nothing after its point");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        if (digits() == 0) bad("a number with an empty exponent");
    }
    m.kind = JsonMember::Kind::Number;
    m.text.assign(text_, start, at_ - start);
}

bool JsonLinesReader::next(std::vector<JsonMember>& members) {
    members.clear();
    while (true) {
        // getline removes only the line feed; a trailing carriage return is skipped as a blank.
        if (!std::getline(in_, text_)) return false;
        ++line_;
        at_ = 0;
        // A UTF-8 byte order mark is skipped on the first line only.
        if (line_ == 1 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
        skipBlanks();
        if (at_ < text_.size()) break;
    }
    if (text_[at_] != '{') bad("each line must hold one JSON object");
    ++at_;
    skipBlanks();
    if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
    } else {
        while (true) {
            skipBlanks();
            JsonMember m;
            string(m.name);
            for (const JsonMember& earlier : members)
                if (earlier.name == m.name) bad("the member " + m.name + " appears twice");
            skipBlanks();
            if (at_ >= text_.size() || text_[at_] != ':') bad("a colon was expected");
            ++at_;
            value(m);
            members.push_back(std::move(m));
            skipBlanks();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                break;
            }
            bad("a comma or a closing brace was expected");
        }
    }
    skipBlanks();
    // Only blanks may follow the closing brace on the line.
    if (at_ != text_.size()) bad("text after the object");
    return true;
}

}  // namespace voltari
