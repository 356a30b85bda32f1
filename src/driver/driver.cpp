// The run sequence, the output stream and the reset flag that it hands to the engine.
// The run owns the database, the synthesizer, the phonetic files and the output file.
#include "driver/driver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_output.h"
#include "database/database.h"
#include "base/diagnostics.h"
#include "driver/settings.h"
#include "engine/synthesizer.h"
#include "phonetic/input_stream.h"
#include "phonetic/parser.h"

volatile std::sig_atomic_t reset_requested = 0;
std::FILE* output_stream = nullptr;

namespace {

// The samples leave in blocks of at most 400; the stream gathers them into writes of this size. Static,
// so that standard output can use it up to the exit.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 128 * 1024;
char output_buffer[OUTPUT_BUFFER_SIZE];

float default_pitch = 0.0f;         // Hz, for phones without a pitch target
const char* output_name = nullptr;  // as given on the command line, for the error message

// A stream that could not take its samples must not end the run as a success; what it accepted stays.
[[noreturn]] void output_failed() { fatal_error(-5, "Error with %s output file !\n", output_name); }

void flush_output() {
    if (std::fflush(output_stream) != 0 || std::ferror(output_stream)) output_failed();
}

void print_info_strings(const Database* database) {
    for (int number = 0;; ++number) {
        int size = database_info_string(database, nullptr, 0, number);
        if (size == 0) break;
        auto* text = static_cast<char*>(checked_malloc(static_cast<std::size_t>(size)));
        database_info_string(database, text, size, number);
        std::printf("\n%s\n", text);
        std::free(text);
    }
}

// A named output that cannot be repositioned (a pipe) keeps its provisional header, as standard
// output does.
void finish_named_output(AudioFormat format, const Synthesizer* synthesizer) {
    flush_output();
    if (std::fseek(output_stream, 0, SEEK_SET) == 0) {
        audio_write_header(format, synthesizer->samples_written, synth_get_voice_freq(synthesizer), output_stream);
    } else {
        std::clearerr(output_stream);
    }
    flush_output();
    int closed = std::fclose(output_stream);
    output_stream = nullptr;
    if (closed != 0) output_failed();
}

}  // namespace

int driver_run(int count, char** args, int info_request) {
    Database* database = database_open(args[0], settings.rename_map, settings.clone_map);
    // The loader has refused a period length of 0.
    default_pitch = static_cast<float>(static_cast<double>(database->sample_rate) / database->period_length);
    phoneme_map_free(settings.rename_map);
    phoneme_map_free(settings.clone_map);
    settings.rename_map = nullptr;
    settings.clone_map = nullptr;

    Synthesizer* synthesizer = synth_new(database);
    synth_set_volume_ratio(synthesizer, settings.volume_ratio);
    synth_set_smoothing(synthesizer, settings.smoothing);
    synth_set_ignore_unknown(synthesizer, settings.ignore_unknown);
    if (settings.voice_freq != 0) synth_set_voice_freq(synthesizer, settings.voice_freq);

    if (info_request) print_info_strings(database);
    if (count < 3) {
        database->close(database);
        synth_free(synthesizer);
        fatal_error(-4, "Not enough arguments, try -h for help\n");
    }

    // A closed pipe downstream must end in the write error's message, not in a silent kill.
    std::signal(SIGPIPE, SIG_IGN);
    output_name = args[count - 1];
    int to_stdout = output_name[0] == '-';
    if (to_stdout) {
        output_stream = stdout;
    } else {
        output_stream = std::fopen(output_name, "wb");
        if (output_stream == nullptr) output_failed();
    }
    // Only before the first output on the stream: with -i the information strings went to standard output.
    if (!(to_stdout && info_request)) std::setvbuf(output_stream, output_buffer, _IOFBF, OUTPUT_BUFFER_SIZE);
    AudioFormat format = audio_format_from_name(output_name);
    audio_write_header(format, synthesizer->samples_written, synth_get_voice_freq(synthesizer), output_stream);
    synth_set_output(synthesizer, output_stream, audio_swaps_samples(format));
    synth_set_reset_flag(synthesizer, &reset_requested);

    for (int i = 1; i < count - 1; ++i) driver_synthesize_file(synthesizer, args[i]);

    if (to_stdout) {
        flush_output();
    } else {
        finish_named_output(format, synthesizer);
    }
    synth_free(synthesizer);
    database->close(database);
    settings_release();
    return 0;
}

void driver_synthesize_file(Synthesizer* synthesizer, const char* name) {
    int from_stdin = std::strcmp(name, "-") == 0;
    std::FILE* file = from_stdin ? stdin : std::fopen(name, "r");
    if (file == nullptr) fatal_error(-40, "Error with %s input file !\n", name);
    InputStream* input = input_stream_new(file);
    const Database* database = synthesizer->database;
    PhoParser* parser = parser_new(input, database->default_phoneme, default_pitch, settings.time_ratio,
                                   settings.freq_ratio, settings.comment, settings.flush);
    synth_set_parser(synthesizer, parser);
    // Each chunk's audio leaves at its flush line, so the program works as a filter.
    int status;
    do {
        synth_reset(synthesizer);
        status = synth_run(synthesizer);
        flush_output();
    } while (status != PARSE_END);
    parser->close(parser);
    input->close(input);
    if (!from_stdin) std::fclose(file);
}
