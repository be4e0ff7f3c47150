// Holds one lock on a table in a process of its own, for the multi-process lock tests.
// Usage: lock_holder TABLE PROTOCOL KIND [RECNO]
//   PROTOCOL: default | db4 | clipper | fox
//   KIND: record | append | table | full | try-record
// Prints "locked" or "refused", then waits until its stdin closes. With "try-record" it only
// tries the lock, prints the answer and exits.
#include <iostream>
#include <string>

#include "storage/dbf_table.h"
#include "storage/globals.h"

using namespace voltari;

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string protocolName = argv[2], kind = argv[3];
    const long recno = argc > 4 ? std::stol(argv[4]) : 1;
    XBsetLokProtocol protocol = XBsetLokProtocol::Default;
    if (protocolName == "db4") protocol = XBsetLokProtocol::DB4Lock;
    if (protocolName == "clipper") protocol = XBsetLokProtocol::ClipLock;
    if (protocolName == "fox") protocol = XBsetLokProtocol::FoxLock;
    try {
        XBO_dBaseDBF table(argv[1], "", true, true);
        table.xbSetLockProtocol(protocol);
        bool ok = false;
        if (kind == "record" || kind == "try-record") {
            table.xbGetRec(recno);
            ok = table.xbRLock();
        } else if (kind == "append") {
            ok = table.xbLockAppend();
        } else if (kind == "table") {
            ok = table.xbFLock();
        } else if (kind == "full") {
            ok = table.xbLockFullFile();
        }
        std::cout << (ok ? "locked" : "refused") << std::endl;
        if (kind != "try-record") {
            std::string line;
            std::getline(std::cin, line);
        }
        if (ok) table.xbLockOff();
    } catch (const EXbaseException& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
