// Text for the library's streams: UTF-8 bytes in, one sentence's phonetic lines at a time out, with
// where each of its words and named marks stands in the input. The record owns its analysis, its
// buffers and the mark names; the sentence's lines live until the next sentence is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/sentence_buffer.h"
#include "frontend/text_cleaner.h"

struct Diagnostics;

// One word (a run of the text without a space) or a whole sentence, in bytes of the input.
struct TextSpan {
    std::size_t offset;
    std::size_t length;
    int32_t     first_char;  // its first character in the sentence
};

struct TextMark {
    std::string name;
    int32_t     position;  // character of the sentence before which the mark stands
};

struct TextInput {
    Frontend*      frontend;
    std::FILE*     lines_file;   // the sentence's phonetic lines, in memory
    char*          lines;        // owned by the memory stream
    std::size_t    lines_size;
    std::size_t    lines_length; // bytes of the last sentence's lines
    FrontendLanguage language;
    int            charset;      // a TextCharset: the 8-bit set of the language's letters
    TextCleaner    cleaner;
    SentenceBuffer sentences;
    std::size_t    consumed;     // input bytes since the start or the last finish
    std::size_t    sequence_start;  // input offset of the character sequence being decoded
    // Per character of the sentence buffer: where it came from in the input.
    std::size_t    char_offset[SENTENCE_CAPACITY + 1];
    uint8_t        char_width[SENTENCE_CAPACITY + 1];
    std::vector<TextMark> marks;     // of the text in the sentence buffer, in order
    std::string    tag;              // a "<" and what followed it, while it may be a mark tag
    // Of the sentence last made: its words and its span, and its marks.
    std::vector<TextSpan> words;
    TextSpan       sentence;
    std::vector<TextMark> sentence_marks;
    const Diagnostics* diagnostics;  // borrowed: the warning about input that is not text
};

// Called with each sentence made: its lines (lines, lines_length), words, span and marks are in the
// record. Returns 0 to go on, anything else to stop the input (the rest is dropped).
using TextSentenceSink = int (*)(void* context, TextInput* input);

// The text of a voice spoken by the front end of its language (one that frontend_language_built
// holds), its letters in the charset (a TextCharset) that front end reads.
TextInput* text_input_new(FrontendLanguage language, const char* voice, int charset, const FrontendSettings* settings,
                          const Diagnostics* diagnostics);
void text_input_free(TextInput* input);
// Reads the bytes; each sentence completed is analysed and handed to the sink. A tag
// <mark name="NAME"/> in the text places a mark. Returns the sink's last answer.
int text_input_feed(TextInput* input, const char* bytes, std::size_t count, TextSentenceSink sink, void* context);
// A mark before whatever text comes next.
void text_input_mark(TextInput* input, const char* name);
// Ends the text: what is left becomes the last sentence, then the offsets count from 0 again.
int text_input_finish(TextInput* input, TextSentenceSink sink, void* context);
// Forgets the text not yet spoken and its marks.
void text_input_clear(TextInput* input);
