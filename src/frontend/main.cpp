// text2pho: English text to a phonetic file for synth and voices/kal16.db, sentence by sentence.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/diagnostics.h"
#include "frontend/festival_bridge.h"
#include "frontend/frontend.h"
#include "frontend/sentence_buffer.h"
#include "frontend/text_cleaner.h"
#include "frontend/voices.h"

namespace {

// Also sets the size of the cleaned-text buffer in run_native, which lives on the stack at
// CLEANER_EXPANSION times this.
constexpr int READ_CHUNK = 4096;

// The defaults and limits in this text are written by hand; keep them in step with the bounds
// below and the settings' defaults.
const char USAGE[] =
    "usage: text2pho [options] [text ...]\n"
    "English text (the arguments joined with spaces, else -f FILE, else standard input) to a phonetic\n"
    "file for synth with voices/kal16.db on standard output: each sentence as soon as it is read, then\n"
    "a flush line \"#\".\n"
    "  -f FILE          read the text from FILE (\"-\": standard input)\n"
    "  --rate R         speaking rate factor: durations are divided by R (default 1; 0.25 to 10)\n"
    "  --pitch HZ       mean of the F0 targets (default 95)\n"
    "  --range HZ       standard deviation of the F0 targets (default 12)\n"
    "  --stretch S      stretch factor of the duration model (default 1.2; 0.25 to 3)\n"
    "  --pause P        factor on the duration of pauses (default 1.5; 0 to 5)\n"
    "  --stops F        factor on the duration of the stop consonants p t k b d g, their closure and\n"
    "                   release (default 1; 0.25 to 3; English)\n"
    "  --names SCHEME   plain: the phone names alone (default; ked_diphone: cluster); cluster: the\n"
    "                   names from the context (cluster marks, variants) as the voice's diphones have them\n"
    "  --contour KIND   smooth: the F0 targets of the vowels and pauses (default); raw: also the one\n"
    "                   at the start of every syllable, as the model writes them\n"
    "  --voice NAME     phonetic files for another voice of Festival (--list-voices): the other English\n"
    "                   voice and the Italian, Finnish and Czech ones, through the native front end of\n"
    "                   the voice's language where this build has one, else Festival's; the pitch,\n"
    "                   range, stretch and pause default to the voice's own in Festival\n"
    "  --list-voices    the voices, their languages and whether each is installed\n"
    "  --festival       Festival's front end instead (needs festival and the voice's Festival package);\n"
    "                   of the options above only --rate applies to it\n"
    "  --version        the version and the notice of the flite library's analysis\n"
    "  -h, --help       this text\n";

// The included file must hold string literals, which become the initialiser; the semicolon has its
// own line because an #include takes up a whole one.
const char NOTICE[] =
#include "frontend/notice.inc"
    ;

// Leaves through std::exit, which does not unwind the stack, so it suits option parsing, where run
// holds nothing to release yet. The format attribute has the compiler check the arguments against
// the format.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void usage_error(const char* format, ...) {
    std::fprintf(stderr, "text2pho: ");
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "\nTry 'text2pho --help'.\n");
    std::exit(1);
}

// A finite number, above zero, or at least zero when zero_allowed.
double number_option(const char* option, const char* text, bool zero_allowed) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod stops at the first character it cannot use, so an empty text leaves end at the start
    // and "95Hz" leaves it at the H; both are refused. It also accepts "inf" and "nan", hence the
    // test for a finite value.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0.0 || (value == 0.0 && !zero_allowed))
        usage_error("bad value for %s", option);
    return value;
}

