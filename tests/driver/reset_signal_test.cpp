// The SIGUSR1 handler: its one write and the flag, its installation, and reads that resume.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "driver/driver.h"

// Checks the SIGUSR1 handler by raising the signal in this process and looking at reset_requested
// and the error stream. Both the signal's disposition and the flag are process-wide, so the
// fixture saves the disposition, clears the flag, and puts both back afterwards. Tests choose a
// disposition before installing, because an ignored signal is left ignored.
class ResetSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        sigaction(SIGUSR1, nullptr, &saved);
        reset_requested = 0;
    }
    void TearDown() override {
        sigaction(SIGUSR1, &saved, nullptr);
        reset_requested = 0;
    }
    static struct sigaction current() {
        struct sigaction action = {};
        sigaction(SIGUSR1, nullptr, &action);
        return action;
    }
    struct sigaction saved = {};
};

TEST_F(ResetSignalTest, HandlerWritesItsTextAndRaisesTheFlagEveryTime) {
    signal(SIGUSR1, SIG_DFL);
    driver_install_reset_handler();
    ::testing::internal::CaptureStderr();
    raise(SIGUSR1);
    EXPECT_EQ(reset_requested, 1);
    // Cleared so that the second delivery has to raise the flag itself.
    reset_requested = 0;
    raise(SIGUSR1);  // still installed after the first delivery
    EXPECT_EQ(reset_requested, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Got a reset signal !\nGot a reset signal !\n");
}

TEST_F(ResetSignalTest, IgnoredSignalStaysIgnored) {
    signal(SIGUSR1, SIG_IGN);
    driver_install_reset_handler();
    EXPECT_EQ(current().sa_handler, SIG_IGN);
    raise(SIGUSR1);
    EXPECT_EQ(reset_requested, 0);
}

TEST_F(ResetSignalTest, InterruptedReadResumes) {
    signal(SIGUSR1, SIG_DFL);
    driver_install_reset_handler();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* input = fdopen(fds[0], "r");
    ASSERT_NE(input, nullptr);
    // Taken here because inside the lambda pthread_self would name the writer thread.
    pthread_t reader = pthread_self();
    std::thread writer([&] {
        // The signal lands while the main thread waits in the read.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(reader, SIGUSR1);
        // Gives the reader time to go back to waiting before data arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(write(fds[1], "line\n", 5), 5);
        close(fds[1]);
    });
    ::testing::internal::CaptureStderr();
    char buffer[16];
    char* got = std::fgets(buffer, sizeof buffer, input);
    // Joined before the assertions, since an early return with a joinable thread would terminate
    // the program.
    writer.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Got a reset signal !\n");
    // A read that failed with EINTR instead of resuming would make fgets return null here.
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(buffer, "line\n");
    EXPECT_EQ(reset_requested, 1);
    // Also closes fds[0], which the stream has owned since fdopen.
    std::fclose(input);
}
