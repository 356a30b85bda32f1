// The run sequence of synth over the library: the voice, one stream, the phonetic files in turn, the
// output file and its container. Program code: this is where a failure is printed.
#include "driver/driver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio_output.h"
#include "driver/settings.h"
#include "synth/synth.h"

namespace {

// The samples leave in chunks of at most 10 ms; the stream gathers them into writes of this size.
// Static, so that standard output can use it up to the exit.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 128 * 1024;
char output_buffer[OUTPUT_BUFFER_SIZE];

struct Output {
    std::FILE* stream;
    const char* name;  // as given on the command line, for the error message
    int swap;          // 1 when the container stores its samples big-endian
};

void print_warning(void*, int, const char* message) { std::fputs(message, stderr); }

int fail(int status, const char* message) {
    std::fputs(message, stderr);
    return status;
}

// A stream that could not take its samples must not end the run as a success; what it accepted stays.
int output_failed(const Output& output) {
    std::fprintf(stderr, "Error with %s output file !\n", output.name);
    return -5;
}

bool flush_output(const Output& output) { return std::fflush(output.stream) == 0 && !std::ferror(output.stream); }

int write_samples(void* context, const int16_t* samples, std::size_t count) {
    const auto* output = static_cast<const Output*>(context);
    int16_t block[512];  // the container's byte order is made in a copy: the samples are the library's
    for (std::size_t at = 0; at < count; at += 512) {
        const int n = static_cast<int>(count - at < 512 ? count - at : 512);
        std::memcpy(block, samples + at, static_cast<std::size_t>(n) * sizeof(int16_t));
        if (audio_write_samples(block, n, output->swap, output->stream) < n) return 1;
    }
    return 0;
}

// Each chunk's audio leaves at its flush line, so the program works as a filter.
int flush_chunk(void* context, const synth_event*) { return flush_output(*static_cast<const Output*>(context)) ? 0 : 1; }

char* read_line(void* context, char* buffer, int size) { return std::fgets(buffer, size, static_cast<std::FILE*>(context)); }

// The pairs of a map as a list that the library reads back into the same map. Only the first pair
// of a source renames (later ones are never looked up), so those later ones are left out.
std::string as_list(const PhonemeMap* map, bool first_of_each_source) {
    std::string list;
    for (int32_t i = 0; i + 1 < map->count; i += 2) {
        if (first_of_each_source) {
            bool earlier = false;
            for (int32_t j = 0; j < i && !earlier; j += 2) earlier = std::strcmp(map->names[j], map->names[i]) == 0;
            if (earlier) continue;
        }
        list.append(map->names[i]).append(" ").append(map->names[i + 1]).append(" ");
    }
    return list;
}

void print_info_strings(const synth_voice* voice) {
    for (int number = 0; const char* text = synth_voice_info(voice, number); ++number) std::printf("\n%s\n", text);
}

// A named output that cannot be repositioned (a pipe) keeps its provisional header, as standard
// output does.
bool finish_named_output(const Output& output, AudioFormat format, const synth_stream* stream) {
    if (!flush_output(output)) return false;
    if (std::fseek(output.stream, 0, SEEK_SET) == 0) {
        audio_write_header(format, static_cast<int32_t>(static_cast<uint32_t>(synth_stream_samples(stream))),
                           static_cast<uint16_t>(synth_stream_rate(stream)), output.stream);
    } else {
        std::clearerr(output.stream);
    }
    if (!flush_output(output)) return false;
    return std::fclose(output.stream) == 0;
}

// Speaks one phonetic file ("-" is standard input); 0, or the exit status of its failure.
int speak_file(synth_stream* stream, const Output& output, const char* name) {
    int from_stdin = std::strcmp(name, "-") == 0;
    std::FILE* file = from_stdin ? stdin : std::fopen(name, "r");
    if (file == nullptr) {
        std::fprintf(stderr, "Error with %s input file !\n", name);
        return -40;
    }
    int status = synth_speak_phonetic_lines(stream, read_line, file);
    if (!from_stdin) std::fclose(file);
    if (status == SYNTH_STOPPED) return output_failed(output);  // only the output stops this program's stream
    if (status != SYNTH_OK) return fail(status, synth_stream_message(stream));
    return 0;
}

// The output and every file over the stream; 0, or the exit status of the failure.
int run_stream(const synth_voice* voice, synth_stream* stream, Output& output, int count, char** args,
               int info_request) {
    if (info_request) print_info_strings(voice);
    if (count < 3) return fail(-4, "Not enough arguments, try -h for help\n");

    // A closed pipe downstream must end in the write error's message, not in a silent kill.
    std::signal(SIGPIPE, SIG_IGN);
    int to_stdout = output.name[0] == '-';
    output.stream = to_stdout ? stdout : std::fopen(output.name, "wb");
    if (output.stream == nullptr) return output_failed(output);
    // Only before the first output on the stream: with -i the information strings went to standard output.
    if (!(to_stdout && info_request)) std::setvbuf(output.stream, output_buffer, _IOFBF, OUTPUT_BUFFER_SIZE);
    AudioFormat format = audio_format_from_name(output.name);
    output.swap = audio_swaps_samples(format);
    audio_write_header(format, 0, static_cast<uint16_t>(synth_stream_rate(stream)), output.stream);

    driver_set_reset_target(stream);
    int status = 0;
    for (int i = 1; i < count - 1 && status == 0; ++i) status = speak_file(stream, output, args[i]);
    driver_set_reset_target(nullptr);
    // A failure ends the process with what the output took (flushed at the exit); the header is left
    // as it was written.
    if (status != 0) return status;
    bool finished = to_stdout ? flush_output(output) : finish_named_output(output, format, stream);
    return finished ? 0 : output_failed(output);
}

// The run after the voice is open: the stream, the output and every file.
int run_voice(synth_voice* voice, int count, char** args, int info_request) {
    Output output{nullptr, args[count - 1], 0};
    synth_stream_options options;
    synth_stream_options_init(&options);
    options.volume_ratio = settings.volume_ratio;
    options.time_ratio = settings.time_ratio;
    options.freq_ratio = settings.freq_ratio;
    options.output_rate = settings.voice_freq;
    options.smoothing = settings.smoothing;
    options.ignore_unknown = settings.ignore_unknown;
    options.comment = settings.comment;
    options.flush = settings.flush;
    options.warning = print_warning;
    options.event = flush_chunk;
    options.event_user = &output;
    synth_stream* stream = nullptr;
    int status = synth_stream_new(voice, &options, write_samples, &output, &stream);
    status = status != SYNTH_OK ? fail(status, synth_stream_message(stream))
                                : run_stream(voice, stream, output, count, args, info_request);
    synth_stream_free(stream);
    return status;
}

}  // namespace

int driver_run(int count, char** args, int info_request) {
    const std::string rename = as_list(settings.rename_map, true);
    const std::string clone = as_list(settings.clone_map, false);
    phoneme_map_free(settings.rename_map);
    phoneme_map_free(settings.clone_map);
    settings.rename_map = nullptr;
    settings.clone_map = nullptr;

    synth_voice_options options;
    synth_voice_options_init(&options);
    options.rename = rename.c_str();
    options.clone = clone.c_str();
    options.warning = print_warning;
    synth_voice* voice = nullptr;
    int status = synth_voice_open(args[0], &options, &voice);
    status = status != SYNTH_OK ? fail(status, synth_voice_message(voice)) : run_voice(voice, count, args, info_request);
    synth_voice_close(voice);
    settings_release();
    return status;
}
