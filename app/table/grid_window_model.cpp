/*
 * Presents a window of the grid's row list (GridRows) to the tree view as a tree model: only the
 * positions from top_ over span_ rows become nodes. Grouping rows are roots that hold the window's
 * table rows of their group; ungrouped table rows are roots of their own; detail rows hang under
 * table rows and are read from the MasterDetailChain only when the view first asks for a row's
 * children. listed_ keeps one node per window position, which lets indexAt and windowIndex turn
 * row-list positions and table rows into view indexes. Every change of table, chain, window or the
 * table's shape resets the model and rebuilds the tree from scratch, so detail rows are read again
 * on demand; cell values of grouping and table rows are fetched from the table model when asked,
 * and detail values are stored in their nodes.
 */
#include "table/grid_window_model.h"

#include <QFont>
#include <QTimer>

#include "services/texts.h"
#include "table/grid_rows.h"
#include "table/master_detail_chain.h"
#include "table/table_model.h"

namespace voltari::app {

// A row of the window: grouping and table rows carry only their place (values come from the
// table model); detail rows carry their values, read when their parent was expanded.
struct GridWindowModel::Node {
    // Null for a root; the child's index carries this pointer as its internal pointer, which is
    // how nodeOf and parent find their way.
    Node* parent = nullptr;
    // The node's place among its parent's children (or among the roots), the row its index is
    // created with.
    int row = 0;
    int level = 0;  // -1 a grouping row, 0 a table row, n a row of detail level n
    int group = -1;
    // Set only on table rows; their record and cells are always looked up in the table model
    // through it.
    int tableRow = -1;
    // The row-list position of a grouping or table row; -1 on detail rows, whose position is their
    // table row's.
    int position = -1;
    // The first child of an expanded row, holding the next level's field names (or a read error)
    // rather than a record.
    bool caption = false;
    // Set once children were read, even when none were found, so loadChildren never reads twice.
    bool loaded = false;
    // Only detail rows keep their record; a table row's comes from recordAt at each call.
    std::int32_t record = 0;
    QStringList values;
    std::vector<std::unique_ptr<Node>> children;
};

GridWindowModel::GridWindowModel(QObject* parent) : QAbstractItemModel(parent) {}

GridWindowModel::~GridWindowModel() = default;

void GridWindowModel::setTableModel(TableModel* table, GridRows* rows) {
    // The old table's and row list's signals must stop rebuilding this window before the new ones
    // are connected.
    if (table_) disconnect(table_, nullptr, this, nullptr);
    if (rows_) disconnect(rows_, nullptr, this, nullptr);
    beginResetModel();
    resetting_ = true;
    table_ = table;
    // The row list goes with a null table, so rebuild sees zero rows.
    rows_ = table ? rows : nullptr;
    top_ = 0;
    rebuild();
    endResetModel();
    // resetting_ is lowered only after endResetModel, so anything reacting to modelReset still
    // sees it set.
    resetting_ = false;
    if (!table_) return;
    // The window is a few dozen rows: any change of the table's shape takes it afresh.
    connect(table_, &QAbstractItemModel::modelReset, this, &GridWindowModel::tableChanged);
    connect(table_, &QAbstractItemModel::layoutChanged, this, &GridWindowModel::tableChanged);
    connect(table_, &QAbstractItemModel::rowsInserted, this, &GridWindowModel::tableRowsChanged);
    connect(table_, &QAbstractItemModel::rowsRemoved, this, &GridWindowModel::tableRowsChanged);
    // Changed cells leave the tree's shape as it is, so instead of a rebuild every cell of the
    // roots, and of the table rows under each grouping root, is announced changed; detail rows
    // keep their stored values.
    connect(table_, &QAbstractItemModel::dataChanged, this, [this] {
        const int last = columnCount() - 1;
        if (roots_.empty() || last < 0) return;
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(roots_.size()) - 1, last));
        for (const auto& root : roots_) {
            if (root->level >= 0 || root->children.empty()) continue;
            const QModelIndex parent = createIndex(root->row, 0, nullptr);
            Q_EMIT dataChanged(index(0, 0, parent),
                               index(static_cast<int>(root->children.size()) - 1, last, parent));
        }
    });
}

