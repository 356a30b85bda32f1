// The synth program's run sequence over the library, and the signals that reach its stream and its
// output.
#pragma once

struct synth_stream;
struct AudioOutput;

// The SIGUSR1 handler: one write of "Got a reset signal !\n", then a reset of the stream that speaks
// (or of the first one, when it comes before there is one).
void driver_on_reset_signal(int signal_number);
// Installs the handler so that interrupted reads resume; keeps SIGUSR1 ignored if it was.
void driver_install_reset_handler();
// The stream that the handler resets from now on; a reset that came before it is passed on.
void driver_set_reset_target(synth_stream* stream);

// The SIGINT, SIGTERM and SIGHUP handler: finishes the output (audio_output_on_signal), then ends
// the process by the signal's default action.
void driver_on_stop_signal(int signal_number);
// Installs it for the three signals; keeps those that were ignored ignored.
void driver_install_stop_handlers();
// The output that the handler finishes from now on, or null for none; cleared before the output's
// descriptor closes.
void driver_set_stop_target(AudioOutput* output);

// Runs the synthesis: args[0] the database, args[count-1] the output, the phonetic files between.
// Prints what a failure says; returns the exit status.
int driver_run(int count, char** args, int info_request);
