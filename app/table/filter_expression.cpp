/*
 * Builds xBase filter text from a field's stored value and joins a new condition onto the filter
 * in force; literals are quoted with a delimiter the text does not contain.
 */
#include "table/filter_expression.h"

namespace voltari::app {

QString textLiteral(const QString& text) {
    if (!text.contains(u'"')) return u'"' + text + u'"';
    if (!text.contains(u'\'')) return u'\'' + text + u'\'';
    // With no other delimiter left, brackets are used: a text that contains both " and ' becomes
    // [text].
    return u'[' + text + u']';
}

QString selectionFilter(const FieldInfo& field, const QString& stored) {
    const QString value = stored.trimmed();
    const QString& name = field.name;
    switch (field.kind) {
        case FieldKind::Memo:
        case FieldKind::Blob:
        case FieldKind::DateTime:
            return {};
        case FieldKind::Boolean:
            // Only "T" selects true; "F", a blank or anything else selects .NOT. name.
            return value.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0
                       ? name
                       : QStringLiteral(".NOT. ") + name;
        case FieldKind::Date:
            if (value.isEmpty()) return QStringLiteral("EMPTY(%1)").arg(name);
            return QStringLiteral("DTOS(%1) = %2").arg(name, textLiteral(value));
        case FieldKind::String: {
            QString text = stored;
            while (!text.isEmpty() && text.back() == u' ') text.chop(1);
            if (text.isEmpty()) return QStringLiteral("EMPTY(%1)").arg(name);
            // The whole value, not every value it begins.
            return QStringLiteral("TRIM(%1) == %2").arg(name, textLiteral(text));
        }
        default:
            if (value.isEmpty()) return QStringLiteral("EMPTY(%1)").arg(name);
            // Only a number goes in as a number; anything else the field holds is compared as
            // the text it is.
            bool number = false;
            value.toDouble(&number);
            // Type 'T' is quoted even when its text reads as a number; "12.5" otherwise gives NAME
            // = 12.5 and "abc" gives NAME = "abc".
            if (!number || field.type == 'T')
                return QStringLiteral("%1 = %2").arg(name, textLiteral(value));
            return QStringLiteral("%1 = %2").arg(name, value);
    }
}

QString narrowFilter(const QString& current, const QString& added) {
    const QString before = current.trimmed();
    if (before.isEmpty()) return added;
    if (added.isEmpty()) return before;
    // The parentheses keep an .OR. in force together: "A .OR. B" and "C" give "(A .OR. B) .AND.
    // C".
    return QStringLiteral("(%1) .AND. %2").arg(before, added);
}

}  // namespace voltari::app
