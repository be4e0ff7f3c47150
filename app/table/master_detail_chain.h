// MasterDetailChain: the detail levels of a table window. The window's table is opened a
// second time as a dataset (read-only: the grid's edits keep going through TableSource), and
// every level adds a dataset on a detail table linked to the level above by the dataset's
// master-detail link (MasterSource, MasterFields) over a CDX tag on the detail key field.
// Reading the rows under a row moves each dataset of the chain to the row's ancestors; the
// links then limit the detail to the matching keys.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "table/table_source.h"

namespace voltari {
class TXbaseDataSet;
class TDataSource;
}  // namespace voltari

namespace voltari::app {

class MasterDetailChain {
  public:
    struct Row {
        std::int32_t record = 0;
        QStringList values;
    };

    // Opens the window's table as the main level's dataset.
    explicit MasterDetailChain(const QString& mainPath);
    ~MasterDetailChain();
    MasterDetailChain(const MasterDetailChain&) = delete;
    MasterDetailChain& operator=(const MasterDetailChain&) = delete;

    // A dataset on the table at `path`, open shared (read-write unless `readOnly`), the
    // other properties at the class defaults.
    static std::unique_ptr<TXbaseDataSet> openTable(const QString& path, bool readOnly = false);
    static QStringList fieldNamesOf(TXbaseDataSet& dataSet);

    // Number of detail levels; level 0 is the window's table.
    int levels() const { return static_cast<int>(levels_.size()) - 1; }
    const QStringList& fieldNames(int level) const;
    // The level's fields as the grid shows them (kind, width, decimals), one per name.
    const std::vector<FieldInfo>& fields(int level) const;
    static std::vector<FieldInfo> fieldInfosOf(TXbaseDataSet& dataSet);

    // Hangs `detail` under the deepest level: builds the tag `detailField` on that field in
    // "<table name>.CDX" beside the detail table, orders the detail by it and links it to
    // `masterField` of the level above.
    void addLevel(std::unique_ptr<TXbaseDataSet> detail, const QString& masterField,
                  const QString& detailField);

    // Closes and opens again the main level's dataset (around a pack, which needs the table
    // to itself); the details follow through their links.
    void closeMain();
    void openMain();

    // The rows of level path.size() under the row whose records from the main level down
    // are `path`.
    std::vector<Row> rowsUnder(std::span<const std::int32_t> path);

  private:
    struct Level;
    std::vector<std::unique_ptr<Level>> levels_;
};

}  // namespace voltari::app
