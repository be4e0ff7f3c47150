// Runs one whole-table operation and kills itself with SIGKILL just before the N-th write,
// truncation, flush or rename that reaches the system, for the crash tests.
// Usage: whole_table_crasher OPERATION TABLE INDEX KILL_AT [PASSWORD NEW_PASSWORD | TARGET KEY]
//   OPERATION: pack, sort or password; KILL_AT 0 never kills.
// Prints the number of such calls made when the operation ends without being killed.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "storage/globals.h"
#include "storage/system.h"
#include "table/handler.h"

using namespace voltari;

namespace {

class CountingIo : public SystemIo {
  public:
    explicit CountingIo(long killAt) : killAt_(killAt) {}
    std::int64_t writeAt(int fd, const void* buffer, std::size_t count,
                         std::int64_t offset) override {
        step();
        return SystemIo::writeAt(fd, buffer, count, offset);
    }
    bool truncateFile(int fd, std::int64_t size) override {
        step();
        return SystemIo::truncateFile(fd, size);
    }
    bool syncFile(int fd) override {
        step();
        return SystemIo::syncFile(fd);
    }
    bool renameFile(const std::string& from, const std::string& to) override {
        step();
        return SystemIo::renameFile(from, to);
    }
    long calls() const { return calls_; }

  private:
    void step() {
        if (++calls_ == killAt_) kill(getpid(), SIGKILL);
    }
    long killAt_;
    long calls_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string op = argv[1];
    const std::string table = argv[2];
    const std::string index = argv[3];
    CountingIo io(std::stol(argv[4]));
    const std::string extra1 = argc > 5 ? argv[5] : "";
    const std::string extra2 = argc > 6 ? argv[6] : "";
    try {
        const std::string password = op == "password" ? extra1 : "";
        XBO_dBHandler handler(table, password, true, false);
        handler.xbIndexRoute(index);
        ScopedSystemIo seam(io);
        if (op == "pack") {
            handler.xbPack();
        } else if (op == "sort") {
            handler.xbSortFile(extra1, "", extra2, XBsetSortStatus::SortUp);
        } else if (op == "password") {
            handler.xbSetPassword(extra2);
        } else {
            return 2;
        }
    } catch (const EXbaseException& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << io.calls() << "\n";
    return 0;
}
