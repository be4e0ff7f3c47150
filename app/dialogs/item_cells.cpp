/*
 * Builds the non-editable cells, right-aligned for numbers, that the dialogs' read-only models
 * hold.
 */
#include "dialogs/item_cells.h"

namespace voltari::app {

QStandardItem* readOnlyCell(const QString& text, bool number) {
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace voltari::app
