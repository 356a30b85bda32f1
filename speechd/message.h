// What one message of speech-dispatcher asks to say, as the pieces that sd_synth's speaker hands to
// the library in order: text for the voice's front end, named marks, silences and beeps. Made from
// the SSML of SPEAK and from the character, key and sound icon names of CHAR, KEY and SOUND_ICON,
// with symbols, keys and capitals named in the voice's language.
#pragma once

#include <string>
#include <vector>

enum SegmentKind : int {
    SEGMENT_TEXT = 0,   // text: UTF-8 for synth_speak_text, never holding a '<'
    SEGMENT_MARK = 1,   // text: a mark's name, never empty, without control characters
    SEGMENT_BREAK = 2,  // milliseconds of silence
    SEGMENT_BEEP = 3,   // the short tone that stands for a capital letter
    SEGMENT_CAPITAL = 4 // text: a capital letter spelled, spoken higher than the text around it
};

struct Segment {
    SegmentKind kind;
    std::string text;
    int milliseconds;
};

enum PunctuationMode : int { PUNCTUATION_NONE = 0, PUNCTUATION_SOME = 1, PUNCTUATION_MOST = 2, PUNCTUATION_ALL = 3 };
enum CapitalMode : int { CAPITAL_NONE = 0, CAPITAL_SPELL = 1, CAPITAL_ICON = 2 };

// How text is read: punctuation_mode, spelling_mode and cap_let_recogn of speech-dispatcher.
struct TextStyle {
    PunctuationMode punctuation;
    bool spelling;
    CapitalMode capitals;
};

enum MessageKind : int { MESSAGE_TEXT = 0, MESSAGE_CHAR = 1, MESSAGE_KEY = 2, MESSAGE_ICON = 3 };

constexpr int MAX_BREAK_MS = 60000;  // a longer <break> is cut to this

// The words of one language for symbols, keys and capitals, and how its front end is given a letter
// to name. Static tables: never freed.
struct MessageNames;
// Those of the language (a description's first subtag, lower case: "en", "cs", "it", "fi"); the
// English ones for a language without its own.
const MessageNames* message_names(const char* language);

// The segments of a message's data (the lines after SPEAK, CHAR, KEY or SOUND_ICON, joined with
// line breaks). SSML: <mark name>, <break time|strength>, <say-as interpret-as="characters"> and
// the five named and the numeric entities; every other tag is dropped and its content kept.
// Symbols, keys, capitals and spelled letters come out in the words of `names`.
std::vector<Segment> message_segments(MessageKind kind, const std::string& data, const TextStyle& style,
                                      const MessageNames* names);
