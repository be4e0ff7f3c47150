// Template body of retryLock, kept apart so disk_file.h reads as an interface.
#pragma once

#include <chrono>
#include <thread>

namespace voltari {

template <class Attempt>
bool retryLock(Attempt&& attempt) {
    const auto& s = lockRetrySettings();
    const int delay = s.XBwrdAccessMSecDelay ? s.XBwrdAccessMSecDelay : 1;
    int attempts = s.XBwrdAccessMiliSeconds / delay;
    if (attempts < 1) attempts = 1;
    for (int i = 0; i < attempts; ++i) {
        if (attempt()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(s.XBwrdAccessMSecDelay));
    }
    return false;
}

}  // namespace voltari