void GridWindowModel::setChain(MasterDetailChain* chain) {
    beginResetModel();
    resetting_ = true;
    chain_ = chain;
    rebuild();
    endResetModel();
    resetting_ = false;
}

void GridWindowModel::setWindow(int top, int span) {
    // This rebuild already covers a queued one, so a pending flush finds nothing to do.
    pending_ = false;
    beginResetModel();
    resetting_ = true;
    top_ = top;
    // A negative span gives an empty window.
    span_ = std::max(0, span);
    rebuild();
    endResetModel();
    resetting_ = false;
}

void GridWindowModel::tableRowsChanged() {
    // A burst of inserts and removals schedules a single rebuild on the next pass of the event
    // loop.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, &GridWindowModel::flush);
}

void GridWindowModel::flush() {
    // Skipped when setWindow or tableChanged rebuilt in the meantime.
    if (pending_) tableChanged();
}

void GridWindowModel::tableChanged() {
    pending_ = false;
    beginResetModel();
    resetting_ = true;
    rebuild();
    endResetModel();
    resetting_ = false;
}

void GridWindowModel::rebuild() {
    roots_.clear();
    listed_.clear();
    inside_ = false;
    const int rows = rows_ ? rows_->count() : 0;
    // A top past the end is pulled back to the last row; e.g. 100 rows, top 120 and span 30 give
    // top 99 and one row in the window.
    top_ = std::clamp(top_, 0, std::max(0, rows - 1));
    const int count = std::clamp(rows - top_, 0, span_);
    roots_.reserve(static_cast<std::size_t>(count));
    listed_.reserve(static_cast<std::size_t>(count));
    Node* group = nullptr;
    const auto addGroup = [&](int g, int position) {
        auto node = std::make_unique<Node>();
        node->row = static_cast<int>(roots_.size());
        node->level = -1;
        node->group = g;
        node->position = position;
        // A grouping row's rows are the table rows of the window, not read from anywhere.
        node->loaded = true;
        group = node.get();
        roots_.push_back(std::move(node));
    };
    for (int p = top_; p < top_ + count; ++p) {
        // One node per position in order, so listed_[i] is the node of position top_ + i.
        const GridRows::Ref ref = rows_->at(p);
        if (ref.isGroup()) {
            addGroup(ref.group, p);
            listed_.push_back(group);
            continue;
        }
        auto node = std::make_unique<Node>();
        node->tableRow = ref.row;
        node->position = p;
        listed_.push_back(node.get());
        if (ref.group < 0) {
            node->row = static_cast<int>(roots_.size());
            roots_.push_back(std::move(node));
            continue;
        }
        // That extra grouping node becomes a root but is not added to listed_, since its position
        // lies above top_; listed_ and positions stay aligned.
        if (!group || group->group != ref.group) {
            // The window begins inside this group: its grouping row is above the window.
            addGroup(ref.group, rows_->positionOfGroup(ref.group));
            inside_ = true;
        }
        node->parent = group;
        node->row = static_cast<int>(group->children.size());
        group->children.push_back(std::move(node));
    }
}

// A root's index has a null internal pointer; any other index points at its parent, and its row
// picks the child. Out-of-range rows give null.
GridWindowModel::Node* GridWindowModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    auto* parent = static_cast<Node*>(index.internalPointer());
    const auto row = static_cast<std::size_t>(index.row());
    if (!parent) return row < roots_.size() ? roots_[row].get() : nullptr;
    return row < parent->children.size() ? parent->children[row].get() : nullptr;
}

