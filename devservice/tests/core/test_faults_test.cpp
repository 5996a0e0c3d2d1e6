#include <gtest/gtest.h>

#include "test_faults.h"

using corvani::dev::TestFaults;
using Drop = TestFaults::Drop;

TEST(TestFaults, TakesArmedFaultsOncePerRequestInOrderAndOnlyForTheirCall)
{
    TestFaults faults;
    EXPECT_EQ(faults.take("POST", QStringLiteral("test/user/add")), Drop::None);
    faults.arm("POST", QStringLiteral("test/user/add"), Drop::Answer);
    faults.arm("post", QStringLiteral("test/user/add"), Drop::Request);
    EXPECT_EQ(faults.take("PUT", QStringLiteral("test/user/add")), Drop::None);
    EXPECT_EQ(faults.take("POST", QStringLiteral("test/user/edit")), Drop::None);
    EXPECT_EQ(faults.take("POST", QStringLiteral("test/user/add")), Drop::Answer);
    EXPECT_EQ(faults.take("POST", QStringLiteral("test/user/add")), Drop::Request);
    EXPECT_EQ(faults.take("POST", QStringLiteral("test/user/add")), Drop::None);
}

TEST(TestFaults, ClearForgetsEverythingAndUnknownNamesArmNothing)
{
    TestFaults faults;
    faults.arm("POST", QStringLiteral("task/add"), TestFaults::dropFromName(QStringLiteral("request")));
    faults.arm("POST", QStringLiteral("task/add"), TestFaults::dropFromName(QStringLiteral("later")));
    faults.clear();
    EXPECT_EQ(faults.take("POST", QStringLiteral("task/add")), Drop::None);
    EXPECT_EQ(TestFaults::dropFromName(QStringLiteral("answer")), Drop::Answer);
}
