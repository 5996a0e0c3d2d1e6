#pragma once
// The process-wide identity slot: empty at start, filled once by the start-up task, read by the
// bridge command. The lock is held only while the record is filled or copied.
#include <mutex>
#include <optional>
#include <string>

namespace corvani {

struct AuthState {
    std::string deviceId;
};

class IdentitySlot {
public:
    void fill(AuthState state) {
        std::lock_guard guard(lock_);
        state_ = std::move(state);
    }
    std::optional<AuthState> copy() const {
        std::lock_guard guard(lock_);
        return state_;
    }

private:
    mutable std::mutex lock_;
    std::optional<AuthState> state_;
};

}  // namespace corvani
