// XBTableAttachment: what an upper layer hangs on a table and the table owns, so that the
// storage layer needs nothing of that layer. The expression layer keeps a table's link
// (expr/table_link.h) in one.
#pragma once

namespace voltari {

class XBTableAttachment {
  public:
    virtual ~XBTableAttachment() = default;
    // The table's OEM translation flag changed (kvSetTranslateAscii).
    virtual void translateChanged(bool translate) = 0;
};

}  // namespace voltari
