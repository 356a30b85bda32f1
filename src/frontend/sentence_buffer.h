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
    int  capital_after_stop;  // 1: a full stop ends a sentence only when a capital letter follows
    int  stop_end;         // with it: where the sentence would end, at the space after a stop; 0 if none
};
static_assert(std::is_trivial_v<SentenceBuffer>);

// An empty buffer, in which a full stop followed by a space ends a sentence (as the English front
// end reads it) unless its word is a title or an initial.
void sentence_buffer_init(SentenceBuffer* buffer);
// The reading of the other languages' front ends, as Festival's end-of-utterance rule has it: after a
// full stop the sentence ends only where the next word begins with a capital letter (of ASCII and of
// the 8-bit sets), so "28. října", "Karel IV. založil" and "esim. näin" stay whole. The sentence is
// known one character later than in English.
void sentence_buffer_wait_for_capitals(SentenceBuffer* buffer);
// Adds one character; returns 1 when text now starts with a complete sentence of `ready` characters,
// which the caller takes (it is NUL-terminated then) and releases with sentence_buffer_next.
int sentence_buffer_push(SentenceBuffer* buffer, char c);
// At the end of the input: makes what is left the sentence; returns 0 if it holds only spaces.
int sentence_buffer_flush(SentenceBuffer* buffer);
// Drops the sentence taken and keeps what followed it.
void sentence_buffer_next(SentenceBuffer* buffer);
