// Text for the library's streams: the cleaner and the sentence buffer of text2pho, each character
// followed back to the input bytes it came from, mark tags taken out of the text, and each sentence
// analysed into phonetic lines in memory with a mark before each word.
#include "frontend/text_input.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/diagnostics.h"

namespace {

// The analysis's voice and lexicon are made from globals of the flite library, once per process.
std::mutex flite_setup;

// The limit also bounds how much text waits in the tag buffer: at the 513th byte without a ">" the
// held bytes are released as text.
constexpr std::size_t MAX_TAG = 512;  // a longer "<..." is text

// The name of a tag <mark name="NAME"/> (quotes single or double, spaces where XML allows them), or
// false when the text is anything else.
bool mark_tag(const std::string& tag, std::string* name) {
    // Starts past the "<" that the caller guarantees. The index moves only over matched
    // characters, so it never passes the end of the string and compare cannot throw for its
    // position.
    std::size_t at = 1;
    auto skip = [&] {
        while (at < tag.size() && (tag[at] == ' ' || tag[at] == '\t' || tag[at] == '\n' || tag[at] == '\r')) ++at;
    };
    auto take = [&](const char* word) {
        const std::size_t length = std::strlen(word);
        if (tag.compare(at, length, word) != 0) return false;
        at += length;
        return true;
    };
    if (!take("mark")) return false;
    const std::size_t before = at;
    skip();
    // At least one space must separate the two words, so <markname="a"/> stays text.
    if (at == before || !take("name")) return false;
    skip();
    if (!take("=")) return false;
    skip();
    if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return false;
    const char quote = tag[at++];
    const std::size_t end = tag.find(quote, at);
    if (end == std::string::npos) return false;
    *name = tag.substr(at, end - at);
    at = end + 1;
    skip();
    // The tag must be self-closing with nothing after it, and the name must not be empty: <mark
    // name="a"> and <mark name=""/> both stay text.
    return take("/>") && at == tag.size() && !name->empty();
}

// Makes one sentence from the first ready characters of the buffer: words and span, then marks,
// then phonetic lines, then the sink. Only after the sink returns is the carried-over text moved
// to the front, so the sink still sees the buffer as it was analysed.
int speak_ready(TextInput* input, TextSentenceSink sink, void* context) {
    SentenceBuffer* b = &input->sentences;
    const int ready = b->ready;
    const char* text = b->text;

    input->words.clear();
    for (int i = 0; i < ready;) {
        while (i < ready && text[i] == ' ') ++i;
        if (i == ready) break;
        const int start = i;
        while (i < ready && text[i] != ' ') ++i;
        const std::size_t offset = input->char_offset[start];
        // The length runs to the end of the last character's input bytes, not to a count of
        // characters. If the last character came from two bytes at offset 5, its width is 2 and
        // the word ends at 7.
        input->words.push_back({offset, input->char_offset[i - 1] + input->char_width[i - 1] - offset, start});
    }
    // With nothing ready, which happens when only marks are left, the span is empty and stands at
    // the input's current end.
    input->sentence = ready > 0 ? TextSpan{input->char_offset[0], input->char_offset[ready - 1] + input->char_width[ready - 1] -
                                                                      input->char_offset[0], 0}
                                : TextSpan{input->consumed, 0, 0};

    // The marks of this sentence; after a cut inside the text, those of the part carried over stay.
    input->sentence_marks.clear();
    std::vector<TextMark> kept;
    for (TextMark& mark : input->marks) {
        // A mark exactly at ready still belongs to this sentence. With length 100, carry 20 and
        // ready 79, a mark at 79 is delivered now, while one at 90 is kept and becomes 10, its
        // place once the last 20 characters have moved to the front.
        if (b->carry > 0 && mark.position > ready) {
            mark.position -= b->length - b->carry;
            // A mark between the ready text and the carried part would turn negative, so it goes
            // before the first carried character.
            if (mark.position < 0) mark.position = 0;
            kept.push_back(std::move(mark));
        } else {
            input->sentence_marks.push_back(std::move(mark));
        }
    }
    input->marks = std::move(kept);

    input->lines_length = 0;
    if (ready > 0) {
        if (std::fseek(input->lines_file, 0, SEEK_SET) != 0) fatal_error(-1, "FATAL: out of memory\n");
        frontend_speak(input->frontend, text);
        // The stream is rewound for each sentence rather than reopened, so the write position
        // tells where this sentence's lines end; bytes beyond it may be left from a longer one.
        const long end = std::ftell(input->lines_file);
        input->lines_length = end > 0 ? static_cast<std::size_t>(end) : 0;
    }
    const int answer = sink(context, input);

    const int carry = b->carry;
    // The two arrays run parallel to the buffer's text and must shift by the same amount. This
    // comes before sentence_buffer_next, while length and carry still describe the sentence just
    // spoken, and memmove allows for overlapping ranges.
    std::memmove(input->char_offset, input->char_offset + b->length - carry, static_cast<std::size_t>(carry) * sizeof(std::size_t));
    std::memmove(input->char_width, input->char_width + b->length - carry, static_cast<std::size_t>(carry));
    sentence_buffer_next(b);
    return answer;
}

int push_char(TextInput* input, char c, std::size_t offset, std::size_t width, TextSentenceSink sink, void* context) {
    SentenceBuffer* b = &input->sentences;
    const int before = b->length;
    const int complete = sentence_buffer_push(b, c);
    // Only a character that was really appended gets an origin. It is recorded before speak_ready
    // runs, because that reads the entry of the last ready character.
    if (b->length == before + 1) {
        input->char_offset[before] = offset;
        input->char_width[before] = static_cast<uint8_t>(width < 255 ? width : 255);
    }
    return complete ? speak_ready(input, sink, context) : 0;
}

// One byte of text through the cleaner; what it writes belongs to the sequence the byte ends.
int clean_byte(TextInput* input, unsigned char byte, std::size_t offset, TextSentenceSink sink, void* context) {
    // With nothing pending, this byte opens a new sequence. For a sequence at bytes 7 and 8 the
    // start stays 7, and what the second byte yields gets offset 7 and width 8 - 7 + 1 = 2.
    if (input->cleaner.pending == 0) input->sequence_start = offset;
    char out[CLEANER_EXPANSION + 8];
    const char in = static_cast<char>(byte);
    const std::size_t n = text_cleaner_feed(&input->cleaner, &in, 1, out);
    int answer = 0;
    for (std::size_t i = 0; i < n && answer == 0; ++i)
        answer = push_char(input, out[i], input->sequence_start, offset - input->sequence_start + 1, sink, context);
    return answer;
}

// The tag held so far was no mark: its bytes are text after all.
int release_tag(TextInput* input, TextSentenceSink sink, void* context) {
    const std::string tag = std::move(input->tag);
    // A moved-from string has unspecified content, and feed takes a non-empty tag to mean that one
    // is still open.
    input->tag.clear();
    // The held bytes are already counted in consumed: with consumed at 10 and "<b>" held, the text
    // starts at 7.
    const std::size_t start = input->consumed - tag.size();
    int answer = 0;
    for (std::size_t i = 0; i < tag.size() && answer == 0; ++i)
        answer = clean_byte(input, static_cast<unsigned char>(tag[i]), start + i, sink, context);
    return answer;
}

}  // namespace

