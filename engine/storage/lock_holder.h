// XBLockHolder: one level of a lock, held for the holder's lifetime and released when it ends,
// also when the scope ends by an exception.
//
// It works with anything that has `bool lock()` (true when taken) and `unlock()`: the table's
// record, append and table locks below in dbf_table.h, and the lock of an index file through a
// two-line adapter of the index layer.
#pragma once

#include <concepts>
#include <utility>

#include "storage/disk_file.h"

namespace voltari {

template <class L>
concept XBLockable = requires(L& l) {
    { l.lock() } -> std::convertible_to<bool>;
    l.unlock();
};

enum class XBLockWait {
    Once,   // one attempt
    Retry,  // retried as retryLock does (XBwrdAccessMiliSeconds / XBwrdAccessMSecDelay)
};

template <XBLockable Lockable>
class XBLockHolder {
  public:
    explicit XBLockHolder(Lockable lockable, XBLockWait wait = XBLockWait::Retry)
        : lockable_(std::move(lockable)) {
        held_ = wait == XBLockWait::Retry ? retryLock([this] { return bool(lockable_.lock()); })
                                          : bool(lockable_.lock());
    }
    ~XBLockHolder() {
        try {
            release();
        } catch (...) {
            // A destructor cannot report; closing the file releases the region anyway.
        }
    }
    XBLockHolder(const XBLockHolder&) = delete;
    XBLockHolder& operator=(const XBLockHolder&) = delete;

    // True while the lock is held.
    bool owns() const { return held_; }
    explicit operator bool() const { return held_; }

    // Releases the level now (a release that fails raises here, not in the destructor).
    void release() {
        if (!held_) return;
        held_ = false;
        lockable_.unlock();
    }

  private:
    Lockable lockable_;
    bool held_ = false;
};

}  // namespace voltari
