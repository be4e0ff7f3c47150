// The second program of the write-model test: a dataset of its own on the shared table with
// every index file open, writing what it is told between the test's own steps.
// Usage: model_writer FOLDER TABLE INDEXFILE...
// Commands, one per line; each answers one line, "ok" or "error MESSAGE":
//   put RECNO FIELD=HEX...   edit the record and post the fields (values hex-encoded bytes in
//                            the table's code page; a memo field's value is its text)
//   append FIELD=HEX...      append a record with the fields
//   delete RECNO | recall RECNO
// The process ends when stdin closes.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/globals.h"
#include "table/dataset.h"

using namespace voltari;

namespace {

std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

void setFields(TXbaseDataSet& ds, std::istringstream& in) {
    std::string item;
    while (in >> item) {
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const std::string value = unhex(item.substr(eq + 1));
        TField& field = ds.FieldByName(name);
        if (field.DataType() == TFieldType::ftMemo)
            ds.MemoSave(name, value);
        else
            field.SetAsString(value);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    TXbaseDataSet ds;
    try {
        ds.TranslateASCII = false;
        ds.UseDeleted = true;
        ds.SetDatabaseName(argv[1]);
        ds.SetTableName(argv[2]);
        ds.SetIndexFiles(std::vector<std::string>(argv + 3, argv + argc));
        ds.Open();
    } catch (const EXbaseException& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    std::cout << "ok" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        try {
            // As the program does on its timer: another program's writes are taken in first.
            if (ds.ExternalChange() != 0) ds.Refresh();
            if (command == "put") {
                long n = 0;
                in >> n;
                ds.SetRecNo(n);
                ds.Edit();
                setFields(ds, in);
                ds.Post();
            } else if (command == "append") {
                ds.Append();
                setFields(ds, in);
                ds.Post();
            } else if (command == "delete" || command == "recall") {
                long n = 0;
                in >> n;
                ds.SetRecNo(n);
                if (command == "delete")
                    ds.Delete();
                else
                    ds.Recall();
            } else {
                std::cout << "error unknown command" << std::endl;
                continue;
            }
            std::cout << "ok" << std::endl;
        } catch (const EXbaseException& e) {
            if (ds.State() != TDataSetState::dsBrowse) ds.Cancel();
            std::cout << "error " << e.what() << std::endl;
        }
    }
    return 0;
}