TextInput* text_input_new(FrontendLanguage language, const char* voice, int charset, const FrontendSettings* settings,
                          const Diagnostics* diagnostics) {
    auto* input = new TextInput{};
    input->diagnostics = diagnostics;
    input->language = language;
    input->charset = charset;
    frontend_reading_init(language, charset, &input->cleaner, &input->sentences);
    input->lines_file = open_memstream(&input->lines, &input->lines_size);
    if (input->lines_file == nullptr) {
        delete input;
        fatal_error(-1, "FATAL: out of memory\n");
    }
    try {
        // Held only while the front end is made; analysis of sentences runs without it.
        const std::lock_guard<std::mutex> hold(flite_setup);
        input->frontend = frontend_new_language(language, voice, settings, input->lines_file);
    } catch (...) {
        // The stream is closed before its buffer is freed, since it may still write to that buffer
        // until then.
        std::fclose(input->lines_file);
        std::free(input->lines);
        delete input;
        throw;
    }
    input->frontend->marks = 1;
    return input;
}

void text_input_free(TextInput* input) {
    if (input == nullptr) return;
    {
        const std::lock_guard<std::mutex> hold(flite_setup);
        // The front end was given lines_file to write to, so it goes first and the stream after
        // it.
        frontend_close(input->frontend);
    }
    std::fclose(input->lines_file);
    std::free(input->lines);
    delete input;
}

