// A dataset in a process of its own, driven line by line from stdin, for the two-process
// dataset tests.
// Usage: dataset_editor FOLDER TABLE [INDEXFILE TAG]
// Commands, one per line; each answers one line, "ok" or "ok VALUE" or "error MESSAGE":
//   goto N         make record N the active row
//   edit           start an edit (takes the record lock)
//   append         start a new record at the end
//   set FIELD TEXT set a field of the row being edited
//   get FIELD      the field's value
//   post | cancel  end the edit
// The process ends when stdin closes.
#include <iostream>
#include <sstream>
#include <string>

#include "storage/globals.h"
#include "table/dataset.h"

using namespace voltari;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    TXbaseDataSet ds;
    try {
        ds.SetDatabaseName(argv[1]);
        ds.SetTableName(argv[2]);
        if (argc > 4) {
            ds.SetIndexFiles({argv[3]});
            ds.SetIndexName(argv[4]);
        }
        ds.Open();
    } catch (const EXbaseException& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    std::cout << "ok" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, field, text;
        in >> command;
        try {
            if (command == "goto") {
                long n = 0;
                in >> n;
                ds.SetRecNo(n);
                std::cout << "ok" << std::endl;
            } else if (command == "edit") {
                ds.Edit();
                std::cout << "ok" << std::endl;
            } else if (command == "append") {
                ds.Append();
                std::cout << "ok" << std::endl;
            } else if (command == "set") {
                in >> field;
                std::getline(in >> std::ws, text);
                ds.FieldByName(field).SetAsString(text);
                std::cout << "ok" << std::endl;
            } else if (command == "get") {
                in >> field;
                std::cout << "ok " << ds.FieldByName(field).AsString() << std::endl;
            } else if (command == "post") {
                ds.Post();
                std::cout << "ok" << std::endl;
            } else if (command == "cancel") {
                ds.Cancel();
                std::cout << "ok" << std::endl;
            } else {
                std::cout << "error unknown command" << std::endl;
            }
        } catch (const EXbaseException& e) {
            std::cout << "error " << e.what() << std::endl;
        }
    }
    return 0;
}
