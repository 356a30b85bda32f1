// The byte filter in front of the analysis: UTF-8 in, plain ASCII out (or the letters of an 8-bit
// character set, for a front end that reads one), with the runs that no real text has (endless
// words, walls of punctuation) cut before they reach the analysis.
#pragma once

struct Diagnostics;

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr int MAX_WORD_LETTERS = 40;  // longer runs of letters or digits are split into chunks
constexpr int MAX_TOKEN_CHARACTERS = 60;  // longer runs without a space get one
// Runs of punctuation are cut: one mark repeated to this many ("!!!!!!" to "!!!"), a mixed run to
// MAX_PUNCTUATION_RUN, long enough for the quotes, brackets and stops of real text ("...")." ).
constexpr int MAX_REPEATED_PUNCTUATION = 3;
constexpr int MAX_PUNCTUATION_RUN = 8;
// A run without a space longer than this is no text; the rest of it is dropped, so that a megabyte of
// letters costs the analysis of a few words and not of a million spelled letters.
constexpr int MAX_RUN_CHARACTERS = 400;
// Characters one input byte can become at most (a folded letter, a split space and a run space).
constexpr int CLEANER_EXPANSION = 4;

struct TextCleaner {
    uint32_t code;           // the code point being decoded
    uint32_t minimum;        // the least code point its length may encode (overlong forms are refused)
    int      pending;        // continuation bytes still expected
    int      word_length;    // letters or digits in the current run
    int      token_length;   // characters since the last space
    int      punct_length;   // characters in the current run of punctuation
    int      repeat_length;  // times the last punctuation character came in a row
    int      run_length;     // characters since the last space, splits included
    char     last;           // the last character written, ' ' at the start
    long     replaced;       // bytes or characters replaced or dropped so far
    int      warned;         // the one warning of the run was printed
    int      charset;        // a TextCharset of frontend/voices.h: what the letters are written in
    uint32_t held;           // 8-bit sets: the letter a combining mark may still change, 0 when none
    int      number_signs;   // Latin-1: ° ª º are written as their bytes
};
static_assert(std::is_trivial_v<TextCleaner>);

void text_cleaner_init(TextCleaner* cleaner);  // ASCII out
// Letters of the set are written as its bytes; what it lacks is folded to ASCII as before.
void text_cleaner_set_charset(TextCleaner* cleaner, int charset);
// In Latin-1, the degree sign and the ordinal indicators ("1°", "2ª", "20°C") are written as their
// bytes, for an analysis that reads them; otherwise they are replaced like other symbols.
void text_cleaner_keep_number_signs(TextCleaner* cleaner);
// Cleans `count` bytes into `out`, which holds at least CLEANER_EXPANSION * count + 8 characters (not
// NUL-terminated); returns how many were written. A sequence cut between two calls is completed by the
// next one. A letter followed by combining marks (U+0300..U+036F) is read as its composed form where
// one of U+00C0..U+017F exists; other marks are dropped, as is U+FEFF (a byte-order mark). In an
// 8-bit set the last letter of a call may wait for the next call (or the finish) to write it, since
// a mark there would change it.
std::size_t text_cleaner_feed(TextCleaner* cleaner, const char* bytes, std::size_t count, char* out);
// Ends the input: an unfinished sequence counts as replaced. Returns the characters written to `out`
// (at least 8 long).
std::size_t text_cleaner_finish(TextCleaner* cleaner, char* out);
// Gives the run's one warning to the diagnostics once something was replaced or dropped.
void text_cleaner_warn(TextCleaner* cleaner, const Diagnostics* diagnostics);
