/*
 * Keeps the list of registered commands and splits a command line into positional arguments and
 * named options. parseArgs checks each "--" argument against the caller's lists of value-taking
 * options and flags, and stores options in command-line order. ParsedArgs then answers has, value
 * and values from that ordered list, so repeated options stay available.
 */
#include "command.h"

#include <algorithm>

namespace voltari::cli {

// A function-local static is built on first use, so the RegisterCommand objects in other files'
// statics can add to it at start whatever order those files initialise in.
std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

bool ParsedArgs::has(const std::string& name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& o) { return o.first == name; });
}

// Searches from the back so the last occurrence wins: "--kind a --kind b" gives "b". An absent
// option gives fallback.
std::string ParsedArgs::value(const std::string& name, const std::string& fallback) const {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name) return it->second;
    return fallback;
}

// Every value of a repeatable option, in command-line order, such as each --field in turn.
std::vector<std::string> ParsedArgs::values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& o : options)
        if (o.first == name) out.push_back(o.second);
    return out;
}

ParsedArgs parseArgs(const std::vector<std::string>& args,
                     const std::vector<std::string>& withValue,
                     const std::vector<std::string>& flags) {
    ParsedArgs parsed;
    auto contains = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Requiring more than two characters makes a bare "--" positional; single-dash arguments
        // such as "-x" are positional too.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a.substr(2);
            std::string value;
            bool inlineValue = false;
            // Splits at the first '=': "--field=A:C:10" gives the name "field" and the value
            // "A:C:10".
            if (auto eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                inlineValue = true;
            }
            if (contains(withValue, name)) {
                if (!inlineValue) {
                    if (i + 1 >= args.size()) throw UsageError{"--" + name + " needs a value"};
                    // The next argument is taken as the value even if it begins with "--".
                    value = args[++i];
                }
                parsed.options.emplace_back(name, value);
            } else if (contains(flags, name) && !inlineValue) {
                parsed.options.emplace_back(name, "");
            } else {
                throw UsageError{"unknown option --" + name};
            }
        } else {
            parsed.positional.push_back(a);
        }
    }
    return parsed;
}

}  // namespace voltari::cli
