#include "core/crash_loop_guard.h"

namespace corvani {

CrashLoopGuard::CrashLoopGuard(int limit, Clock::duration window) : limit_(limit < 1 ? 1 : limit), window_(window) {}

CrashLoopGuard::Action CrashLoopGuard::ended(Clock::time_point now) {
    const bool tryFailed = retriedAt_ && now - *retriedAt_ < window_;
    retriedAt_.reset();
    while (!ends_.empty() && now - ends_.front() >= window_) ends_.pop_front();
    ends_.push_back(now);
    if (!tryFailed && static_cast<int>(ends_.size()) < limit_) return Action::Reload;
    // Giving up starts the count afresh: what happens after the operator's try is counted anew.
    ends_.clear();
    return Action::GiveUp;
}

void CrashLoopGuard::retried(Clock::time_point now) { retriedAt_ = now; }

}  // namespace corvani
