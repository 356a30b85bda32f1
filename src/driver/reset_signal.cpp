// The SIGUSR1 handler and its installation: the signal only resets the stream that speaks.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "driver/driver.h"
#include "synth/synth.h"

namespace {
std::atomic<synth_stream*> target{nullptr};
std::atomic<int> early_reset{0};  // a signal before the stream exists discards its first chunk
static_assert(std::atomic<synth_stream*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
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
