// The run sequence and the process-wide values that the engine reaches directly.
#include "driver/driver.h"

#include "driver/diagnostics.h"

volatile std::sig_atomic_t reset_requested = 0;
std::FILE* output_stream = nullptr;

// Provisional: checks the argument count only, until the engine lands and the run does its work.
int driver_run(int count, char**, int) {
    if (count < 3) fatal_error(-4, "Not enough arguments, try -h for help\n");
    return 0;
}
