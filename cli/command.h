// voltari-cli's command registry: each command file registers its commands at start.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace voltari::cli {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitEngine = 1;  // the engine reported a failure
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotFound = 3;  // a search found nothing
inline constexpr int kExitWarnings = 4;  // done, but some values or checks gave warnings

// Thrown by argument parsing; main prints it with the command's usage and exits 2.
struct UsageError {
    std::string message;
};

// A failure the command itself finds (not the engine): main prints it and exits 1.
struct Failure {
    std::string message;
};

using CommandFn = std::function<int(const std::vector<std::string>& args)>;

struct Command {
    std::string name;
    std::string usage;    // one line: "info TABLE"
    std::string summary;  // shown by --help
    CommandFn run;
};

std::vector<Command>& commands();

struct RegisterCommand {
    explicit RegisterCommand(Command command) { commands().push_back(std::move(command)); }
};

// Options of a command line: "--name value", "--name=value" and flags; the rest positional.
struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    bool has(const std::string& name) const;
    std::string value(const std::string& name, const std::string& fallback = {}) const;
    std::vector<std::string> values(const std::string& name) const;
};
// `withValue` lists the options that take a value; `flags` those that do not. Anything else
// starting with "--" is a usage error.
ParsedArgs parseArgs(const std::vector<std::string>& args,
                     const std::vector<std::string>& withValue,
                     const std::vector<std::string>& flags);

}  // namespace voltari::cli
