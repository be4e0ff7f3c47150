// The program-wide alias list: database names that stand for folders.
//
// Its first line is the bare name "Default Directory" (the folder of the program itself); then
// every "name=folder" line of the section [Alias] of "xbase.cfg" in the program's configuration
// folder; then every folder a dataset has been given as its database name ("folder=folder").
// Names compare without regard to case; a line whose value is empty counts as absent. The list
// is never written back.
//
// The list is made on first use from the default configuration folder
// ($XDG_CONFIG_HOME/NORVA, else ~/.config/NORVA). Load() replaces it from another folder (the
// program's setting; tests use a temporary folder). One thread uses it.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voltari {

inline constexpr std::string_view kDefaultDirectory = "Default Directory";

class TxbAliasList {
  public:
    // Replaces the list by "Default Directory" and the aliases of `configFolder`/xbase.cfg (a
    // missing or unreadable file gives none).
    void Load(const std::filesystem::path& configFolder);
    // The same from the text of a settings file.
    void LoadFrom(std::istream& in);
    const std::vector<std::string>& Lines() const { return lines_; }
    // The folder of a name, nullopt when no line has that name with a non-empty value.
    std::optional<std::string> Value(std::string_view name) const;
    bool HasName(std::string_view name) const;
    void Append(std::string line) { lines_.push_back(std::move(line)); }
    // The folder "Default Directory" stands for (with a trailing separator): the program's own
    // folder unless set.
    std::string DefaultFolder() const;
    void SetDefaultFolder(std::string folder) { defaultFolder_ = std::move(folder); }

  private:
    std::vector<std::string> lines_{std::string(kDefaultDirectory)};
    std::string defaultFolder_;
};

// The program's configuration folder: $XDG_CONFIG_HOME/NORVA, else $HOME/.config/NORVA.
std::filesystem::path defaultConfigFolder();

// The one alias list of the program, loaded from defaultConfigFolder() on first use.
TxbAliasList& AliasList();

// The name part of an alias line (the whole line without "=").
std::string aliasName(std::string_view line);

}  // namespace voltari
