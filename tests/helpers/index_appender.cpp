// Appends records to a shared table with an NTX index open, from a process of its own, for
// the multi-process index tests. Usage: index_appender TABLE INDEX PROTOCOL WRITER COUNT
//   PROTOCOL: 0 Default, 1 DB4Lock, 2 ClipLock, 3 FoxLock
// Prints "ready" and waits for a line on stdin; then appends COUNT records named
// "w<WRITER>-<i>", changing the key of every third one it appended just after, and prints
// "done".
#include <iostream>
#include <string>

#include "storage/globals.h"
#include "table/handler.h"

using namespace voltari;

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    try {
        XBO_dBHandler table(argv[1], "", true, true);
        table.xbSetLockProtocol(static_cast<XBsetLokProtocol>(std::stoi(argv[3])));
        if (table.xbIndexRoute(argv[2]) != 0) return 3;
        const std::string writer = argv[4];
        const int count = std::stoi(argv[5]);
        std::cout << "ready" << std::endl;
        std::string go;
        std::getline(std::cin, go);
        for (int i = 0; i < count; ++i) {
            table.xbBlank();
            table.xbStringPut("NAME", "w" + writer + "-" + std::to_string(i));
            table.xbAppend();
            if (i % 3 == 0) {
                const std::int64_t mine = table.currentRecord();
                table.xbGetRec(mine);
                table.xbStringPut("NAME", "x" + writer + "-" + std::to_string(i));
                table.xbPutRec(mine);
            }
        }
        std::cout << "done" << std::endl;
    } catch (const EXbaseException& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
