/*
 * Parses JSON text by recursive descent. parseJson builds a Parser over the text, reads one value,
 * then accepts only whitespace after it. value() chooses the kind of value from the first
 * non-blank character and calls itself for object members and array items. Every step moves the
 * shared position pos_ past what it consumed. Any unexpected character throws std::runtime_error
 * naming that position.
 */
#include "mini_json.h"

#include <cstdlib>

namespace voltari::test {

namespace {

class Parser {
  public:
    // Keeps only a view, so the text must outlive the Parser.
    explicit Parser(std::string_view text) : s_(text) {}

    JsonValue value() {
        skip();
        if (pos_ >= s_.size()) fail();
        const char c = s_[pos_];
        JsonValue v;
        if (c == '{') {
            v.kind = JsonValue::Object;
            ++pos_;
            skip();
            // An empty object consumes its '}' and returns with no members.
            if (peek('}')) return ++pos_, v;
            for (;;) {
                skip();
                std::string key = string();
                skip();
                expect(':');
                // Members are held in a map, so a repeated key replaces the earlier value.
                v.members[key] = value();
                skip();
                if (peek(',')) {
                    ++pos_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Array;
            ++pos_;
            skip();
            if (peek(']')) return ++pos_, v;
            for (;;) {
                v.items.push_back(value());
                skip();
                if (peek(',')) {
                    ++pos_;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::String;
            v.text = string();
            return v;
        }
        // Literals are matched as prefixes; what follows them is left for the caller's next
        // expect() or for end().
        if (s_.substr(pos_, 4) == "true")
            return pos_ += 4, v.kind = JsonValue::Bool, v.boolean = true, v;
        if (s_.substr(pos_, 5) == "false") return pos_ += 5, v.kind = JsonValue::Bool, v;
        // null leaves kind at its default, Null.
        if (s_.substr(pos_, 4) == "null") return pos_ += 4, v;
        // strtod gets at most 64 characters, copied into a null-terminated string. text keeps
        // exactly the characters consumed; for example "12.5," gives number 12.5 and text "12.5",
        // and pos_ moves on by 4.
        const std::string rest(s_.substr(pos_, 64));
        char* end = nullptr;
        v.number = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str()) fail();
        v.kind = JsonValue::Number;
        v.text = rest.substr(0, static_cast<std::size_t>(end - rest.c_str()));
        pos_ += v.text.size();
        return v;
    }

    // Only whitespace may follow the top-level value.
    void end() {
        skip();
        if (pos_ != s_.size()) fail();
    }

  private:
    [[noreturn]] void fail() { throw std::runtime_error("bad JSON at " + std::to_string(pos_)); }
    void skip() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Returns false at the end of the text, so expect() fails there instead of reading past it.
    bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    void expect(char c) {
        if (!peek(c)) fail();
        ++pos_;
    }
    // Encodes a code point below 0x10000 in one to three bytes. For example, 0xE9 gives 0xC0|3 =
    // 0xC3, then 0x80|0x29 = 0xA9.
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    std::string string() {
        expect('"');
        std::string out;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character of the text fails.
            if (pos_ >= s_.size()) fail();
            c = s_[pos_++];
            switch (c) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (pos_ + 4 > s_.size()) fail();
                    utf8(out, static_cast<unsigned>(
                                  std::stoul(std::string(s_.substr(pos_, 4)), nullptr, 16)));
                    pos_ += 4;
                    break;
                }
                // Any other escaped character, such as a quote, a backslash or a slash, is kept as
                // it is.
                default:
                    out += c;
            }
        }
        // A string with no closing quote fails here.
        expect('"');
        return out;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

JsonValue parseJson(std::string_view text) {
    Parser p(text);
    JsonValue v = p.value();
    p.end();
    return v;
}

}  // namespace voltari::test
