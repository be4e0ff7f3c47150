// The memo texts the multi-process memo test and its writer program both build, so the test
// can check every text a writer stored.
#pragma once

#include <cstddef>
#include <string>

namespace voltari::test {

inline std::string memoText(int writer, int index, std::size_t length) {
    std::string s = "w" + std::to_string(writer) + "#" + std::to_string(index) + "#";
    for (std::size_t k = s.size(); k < length; ++k)
        s += static_cast<char>('a' + (writer * 31 + index * 7 + k) % 26);
    s.resize(length);
    return s;
}

}  // namespace voltari::test
