// TCreateXbaseDataSet: makes a new table from field lines and opens it in a dataset.
//
// Field line: NAME;T;LENGTH;DECIMALS (name before the first ";", one type letter, the length,
// and the integer of up to 3 characters after the third ";"); names must not repeat in upper
// case. Execute():
//   no DBFTable                   "A table is not assigned to this object"
//   DBFTable open                 "Cannot perform this operation on an open table"
//   file exists, no AutoOverwrite OnConfirmOverwrite("Table exists.  Do you want to
//                                 overwrite?"); false (or no handler) returns false, the file
//                                 untouched
//   no lines, a bad or repeated   "Field list is invalid", nothing written
//   line
// The builder of DBFType writes the table (and its memo file); the dataset is then opened.
// The path is DBFTable's database folder and its TableName as given.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace voltari {

class TXbaseDataSet;

enum class TxbDBFTypes { Clipper, DBaseIII, DBaseIV, FoxPro2 };

class TCreateXbaseDataSet {
  public:
    bool AutoOverwrite = false;
    std::vector<std::string> CreateFields;
    TXbaseDataSet* DBFTable = nullptr;
    TxbDBFTypes DBFType = TxbDBFTypes::DBaseIII;
    // Asked before an existing file is replaced; true replaces it.
    std::function<bool(const std::string& question)> OnConfirmOverwrite;

    // True when the table was created (and opened).
    bool Execute();
};

}  // namespace voltari
