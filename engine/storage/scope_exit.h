// Runs a clean-up when a scope ends, also when it ends by an exception.
#pragma once

#include <utility>

namespace voltari {

template <class F>
class ScopeExit {
  public:
    explicit ScopeExit(F f, bool active = true) : f_(std::move(f)), active_(active) {}
    ~ScopeExit() {
        if (active_) f_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    F f_;
    bool active_;
};

}  // namespace voltari
