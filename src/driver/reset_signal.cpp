// The SIGUSR1 handler and its installation: the signal only raises reset_requested.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "driver/driver.h"

void driver_on_reset_signal(int) {
    static const char text[] = "Got a reset signal !\n";
    int saved = errno;  // the interrupted code may be about to read errno
    if (write(STDERR_FILENO, text, sizeof text - 1) < 0) {
        // nothing can be reported from inside the handler
    }
    reset_requested = 1;
    errno = saved;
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
