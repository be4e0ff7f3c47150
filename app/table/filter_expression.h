// The filter expressions the table window writes for the user: "Filter by Selection" from a
// field's stored value, and a new condition narrowing the filter in force.
#pragma once

#include <QString>

#include "table/table_source.h"

namespace voltari::app {

// A condition that takes the records whose field holds `stored` (the field's text as the file
// stores it, trailing blanks dropped: "yyyymmdd" for a date, "T"/"F" for a logical); empty for
// a field no expression compares (memos, blobs).
QString selectionFilter(const FieldInfo& field, const QString& stored);
// `added` on top of the filter in force: both must hold.
QString narrowFilter(const QString& current, const QString& added);
// A text literal of the expression language holding `text` (quotes it cannot contain are
// avoided by the other delimiters).
QString textLiteral(const QString& text);

}  // namespace voltari::app
