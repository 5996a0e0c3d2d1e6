// The rule that stops reloading a page whose renderer keeps ending.
#include "core/crash_loop_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvani {
namespace {

using Action = CrashLoopGuard::Action;
using std::chrono::seconds;

CrashLoopGuard::Clock::time_point at(int second) { return CrashLoopGuard::Clock::time_point{} + seconds(1000 + second); }

std::vector<Action> endsAt(CrashLoopGuard& guard, const std::vector<int>& times) {
    std::vector<Action> actions;
    for (int time : times) actions.push_back(guard.ended(at(time)));
    return actions;
}

TEST(CrashLoopGuard, ThreeEndsWithinAMinuteGiveUpOthersReload) {
    const struct {
        std::vector<int> times;
        std::vector<Action> expected;
    } cases[] = {
        {{0}, {Action::Reload}},
        {{0, 1}, {Action::Reload, Action::Reload}},
        {{0, 1, 2}, {Action::Reload, Action::Reload, Action::GiveUp}},
        {{0, 30, 59}, {Action::Reload, Action::Reload, Action::GiveUp}},
        // The first end has left the minute when the third comes.
        {{0, 30, 60}, {Action::Reload, Action::Reload, Action::Reload}},
        {{0, 40, 80, 120, 160}, {Action::Reload, Action::Reload, Action::Reload, Action::Reload, Action::Reload}},
        {{0, 50, 70, 75}, {Action::Reload, Action::Reload, Action::Reload, Action::GiveUp}},
        // A working day with an end now and then never gives up.
        {{0, 3600, 7200, 7201}, {Action::Reload, Action::Reload, Action::Reload, Action::Reload}},
    };
    for (const auto& c : cases) {
        CrashLoopGuard guard;
        EXPECT_EQ(endsAt(guard, c.times), c.expected) << "first end at " << c.times.front() << ", " << c.times.size() << " ends";
    }
}

TEST(CrashLoopGuard, TheOperatorsTryGivesUpAtOnceWhenItEndsWithinAMinute) {
    CrashLoopGuard guard;
    ASSERT_EQ(endsAt(guard, {0, 1, 2}).back(), Action::GiveUp);
    guard.retried(at(10));
    EXPECT_EQ(guard.ended(at(15)), Action::GiveUp);
    guard.retried(at(20));
    // The try held for more than a minute: the renderer is counted as any other again.
    EXPECT_EQ(endsAt(guard, {90, 91, 92}), (std::vector<Action>{Action::Reload, Action::Reload, Action::GiveUp}));
}

TEST(CrashLoopGuard, EndsBeforeGivingUpDoNotCountAfterTheTry) {
    CrashLoopGuard guard;
    ASSERT_EQ(endsAt(guard, {0, 1, 2}).back(), Action::GiveUp);
    guard.retried(at(3));
    EXPECT_EQ(guard.ended(at(70)), Action::Reload);
    EXPECT_EQ(guard.ended(at(71)), Action::Reload);
}

}  // namespace
}  // namespace corvani
