// XBAppendUndo: takes back the records one operation appended under its append lock, without
// taking back what other programs changed meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace voltari {

class XBO_dBHandler;
class XBobjIndexFile;
class XBWriteJournal;

// Made once the append lock is held and before the first append; the lock must stay held
// until commit() or takeBack(). Other programs may meanwhile change existing records, their
// memos and keys (they need no append lock). takeBack() puts a file back byte for byte when
// nobody else wrote it since (XBWriteJournal); otherwise it undoes only this operation's own
// records: the table is cut back to its old end with the end mark and its header counts the
// old records again, an index file is built again from the table, and memo blocks written for
// them stay as unused space (cutting them off could cut off another program's memos behind
// them).
class XBAppendUndo {
  public:
    explicit XBAppendUndo(XBO_dBHandler& table);
    ~XBAppendUndo();
    XBAppendUndo(const XBAppendUndo&) = delete;
    XBAppendUndo& operator=(const XBAppendUndo&) = delete;

    // The appended records stay.
    void commit();
    // Takes them back (once); raises when a file could not be put back.
    void takeBack();

  private:
    void takeBackMemo();
    void takeBackTable();

    XBO_dBHandler& Table;
    std::int64_t Count;
    std::unique_ptr<XBWriteJournal> TableJournal;
    std::unique_ptr<XBWriteJournal> MemoJournal;
    std::vector<std::pair<XBobjIndexFile*, std::unique_ptr<XBWriteJournal>>> IndexJournals;
};

}  // namespace voltari