void GridWindowModel::loadChildren(Node& node) const {
    if (node.loaded) return;
    node.loaded = true;
    // Caption rows and rows of the deepest level get no children.
    if (!chain_ || node.caption || node.level >= chain_->levels()) return;
    if (node.level < 0) return;
    // The records from the table row down to this node pick the detail rows.
    std::vector<std::int32_t> path;
    for (const Node* n = &node; n && n->level >= 0; n = n->parent)
        path.insert(path.begin(), n->level == 0 ? table_->recordAt(n->tableRow) : n->record);
    std::vector<MasterDetailChain::Row> rows;
    QStringList names;
    // When reading fails, the caption shows the exception's message in place of the field names.
    try {
        rows = chain_->rowsUnder(path);
        names = chain_->fieldNames(node.level + 1);
    } catch (const std::exception& e) {
        // A detail that cannot be read shows why in place of its rows.
        names = QStringList{QString::fromLocal8Bit(e.what())};
    }
    // The caption keeps row 0 from its default, being pushed first; detail rows follow from row 1.
    auto caption = std::make_unique<Node>();
    caption->parent = &node;
    caption->level = node.level + 1;
    caption->caption = true;
    caption->loaded = true;
    caption->values = std::move(names);
    node.children.push_back(std::move(caption));
    for (auto& r : rows) {
        auto child = std::make_unique<Node>();
        child->parent = &node;
        child->row = static_cast<int>(node.children.size());
        child->level = node.level + 1;
        child->record = r.record;
        child->values = std::move(r.values);
        node.children.push_back(std::move(child));
    }
}

// A detail row gives the table row it hangs under; a grouping row gives -1.
int GridWindowModel::tableRow(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    while (n && n->level > 0) n = n->parent;
    return n ? n->tableRow : -1;
}

int GridWindowModel::groupOf(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    return n && n->level < 0 ? n->group : -1;
}

// A detail row gives its table row's position; a grouping row its own, which for the extra
// grouping node lies above the window.
int GridWindowModel::positionOf(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    while (n && n->level > 0) n = n->parent;
    return n ? n->position : -1;
}

QModelIndex GridWindowModel::windowIndex(int row, int column) const {
    // Invalid when the row's position is outside the window or the row list has no place for it.
    return indexAt(rows_ ? rows_->positionOfRow(row) : -1, column);
}

QModelIndex GridWindowModel::indexAt(int position, int column) const {
    const int i = position - top_;
    if (i < 0 || i >= static_cast<int>(listed_.size()) || column < 0 || column >= columnCount())
        return {};
    const Node* n = listed_[static_cast<std::size_t>(i)];
    // A grouping row has data in column 0 only, so its index is always made in that column.
    return createIndex(n->row, n->level < 0 ? 0 : column, n->parent);
}

int GridWindowModel::level(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    // An invalid index reads as level 0.
    return n ? n->level : 0;
}

bool GridWindowModel::isCaption(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    return n && n->caption;
}

std::int32_t GridWindowModel::recordOf(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    if (!n || n->level < 0) return 0;
    return n->level == 0 ? table_->recordAt(n->tableRow) : n->record;
}

QModelIndex GridWindowModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount(parent)) return {};
    // Roots carry a null internal pointer.
    if (!parent.isValid())
        return row < static_cast<int>(roots_.size()) ? createIndex(row, column, nullptr)
                                                     : QModelIndex();
    Node* p = nodeOf(parent);
    if (!p) return {};
    // Asking for a child is what first reads a row's detail rows.
    loadChildren(*p);
    if (row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, column, p);
}

QModelIndex GridWindowModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Node* p = static_cast<Node*>(child.internalPointer());
    if (!p) return {};
    // The parent's own index is made from its row among its siblings and its parent's pointer.
    return createIndex(p->row, 0, p->parent);
}

int GridWindowModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(roots_.size());
    // Only column 0 carries children, as tree views expect.
    if (parent.column() > 0) return 0;
    Node* p = nodeOf(parent);
    if (!p) return 0;
    loadChildren(*p);
    return static_cast<int>(p->children.size());
}

int GridWindowModel::columnCount(const QModelIndex&) const {
    // Every row has as many cells as the widest level, so a detail wider than the table still
    // shows all its fields.
    int columns = table_ ? table_->columnCount() : 0;
    // For example a table of 5 columns with a level-1 detail of 8 fields gives 8 columns; the
    // field names are asked for on each call.
    if (chain_)
        for (int l = 1; l <= chain_->levels(); ++l)
            columns = std::max(columns, static_cast<int>(chain_->fieldNames(l).size()));
    return columns;
}

