/*
 * Finds files whose names were written in another letter case, and adds the default table
 * extension to names given without one.
 */
#include "storage/file_names.h"

#include <strings.h>
#include <filesystem>

namespace voltari {

std::string resolveFileCase(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::path p(path);
    fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    const std::string wanted = p.filename().string();
    // A directory error ends the scan quietly, and the first match in directory order is returned.
    // A path without a folder gives the bare name, not one prefixed with "./".
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == wanted.size() && ::strcasecmp(name.c_str(), wanted.c_str()) == 0)
            return (p.has_parent_path() ? folder / name : fs::path(name)).string();
    }
    return path;
}

std::string tableFileName(const std::string& name) {
    std::filesystem::path p(name);
    if (p.has_extension()) return resolveFileCase(name);
    return resolveFileCase(name + ".DBF");
}

std::string existingTableFileName(const std::string& name) {
    std::error_code ec;
    // An extensionless name that exists as a file is opened as given. A directory of that name
    // sends the look-up to the .DBF name instead.
    if (!std::filesystem::path(name).has_extension() && std::filesystem::exists(name, ec) &&
        !std::filesystem::is_directory(name, ec))
        return name;
    return tableFileName(name);
}

}  // namespace voltari
