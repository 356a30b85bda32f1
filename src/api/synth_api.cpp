// The library's C API over the subsystems: voices, streams and the speaking calls. The only code
// that knows every floor below it, and the one place where a thrown failure becomes a status and a
// message on the handle.
#include "api/stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/diagnostics.h"
#include "base/phoneme_map.h"
#include "database/database.h"
#include "database/description.h"
#include "engine/synthesizer.h"
#include "phonetic/input_stream.h"
#include "phonetic/parser.h"

namespace {

// Stands in for a null warning callback, so the code that forwards warnings can call through the
// pointer without testing it.
void drop_warning(void*, int, const char*) {}

// Stands in for a null sink. The 0 lets speech go on, so a caller without a sink still gets its
// events.
int drop_samples(void*, const int16_t*, std::size_t) { return 0; }

// Pairs the caller's callback with its user pointer, because a Diagnostics carries a single
// context pointer. It lives on the stack of synth_voice_open and must not be reached after that
// call.
struct WarningTarget {
    synth_warning_fn warning;
    void* user;
};

void forward_warning(void* context, int code, const char* message) {
    const auto* target = static_cast<const WarningTarget*>(context);
    target->warning(target->user, code, message);
}

// A PhonemeMap made from a list, freed with its holder.
struct MapHolder {
    // Stays null when the caller gave no list.
    PhonemeMap* map = nullptr;
    ~MapHolder() {
        if (map != nullptr) phoneme_map_free(map);
    }
};

// A null list gives a null map. The new map goes into the holder before it is parsed, so a list
// refused halfway is still freed when the failure unwinds.
PhonemeMap* parse_list(MapHolder* holder, const char* text, int allow_repeat, const Diagnostics* diagnostics) {
    if (text == nullptr) return nullptr;
    holder->map = phoneme_map_new();
    phoneme_map_parse(holder->map, text, allow_repeat, diagnostics);
    return holder->map;
}

// What a caller's options structure holds of ours: as much as its size says, the defaults beyond.
template <typename Options>
Options copy_options(const Options* given, void (*init)(Options*)) {
    Options options;
    init(&options);
    if (given != nullptr) {
        // With a caller's size of 40 and a structure of 80 bytes here, the first 40 bytes come
        // from the caller and the other 40 keep their defaults; a larger size is cut to 80. This
        // works only while new fields are added at the end of the structure.
        const std::size_t size = given->size < sizeof(Options) ? given->size : sizeof(Options);
        std::memcpy(&options, given, size);
        // The copy has just overwritten the size with the caller's, so it is set back to describe
        // this full structure.
        options.size = sizeof(Options);
    }
    return options;
}

// NaN fails both comparisons and infinity exceeds the upper bound, so neither gets through.
bool valid_ratio(float ratio) { return ratio > 0.0f && ratio <= 3.4e38f; }

// While a text chunk is spoken the name belongs to the text session, which reports what it stands
// for; otherwise it goes to the caller as it is. The position argument is unused, since api_report
// takes the position from the samples delivered.
int report_mark(void* context, const char* name, uint64_t) {
    auto* stream = static_cast<synth_stream*>(context);
    if (stream->text_mark != nullptr) return stream->text_mark(stream, name);
    return api_report(stream, SYNTH_EVENT_MARK, name);
}

// The parser closes however the call ends.
struct ParserHolder {
    // Members are filled in as they are made, and the destructor passes over those still null. It
    // therefore cleans up correctly after a failure at any step, and for phone arrays, which have
    // no input.
    PhoParser* parser = nullptr;
    InputStream* input = nullptr;
    Synthesizer* synthesizer = nullptr;
    ~ParserHolder() {
        // The synthesizer outlives the call, so it must let go of the parser before the parser is
        // closed. The parser in turn closes before the input it reads from.
        if (synthesizer != nullptr) synth_set_parser(synthesizer, nullptr);
        if (parser != nullptr) parser->close(parser);
        if (input != nullptr) input->close(input);
    }
};

// Every chunk of the input in turn, each one's samples out before the next is read.
int speak(synth_stream* stream, ParserHolder* holder) {
    Synthesizer* s = stream->synthesizer;
    // Set before the parser is attached, so the holder detaches it on every way out, a thrown
    // failure included.
    holder->synthesizer = s;
    synth_set_parser(s, holder->parser);
    int result = 0;
    do {
        synth_reset(s);
        result = synth_run(s);
        // The last chunk is reported as well, but a stopped one is not. If synth_run answers
        // PARSE_FLUSH twice and then ends, the caller gets three chunk ends. A nonzero answer from
        // the callback stops the speech before the next chunk is read.
        if (result != RUN_STOPPED && api_report(stream, SYNTH_EVENT_CHUNK_END, nullptr) != 0) result = RUN_STOPPED;
    } while (result == PARSE_FLUSH);
    // Only a stop is told apart here; failures arrive as exceptions and become a status in
    // guarded().
    return result == RUN_STOPPED ? SYNTH_STOPPED : SYNTH_OK;
}

// Fits the synthesizer's sink signature to the public one and passes the caller's answer back
// unchanged.
int deliver(void* context, const int16_t* samples, int count) {
    auto* stream = static_cast<synth_stream*>(context);
    return stream->sink(stream->sink_user, samples, static_cast<std::size_t>(count));
}

// A cursor over the caller's phones, which are read in place while speaking. `next` only moves
// forward, so a later chunk goes on where the one before it ended.
struct PhoneArray {
    const synth_phone* phones;
    std::size_t count;
    std::size_t next;
};

// Lets the parser read points through an untyped pointer. The index is not checked here, so it
// must stay below the point_count handed over with the same phone.
PhoneTarget pitch_point_at(const void* targets, int32_t i) {
    const synth_pitch_point& point = static_cast<const synth_pitch_point*>(targets)[i];
    return PhoneTarget{point.percent, point.frequency};
}

// Returns 1 with the fields filled in, or 0 once the array is used up. The name, mark and points
// are passed on as the caller's own pointers.
int next_phone_fields(void* context, PhoneFields* fields) {
    auto* array = static_cast<PhoneArray*>(context);
    if (array->next >= array->count) return 0;
    const synth_phone& phone = array->phones[array->next++];
    // The count is narrowed to 32 bits below, so larger ones are refused first. A null array is
    // accepted only with a count of 0.
    if (phone.point_count > static_cast<std::size_t>(INT32_MAX) || (phone.point_count > 0 && phone.points == nullptr))
        api_refuse_argument("a phone's points are not an array of its point count");
    *fields = PhoneFields{phone.name, phone.duration, static_cast<int32_t>(phone.point_count), phone.points, pitch_point_at,
                      phone.mark};
    return 1;
}

}  // namespace

