// Sentence ends found on the text read so far, never on text still to come, so that a sentence is
// spoken while its reader waits for the next one.
#include "frontend/sentence_buffer.h"

#include <cstring>

namespace {

// Words whose full stop does not end a sentence: titles that come before a name.
const char* const TITLES[] = {"mr", "mrs", "ms", "dr", "st", "prof", "jr", "sr", "mt", "vs", "gen", "col", "lt", "sgt", "capt", "rev", "hon", "messrs"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_title(const char* word, int length) {
    if (length == 1) return true;  // an initial, as in "J. Smith"
    for (const char* title : TITLES) {
        if (static_cast<int>(std::strlen(title)) != length) continue;
        int i = 0;
        while (i < length && lower(word[i]) == title[i]) ++i;
        if (i == length) return true;
    }
    return false;
}

// A capital letter in ASCII, ISO-8859-1 or ISO-8859-2 (the capitals of both sets lie in these
// places), or another character than a letter of the lower case.
bool begins_sentence(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return true;
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return true;
    return u == 0xA1 || u == 0xA3 || u == 0xA5 || u == 0xA6 || (u >= 0xA9 && u <= 0xAC) || u == 0xAE || u == 0xAF;
}

bool ends_with_stop(const char* text, int length) {
    int end = length;
    while (end > 0 && std::strchr("\"')]}", text[end - 1]) != nullptr) --end;
    return end > 0 && text[end - 1] == '.';
}

// Whether the text ends with a sentence-final mark (closing quotes and brackets may follow it).
bool ends_sentence(const char* text, int length) {
    int end = length;
    while (end > 0 && std::strchr("\"')]}", text[end - 1]) != nullptr) --end;
    if (end == 0) return false;
    const char mark = text[end - 1];
    if (mark == '!' || mark == '?') return true;
    if (mark != '.') return false;
    int start = end - 1;
    while (start > 0 && text[start - 1] == '.') --start;
    if (start < end - 1) return true;  // an ellipsis
    int word = start;
    while (word > 0 && text[word - 1] != ' ' && text[word - 1] != '\n') --word;
    while (word < start && std::strchr("\"'([{", text[word]) != nullptr) ++word;
    return !is_title(text + word, start - word);
}

void complete(SentenceBuffer* b, int ready, int carry) {
    b->ready = ready;
    b->carry = carry;
    b->text[ready] = '\0';
}

}  // namespace

void sentence_buffer_init(SentenceBuffer* buffer) {
    buffer->length = 0;
    buffer->carry = 0;
    buffer->ready = 0;
    buffer->blank_newlines = 0;
    buffer->capital_after_stop = 0;
    buffer->stop_end = 0;
    buffer->text[0] = '\0';
}

void sentence_buffer_wait_for_capitals(SentenceBuffer* buffer) { buffer->capital_after_stop = 1; }

int sentence_buffer_push(SentenceBuffer* b, char c) {
    if (c == ' ' || c == '\n') {
        if (c == '\n') ++b->blank_newlines;
        if (b->length == 0) return 0;
        if (b->blank_newlines >= 2 || (b->text[b->length - 1] != ' ' && ends_sentence(b->text, b->length))) {
            if (b->blank_newlines < 2 && b->capital_after_stop && ends_with_stop(b->text, b->length)) {
                // The next word decides.
                b->stop_end = b->length;
            } else {
                while (b->text[b->length - 1] == ' ') --b->length;  // the space the line's end left
                b->stop_end = 0;
                complete(b, b->length, 0);
                return 1;
            }
        }
        if (b->text[b->length - 1] == ' ') return 0;
        c = ' ';
    } else {
        b->blank_newlines = 0;
        if (b->stop_end > 0) {
            const int end = b->stop_end;
            b->stop_end = 0;
            if (begins_sentence(c)) {
                // The sentence ends at the stop; the capital (after the space) begins the next.
                b->text[b->length++] = c;
                complete(b, end, b->length - end - 1);
                return 1;
            }
        }
    }
    b->text[b->length++] = c;
    if (b->length < SENTENCE_CAPACITY) return 0;
    // No end in sight: cut at the last space, or at the capacity when there is none.
    int space = b->length - 1;
    while (space > 0 && b->text[space] != ' ') --space;
    b->stop_end = 0;
    if (space == 0) complete(b, b->length, 0);
    else complete(b, space, b->length - space - 1);
    return 1;
}

int sentence_buffer_flush(SentenceBuffer* b) {
    while (b->length > 0 && b->text[b->length - 1] == ' ') --b->length;
    if (b->length == 0) return 0;
    complete(b, b->length, 0);
    return 1;
}

void sentence_buffer_next(SentenceBuffer* b) {
    std::memmove(b->text, b->text + b->length - b->carry, static_cast<std::size_t>(b->carry));
    b->length = b->carry;
    b->carry = 0;
    b->ready = 0;
    b->blank_newlines = 0;
    b->stop_end = 0;
    b->text[b->length] = '\0';
}
