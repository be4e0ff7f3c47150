/*
 * Implements the shared test fixtures. TempDir is a uniquely named temporary folder that is
 * removed with its contents. DbfBuilder builds .dbf files byte by byte, and small helpers read and
 * write files. Programs can be run in two ways: ChildProcess keeps pipes to the child's stdin and
 * from its stdout for a line-by-line exchange, while runCommand runs a program to its end and
 * collects its stdout and stderr. The remaining functions wrap these for the command-line tool,
 * Python module checks and engine exception messages.
 */
#include "test_support.h"

#include "storage/globals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace voltari::test {

TempDir::TempDir() {
    std::random_device rd;
    // Each name joins the process id with a random number. create_directory returns false when the
    // name already exists, so up to 100 names are tried before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() /
            ("voltari-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

DbfBuilder& DbfBuilder::field(std::string name, char type, int length, int decimals) {
    fields.push_back({std::move(name), type, length, decimals});
    return *this;
}

DbfBuilder& DbfBuilder::record(std::string text, bool isDeleted) {
    records.push_back(std::move(text));
    deleted.push_back(isDeleted);
    return *this;
}

std::uint16_t DbfBuilder::headerLength() const {
    // The header is 32 bytes, plus 32 per field, plus one terminator byte, plus 263 more for
    // version 0x30. Two fields at version 0x03 give 32 + 64 + 1 = 97.
    return static_cast<std::uint16_t>(32 + 32 * fields.size() + 1 + (version == 0x30 ? 263 : 0));
}

std::uint16_t DbfBuilder::recordLength() const {
    // Starts at 1 for the deletion flag; fields of 10 and 3 give 14.
    int n = 1;
    for (const auto& f : fields) n += f.length;
    return static_cast<std::uint16_t>(n);
}

std::vector<std::uint8_t> DbfBuilder::bytes() const {
    std::vector<std::uint8_t> b(headerLength(), 0);
    b[0] = version;
    b[1] = 124 % 100;
    b[2] = 5;
    b[3] = 17;
    // 0xFFFFFFFF means the real number of records. Any other value is written as given, so a
    // header can claim a count the records do not match.
    std::uint32_t count = headerRecordCount == 0xFFFFFFFF ? records.size() : headerRecordCount;
    std::memcpy(&b[4], &count, 4);
    std::uint16_t hl = headerLength(), rl = recordLength();
    std::memcpy(&b[8], &hl, 2);
    std::memcpy(&b[10], &rl, 2);
    b[28] = flags;
    b[29] = languageDriver;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint8_t* d = &b[32 + 32 * i];
        std::memcpy(d, fields[i].name.data(), std::min<std::size_t>(fields[i].name.size(), 10));
        d[11] = static_cast<std::uint8_t>(fields[i].type);
        // Character fields spread a 16-bit length over bytes 16 and 17, so lengths above 255 fit.
        // Other types keep the length in byte 16 and the decimals in byte 17.
        if (fields[i].type == 'C') {
            d[16] = static_cast<std::uint8_t>(fields[i].length & 0xFF);
            d[17] = static_cast<std::uint8_t>(fields[i].length >> 8);
        } else {
            d[16] = static_cast<std::uint8_t>(fields[i].length);
            d[17] = static_cast<std::uint8_t>(fields[i].decimals);
        }
    }
    // 0x0D ends the field descriptors.
    b[32 + 32 * fields.size()] = 0x0D;
    for (std::size_t r = 0; r < records.size(); ++r) {
        std::string rec(rl, ' ');
        // Each record is blank-padded and cut to rl - 1 characters after the flag. With rl 14, a
        // 20-character text keeps its first 13.
        rec[0] = deleted[r] ? '*' : ' ';
        rec.replace(1, std::min<std::size_t>(records[r].size(), rl - 1u), records[r], 0,
                    std::min<std::size_t>(records[r].size(), rl - 1u));
        b.insert(b.end(), rec.begin(), rec.end());
    }
    // The 0x1A end-of-file byte is added only when eofMark is set.
    if (eofMark) b.push_back(0x1A);
    return b;
}

void DbfBuilder::write(const std::string& path) const {
    writeFile(path, bytes());
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string helperPath(const std::string& name) {
    char self[4096];
    // readlink does not add a terminating zero, so one byte is kept free and set at n. If readlink
    // fails, the bare name is returned.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = 0;
    return (std::filesystem::path(self).parent_path() / name).string();
}

namespace {
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int in[2], out[2];
    // O_CLOEXEC closes every pipe end in the child at exec, except those copied onto 0 and 1 by
    // dup2.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    auto args = argvOf(argv);
    // The argument array is built before fork. The child exits with 127 when execv fails; execv
    // needs a path, since it does not search PATH.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent closed the child's ends above. Closing toChild_ therefore gives the child end of
    // input, and readLine sees end of output once the child exits.
    toChild_ = in[1];
    fromChild_ = out[0];
}

ChildProcess::~ChildProcess() {
    // A child still running is killed first, so the destructor never waits on a child that is
    // still running.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
}

std::string ChildProcess::readLine() {
    for (;;) {
        // A line already buffered is returned before reading more, since one read can bring
        // several lines.
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        char buf[256];
        ssize_t n = ::read(fromChild_, buf, sizeof buf);
        // At end of output or on a read error, returns whatever remains, possibly empty, and
        // leaves the buffer empty.
        if (n <= 0) {
            std::string rest;
            rest.swap(pending_);
            return rest;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

void ChildProcess::writeLine(const std::string& line) {
    std::string l = line + "\n";
    // A failed write is ignored.
    if (::write(toChild_, l.data(), l.size()) < 0) { /* the child has gone */
    }
}

int ChildProcess::finish() {
    // stdin is closed before waiting, so a child that reads until end of input can exit.
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (fromChild_ >= 0) ::close(fromChild_);
    fromChild_ = -1;
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runCommand(const std::vector<std::string>& argv, std::string* out, std::string* err,
               const std::vector<std::string>& extraEnv) {
    int o[2], e[2];
    // Returns -1 when the pipes cannot be made.
    if (::pipe2(o, O_CLOEXEC) != 0 || ::pipe2(e, O_CLOEXEC) != 0) return -1;
    auto args = argvOf(argv);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(o[1], 1);
        ::dup2(e[1], 2);
        // stdin comes from /dev/null, so the command never waits on the test's input.
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        // Each entry has the form NAME=value and is set only in the child. putenv keeps a pointer
        // into the string, which lives on in the child's copy of memory until exec.
        for (const auto& kv : extraEnv) ::putenv(const_cast<char*>(kv.c_str()));
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(o[1]);
    ::close(e[1]);
    std::string sOut, sErr;
    // Drain both pipes without blocking on either.
    bool openO = true, openE = true;
    // select reports which pipes are ready, so the loop reads only from those. Draining one pipe
    // to its end first could block while the child is stuck writing to the other, full pipe.
    while (openO || openE) {
        fd_set set;
        FD_ZERO(&set);
        if (openO) FD_SET(o[0], &set);
        if (openE) FD_SET(e[0], &set);
        // A select error stops the collection with whatever output has been read so far.
        if (::select(std::max(o[0], e[0]) + 1, &set, nullptr, nullptr, nullptr) < 0) break;
        char buf[65536];
        if (openO && FD_ISSET(o[0], &set)) {
            ssize_t n = ::read(o[0], buf, sizeof buf);
            // End of output or a read error marks this pipe as done.
            if (n <= 0)
                openO = false;
            else
                sOut.append(buf, static_cast<std::size_t>(n));
        }
        if (openE && FD_ISSET(e[0], &set)) {
            ssize_t n = ::read(e[0], buf, sizeof buf);
            if (n <= 0)
                openE = false;
            else
                sErr.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(o[0]);
    ::close(e[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = std::move(sOut);
    if (err) *err = std::move(sErr);
    // Returns the exit status (127 when the program could not be started), or -1 when the command
    // was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only EXbaseException is caught; any other exception propagates to the caller.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EXbaseException& e) {
        return e.what();
    }
    return "(no exception)";
}

std::vector<std::string> recnos(const std::string& jsonl) {
    std::vector<std::string> out;
    // Finds each `"_recno": ` key, which is 10 characters long. The value runs up to the next
    // comma or closing brace, so {"_recno": 3, ...} yields "3".
    for (std::size_t at = jsonl.find("\"_recno\": "); at != std::string::npos;
         at = jsonl.find("\"_recno\": ", at + 1)) {
        const std::size_t start = at + 10;
        out.push_back(jsonl.substr(start, jsonl.find_first_of(",}", start) - start));
    }
    return out;
}

int runCli(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::vector<std::string> argv{VOLTARI_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return runCommand(argv, out, err ? err : &ignored);
}

bool pythonHasModule(const std::string& module) {
    std::string out;
    // The interpreter must exist and be executable. The module counts as present when `import
    // module` exits with 0.
    return ::access("/usr/bin/python3", X_OK) == 0 &&
           runCommand({"/usr/bin/python3", "-c", "import " + module}, &out) == 0;
}

void writeIntegerCurrencyTable(const std::string& path) {
    DbfBuilder b;
    // Version 0x30 adds 263 header bytes. I (4 bytes) and Y (8 bytes) make 12 bytes of record
    // data, all set to zero.
    b.version = 0x30;
    b.field("I", 'I', 4).field("Y", 'Y', 8);
    b.record(std::string(12, '\0'));
    b.write(path);
}

}  // namespace voltari::test