// Leaves by throwing, so it may be called only beneath guarded(); elsewhere the exception would
// escape through the C interface.
void api_refuse_argument(const char* what) { fatal_error(SYNTH_ERROR_ARGUMENT, "synth: %s\n", what); }

void api_begin_speaking(synth_stream* stream) {
    // A failed synth_stream_new still hands out a handle, one that may have no synthesizer.
    if (stream->synthesizer == nullptr) api_refuse_argument("the stream was not made");
    // A cancel that came between two calls is forgotten here. A caller that must not lose one
    // keeps a flag of its own, as the speaker does with stop_requested.
    stream->cancel_flag = 0;
}

int api_report(synth_stream* stream, int type, const char* name, std::size_t offset, std::size_t length) {
    // Without a callback the answer is 0, which means go on.
    if (stream->options.event == nullptr) return 0;
    // The event is a local, so the callback may use the pointer only until it returns.
    const synth_event event{type, stream->synthesizer->delivered, offset, length, name};
    return stream->options.event(stream->options.event_user, &event);
}

PhoParser* api_text_parser(synth_stream* stream, InputStream* input, const char* comment, const char* flush) {
    const Database* database = stream->voice->database;
    return parser_new(input, database->default_phoneme, stream->default_pitch, stream->options.time_ratio,
                      stream->options.freq_ratio, comment, flush, &stream->diagnostics);
}

