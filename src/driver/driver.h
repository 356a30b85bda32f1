// The synth program's run sequence over the library, and the reset signal that reaches its stream.
#pragma once

struct synth_stream;

// The SIGUSR1 handler: one write of "Got a reset signal !\n", then a reset of the stream that speaks
// (or of the first one, when it comes before there is one).
void driver_on_reset_signal(int signal_number);
// Installs the handler so that interrupted reads resume; keeps SIGUSR1 ignored if it was.
void driver_install_reset_handler();
// The stream that the handler resets from now on; a reset that came before it is passed on.
void driver_set_reset_target(synth_stream* stream);

// Runs the synthesis: args[0] the database, args[count-1] the output, the phonetic files between.
// Prints what a failure says; returns the exit status.
int driver_run(int count, char** args, int info_request);
