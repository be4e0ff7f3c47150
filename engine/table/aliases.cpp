/*
 * Keeps the program's alias lines: every load resets the list to the bare "Default Directory"
 * line, then appends a trimmed "name=value" line for each entry under an [Alias] header of a
 * profile-style text. Lookups walk the lines in order and compare names without regard to case
 * through dsUpper, so an earlier line shadows a later one of the same name. AliasList() holds the
 * single shared list as a function-local static, filled from defaultConfigFolder() on its first
 * call.
 */
#include "table/aliases.h"

#include <cstdlib>
#include <fstream>

#include "table/dataset_base.h"

namespace voltari {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return dsUpper(a) == dsUpper(b);
}

}  // namespace

// A line without '=', such as the first "Default Directory" line, is its own name.
std::string aliasName(std::string_view line) {
    const auto eq = line.find('=');
    return std::string(eq == std::string_view::npos ? line : line.substr(0, eq));
}

void TxbAliasList::Load(const std::filesystem::path& configFolder) {
    // The reset happens even when the file cannot be opened, so a missing xbase.cfg leaves only
    // the default line.
    lines_.assign(1, std::string(kDefaultDirectory));
    std::ifstream in(configFolder / "xbase.cfg");
    if (in) LoadFrom(in);
}

void TxbAliasList::LoadFrom(std::istream& in) {
    // Resetting here as well means calling LoadFrom directly also discards every earlier alias and
    // appended folder.
    lines_.assign(1, std::string(kDefaultDirectory));
    // The profile-file format: "[section]" lines, "name=value" lines, ";" comments.
    std::string line;
    bool inAlias = false;
    while (std::getline(in, line)) {
        // Dropping a trailing CR makes files with CRLF line ends give the same names and values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view t = dsTrim(line);
        if (t.empty() || t.front() == ';') continue;
        if (t.front() == '[') {
            const auto close = t.find(']');
            // A header with no ']' or naming any other section turns alias reading off until the
            // next header; "[ alias ]" turns it on, since the name is trimmed and compared without
            // case.
            inAlias = close != std::string_view::npos &&
                      sameName(dsTrim(t.substr(1, close - 1)), "Alias");
            continue;
        }
        const auto eq = t.find('=');
        if (!inAlias || eq == std::string_view::npos) continue;
        // Both sides are trimmed, so "  Sales = /data/sales " is kept as "Sales=/data/sales".
        lines_.push_back(std::string(dsTrim(t.substr(0, eq))) + "=" +
                         std::string(dsTrim(t.substr(eq + 1))));
    }
}

std::optional<std::string> TxbAliasList::Value(std::string_view name) const {
    for (const std::string& line : lines_) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (!sameName(std::string_view(line).substr(0, eq), name)) continue;
        // A matching line with nothing after '=' does not end the search, so a later line of the
        // same name can still supply the value.
        if (eq + 1 < line.size()) return line.substr(eq + 1);
    }
    return std::nullopt;
}

// Unlike Value, a name counts here even when its value is empty or it has no '=' at all.
bool TxbAliasList::HasName(std::string_view name) const {
    for (const std::string& line : lines_)
        if (sameName(aliasName(line), name)) return true;
    return false;
}

std::string TxbAliasList::DefaultFolder() const {
    std::string folder = defaultFolder_;
    if (folder.empty()) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        // /proc/self/exe is the Linux link to the running executable; when it cannot be read, the
        // current working directory is used instead.
        folder = ec ? std::filesystem::current_path().string() : exe.parent_path().string();
    }
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

std::filesystem::path defaultConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "NORVA";
    const char* home = std::getenv("HOME");
    // With neither variable set the path becomes relative to the working directory:
    // "./.config/NORVA".
    return std::filesystem::path(home && *home ? home : ".") / ".config" / "NORVA";
}

TxbAliasList& AliasList() {
    // The lambda runs once, on the first call; later Load calls replace the contents of this same
    // object.
    static TxbAliasList list = [] {
        TxbAliasList l;
        l.Load(defaultConfigFolder());
        return l;
    }();
    return list;
}

}  // namespace voltari
