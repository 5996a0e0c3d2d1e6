#pragma once
// When a page's renderer process keeps ending, reloading it again and again only loops. The guard
// decides after each end whether to reload or to give up: three ends within a minute give up; once
// the operator asks for one more try, an end within a minute of that try gives up at once.
#include <chrono>
#include <deque>
#include <optional>

namespace corvani {

class CrashLoopGuard {
public:
    using Clock = std::chrono::steady_clock;
    enum class Action { Reload, GiveUp };

    explicit CrashLoopGuard(int limit = 3, Clock::duration window = std::chrono::minutes(1));

    // The renderer ended at `now`.
    Action ended(Clock::time_point now);
    // The operator asked, after the guard gave up, for one more try at `now`.
    void retried(Clock::time_point now);

private:
    int limit_;
    Clock::duration window_;
    std::deque<Clock::time_point> ends_;
    std::optional<Clock::time_point> retriedAt_;
};

}  // namespace corvani
