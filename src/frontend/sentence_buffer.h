// Collects cleaned text until a sentence is complete, so each one is analysed as soon as its end has
// been read and the memory stays bounded however long the text.
#pragma once

#include <type_traits>

// A text without sentence ends is cut at a space once it reaches this length; with words of at most
// MAX_TOKEN_CHARACTERS the part carried over stays short.
// The analysis slows with the square of a phrase's length, so the cut comes early.
constexpr int SENTENCE_CAPACITY = 600;

struct SentenceBuffer {
    char text[SENTENCE_CAPACITY + 1];  // NUL-terminated
    int  length;
    int  carry;            // characters after `ready` that belong to the next sentence
    int  ready;            // length of the complete sentence at the start of text, 0 while none
    int  blank_newlines;   // newlines seen since the last non-space character
};
static_assert(std::is_trivial_v<SentenceBuffer>);

void sentence_buffer_init(SentenceBuffer* buffer);
// Adds one character; returns 1 when text now starts with a complete sentence of `ready` characters,
// which the caller takes (it is NUL-terminated then) and releases with sentence_buffer_next.
int sentence_buffer_push(SentenceBuffer* buffer, char c);
// At the end of the input: makes what is left the sentence; returns 0 if it holds only spaces.
int sentence_buffer_flush(SentenceBuffer* buffer);
// Drops the sentence taken and keeps what followed it.
void sentence_buffer_next(SentenceBuffer* buffer);
