// The program's run sequence, the reset flag raised by SIGUSR1 and the output stream of the run.
#pragma once

#include <csignal>
#include <cstdio>

struct Synthesizer;

extern volatile std::sig_atomic_t reset_requested;  // raised by SIGUSR1, cleared by synth_run
extern std::FILE* output_stream;                     // where all audio goes; set by driver_run

// The SIGUSR1 handler: one write of "Got a reset signal !\n", then raises reset_requested.
void driver_on_reset_signal(int signal_number);
// Installs the handler so that interrupted reads resume; keeps SIGUSR1 ignored if it was.
void driver_install_reset_handler();

// Runs the synthesis: args[0] the database, args[count-1] the output, the phonetic files between.
// Returns the exit status.
int driver_run(int count, char** args, int info_request);
// Synthesizes one phonetic file ("-" is standard input) into output_stream.
void driver_synthesize_file(Synthesizer* synthesizer, const char* name);
