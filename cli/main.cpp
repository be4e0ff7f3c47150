// voltari-cli: the engine within reach of scripts. Results on stdout, messages on stderr;
// exit 0 on success, 1 when the engine reports a failure, 2 for a usage error.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "output.h"
#include "storage/disk_file.h"
#include "storage/globals.h"
#include "table/swap_intent.h"

using namespace voltari;
using namespace voltari::cli;

namespace {

void printHelp(std::ostream& out) {
    out << "usage: voltari-cli COMMAND [ARGS]\n\ncommands:\n";
    for (const auto& c : commands()) out << "  " << c.usage << "\n      " << c.summary << "\n";
    out << "\nvoltari-cli COMMAND --help shows one command; voltari-cli --version the version.\n";
}

// An interrupted pack, copy or sort must not leave its scratch files behind: they go, then
// the signal ends the process as it would have. Only async-signal-safe calls here.
void removeScratchAndEnd(int signal) {
    removeScratchFilesNow();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// What to do about a failure whose message alone leaves the user guessing.
std::string explanation(const EXbaseException& e) {
    if (e.id() != _xbErrResetFailed) return {};
    // The message names the file after its fixed text.
    const std::string prefix = formatMessage(_xbErrResetFailed, {""});
    const std::string what = e.what();
    if (what.size() <= prefix.size() || what.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string file = what.substr(prefix.size());
    if (access(file.c_str(), F_OK) != 0) return {};
    if (access(file.c_str(), R_OK) != 0) return ": you have no permission to read it";
    if (access(file.c_str(), W_OK) != 0)
        return ": you have no permission to write it, or another program has it open "
               "exclusively";
    return ": another program has it open exclusively; close it there and try again";
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is a failed write with a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    for (int interrupt : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = removeScratchAndEnd;
        sigemptyset(&action.sa_mask);
        sigaction(interrupt, &action, nullptr);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--version") {
        std::cout << "voltari-cli " << VOLTARI_VERSION << "\n";
        try {
            finishOutput();
        } catch (const OutputError& e) {
            std::cerr << "voltari-cli: " << e.message << "\n";
            return kExitEngine;
        }
        return kExitOk;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        return kExitOk;
    }
    const Command* command = nullptr;
    for (const auto& c : commands())
        if (c.name == args[0]) command = &c;
    if (!command) {
        std::cerr << "voltari-cli: unknown command '" << args[0] << "'\n";
        printHelp(std::cerr);
        return kExitUsage;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const auto& a : rest) {
        if (a == "--help" || a == "-h") {
            std::cout << "usage: voltari-cli " << command->usage << "\n"
                      << command->summary << "\n";
            return kExitOk;
        }
    }
    int status;
    try {
        status = command->run(rest);
        // std::cout writes through to stdout (synchronised with stdio), so this covers it.
        finishOutput();
    } catch (const UsageError& e) {
        std::cerr << "voltari-cli " << command->name << ": " << e.message << "\n"
                  << "usage: voltari-cli " << command->usage << "\n";
        status = kExitUsage;
    } catch (const EXbaseException& e) {
        std::cerr << e.what() << explanation(e) << "\n";
        status = kExitEngine;
    } catch (const Failure& e) {
        std::cerr << "voltari-cli " << command->name << ": " << e.message << "\n";
        status = kExitEngine;
    } catch (const OutputError& e) {
        std::cerr << "voltari-cli " << command->name << ": " << e.message << "\n";
        status = kExitEngine;
    }
    engineShutdown();
    return status;
}