// The knobs that scale durations take what still speaks. Durations grow with stretch x pause / rate,
// a stop's with stretch x stops / rate: at every corner of these bounds and any pitch, the sentences and
// prose of tools/measure go through synth, whose diphones hold 1998 pitch marks (5 s of voice at 400 Hz,
// 20 s of pause; the longest phones made at these bounds are 5.6 s, a stop, and 12 s), and each knob
// alone at its bound leaves no phone at 0 ms. Far outside, durations overflow their conversion to whole
// milliseconds.
struct Bounds {
    // Both ends are allowed values.
    double least, most;
};
// The rate divides durations, so its lower bound must stay above zero.
constexpr Bounds RATE_BOUNDS = {0.25, 10.0};
constexpr Bounds STRETCH_BOUNDS = {0.25, 3.0};
constexpr Bounds PAUSE_BOUNDS = {0.0, 5.0};
constexpr Bounds STOP_BOUNDS = {0.25, 3.0};

double bounded_option(const char* option, const char* text, Bounds bounds) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Written as a negated range test because comparisons with NaN are false: "nan" is refused
    // here without a test of its own, and infinity falls outside the bounds. For --rate, 0.25
    // passes and 0.2 does not.
    if (end == text || *end != '\0' || !(value >= bounds.least && value <= bounds.most))
        usage_error("bad value for %s: %s (from %g to %g)", option, text, bounds.least, bounds.most);
    return value;
}

// The Festival path passes a null voice name to the bridge for this voice, and the name itself for
// the others.
bool is_kal(const VoiceEntry* voice) { return std::strcmp(voice->name, "kal_diphone") == 0; }

// Returns 1 so that run can hand the result straight back as the exit status.
int missing_festival(const VoiceEntry* voice) {
    if (voice->front_end == FRONTEND_ENGLISH) {
        // Only --festival needs Festival for an English voice; the message names the speaker, as
        // "kal" for kal_diphone.
        const char* name = voice->name;
        const char* suffix = std::strstr(name, "_diphone");
        // For "kal_diphone" the suffix starts at index 3, so three characters are printed; a name
        // without the suffix is printed whole. The precision of %.*s must be an int, hence the
        // casts.
        const int length = suffix != nullptr ? static_cast<int>(suffix - name) : static_cast<int>(std::strlen(name));
        std::fprintf(stderr, "text2pho: --festival needs Festival and its %.*s voice (apt-get install festival %s)\n",
                     length, name, voice->package);
    } else {
        std::fprintf(stderr, "text2pho: the voice %s needs Festival and its voice (apt-get install festival %s%s)\n",
                     voice->name, voice->package, voice->charset == CHARSET_LATIN2 ? " festival-czech" : "");
    }
    return 1;
}

// Feeds cleaned text to the sentence buffer and speaks every sentence it completes.
void speak_text(Frontend* frontend, SentenceBuffer* sentences, const char* text, std::size_t length) {
    // Works byte by byte, since one chunk may complete several sentences or none. An unfinished
    // sentence stays in the buffer for the next call, and run_native flushes what is left at the
    // end.
    for (std::size_t i = 0; i < length; ++i)
        if (sentence_buffer_push(sentences, text[i])) {
            // The sentence must be spoken before sentence_buffer_next moves the buffer on to the
            // following one.
            frontend_speak(frontend, sentences->text);
            sentence_buffer_next(sentences);
        }
}

// A non-null text takes precedence over the descriptor, which is then -1.
struct Source {
    const char* text;    // the arguments' text, null when reading fd
    // Bytes of text not yet handed out; not used when reading fd.
    std::size_t left;
    int         fd;
};