int text_input_feed(TextInput* input, const char* bytes, std::size_t count, TextSentenceSink sink, void* context) {
    int answer = 0;
    for (std::size_t i = 0; i < count && answer == 0; ++i) {
        const char c = bytes[i];
        const std::size_t offset = input->consumed;
        // The open tag lives in the record, so a tag split between two calls is still recognised.
        if (!input->tag.empty() || c == '<') {
            // A second "<" shows that the first was text. It is released before this byte is added
            // or counted, which keeps the start offset in release_tag right.
            if (c == '<' && !input->tag.empty()) answer = release_tag(input, sink, context);
            if (answer != 0) break;
            input->tag += c;
            input->consumed += 1;
            if (c == '>') {
                std::string name;
                if (mark_tag(input->tag, &name)) {
                    // The tag's bytes never reach the cleaner but stay counted in consumed, so
                    // offsets of later words still match the input.
                    input->tag.clear();
                    text_input_mark(input, name.c_str());
                } else {
                    answer = release_tag(input, sink, context);
                }
            } else if (input->tag.size() > MAX_TAG) {
                answer = release_tag(input, sink, context);
            }
            continue;
        }
        input->consumed += 1;
        answer = clean_byte(input, static_cast<unsigned char>(c), offset, sink, context);
    }
    text_cleaner_warn(&input->cleaner, input->diagnostics);
    return answer;
}

void text_input_mark(TextInput* input, const char* name) {
    // The position is the index the next character will get: with three characters buffered, the
    // mark stands at 3.
    input->marks.push_back({name, input->sentences.length});
}

int text_input_finish(TextInput* input, TextSentenceSink sink, void* context) {
    // A tag still open at the end can no longer become a mark, so it is spoken as text.
    int answer = input->tag.empty() ? 0 : release_tag(input, sink, context);
    if (answer == 0) {
        char out[16];
        const std::size_t n = text_cleaner_finish(&input->cleaner, out);
        for (std::size_t i = 0; i < n && answer == 0; ++i)
            answer = push_char(input, out[i], input->sequence_start, input->consumed - input->sequence_start, sink, context);
    }
    text_cleaner_warn(&input->cleaner, input->diagnostics);
    // What is left is the last sentence; marks after the last word still come, with no sentence.
    if (answer == 0 && (sentence_buffer_flush(&input->sentences) || !input->marks.empty())) {
        // Everything left counts as ready. If the buffer is empty and only marks remain, ready is
        // 0, so speak_ready skips the analysis but still calls the sink.
        input->sentences.ready = input->sentences.length;
        answer = speak_ready(input, sink, context);
    }
    // Runs even when the sink stopped the input, so the next text starts from a fresh state.
    text_input_clear(input);
    return answer;
}

void text_input_clear(TextInput* input) {
    // The front end, and the words, lines and marks of the sentence last made, are left untouched.
    frontend_reading_init(input->language, input->charset, &input->cleaner, &input->sentences);
    input->marks.clear();
    input->tag.clear();
    input->consumed = 0;
    input->sequence_start = 0;
}
