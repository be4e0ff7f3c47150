/*
 * Connects the table handler to its dataset: progress reports go to the dataset's status event,
 * and a record is kept only when the dataset's filter event and then the handler's own filter both
 * accept it.
 */
#include "table/dbf_object.h"

#include "table/dataset.h"

namespace voltari {

DBFObject::DBFObject(const std::string& fileName, const std::string& password, bool readWrite,
                     bool shared, TXbaseDataSet* dataSet)
    : XBO_dBHandler(fileName, password, readWrite, shared), dataSet_(dataSet) {}

void DBFObject::xbStatusUpdate(int code, std::int64_t value1, std::int64_t value2) {
    if (dataSet_)
        dataSet_->DoOnStatus(code, value1, value2);
    else
        XBO_dBHandler::xbStatusUpdate(code, value1, value2);
}

bool DBFObject::xbTestFilter() {
    bool accept = true;
    if (dataSet_) dataSet_->DoOnFilter(accept);
    return accept && XBO_dBHandler::xbTestFilter();
}

}  // namespace voltari
