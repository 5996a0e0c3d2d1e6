// SIGTERM, SIGINT and SIGHUP end the event loop normally (status 0) instead of killing the process.
#include "app/termination_signals.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace corvani {
namespace {

TEST(TerminationSignals, EachSignalQuitsTheEventLoopCleanly) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TerminationSignals handler;
        ASSERT_TRUE(handler.isActive());
        // Raised once the loop runs; a loop still running after 5 s ends with 2 instead.
        QTimer::singleShot(0, [signal] { std::raise(signal); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(5000);
        EXPECT_EQ(QCoreApplication::exec(), 0) << "signal " << signal;
    }
}

TEST(TerminationSignals, OnlyOneInstanceOwnsTheSignals) {
    TerminationSignals first;
    TerminationSignals second;
    EXPECT_TRUE(first.isActive());
    EXPECT_FALSE(second.isActive());
}

}  // namespace
}  // namespace corvani
