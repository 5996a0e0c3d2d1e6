#include "sign_in_throttle.h"

#include <gtest/gtest.h>

#include <vector>

using corvani::dev::SignInPolicy;
using corvani::dev::SignInThrottle;
using corvani::dev::SignInVerdict;

namespace {

SignInPolicy smallPolicy()
{
    SignInPolicy p;
    p.freeAccountFailures = 2;
    p.freeAddressFailures = 4;
    p.firstDelayMs = 100;
    p.maxDelayMs = 300;
    p.accountLimit = 5;
    p.addressLimit = 8;
    p.refusalMs = 60'000;
    return p;
}

// Delays of successive failed attempts (-1: refused).
std::vector<qint64> burst(SignInThrottle& t, const QString& account, const QString& address, int attempts, qint64 at)
{
    std::vector<qint64> delays;
    for (int i = 0; i < attempts; ++i) {
        const SignInVerdict v = t.admit(account, address, at);
        delays.push_back(v.refused ? -1 : v.delayMs);
    }
    return delays;
}

}  // namespace

TEST(SignInThrottle, SlowsAnAccountDownThenRefusesItWhileOthersSignInAtOnce)
{
    SignInThrottle t(smallPolicy());
    EXPECT_EQ(burst(t, "13800000001", "10.0.0.1", 7, 1000), (std::vector<qint64>{0, 0, 100, 200, 300, -1, -1}));
    const SignInVerdict refused = t.admit("13800000001", "10.0.0.9", 2000);
    EXPECT_TRUE(refused.refused) << "the account is refused from any address";
    EXPECT_EQ(refused.retryAfterMs, 60'000 - 1000);
    EXPECT_EQ(t.admit("13800000002", "10.0.0.2", 2000).delayMs, 0) << "another account elsewhere is untouched";
}

TEST(SignInThrottle, RefusesAnAddressThatTriesManyAccounts)
{
    SignInThrottle t(smallPolicy());
    std::vector<qint64> delays;
    for (int i = 0; i < 9; ++i) {
        const SignInVerdict v = t.admit(QStringLiteral("1380000%1").arg(1000 + i), "10.0.0.1", 1000);
        delays.push_back(v.refused ? -1 : v.delayMs);
    }
    EXPECT_EQ(delays, (std::vector<qint64>{0, 0, 0, 0, 100, 200, 300, 300, -1}));
    EXPECT_FALSE(t.admit("13800001000", "10.0.0.2", 1000).refused);
}

TEST(SignInThrottle, ARefusalEndsAfterItsTimeWithAFreshStart)
{
    SignInThrottle t(smallPolicy());
    burst(t, "13800000001", "10.0.0.1", 5, 1000);
    EXPECT_TRUE(t.admit("13800000001", "10.0.0.1", 60'999).refused);
    const SignInVerdict later = t.admit("13800000001", "10.0.0.1", 61'000);
    EXPECT_FALSE(later.refused);
    EXPECT_EQ(later.delayMs, 0);
}

TEST(SignInThrottle, SuccessClearsTheAccountAndTakesItsAttemptBack)
{
    SignInThrottle t(smallPolicy());
    burst(t, "13800000001", "10.0.0.1", 3, 1000);
    EXPECT_EQ(t.admit("13800000001", "10.0.0.1", 1000).delayMs, 200);
    t.succeeded("13800000001", "10.0.0.1", 1000);
    EXPECT_EQ(t.admit("13800000001", "10.0.0.1", 1000).delayMs, 0);
    // Three failures and one attempt in flight remain on the address: the fifth is its first delayed one.
    EXPECT_EQ(t.admit("13800000003", "10.0.0.1", 1000).delayMs, 100);
}

TEST(SignInThrottle, OldFailuresAreForgottenAndMemoryStaysBounded)
{
    SignInPolicy p = smallPolicy();
    p.maxTracked = 50;
    SignInThrottle t(p);
    burst(t, "13800000001", "10.0.0.1", 4, 1000);
    EXPECT_EQ(t.admit("13800000001", "10.0.0.1", 1000 + 60'000).delayMs, 0);
    for (int i = 0; i < 1000; ++i)
        t.admit(QStringLiteral("name-%1").arg(i), QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250), 70'000 + i);
    EXPECT_LE(t.trackedCount(), size_t(50));
}