SYNTH_EXPORT void synth_voice_options_init(synth_voice_options* options) {
    if (options == nullptr) return;
    *options = synth_voice_options{sizeof(synth_voice_options), nullptr, nullptr, nullptr, nullptr};
}

// Except when memory for the handle runs out, a failed opening still leaves one in *voice: it
// carries the message and must be closed like any other.
SYNTH_EXPORT int synth_voice_open(const char* path, const synth_voice_options* given, synth_voice** voice) {
    if (voice == nullptr) return SYNTH_ERROR_ARGUMENT;
    *voice = new (std::nothrow) synth_voice{nullptr, nullptr, std::string()};
    if (*voice == nullptr) return SYNTH_ERROR_MEMORY;
    synth_voice* v = *voice;
    return guarded(&v->message, [&] {
        if (path == nullptr) api_refuse_argument("no voice file named");
        const synth_voice_options options = copy_options(given, synth_voice_options_init);
        WarningTarget target{options.warning != nullptr ? options.warning : drop_warning, options.warning_user};
        const Diagnostics diagnostics{forward_warning, &target};
        MapHolder rename;
        MapHolder clone;
        // Repeats refused in a rename list and kept in a clone list, as the program's -R and -C have it.
        const PhonemeMap* rename_map = parse_list(&rename, options.rename, 0, &diagnostics);
        const PhonemeMap* clone_map = parse_list(&clone, options.clone, 1, &diagnostics);
        // Stored in the handle at once, so if reading the description fails, synth_voice_close
        // still closes the database.
        v->database = database_open(path, rename_map, clone_map, &diagnostics);
        v->database->diagnostics = nullptr;  // the loading is over; the target above goes with this call
        v->description = description_read(path, &diagnostics);
        return SYNTH_OK;
    });
}

// Streams borrow the voice and its database, so they must be finished with before this call.
SYNTH_EXPORT void synth_voice_close(synth_voice* voice) {
    if (voice == nullptr) return;
    if (voice->database != nullptr) voice->database->close(voice->database);
    description_free(voice->description);
    delete voice;
}

SYNTH_EXPORT const char* synth_voice_message(const synth_voice* voice) {
    return voice != nullptr ? voice->message.c_str() : "";
}

// Numbers run from 0 to info_count - 1. Null means there is no such string, "" that it exists but
// is empty.
SYNTH_EXPORT const char* synth_voice_info(const synth_voice* voice, int number) {
    if (voice == nullptr || voice->database == nullptr) return nullptr;
    const Database* database = voice->database;
    if (number < 0 || number >= database->info_count) return nullptr;
    const char* text = database->info_strings[number];
    // The cast matters where char is signed: the byte would read as -1 there and never equal 0xFF.
    return static_cast<unsigned char>(text[0]) == 0xFF ? "" : text;  // a string of one 0xFF byte is empty
}

SYNTH_EXPORT const char* synth_voice_describe(const synth_voice* voice, const char* key) {
    if (voice == nullptr || key == nullptr) return nullptr;
    return description_find(voice->description, key);
}

SYNTH_EXPORT int synth_voice_rate(const synth_voice* voice) {
    return voice != nullptr && voice->database != nullptr ? voice->database->sample_rate : 0;
}

// The values are positional and must follow the order in which synth_stream_options declares its
// fields.
SYNTH_EXPORT void synth_stream_options_init(synth_stream_options* options) {
    if (options == nullptr) return;
    *options = synth_stream_options{sizeof(synth_stream_options), 1.0f, 1.0f, 1.0f, 0, 1, 0, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f, 0.0f};
}

