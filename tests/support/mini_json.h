// A small JSON reader for test fixtures: objects, arrays, strings (with \u escapes), numbers,
// true, false, null. Malformed input throws std::runtime_error.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace voltari::test {

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    const JsonValue& operator[](const std::string& key) const {
        auto it = members.find(key);
        if (it == members.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    bool has(const std::string& key) const { return members.count(key) != 0; }
};

JsonValue parseJson(std::string_view text);

}  // namespace voltari::test
