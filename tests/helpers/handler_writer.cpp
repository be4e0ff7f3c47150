// Mixed writes through the table handler from a process of its own, for the multi-process
// upkeep tests. Usage: handler_writer TABLE INDEX PROTOCOL WRITER COUNT
//   PROTOCOL: 0 Default, 1 DB4Lock, 2 ClipLock, 3 FoxLock
// Prints "ready" and waits for a line on stdin; then does COUNT writes (appends, puts that
// change the key or not, deletes, recalls of random records, each under its record lock with
// the record read afresh) with the index's tag ordering navigation, and prints "done".
#include <iostream>
#include <string>

#include "storage/disk_file.h"
#include "storage/globals.h"
#include "table/handler.h"

using namespace voltari;

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    try {
        XBO_dBHandler table(argv[1], "", true, true);
        table.xbSetLockProtocol(static_cast<XBsetLokProtocol>(std::stoi(argv[3])));
        if (table.xbIndexRoute(argv[2]) != 0) return 3;
        table.xbSetTagTo(table.indexFile(1)->TagByNumber(0)->TagName);
        const std::string writer = argv[4];
        const int count = std::stoi(argv[5]);
        std::uint32_t state = 17u + static_cast<std::uint32_t>(std::stoi(writer)) * 7919u;
        auto next = [&state](std::uint32_t bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % bound;
        };
        std::cout << "ready" << std::endl;
        std::string go;
        std::getline(std::cin, go);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t kind = next(10);
            if (kind < 3) {
                table.xbBlank();
                table.xbStringPut("NAME", "w" + writer + "-" + std::to_string(next(100)));
                table.xbAppend();
                continue;
            }
            table.xbHdrRead();
            const std::int64_t n = 1 + next(static_cast<std::uint32_t>(table.recordCount()));
            table.xbGetRec(n);
            if (!retryLock([&] { return table.xbRLock(); })) continue;
            table.xbGetRec(n);
            if (kind < 6) {
                table.xbStringPut("NAME", "p" + writer + "-" + std::to_string(next(100)));
                table.xbPutRec(n);
            } else if (kind < 7) {
                table.xbStringPut("NOTE", std::to_string(i));
                table.xbPutRec(n);
            } else if (kind < 9) {
                table.xbDeleteRec();
            } else {
                table.xbUndelete();
            }
            table.xbLockOff();
            if (i % 20 == 0) table.xbSkip(1);
        }
        std::cout << "done" << std::endl;
    } catch (const EXbaseException& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