// Up to `size` bytes; 0 at the end.
std::size_t read_source(Source* source, char* buffer, std::size_t size) {
    if (source->text != nullptr) {
        // A text of 5000 bytes read in chunks of 4096 gives 4096, then 904, then 0, the same end
        // signal that read gives for a file.
        const std::size_t n = source->left < size ? source->left : size;
        std::memcpy(buffer, source->text, n);
        source->text += n;
        source->left -= n;
        return n;
    }
    // A read interrupted by a signal is tried again. A short read is returned as it is, not topped
    // up to the full size, so text from a pipe or terminal can be spoken as it arrives.
    for (;;) {
        const ssize_t got = read(source->fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fatal_error(1, "text2pho: cannot read the text: %s\n", std::strerror(errno));
    }
}

// The analysis and the sentence buffer, released however the run ends.
struct NativeRun {
    // Both pointers start null so that the destructor is right even when a throw comes before
    // either is set.
    Frontend* frontend = nullptr;
    SentenceBuffer* sentences = nullptr;
    // Also runs when a FatalError unwinds through run_native, as main catches it. The sentence
    // buffer came from checked_malloc and goes to free, which accepts null; the front end is
    // closed only if it was made.
    ~NativeRun() {
        std::free(sentences);
        if (frontend != nullptr) frontend_close(frontend);
    }
};

// Reads, cleans and speaks chunk by chunk, so output begins before the whole text is read. The
// voice must have a native language: run sends those marked FRONTEND_FESTIVAL the other way.
void run_native(const VoiceEntry* voice, const FrontendSettings* settings, Source* source) {
    NativeRun run;
    const auto language = static_cast<FrontendLanguage>(voice->front_end);
    run.frontend = frontend_new_language(language, voice->name, settings, stdout);
    Frontend* frontend = run.frontend;
    TextCleaner cleaner;
    // The memory is raw until frontend_reading_init below sets it up; no text may be pushed before
    // that.
    run.sentences = static_cast<SentenceBuffer*>(checked_malloc(sizeof(SentenceBuffer)));
    SentenceBuffer* sentences = run.sentences;
    frontend_reading_init(language, voice->charset, &cleaner, sentences);
    char bytes[READ_CHUNK];
    // Cleaning can lengthen the text, so there is room for CLEANER_EXPANSION bytes for each byte
    // read, and a few more.
    char clean[CLEANER_EXPANSION * READ_CHUNK + 8];
    for (;;) {
        const std::size_t got = read_source(source, bytes, sizeof bytes);
        // An empty read means the end of the input: the cleaner is then asked for whatever it
        // still holds. That last piece must be spoken too, so the loop ends only after speak_text.
        const std::size_t n = got > 0 ? text_cleaner_feed(&cleaner, bytes, got, clean) : text_cleaner_finish(&cleaner, clean);
        text_cleaner_warn(&cleaner, &TEXT2PHO_WARNINGS);
        speak_text(frontend, sentences, clean, n);
        if (got == 0) break;
    }
    // Text that ends without completing a sentence is still in the buffer and is spoken here.
    if (sentence_buffer_flush(sentences)) frontend_speak(frontend, sentences->text);
}

}  // namespace

