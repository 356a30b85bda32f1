// The SIGUSR1 handler: its one write and the reset of the stream that speaks, its installation, a
// signal that comes before the stream, and reads that resume.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dbwriter/dbwriter.h"
#include "driver/driver.h"
#include "support/support.h"
#include "synth/synth.h"

// Raises SIGUSR1 inside the test process and then speaks one short chunk, whose warnings tell
// whether a reset reached the stream. The fixture opens a voice holding a lone silence diphone and
// makes a stream whose warning callback appends to a string that speak() clears and returns. The
// signal's disposition and the reset target belong to the whole process, so the disposition is
// saved and restored around each test and the target is cleared. Tests choose a disposition first,
// then install the handler, because installation must respect a signal that is already ignored.
class ResetSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        sigaction(SIGUSR1, nullptr, &saved);
        dbwriter::Description description;
        dbwriter::DiphoneEntry silence;
        silence.left = silence.right = "_";
        silence.codes = {0, 0};
        description.diphones.push_back(silence);
        const std::string path = dir.write("voice.db", dbwriter::database_bytes(description));
        ASSERT_EQ(synth_voice_open(path.c_str(), nullptr, &voice), SYNTH_OK);
        synth_stream_options options;
        synth_stream_options_init(&options);
        options.warning = [](void* user, int, const char* message) { static_cast<std::string*>(user)->append(message); };
        options.warning_user = &warnings;
        ASSERT_EQ(synth_stream_new(voice, &options, nullptr, nullptr, &stream), SYNTH_OK);
    }
    void TearDown() override {
        // The target goes first, so that the handler is not left with a pointer to a freed stream.
        driver_set_reset_target(nullptr);
        sigaction(SIGUSR1, &saved, nullptr);
        synth_stream_free(stream);
        synth_voice_close(voice);
    }
    static struct sigaction current() {
        struct sigaction action = {};
        sigaction(SIGUSR1, nullptr, &action);
        return action;
    }
    // The warnings of speaking one chunk: a reset that reached the stream discards it and says so.
    std::string speak() {
        warnings.clear();
        EXPECT_EQ(synth_speak_phonetic(stream, "_ 50\n", 5), SYNTH_OK);
        return warnings;
    }

    struct sigaction saved = {};
    TempDir dir;
    synth_voice* voice = nullptr;
    synth_stream* stream = nullptr;
    std::string warnings;
};

TEST_F(ResetSignalTest, HandlerWritesItsTextAndResetsTheStreamEveryTime) {
    // Sets a known disposition, since the test process may have inherited an ignored SIGUSR1,
    // which installation would leave alone.
    signal(SIGUSR1, SIG_DFL);
    driver_install_reset_handler();
    driver_set_reset_target(stream);
    // Speaking without a signal gives no warning, so the later text can come only from the reset.
    ASSERT_EQ(speak(), "");
    ::testing::internal::CaptureStderr();
    // A signal raised by a thread for itself is handled before raise returns, so no wait is needed
    // before speaking.
    raise(SIGUSR1);
    EXPECT_EQ(speak(), "Input Flush Signal\n");
    raise(SIGUSR1);  // still installed after the first delivery
    EXPECT_EQ(speak(), "Input Flush Signal\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Got a reset signal !\nGot a reset signal !\n");
    EXPECT_EQ(speak(), "");  // one signal, one chunk
}

TEST_F(ResetSignalTest, SignalBeforeTheStreamResetsItsFirstChunk) {
    signal(SIGUSR1, SIG_DFL);
    driver_install_reset_handler();
    ::testing::internal::CaptureStderr();
    raise(SIGUSR1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Got a reset signal !\n");
    // The signal found no stream to reset; it has to be kept until a target is set, and then spent
    // on one chunk.
    driver_set_reset_target(stream);
    EXPECT_EQ(speak(), "Input Flush Signal\n");
    EXPECT_EQ(speak(), "");
}

TEST_F(ResetSignalTest, IgnoredSignalStaysIgnored) {
    signal(SIGUSR1, SIG_IGN);
    driver_install_reset_handler();
    EXPECT_EQ(current().sa_handler, SIG_IGN);
    driver_set_reset_target(stream);
    raise(SIGUSR1);
    EXPECT_EQ(speak(), "");
}

TEST_F(ResetSignalTest, InterruptedReadResumes) {
    signal(SIGUSR1, SIG_DFL);
    driver_install_reset_handler();
    driver_set_reset_target(stream);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The FILE takes over the read end, which fclose closes at the end; the writer thread closes
    // the other end.
    std::FILE* input = fdopen(fds[0], "r");
    ASSERT_NE(input, nullptr);
    // Taken before the thread starts, so the signal is aimed at the thread blocked in fgets and
    // not at the writer.
    pthread_t reader = pthread_self();
    std::thread writer([&] {
        // The signal lands while the main thread waits in the read.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(reader, SIGUSR1);
        // Leaves the handler time to return while the pipe is still empty, so the read has to
        // resume and wait again. If it failed with EINTR instead, fgets would return null.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(write(fds[1], "line\n", 5), 5);
        close(fds[1]);
    });
    ::testing::internal::CaptureStderr();
    char buffer[16];
    char* got = std::fgets(buffer, sizeof buffer, input);
    writer.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Got a reset signal !\n");
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(buffer, "line\n");
    EXPECT_EQ(speak(), "Input Flush Signal\n");
    std::fclose(input);
}
