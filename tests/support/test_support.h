// Shared test fixtures: a temporary folder per test, a byte-level DBF builder independent of
// the engine, and running helper programs as a second process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace voltari::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

struct FieldSpec {
    std::string name;
    char type;
    int length;
    int decimals = 0;
};

// Builds the bytes of a .dbf file as another program would write them.
struct DbfBuilder {
    std::uint8_t version = 0x03;
    std::vector<FieldSpec> fields;
    std::vector<std::string> records;  // each without the deletion flag; padded with blanks
    std::vector<bool> deleted;
    bool eofMark = true;
    std::uint8_t languageDriver = 0;
    std::uint32_t headerRecordCount = 0xFFFFFFFF;  // 0xFFFFFFFF: the true count
    std::uint8_t flags = 0;

    DbfBuilder& field(std::string name, char type, int length, int decimals = 0);
    DbfBuilder& record(std::string text, bool isDeleted = false);
    std::uint16_t headerLength() const;
    std::uint16_t recordLength() const;
    std::vector<std::uint8_t> bytes() const;
    void write(const std::string& path) const;
};

// A version 0x30 table with an integer field I and a currency field Y, one record of zeros.
void writeIntegerCurrencyTable(const std::string& path);

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A text file of exactly these bytes.
void writeText(const std::string& path, const std::string& text);

// Path of a helper program built next to the test binary.
std::string helperPath(const std::string& name);

// A second process with a pipe to its stdin and from its stdout.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The next line the child prints (without the newline); empty at end of output.
    std::string readLine();
    void writeLine(const std::string& line);
    // Closes the child's stdin and waits; returns its exit status.
    int finish();
    int pid() const { return pid_; }

  private:
    int pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
};

// Runs a command to its end; returns the exit status and fills `out` and `err`.
int runCommand(const std::vector<std::string>& argv, std::string* out, std::string* err = nullptr,
               const std::vector<std::string>& extraEnv = {});

// The message of the engine exception `f` raises, or "(no exception)".
std::string messageOf(const std::function<void()>& f);

// Runs voltari-cli with `args`; returns its exit status and fills `out` and `err`.
int runCli(const std::vector<std::string>& args, std::string* out, std::string* err = nullptr);

// The "_recno" values of voltari-cli's JSON Lines output, in order.
std::vector<std::string> recnos(const std::string& jsonl);

// The Debian Python with its xBase modules, when the module imports there.
bool pythonHasModule(const std::string& module);

}  // namespace voltari::test
