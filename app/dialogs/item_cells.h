// The cells of the dialogs' read-only lists.
#pragma once

#include <QStandardItem>
#include <QString>

namespace voltari::app {

// A cell the user cannot edit; numbers lean right as in the grid.
QStandardItem* readOnlyCell(const QString& text, bool number = false);

}  // namespace voltari::app
