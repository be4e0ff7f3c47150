// DBFObject: the table handler of a dataset. It passes the engine's progress reports to the
// dataset's OnStatus and lets the dataset's OnFilterRecord veto records during navigation.
#pragma once

#include <string>

#include "table/handler.h"

namespace voltari {

class TXbaseDataSet;

class DBFObject : public XBO_dBHandler {
  public:
    // Stores the dataset (may be null), then opens the table as the handler does.
    DBFObject(const std::string& fileName, const std::string& password, bool readWrite, bool shared,
              TXbaseDataSet* dataSet);

    // With a dataset: its status event; without one: the handler's own.
    void xbStatusUpdate(int code, std::int64_t value1, std::int64_t value2) override;
    // Accepted unless the dataset's OnFilterRecord rejects the record in RecordArea.
    bool xbTestFilter() override;

  private:
    TXbaseDataSet* dataSet_;
};

}  // namespace voltari