// As with a voice, a failure after the allocation leaves a handle that holds the message and must
// be freed. The options are checked before the synthesizer is made, so refused ones leave it null
// and api_begin_speaking turns the stream away.
SYNTH_EXPORT int synth_stream_new(synth_voice* voice, const synth_stream_options* given, synth_sink_fn sink,
                                  void* sink_user, synth_stream** stream) {
    if (stream == nullptr) return SYNTH_ERROR_ARGUMENT;
    *stream = new (std::nothrow) synth_stream{};
    if (*stream == nullptr) return SYNTH_ERROR_MEMORY;
    synth_stream* st = *stream;
    return guarded(&st->message, [&] {
        if (voice == nullptr || voice->database == nullptr) api_refuse_argument("a stream needs an open voice");
        st->voice = voice;
        st->options = copy_options(given, synth_stream_options_init);
        synth_stream_options& options = st->options;
        if (!valid_ratio(options.volume_ratio) || !valid_ratio(options.time_ratio) || !valid_ratio(options.freq_ratio))
            api_refuse_argument("the volume, time and frequency ratios must be positive and finite");
        if (options.output_rate != 0 && (options.output_rate < 1000 || options.output_rate > 48000))
            api_refuse_argument("the output rate must lie between 1000 and 48000 Hz");
        // The rates text2pho accepts: slower than a quarter, a phone outgrows what a diphone holds.
        if (!(options.text_rate == 0.0f || (options.text_rate >= 0.25f && options.text_rate <= 10.0f)) ||
            !(options.text_pitch >= 0.0f && options.text_pitch <= 400.0f) ||
            !(options.text_range >= 0.0f && options.text_range <= 200.0f))
            api_refuse_argument("the text rate must lie within 0.25 to 10, its pitch within 0 to 400 Hz and its range within 0 to 200 Hz");
        // Kept apart from the strings because a null option and an empty one would otherwise look
        // the same.
        st->has_comment = options.comment != nullptr;
        st->has_flush = options.flush != nullptr;
        if (st->has_comment) st->comment = options.comment;
        if (st->has_flush) st->flush = options.flush;
        // From here the options point into the stream, so the caller's strings need to last only
        // until this call returns. The copies must not be changed afterwards, or these pointers
        // could dangle.
        options.comment = st->has_comment ? st->comment.c_str() : nullptr;
        options.flush = st->has_flush ? st->flush.c_str() : nullptr;
        if (options.warning == nullptr) options.warning = drop_warning;
        // The context is the stream's own address, as it is for the sinks and flags below, so a
        // stream must stay where it was allocated.
        st->diagnostics = Diagnostics{[](void* context, int code, const char* message) {
                                          const auto* owner = static_cast<const synth_stream*>(context);
                                          owner->options.warning(owner->options.warning_user, code, message);
                                      },
                                      st};
        st->sink = sink != nullptr ? sink : drop_samples;
        st->sink_user = sink_user;

        // The default pitch is the rate over the period length: 16000 Hz with a period of 160
        // samples gives 100 Hz. Dividing as double keeps the fraction.
        const Database* database = voice->database;
        // The loader has refused a period length of 0.
        st->default_pitch = static_cast<float>(static_cast<double>(database->sample_rate) / database->period_length);
        Synthesizer* s = synth_new(voice->database, &st->diagnostics);
        // Stored before the settings below, so synth_stream_free releases it should one of them
        // fail.
        st->synthesizer = s;
        synth_set_volume_ratio(s, options.volume_ratio);
        synth_set_smoothing(s, options.smoothing);
        synth_set_ignore_unknown(s, options.ignore_unknown);
        // The accepted 1000 to 48000 fits in 16 bits; 0 leaves the voice's own rate.
        if (options.output_rate != 0) synth_set_voice_freq(s, static_cast<uint16_t>(options.output_rate));
        synth_set_sink(s, deliver, st);
        synth_set_mark_sink(s, report_mark, st);
        // The synthesizer gets the addresses of the stream's atomics, which is how another thread
        // can reach a call that is already running.
        synth_set_reset_flag(s, &st->reset_flag);
        synth_set_cancel_flag(s, &st->cancel_flag);
        return SYNTH_OK;
    });
}