bool GridWindowModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !roots_.empty();
    if (parent.column() > 0) return false;
    const Node* p = nodeOf(parent);
    // A group always has rows; collapsed, none of them is in the window.
    if (p && p->level < 0) return true;
    if (!p || p->caption || !chain_ || p->level >= chain_->levels()) return false;
    // Before the row is expanded its detail rows are not read: it always offers an expander.
    return !p->loaded || !p->children.empty();
}

QVariant GridWindowModel::data(const QModelIndex& index, int role) const {
    const Node* n = nodeOf(index);
    if (!n) return {};
    if (n->level < 0) {
        if (index.column() > 0) return {};
        switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                // The count is groupEnd minus groupStart; a group from 10 to 14 shows 4.
                return Texts::text("frmChild", "groupCaption")
                    .arg(table_->headerData(table_->groupColumn(), Qt::Horizontal).toString(),
                         table_->groupValue(n->group))
                    .arg(table_->groupEnd(n->group) - table_->groupStart(n->group));
            case Qt::FontRole: {
                QFont f;
                f.setBold(true);
                return f;
            }
            default:
                return {};
        }
    }
    if (n->level == 0) {
        // Columns past the table's width exist only for wider detail levels and stay empty on
        // table rows.
        if (index.column() >= table_->columnCount()) return {};
        return table_->data(table_->index(n->tableRow, index.column()), role);
    }
    // A detail row's cells look as the main level's cells of such a field do: numbers to the
    // right, logicals as a check box.
    const FieldInfo* field = nullptr;
    if (!n->caption && chain_ && n->level <= chain_->levels()) {
        const std::vector<FieldInfo>& fields = chain_->fields(n->level);
        if (index.column() < static_cast<int>(fields.size()))
            field = &fields[static_cast<std::size_t>(index.column())];
    }
    const bool check = field && field->kind == FieldKind::Boolean;
    switch (role) {
        case Qt::DisplayRole:
            if (check) return {};
            return n->values.value(index.column());
        case Qt::EditRole:
        case Qt::ToolTipRole:
            return n->values.value(index.column());
        case Qt::CheckStateRole:
            if (!check) return {};
            // A logical field is checked only when its stored text, trimmed, is "T".
            return n->values.value(index.column()).trimmed() == QLatin1String("T") ? Qt::Checked
                                                                                   : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            // Caption rows have no field, so their names are left-aligned.
            if (field && field->numeric()) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (n->caption) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        default:
            return {};
    }
}

QVariant GridWindowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Sections past the table's width fall back to the base model's header text.
    if (table_ && section < table_->columnCount())
        return table_->headerData(section, orientation, role);
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags GridWindowModel::flags(const QModelIndex& index) const {
    const Node* n = nodeOf(index);
    if (!n) return Qt::NoItemFlags;
    if (n->level < 0) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A caption row cannot be selected.
    if (n->caption) return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (n->level > 0) {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Detail rows are selectable but never editable.
        return n->level >= chain_->levels() ? f | Qt::ItemNeverHasChildren : f;
    }
    // Cells past the table's width on a table row are selectable only.
    if (index.column() >= table_->columnCount()) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    Qt::ItemFlags f = table_->flags(table_->index(n->tableRow, index.column()));
    // Table rows may hold detail rows, whatever the table model says.
    if (chain_ && chain_->levels() > 0) f &= ~Qt::ItemNeverHasChildren;
    return f;
}

bool GridWindowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const Node* n = nodeOf(index);
    // Grouping, caption and detail rows, and the extra columns, refuse edits.
    if (!n || n->level != 0 || index.column() >= table_->columnCount()) return false;
    // The grid edits a row: its changes wait for the row's post.
    return table_->editCell(table_->index(n->tableRow, index.column()), value, role);
}

}  // namespace voltari::app
