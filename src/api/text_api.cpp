// The text entry points: each stream's text goes through the English front end in the library,
// sentence by sentence, into the same parser and engine as phonetic text, with the marks that the
// front end writes before each word turned into word, sentence and named-mark events.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "api/stream.h"
#include "database/description.h"
#include "engine/synthesizer.h"
#include "frontend/text_input.h"
#include "frontend/voices.h"
#include "phonetic/input_stream.h"
#include "phonetic/parser.h"

struct TextSession {
    TextInput*   input;
    InputStream* lines;      // over the phonetic lines of the sentence being spoken
    PhoParser*   parser;     // from a text's first sentence to its flush, as one phonetic input
    std::size_t  next_mark;  // the sentence's named marks reported so far
};

namespace {

void close_parser(synth_stream* stream, TextSession* session) {
    synth_set_parser(stream->synthesizer, nullptr);
    if (session->parser != nullptr) session->parser->close(session->parser);
    session->parser = nullptr;
}

void free_session(TextSession* session) {
    if (session->parser != nullptr) session->parser->close(session->parser);
    if (session->lines != nullptr) session->lines->close(session->lines);
    text_input_free(session->input);
    delete session;
}

// A description's number, or the default when it has none or not a positive one.
double described(const VoiceDescription* description, const char* key, double otherwise) {
    const char* text = description_find(description, key);
    const double value = text != nullptr ? std::strtod(text, nullptr) : 0.0;
    return value > 0.0 && value <= 1000.0 ? value : otherwise;
}

// A description's character set as a TextCharset (ASCII where it names none the cleaner knows).
int described_charset(const VoiceDescription* description) {
    const char* charset = description_find(description, "charset");
    if (charset == nullptr) return CHARSET_ASCII;
    if (std::strcmp(charset, "latin1") == 0) return CHARSET_LATIN1;
    if (std::strcmp(charset, "latin2") == 0) return CHARSET_LATIN2;
    return CHARSET_ASCII;
}

// The front end of the voice's language, FRONTEND_FESTIVAL where this library has none; a voice
// without a description is the bundled English one.
FrontendLanguage voice_language(const VoiceDescription* description) {
    const char* front_end = description_find(description, "front_end");
    return static_cast<FrontendLanguage>(front_end != nullptr ? voice_front_end(front_end) : FRONTEND_ENGLISH);
}

TextSession* text_session(synth_stream* stream) {
    if (stream->text != nullptr) return stream->text;
    const VoiceDescription* description = stream->voice->description;
    const char* name = description_find(description, "name");
    const FrontendLanguage language = voice_language(description);
    if (language == FRONTEND_FESTIVAL)
        fatal_error(SYNTH_ERROR_NO_TEXT, "synth: the voice %s has no text front end in this library\n",
                    name != nullptr ? name : "");
    FrontendSettings settings;
    frontend_language_defaults(language, name != nullptr ? name : "", &settings);
    if (language == FRONTEND_ENGLISH) {
        settings.pitch = described(description, "f0_mean", settings.pitch);
        settings.range = described(description, "f0_range", settings.range);
        const char* names = description_find(description, "names");
        if (names != nullptr && std::strcmp(names, "cluster") == 0) settings.names = NAMES_CLUSTER;
    }
    const synth_stream_options& options = stream->options;
    if (options.text_rate > 0.0f) settings.rate = static_cast<double>(options.text_rate);
    if (options.text_pitch > 0.0f) settings.pitch = static_cast<double>(options.text_pitch);
    if (options.text_range > 0.0f) settings.range = static_cast<double>(options.text_range);
    auto* session = new TextSession{};
    try {
        session->lines = input_stream_new_text(nullptr, 0);
        session->input = text_input_new(language, name != nullptr ? name : "", described_charset(description), &settings,
                                        &stream->diagnostics);
    } catch (...) {
        if (session->lines != nullptr) session->lines->close(session->lines);
        delete session;
        throw;
    }
    stream->text = session;
    stream->text_free = free_session;
    return session;
}

// The named marks that stand before character `up_to` of the sentence, in order.
int report_marks(synth_stream* stream, TextSession* session, int32_t up_to) {
    const std::vector<TextMark>& marks = session->input->sentence_marks;
    for (; session->next_mark < marks.size() && marks[session->next_mark].position <= up_to; ++session->next_mark)
        if (api_report(stream, SYNTH_EVENT_MARK, marks[session->next_mark].name.c_str()) != 0) return 1;
    return 0;
}

// "s" opens the sentence, "wK" is its token K: what the front end writes before their first phones.
int text_mark(synth_stream* stream, const char* name) {
    TextSession* session = stream->text;
    const TextInput* input = session->input;
    if (std::strcmp(name, "s") == 0)
        return api_report(stream, SYNTH_EVENT_SENTENCE_START, nullptr, input->sentence.offset, input->sentence.length);
    if (name[0] != 'w') return 0;
    const long token = std::strtol(name + 1, nullptr, 10);
    if (token < 0 || static_cast<std::size_t>(token) >= input->words.size()) return 0;
    const TextSpan& word = input->words[static_cast<std::size_t>(token)];
    if (report_marks(stream, session, word.first_char) != 0) return 1;
    return api_report(stream, SYNTH_EVENT_WORD, nullptr, word.offset, word.length);
}

// Runs one chunk of the session's parser with the text's marks; 1 when it was stopped.
int run_chunk(synth_stream* stream, TextSession* session) {
    Synthesizer* s = stream->synthesizer;
    if (session->parser == nullptr) session->parser = api_text_parser(stream, session->lines, nullptr, nullptr);
    synth_set_parser(s, session->parser);
    stream->text_mark = text_mark;
    int result = 0;
    try {
        synth_reset(s);
        result = synth_run(s);
    } catch (...) {
        stream->text_mark = nullptr;
        throw;
    }
    stream->text_mark = nullptr;
    return result == RUN_STOPPED ? 1 : 0;
}

// The sink of the text input: one sentence spoken, as the next chunk of the text's phonetic input.
int speak_sentence(void* context, TextInput* input) {
    auto* stream = static_cast<synth_stream*>(context);
    TextSession* session = stream->text;
    session->next_mark = 0;
    const bool spoken = input->lines_length > 0;
    if (spoken) {
        session->lines->text = input->lines;
        session->lines->length = input->lines_length;
        session->lines->position = 0;
        if (run_chunk(stream, session) != 0) return 1;
    }
    if (report_marks(stream, session, INT32_MAX) != 0) return 1;
    if (!spoken) return 0;
    if (api_report(stream, SYNTH_EVENT_SENTENCE_END, nullptr, input->sentence.offset, input->sentence.length) != 0)
        return 1;
    return api_report(stream, SYNTH_EVENT_CHUNK_END, nullptr);
}

// A text call: its stop, or its failure, drops the rest of the text held.
template <typename Operation>
int text_call(synth_stream* stream, Operation operation) {
    if (stream == nullptr) return SYNTH_ERROR_ARGUMENT;
    return guarded(&stream->message, [&] {
        api_begin_speaking(stream);
        TextSession* session = text_session(stream);
        int answer = 0;
        try {
            answer = operation(session);
        } catch (...) {
            text_input_clear(session->input);
            close_parser(stream, session);
            throw;
        }
        if (answer == 0) return SYNTH_OK;
        text_input_clear(session->input);
        close_parser(stream, session);
        return SYNTH_STOPPED;
    });
}

}  // namespace

