#include "platform/AutoResetEvent.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(AutoResetEvent, setBeforeWaitIsNotLostAndResetsAfterOneWait) {
    AutoResetEvent ev;
    ev.Set();
    EXPECT_TRUE(ev.WaitFor(0ms));
    EXPECT_FALSE(ev.WaitFor(10ms));
}

TEST(AutoResetEvent, wakesAWaitingThread) {
    AutoResetEvent ev;
    std::thread t([&] { ev.Set(); });
    EXPECT_TRUE(ev.WaitFor(5s));
    t.join();
}