// No other thread may still be speaking on the stream or cancelling it. The speaker therefore
// swaps its pointers under its lock before freeing the old streams.
SYNTH_EXPORT void synth_stream_free(synth_stream* stream) {
    if (stream == nullptr) return;
    if (stream->text != nullptr) stream->text_free(stream->text);
    if (stream->synthesizer != nullptr) synth_free(stream->synthesizer);
    delete stream;
}

// The text belongs to the stream, and the next speaking call clears it, so copy it to keep it
// longer.
SYNTH_EXPORT const char* synth_stream_message(const synth_stream* stream) {
    return stream != nullptr ? stream->message.c_str() : "";
}

SYNTH_EXPORT int synth_stream_rate(const synth_stream* stream) {
    return stream != nullptr && stream->synthesizer != nullptr ? synth_get_voice_freq(stream->synthesizer) : 0;
}

// The same count that events carry as their position.
SYNTH_EXPORT uint64_t synth_stream_samples(const synth_stream* stream) {
    return stream != nullptr && stream->synthesizer != nullptr ? stream->synthesizer->delivered : 0;
}

SYNTH_EXPORT int synth_speak_phonetic(synth_stream* stream, const char* text, std::size_t length) {
    if (stream == nullptr) return SYNTH_ERROR_ARGUMENT;
    return guarded(&stream->message, [&] {
        api_begin_speaking(stream);
        // Null with a length of 0 passes as an empty text.
        if (text == nullptr && length > 0) api_refuse_argument("no text to speak");
        ParserHolder holder;
        // Held before the parser is made, so the input is closed even if making the parser fails.
        holder.input = input_stream_new_text(text, length);
        holder.parser = api_text_parser(stream, holder.input, stream->options.comment, stream->options.flush);
        return speak(stream, &holder);
    });
}

// Lines are fetched while speaking, so the reader and its user pointer are needed until this call
// returns, and not after.
SYNTH_EXPORT int synth_speak_phonetic_lines(synth_stream* stream, synth_read_line_fn read_line, void* user) {
    if (stream == nullptr) return SYNTH_ERROR_ARGUMENT;
    return guarded(&stream->message, [&] {
        api_begin_speaking(stream);
        if (read_line == nullptr) api_refuse_argument("no line reader");
        ParserHolder holder;
        holder.input = input_stream_new_reader(read_line, user);
        holder.parser = api_text_parser(stream, holder.input, stream->options.comment, stream->options.flush);
        return speak(stream, &holder);
    });
}

SYNTH_EXPORT int synth_speak_phones(synth_stream* stream, const synth_phone* phones, std::size_t count) {
    if (stream == nullptr) return SYNTH_ERROR_ARGUMENT;
    return guarded(&stream->message, [&] {
        api_begin_speaking(stream);
        if (phones == nullptr && count > 0) api_refuse_argument("no phones to speak");
        // Declared before the holder and so destroyed after it: the parser closes while the array
        // it points to still exists.
        PhoneArray array{phones, count, 0};
        const Database* database = stream->voice->database;
        ParserHolder holder;
        holder.parser = parser_new_from_phones(next_phone_fields, &array, database->default_phoneme,
                                               stream->default_pitch, stream->options.time_ratio,
                                               stream->options.freq_ratio, &stream->diagnostics);
        return speak(stream, &holder);
    });
}

// Only raises the flag and returns without waiting, so the speaking call may still deliver samples
// for a moment. It leaves the message alone, which the speaking thread may be using.
SYNTH_EXPORT void synth_stream_cancel(synth_stream* stream) {
    if (stream != nullptr) stream->cancel_flag = 1;
}

// Unlike a cancel, this request is not cleared by api_begin_speaking.
SYNTH_EXPORT void synth_stream_reset(synth_stream* stream) {
    if (stream != nullptr) stream->reset_flag = 1;
}
