/*
 * Keeps the field list of a structure being edited as a table model and brings each field into
 * line with the table kind. Changing a single field and changing the kind both pass through
 * fitted, which fixes the width, clears decimals the type cannot have and drops nullability
 * outside Visual FoxPro. Row edits announce their ranges to views with the matching begin/end
 * calls. Display texts come from the "frmStructure" table.
 */
#include "table/field_list_model.h"

#include <QSet>

#include "services/texts.h"

namespace voltari::app {
namespace {

const WindowTexts T("frmStructure");

}  // namespace

FieldListModel::FieldListModel(QObject* parent) : QAbstractTableModel(parent) {}

QString FieldListModel::typeText(char type, TableKind kind) {
    const char* key = nullptr;
    switch (type) {
        case 'C':
            key = "typeC";
            break;
        case 'N':
            key = "typeN";
            break;
        case 'F':
            key = "typeF";
            break;
        case 'D':
            key = "typeD";
            break;
        case 'L':
            key = "typeL";
            break;
        case 'M':
            key = "typeM";
            break;
        case 'G':
            key = "typeG";
            break;
        case 'I':
            key = "typeI";
            break;
        case 'Y':
            key = "typeY";
            break;
        case 'T':
            key = "typeT";
            break;
        case 'B':
            // Only 'B' depends on the kind, so Visual FoxPro and the other kinds describe it with
            // different texts.
            key = kind == TableKind::VisualFoxPro ? "typeB" : "typeBinary";
            break;
        case 'V':
            key = "typeV";
            break;
        case 'Q':
            key = "typeQ";
            break;
        default:
            // An unknown letter is shown bare, without a description.
            return QString(QLatin1Char(type));
    }
    // For 'N' this gives the table's "typeN" text followed by " (N)".
    return QStringLiteral("%1 (%2)").arg(T(key), QString(QLatin1Char(type)));
}

FieldSpec FieldListModel::fitted(FieldSpec f) const {
    const int fixed = TableStructure::fixedLength(f.type, kind_);
    // A zero from fixedLength means the type's width is free, so the width already entered is
    // kept.
    if (fixed) f.length = fixed;
    if (!TableStructure::hasDecimals(f.type, kind_)) f.decimals = 0;
    if (kind_ != TableKind::VisualFoxPro) f.nullable = false;
    return f;
}

void FieldListModel::setFields(const std::vector<FieldSpec>& fields) {
    beginResetModel();
    fields_ = fields;
    endResetModel();
}

void FieldListModel::setField(int row, const FieldSpec& field) {
    if (row < 0 || row >= rowCount()) return;
    fields_[static_cast<std::size_t>(row)] = fitted(field);
    // The whole row is reported, because fitted may have changed the width, decimals and nullable
    // flag along with the edited column.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void FieldListModel::setKind(TableKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    // Widths the old kind fixed are chosen again by the new one (a memo's 10 or 4 bytes).
    for (FieldSpec& f : fields_) f = fitted(f);
    if (!fields_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    // The header is announced because the number of columns follows the kind: it includes the
    // nullable column only for Visual FoxPro.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int FieldListModel::addField(int row) {
    QSet<QString> names;
    // Names are compared in upper case, so an existing "field4" also blocks "FIELD4".
    for (const FieldSpec& f : fields_) names.insert(f.name.toUpper());
    // The search starts at the count plus one: with FIELD1, FIELD2 and FIELD4 it tries FIELD4 and
    // then takes FIELD5.
    int n = static_cast<int>(fields_.size()) + 1;
    QString name;
    do {
        name = QStringLiteral("FIELD%1").arg(n++);
    } while (names.contains(name));
    // Any row outside the list, -1 included, appends the field; otherwise it goes just below the
    // given row.
    const int at = row < 0 || row >= rowCount() ? rowCount() : row + 1;
    beginInsertRows({}, at, at);
    fields_.insert(fields_.begin() + at, FieldSpec{name, 'C', 10, 0, false, {}});
    endInsertRows();
    return at;
}

void FieldListModel::removeField(int row) {
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows({}, row, row);
    fields_.erase(fields_.begin() + row);
    endRemoveRows();
}

int FieldListModel::moveField(int row, int by) {
    const int to = row + by;
    if (row < 0 || row >= rowCount() || to < 0 || to >= rowCount() || by == 0) return row;
    // beginMoveRows names the row before which the moved one lands.
    beginMoveRows({}, row, row, {}, by > 0 ? to + 1 : to);
    std::swap(fields_[static_cast<std::size_t>(row)], fields_[static_cast<std::size_t>(to)]);
    endMoveRows();
    return to;
}

int FieldListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

int FieldListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Nullable fields are Visual FoxPro's only.
    return kind_ == TableKind::VisualFoxPro ? ColumnCount : ColNullable;
}

QVariant FieldListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FieldSpec& f = fields_[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole &&
        (index.column() == ColWidth || index.column() == ColDecimals))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == ColName && !f.from.isEmpty() &&
        f.from.compare(f.name, Qt::CaseInsensitive) != 0)
        return T("renamedFrom").arg(f.from);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case ColName:
            return f.name;
        case ColType:
            return typeText(f.type, kind_);
        case ColWidth:
            return f.length;
        case ColDecimals:
            // A type without decimals shows an empty cell instead of its stored 0.
            return TableStructure::hasDecimals(f.type, kind_) ? QVariant(f.decimals) : QVariant();
        case ColNullable:
            return f.nullable ? T("yes") : QString();
        default:
            return {};
    }
}

QVariant FieldListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order of these keys matches the Column enum, so a section number indexes straight into
    // them.
    static const char* const names[] = {"colName", "colType", "colWidth", "colDecimals",
                                        "colNullable"};
    return section >= 0 && section < ColumnCount ? T(names[section]) : QVariant();
}

}  // namespace voltari::app
