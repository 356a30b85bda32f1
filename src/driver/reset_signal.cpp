// The signal handlers of the run and their installation: SIGUSR1 only resets the stream that speaks;
// SIGINT, SIGTERM and SIGHUP finish the output file, then end the process.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "audio/audio_output.h"
#include "driver/driver.h"
#include "synth/synth.h"

namespace {
std::atomic<synth_stream*> target{nullptr};
std::atomic<int> early_reset{0};  // a signal before the stream exists discards its first chunk
std::atomic<AudioOutput*> stop_target{nullptr};
static_assert(std::atomic<synth_stream*>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<AudioOutput*>::is_always_lock_free);

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
}  // namespace

void driver_on_reset_signal(int) {
    static const char text[] = "Got a reset signal !\n";
    int saved = errno;  // the interrupted code may be about to read errno
    if (write(STDERR_FILENO, text, sizeof text - 1) < 0) {
        // nothing can be reported from inside the handler
    }
    synth_stream* stream = target.load();
    if (stream != nullptr) {
        synth_stream_reset(stream);
    } else {
        early_reset = 1;
    }
    errno = saved;
}

void driver_set_reset_target(synth_stream* stream) {
    target = stream;
    if (stream != nullptr && early_reset.exchange(0) != 0) synth_stream_reset(stream);
}

void driver_install_reset_handler() {
    struct sigaction action = {};
    action.sa_handler = driver_on_reset_signal;
    sigemptyset(&action.sa_mask);
    // Reads that the signal interrupts resume, so the input goes on after a reset. Without
    // SA_RESETHAND the handler stays installed for the next signal.
    action.sa_flags = SA_RESTART;
    struct sigaction previous = {};
    sigaction(SIGUSR1, &action, &previous);
    // A program started with SIGUSR1 ignored keeps ignoring it.
    if (previous.sa_handler == SIG_IGN) sigaction(SIGUSR1, &previous, nullptr);
}

// More than a flag: a terminating signal never comes back to the main flow, so the handler itself
// must leave a file whose header counts the samples in it. It writes out the writer's buffer and the
// header with pwrite, which are async-signal-safe; the writer blocks signals while it changes what
// the handler reads, and the samples that are still being copied into the buffer are not yet counted.
// Then the signal's default action ends the process, so that the parent sees how it ended.
void driver_on_stop_signal(int signal_number) {
    AudioOutput* output = stop_target.load();
    if (output != nullptr) audio_output_on_signal(output);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);  // blocked within the handler: delivered, with its default action, as it returns
}

void driver_set_stop_target(AudioOutput* output) { stop_target = output; }

void driver_install_stop_handlers() {
    struct sigaction action = {};
    action.sa_handler = driver_on_stop_signal;
    sigemptyset(&action.sa_mask);
    // One handler at a time writes the file.
    for (int number : STOP_SIGNALS) sigaddset(&action.sa_mask, number);
    sigaddset(&action.sa_mask, SIGUSR1);
    for (int number : STOP_SIGNALS) {
        struct sigaction previous = {};
        sigaction(number, &action, &previous);
        // Started with the signal ignored (nohup, a background job of a script), the program keeps
        // ignoring it.
        if (previous.sa_handler == SIG_IGN) sigaction(number, &previous, nullptr);
    }
}
