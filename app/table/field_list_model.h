// FieldListModel: the fields of a structure being edited, one row each (name, type, width,
// decimals, nullable), for a table of a chosen kind. Widths of types whose size the kind
// fixes follow the type; a field keeps the name of the old field it came from, so that a
// rename carries its values.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "table/table_structure.h"

namespace voltari::app {

class FieldListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { ColName, ColType, ColWidth, ColDecimals, ColNullable, ColumnCount };

    explicit FieldListModel(QObject* parent = nullptr);

    void setFields(const std::vector<FieldSpec>& fields);
    const std::vector<FieldSpec>& fields() const { return fields_; }
    const FieldSpec& field(int row) const { return fields_.at(static_cast<std::size_t>(row)); }
    // Changes one field; the width and decimals follow what its type allows.
    void setField(int row, const FieldSpec& field);

    // The kind decides the types, fixed widths and whether fields may be nullable; fields of a
    // type the kind lacks stay (and are named by TableStructure::fieldProblem).
    void setKind(TableKind kind);
    TableKind kind() const { return kind_; }

    // A new field after `row` (-1: at the end) with a name no other field has; its row.
    int addField(int row);
    void removeField(int row);
    // Swaps the field with its neighbour; the row it went to (the same when it could not).
    int moveField(int row, int by);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The type's description in the current language ("Character", "Numeric").
    static QString typeText(char type, TableKind kind);

  private:
    FieldSpec fitted(FieldSpec field) const;

    std::vector<FieldSpec> fields_;
    TableKind kind_ = TableKind::DBase3;
};

}  // namespace voltari::app