// Returns the exit status. The voice's defaults are merged only after all options are read, so
// "--pitch 120 --voice NAME" and the reverse order give the same settings.
int run(int argc, char** argv) {
    FrontendSettings settings = FRONTEND_DEFAULTS;
    const char* file = nullptr;
    bool festival = false;
    const VoiceEntry* voice = voice_find("kal_diphone");
    // Equal to argc as long as no text argument is found, which sends the run to the file or
    // standard input.
    int first_text = argc;
    // The options given, which a voice of another language keeps over its own defaults.
    bool given_pitch = false, given_range = false, given_stretch = false, given_pause = false, given_names = false;
    // Options end at the first text argument: in "--rate 2 hello --pitch 90" the words "--pitch
    // 90" are spoken. Of a repeated option the last one counts.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Only the presence of a next argument is tested, not its form, so an option takes even a
        // value that begins with a dash.
        const bool has_value = i + 1 < argc;
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (std::strcmp(a, "--version") == 0) {
            std::fputs(NOTICE, stdout);
            return 0;
        } else if (std::strcmp(a, "--festival") == 0) {
            festival = true;
        } else if (std::strcmp(a, "--list-voices") == 0) {
            voice_list(stdout);
            return 0;
        } else if (std::strcmp(a, "--voice") == 0) {
            if (!has_value) usage_error("%s needs a value", a);
            voice = voice_find(argv[++i]);
            if (voice == nullptr) usage_error("unknown voice %s (text2pho --list-voices lists them)", argv[i]);
        } else if (std::strcmp(a, "--") == 0) {
            // Everything after "--" is text, so the text itself may begin with a dash.
            first_text = i + 1;
            break;
        } else if (std::strcmp(a, "-f") == 0 || std::strcmp(a, "--rate") == 0 || std::strcmp(a, "--pitch") == 0 ||
                   std::strcmp(a, "--range") == 0 || std::strcmp(a, "--stretch") == 0 ||
                   std::strcmp(a, "--pause") == 0 || std::strcmp(a, "--stops") == 0 || std::strcmp(a, "--names") == 0 ||
                   std::strcmp(a, "--contour") == 0) {
            if (!has_value) usage_error("%s needs a value", a);
            const char* v = argv[++i];
            if (std::strcmp(a, "-f") == 0) {
                file = v;
            } else if (std::strcmp(a, "--rate") == 0) {
                settings.rate = bounded_option(a, v, RATE_BOUNDS);
            } else if (std::strcmp(a, "--pitch") == 0) {
                // A mean of zero is refused, while the range below may be zero.
                settings.pitch = number_option(a, v, false);
                given_pitch = true;
            } else if (std::strcmp(a, "--range") == 0) {
                settings.range = number_option(a, v, true);
                given_range = true;
            } else if (std::strcmp(a, "--stretch") == 0) {
                settings.stretch = bounded_option(a, v, STRETCH_BOUNDS);
                given_stretch = true;
            } else if (std::strcmp(a, "--pause") == 0) {
                settings.pause = bounded_option(a, v, PAUSE_BOUNDS);
                given_pause = true;
            } else if (std::strcmp(a, "--stops") == 0) {
                settings.stops = bounded_option(a, v, STOP_BOUNDS);
            } else if (std::strcmp(a, "--contour") == 0) {
                if (std::strcmp(v, "smooth") == 0) settings.contour = CONTOUR_SMOOTH;
                else if (std::strcmp(v, "raw") == 0) settings.contour = CONTOUR_RAW;
                else usage_error("--contour takes smooth or raw, not %s", v);
            } else if (std::strcmp(v, "cluster") == 0) {
                // Every other option of this group has been handled above, so the value here
                // belongs to --names.
                settings.names = NAMES_CLUSTER;
                given_names = true;
            } else if (std::strcmp(v, "plain") == 0) {
                settings.names = NAMES_PLAIN;
                given_names = true;
            } else {
                usage_error("--names takes cluster or plain, not %s", v);
            }
        } else if (a[0] == '-' && a[1] != '\0') {
            usage_error("unknown option %s", a);
        } else {
            // A lone "-" also lands here and is spoken as text; standard input is asked for with
            // "-f -".
            first_text = i;
            break;
        }
    }

    if (voice->front_end == FRONTEND_ENGLISH) {
        // Each English voice's own pitch, range and naming, and the stretch and pause of a voice with
        // models of its own (frontend_language_defaults); the other knobs are the analysis's.
        FrontendSettings own;
        // Filled in a separate record, so that values given on the command line are not
        // overwritten.
        frontend_language_defaults(FRONTEND_ENGLISH, voice->name, &own);
        if (!given_pitch) settings.pitch = own.pitch;
        if (!given_range) settings.range = own.range;
        if (!given_names) settings.names = own.names;
        if (!given_stretch) settings.stretch = own.stretch;
        if (!given_pause) settings.pause = own.pause;
    } else if (voice->front_end > FRONTEND_ENGLISH) {
        FrontendSettings own;
        frontend_language_defaults(static_cast<FrontendLanguage>(voice->front_end), voice->name, &own);
        // The other way round from English: the language's settings are the base, and only these
        // four options and the rate are carried over. --stops, --names and --contour therefore
        // have no effect on these voices.
        if (given_pitch) own.pitch = settings.pitch;
        if (given_range) own.range = settings.range;
        if (given_stretch) own.stretch = settings.stretch;
        if (given_pause) own.pause = settings.pause;
        own.rate = settings.rate;
        settings = own;
    }

    // The arguments' text is one line, as if it had been typed; freed on every way out.
    std::unique_ptr<char, decltype(&std::free)> joined_text(nullptr, &std::free);
    char* joined = nullptr;
    // Standard input, descriptor 0, unless text arguments or a file replace it below; "-f -" keeps
    // it.
    Source source{nullptr, 0, 0};
    if (first_text < argc) {
        // One byte for the terminator, then each argument's length plus one for the space or
        // newline after it: "hello" and "world" need 1 + 6 + 6 = 13 bytes.
        std::size_t size = 1;
        for (int i = first_text; i < argc; ++i) size += std::strlen(argv[i]) + 1;
        joined = static_cast<char*>(checked_malloc(size));
        joined_text.reset(joined);
        // strcat looks for the end of the existing string, so the buffer must begin as an empty
        // one.
        joined[0] = '\0';
        for (int i = first_text; i < argc; ++i) {
            std::strcat(joined, argv[i]);
            std::strcat(joined, i + 1 < argc ? " " : "\n");
        }
        source = Source{joined, std::strlen(joined), -1};
    } else if (file != nullptr && std::strcmp(file, "-") != 0) {
        source.fd = open(file, O_RDONLY);
        if (source.fd < 0) {
            std::fprintf(stderr, "text2pho: cannot open %s: %s\n", file, std::strerror(errno));
            return 1;
        }
    }

    if (festival || voice->front_end == FRONTEND_FESTIVAL) {
        const bool kal = is_kal(voice);
        char program[FESTIVAL_PATH_CAPACITY];
        // readlink writes no terminator, so one byte is kept free for it. On failure it returns -1
        // and the path becomes an empty string.
        const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
        program[length > 0 ? length : 0] = '\0';
        FestivalScripts scripts;
        festival_script_candidates(&scripts, program);
        const char* script = festival_script(&scripts);
        if (script == nullptr) {
            std::fputs("text2pho: script not found:", stderr);
            for (int i = 0; i < scripts.count; ++i) std::fprintf(stderr, "%s %s", i > 0 ? "," : "", scripts.paths[i]);
            std::fputs("\n", stderr);
            return 1;
        }
        // Tested before the bridge starts, so that the user gets the install hint and not a
        // failure from Festival.
        if (!festival_installed() || !voice_installed(voice)) {
            return missing_festival(voice);
        }
        // Festival's Italian reads the degree sign ("21°" as "ventunesimo", "20°" as "venti gradi").
        const int number_signs = std::strcmp(voice->language, "Italian") == 0;
        // Of the settings only the rate goes to Festival; the voice brings its own pitch, range
        // and durations.
        FestivalBridge* bridge =
            festival_bridge_start(script, kal ? nullptr : voice->name, voice->charset, number_signs, settings.rate);
        // The bridge gets either the text or the descriptor to read, with null or -1 for the
        // other.
        const int status = festival_bridge_run(bridge, source.text, source.text != nullptr ? -1 : source.fd);
        // By shell convention 127 means that a command was not found, so it gets the same hint as
        // a missing package.
        if (status == 127) {
            return missing_festival(voice);
        }
        // Any other failure becomes this program's own exit status.
        if (status != 0) {
            std::fprintf(stderr, "text2pho: Festival failed (exit status %d)\n", status);
            return status;
        }
    } else {
        // Fatal errors on this path are thrown to main, so returning from here means success.
        run_native(voice, &settings, &source);
    }
    return 0;
}

// A FatalError ends here once unwinding has released the front end, the buffers and the joined
// text. Its message is printed as it stands, so it must bring its own newline.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const FatalError& failure) {
        std::fputs(failure.message.c_str(), stderr);
        return failure.code;
    }
}