SYNTH_EXPORT int synth_voice_speaks_text(const synth_voice* voice) {
    return voice != nullptr && voice->database != nullptr && voice_language(voice->description) != FRONTEND_FESTIVAL;
}

SYNTH_EXPORT int synth_speak_text(synth_stream* stream, const char* text, std::size_t length) {
    return text_call(stream, [&](TextSession* session) {
        if (text == nullptr && length > 0) api_refuse_argument("no text to speak");
        return text_input_feed(session->input, text, length, speak_sentence, stream);
    });
}

SYNTH_EXPORT int synth_speak_mark(synth_stream* stream, const char* name) {
    return text_call(stream, [&](TextSession* session) {
        if (name == nullptr || name[0] == '\0') api_refuse_argument("a mark needs a name");
        text_input_mark(session->input, name);
        return 0;
    });
}

SYNTH_EXPORT int synth_flush(synth_stream* stream) {
    return text_call(stream, [&](TextSession* session) {
        if (text_input_finish(session->input, speak_sentence, stream) != 0) return 1;
        // The end of the text ends its phonetic input, as the end of a file does.
        session->lines->length = 0;
        session->lines->position = 0;
        if (run_chunk(stream, session) != 0) return 1;
        close_parser(stream, session);
        return api_report(stream, SYNTH_EVENT_CHUNK_END, nullptr);
    });
}
