// The run sequence of synth over the library: the voice, one stream, the phonetic files in turn, the
// output file and its container. Program code: this is where a failure is printed.
#include "driver/driver.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio_output.h"
#include "driver/settings.h"
#include "synth/synth.h"

namespace {

// The writer holds the buffer of the samples (AUDIO_BUFFER_SIZE), hence static.
AudioOutput audio_output;

struct Output {
    AudioOutput* audio;
    const char* name;  // as given on the command line, for the error message
    int full;          // the container's header could count no more samples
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

int output_stopped(const Output& output) {
    if (!output.full) return output_failed(output);
    std::fprintf(stderr, "Error with %s output file : full at %llu samples, the most its header can count !\n",
                 output.name, static_cast<unsigned long long>(audio_output_samples(output.audio)));
    return -5;
}

int write_samples(void* context, const int16_t* samples, std::size_t count) {
    auto* output = static_cast<Output*>(context);
    AudioWriteResult result = audio_output_write(output->audio, samples, count);
    if (result == AUDIO_WRITE_FULL) output->full = 1;
    return result == AUDIO_WRITE_OK ? 0 : 1;
}

// Each chunk's audio leaves at its flush line, so the program works as a filter.
int flush_chunk(void* context, const synth_event*) {
    return audio_output_flush(static_cast<Output*>(context)->audio) == AUDIO_WRITE_OK ? 0 : 1;
}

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

// An output that is one of the inputs would be truncated before the input is read: a phonetic file,
// the voice, or standard input when it is a file. Files are compared by device and inode, so that
// links and other paths to the same file are caught. A name ending in .pho is a phonetic file's, given
// last when the output was forgotten.
bool names_phonetic_file(const char* name) {
    std::size_t length = std::strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".pho") == 0;
}

const char* refused_output(int count, char** args) {
    const char* name = args[count - 1];
    if (name[0] == '-') return nullptr;  // standard output, not a file of this name
    if (names_phonetic_file(name)) return "Error with %s output file : a .pho name is for phonetic files !\n";
    struct stat output;
    if (stat(name, &output) != 0 || !S_ISREG(output.st_mode)) return nullptr;  // nothing there to lose
    for (int i = 0; i < count - 1; ++i) {
        struct stat input;
        const bool from_stdin = i > 0 && std::strcmp(args[i], "-") == 0;
        if ((from_stdin ? fstat(STDIN_FILENO, &input) : stat(args[i], &input)) == 0 &&
            input.st_dev == output.st_dev && input.st_ino == output.st_ino)
            return "Error with %s output file : it is also an input file !\n";
    }
    return nullptr;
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
    // The reader returns null at a read error as at the end (a directory, a closed standard input),
    // so the stream's error flag tells them apart.
    bool unreadable = std::ferror(file) != 0;
    if (!from_stdin) std::fclose(file);
    if (status == SYNTH_STOPPED) return output_stopped(output);  // only the output stops this program's stream
    if (status != SYNTH_OK) return fail(status, synth_stream_message(stream));
    if (unreadable) {
        std::fprintf(stderr, "Error with %s input file !\n", name);
        return -40;
    }
    return 0;
}

// Speaks every file into the started output; 0, or the exit status of the failure. A failure leaves
// what the output took with its provisional header, but a full container gets its final header: the
// file is whole, it only cannot hold the rest.
int speak_into(synth_stream* stream, Output& output, int count, char** args) {
    driver_set_reset_target(stream);
    int status = 0;
    for (int i = 1; i < count - 1 && status == 0; ++i) status = speak_file(stream, output, args[i]);
    driver_set_reset_target(nullptr);
    if (status != 0 && !output.full) {
        audio_output_flush(output.audio);
        return status;
    }
    bool finished = audio_output_finish(output.audio) == AUDIO_WRITE_OK;
    if (status != 0) return status;
    return finished ? 0 : output_failed(output);
}

// The output and every file over the stream; 0, or the exit status of the failure.
int run_stream(const synth_voice* voice, synth_stream* stream, Output& output, int count, char** args,
               int info_request) {
    if (info_request) print_info_strings(voice);
    if (count < 3) return fail(-4, "Not enough arguments, try -h for help\n");
    if (const char* refusal = refused_output(count, args)) {
        std::fprintf(stderr, refusal, output.name);
        return -5;
    }

    // A closed pipe downstream must end in the write error's message, not in a silent kill.
    std::signal(SIGPIPE, SIG_IGN);
    int to_stdout = output.name[0] == '-';
    // The audio goes to the descriptor itself: the information strings of -i must be out before it.
    if (to_stdout) std::fflush(stdout);
    int fd = to_stdout ? STDOUT_FILENO : audio_output_open_file(output.name);
    if (fd < 0) return output_failed(output);
    audio_output_start(output.audio, fd, !to_stdout, audio_format_from_name(output.name),
                       static_cast<uint16_t>(synth_stream_rate(stream)));
    driver_set_stop_target(output.audio);
    int status = speak_into(stream, output, count, args);
    driver_set_stop_target(nullptr);  // before the descriptor closes: the handler must not write to it
    if (!to_stdout && close(fd) != 0 && status == 0) status = output_failed(output);
    return status;
}

// The run after the voice is open: the stream, the output and every file.
int run_voice(synth_voice* voice, int count, char** args, int info_request) {
    Output output{&audio_output, args[count - 1], 0};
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
