// sd_synth alone on pipes, as speech-dispatcher drives it: the protocol's answers and events, the
// audio of each message decoded from its 705 events, stop and pause while it speaks, and what it
// answers to lines it cannot take.
#include "speechd/module_support.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;
constexpr int RATE = 16000;
constexpr int PIECE = RATE / 50;  // 20 ms
constexpr int QUIET = 100;        // the module's silence level at full volume

bool host_big_endian() {
    const uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// A text of many sentences, each after a mark of speech-dispatcher's kind and one of the user's.
std::string long_text(int sentences) {
    std::string text = "<speak>";
    for (int i = 0; i < sentences; ++i)
        text += "<mark name=\"__spd_id_" + std::to_string(i) + "\"/>Sentence number " + std::to_string(i) +
                " goes on <mark name=\"user" + std::to_string(i) + "\"/>for a while.\n";
    return text + "</speak>";
}

// The pitch (Hz) at which the samples repeat: the shortest lag whose autocorrelation is a peak
// within a tenth of the highest, so that twice the period does not pass for the period.
double dominant_f0(const std::vector<int16_t>& samples) {
    const int first = RATE / 300, last = RATE / 60;
    std::vector<double> r(static_cast<std::size_t>(last + 2), 0.0);
    for (int lag = first - 1; lag <= last + 1; ++lag)
        for (std::size_t i = static_cast<std::size_t>(lag); i < samples.size(); ++i)
            r[static_cast<std::size_t>(lag)] +=
                static_cast<double>(samples[i]) * static_cast<double>(samples[i - static_cast<std::size_t>(lag)]);
    const double best = *std::max_element(r.begin() + first, r.begin() + last + 1);
    for (int lag = first; lag <= last; ++lag) {
        const std::size_t l = static_cast<std::size_t>(lag);
        if (r[l] >= 0.9 * best && r[l] >= r[l - 1] && r[l] >= r[l + 1]) return static_cast<double>(RATE) / lag;
    }
    return 0.0;
}

// The samples of text2pho | synth for the text, as the library speaks it in a fresh stream.
std::vector<int16_t> library_samples(const std::string& text) {
    const std::string synth = SYNTH_BINARY;
    const std::string text2pho = synth.substr(0, synth.rfind('/')) + "/text2pho";
    TempDir dir;
    const RunResult made = run_program({"sh", "-c", "\"$0\" | \"$1\" \"$2\" - \"$3\"", text2pho, synth,
                                        SOURCE + "/voices/kal16.db", dir.file("out.raw")},
                                       text);
    EXPECT_EQ(made.status, 0) << made.err;
    const std::string raw = read_file(dir.file("out.raw"));
    std::vector<int16_t> samples(raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
    return samples;
}

class SpeechdModule : public ::testing::Test {
protected:
    void SetUp() override {
        if (module_binary().empty()) GTEST_SKIP() << "sd_synth is not built (the library has no text input)";
    }
};

TEST_F(SpeechdModule, SpeaksWhatTheLibrarySpeaksInPiecesOf20Ms) {
    const std::string text = "Hello world. Good morning, seven bright stars.";
    ModuleProcess module;
    module.start();
    module.send("LIST VOICES\n");
    EXPECT_EQ(module.line(), "200-kal16\ten\tnone");
    EXPECT_EQ(module.line(), "200 OK VOICE LIST SENT");
    const auto asked = std::chrono::steady_clock::now();
    module.send("SPEAK\n<speak>" + text + "</speak>\n.\n");
    EXPECT_EQ(module.line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(module.line(), "200 OK SPEAKING");
    EXPECT_EQ(module.line(), "701 BEGIN");
    std::vector<int16_t> samples;
    std::size_t escapes = 0;
    Answer a;
    while (module.next(&a) && a.audio) {
        if (samples.empty()) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
            EXPECT_LT(ms, 250.0) << "from SPEAK to the first audio";
            RecordProperty("first_audio_ms", std::to_string(ms));
        }
        const AudioEvent& e = a.event;
        EXPECT_EQ(e.bits, 16);
        EXPECT_EQ(e.channels, 1);
        EXPECT_EQ(e.rate, RATE);
        EXPECT_EQ(e.big_endian, host_big_endian() ? 1 : 0);
        EXPECT_EQ(e.declared, static_cast<int>(e.samples.size()));
        EXPECT_GT(e.samples.size(), 0u);
        EXPECT_LE(e.samples.size(), static_cast<std::size_t>(PIECE)) << "more than 20 ms";
        escapes += e.escapes;
        samples.insert(samples.end(), e.samples.begin(), e.samples.end());
    }
    EXPECT_EQ(a.line, "702 END");
    EXPECT_GT(escapes, 0u) << "no sample held a line break or the escape byte: the escaping went untested";

    // The library's own samples for the text, from its first audible sample to its last: the
    // leading and trailing silence trimmed, nothing else changed.
    const std::vector<int16_t> library = library_samples(text);
    auto audible = [](int16_t s) { return (s < 0 ? -s : s) >= QUIET; };
    const auto first = std::find_if(library.begin(), library.end(), audible);
    const auto last = std::find_if(library.rbegin(), library.rend(), audible).base();
    ASSERT_LT(first, last);
    EXPECT_GT(first - library.begin(), RATE / 10) << "the front end's opening pause is shorter than thought";
    EXPECT_TRUE(std::vector<int16_t>(first, last) == samples)
        << "module " << samples.size() << " samples, library " << library.size() << " of which " << (last - first)
        << " from the first audible to the last";
    module.send("QUIT\n");
    EXPECT_EQ(module.line(), "210 OK QUIT");
    EXPECT_EQ(module.finish(), 0);
}

TEST_F(SpeechdModule, ReportsEachMarkAfterTheAudioBeforeIt) {
    const Spoken s = speak_fresh("SPEAK",
                                 "<speak><mark name=\"start\"/>Hello <mark name=\"m1\"/>world.\n"
                                 "<mark name='m2'/>Good morning.<mark name=\"end\"/></speak>");
    EXPECT_EQ(s.end, "702 END");
    ASSERT_EQ(s.marks, (std::vector<std::string>{"start", "m1", "m2", "end"}));
    EXPECT_EQ(s.mark_at[0], 0u);
    EXPECT_GT(s.mark_at[1], static_cast<std::size_t>(RATE / 10)) << "before 'world': 'Hello'";
    EXPECT_LT(s.mark_at[1], static_cast<std::size_t>(RATE));
    EXPECT_GT(s.mark_at[2], s.mark_at[1] + RATE / 10);
    EXPECT_EQ(s.mark_at[3], s.samples.size()) << "audio after the last mark";
    // The audio between marks is speech.
    for (std::size_t i = 0; i + 1 < s.mark_at.size(); ++i) {
        if (i == 0) continue;
        const std::vector<int16_t> part(s.samples.begin() + static_cast<long>(s.mark_at[i]),
                                        s.samples.begin() + static_cast<long>(s.mark_at[i + 1]));
        EXPECT_GT(peak(part), 2000) << "between " << s.marks[i] << " and " << s.marks[i + 1];
    }
    // A piece never spans a mark: the marks fall at the boundaries of the events.
    std::size_t at = 0;
    std::vector<std::size_t> boundaries{0};
    for (const AudioEvent& e : s.events) boundaries.push_back(at += e.samples.size());
    for (std::size_t m : s.mark_at)
        EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), m), boundaries.end()) << m;

    // Names as given, however long, on one line each.
    const std::string long_name(300, 'n');
    const Spoken named =
        speak_fresh("SPEAK", "<speak>One <mark name=\"" + long_name + "\"/>two <mark name=\"a\nb\"/>three.</speak>");
    EXPECT_EQ(named.marks, (std::vector<std::string>{long_name, "a b"}));
}

// The pipe from the module is left full while it speaks, so that it waits in a write; then STOP
// comes. After it, only what the pipe held, the rest of the event being written and 703 may
// follow: no event that the module began after reading STOP.
TEST_F(SpeechdModule, StopEndsTheMessageAndNothingOfItFollows) {
    ModuleProcess module;
    module.start();
    module.send("SPEAK\n" + long_text(400) + "\n.\n");
    EXPECT_EQ(module.line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(module.line(), "200 OK SPEAKING");
    EXPECT_EQ(module.line(), "701 BEGIN");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the module fills the pipe and waits
    const std::size_t before = module.bytes_read();
    const int pipe_size = fcntl(module.output_fd(), F_GETPIPE_SZ);
    ASSERT_GT(pipe_size, 0);
    module.send("STOP\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it reads STOP while it waits
    Answer a;
    std::size_t audio_after = 0;
    while (module.next(&a) && (a.audio || a.line.compare(0, 3, "700") == 0)) audio_after += a.audio ? 1 : 0;
    EXPECT_EQ(a.line, "703 STOP");
    const std::size_t after = module.bytes_read() - before;
    // An event of 20 ms is at most 960 data bytes escaped to twice that, with its lines.
    EXPECT_LE(after, static_cast<std::size_t>(pipe_size) + 2 * 2 * PIECE + 256)
        << audio_after << " audio events after STOP";
    EXPECT_GT(audio_after, 0u) << "the pipe did not fill: the check proved nothing";
    module.send("QUIT\n");
    EXPECT_EQ(module.line(), "210 OK QUIT") << "something between 703 and the next answer";

    // Read as it comes: STOP is answered at once.
    ModuleProcess timed;
    timed.start();
    timed.send("SPEAK\n" + long_text(400) + "\n.\n");
    EXPECT_EQ(timed.line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(timed.line(), "200 OK SPEAKING");
    EXPECT_EQ(timed.line(), "701 BEGIN");
    for (int i = 0; i < 50 && timed.next(&a); ++i) {}
    const auto stopped = std::chrono::steady_clock::now();
    timed.send("STOP\n");
    while (timed.next(&a) && (a.audio || a.line.compare(0, 3, "700") == 0)) {}
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_EQ(a.line, "703 STOP");
    EXPECT_LT(ms, 250.0) << "from STOP to 703";
    RecordProperty("stop_ms", std::to_string(ms));
    // The stream serves the next message as before.
    const Spoken next = timed.say("SPEAK", "<speak>Hello.</speak>");
    EXPECT_EQ(next.end, "702 END");
    EXPECT_GT(peak(next.samples), 2000);
    timed.send("STOP\n");  // nothing to stop: no answer, no event
    timed.send("QUIT\n");
    EXPECT_EQ(timed.line(), "210 OK QUIT");
    EXPECT_EQ(timed.finish(), 0);
}

TEST_F(SpeechdModule, PauseEndsAfterTheNextMarkOfTheServer) {
    ModuleProcess module;
    module.start();
    module.send("SPEAK\n" + long_text(200) + "\n.\n");
    EXPECT_EQ(module.line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(module.line(), "200 OK SPEAKING");
    EXPECT_EQ(module.line(), "701 BEGIN");
    Answer a;
    while (module.next(&a) && a.line != "700-user0") {}
    module.send("PAUSE\n");
    std::vector<std::string> marks;
    bool audio_since_mark = false;
    while (module.next(&a) && a.line != "704 PAUSE") {
        if (a.audio) audio_since_mark = true;
        if (a.line.compare(0, 4, "700-") == 0) {
            marks.push_back(a.line.substr(4));
            audio_since_mark = false;
        }
        ASSERT_NE(a.line, "702 END");
    }
    ASSERT_EQ(a.line, "704 PAUSE");
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.back().compare(0, 6, "__spd_"), 0) << marks.back() << ": not the server's mark";
    EXPECT_FALSE(audio_since_mark) << "audio after the mark it paused at";
    // Marks already written when the module read the PAUSE come before it, of either kind: the test
    // cannot see that moment, only that the pause came soon after.
    EXPECT_LT(marks.size(), 20u) << "it went on long after the pause";
    // speech-dispatcher sends the rest after that mark as a new message.
    const Spoken rest = module.say("SPEAK", "<speak><mark name=\"__spd_id_9\"/>And the rest.</speak>");
    EXPECT_EQ(rest.end, "702 END");
    EXPECT_EQ(rest.marks, std::vector<std::string>{"__spd_id_9"});
    module.send("QUIT\n");
    EXPECT_EQ(module.line(), "210 OK QUIT");
    EXPECT_EQ(module.finish(), 0);
}

struct Exchange {
    const char* name;
    std::string input;
    std::vector<std::string> answers;
};

TEST_F(SpeechdModule, AnswersLinesItCannotTakeAndGoesOn) {
    ModuleProcess module;
    // Before INIT there is no voice to speak with.
    module.send("SPEAK\n<speak>Hello.</speak>\n.\n");
    EXPECT_EQ(module.line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(module.line(), "301 ERROR CANT SPEAK");
    module.start();
    const Exchange exchanges[] = {
        {"unknown command", "FOO\n", {"300 ERR UNKNOWN COMMAND"}},
        {"empty line", "\n", {"300 ERR UNKNOWN COMMAND"}},
        {"lower case", "speak\n", {"300 ERR UNKNOWN COMMAND"}},
        {"bytes of no text", std::string("\x01\xff\xfe\0\x7d garbage\n", 15), {"300 ERR UNKNOWN COMMAND"}},
        {"a megabyte line", std::string(1 << 20, 'x') + "\n", {"300 ERR UNKNOWN COMMAND"}},
        {"setting without a value", "SET\nrate\n.\n", {"203 OK RECEIVING SETTINGS", "302 ERROR BAD SYNTAX"}},
        {"setting without a name", "SET\n=5\n.\n", {"203 OK RECEIVING SETTINGS", "302 ERROR BAD SYNTAX"}},
        {"rate out of range",
         "SET\nrate=101\n.\n",
         {"203 OK RECEIVING SETTINGS", "303 ERROR INVALID PARAMETER OR VALUE"}},
        {"rate not a number",
         "SET\nrate=12abc\n.\n",
         {"203 OK RECEIVING SETTINGS", "303 ERROR INVALID PARAMETER OR VALUE"}},
        {"volume empty", "SET\nvolume=\n.\n", {"203 OK RECEIVING SETTINGS", "303 ERROR INVALID PARAMETER OR VALUE"}},
        {"unknown setting", "SET\nbogus=1\n.\n", {"203 OK RECEIVING SETTINGS", "303 ERROR INVALID PARAMETER OR VALUE"}},
        {"unknown setting, no value",
         "SET\nbogus=NULL\n.\n",
         {"203 OK RECEIVING SETTINGS", "303 ERROR INVALID PARAMETER OR VALUE"}},
        {"unknown punctuation",
         "SET\npunctuation_mode=loud\n.\n",
         {"203 OK RECEIVING SETTINGS", "303 ERROR INVALID PARAMETER OR VALUE"}},
        // The server takes a refused setting as a failed message: the voice stays instead.
        {"language no voice speaks",
         "SET\nlanguage=fr\n.\n",
         {"203 OK RECEIVING SETTINGS", "203 OK SETTINGS RECEIVED"}},
        {"what the server sends",
         "SET\npitch=0\npitch_range=0\nrate=0\nvolume=100\npunctuation_mode=none\n"
         "spelling_mode=off\ncap_let_recogn=none\nvoice=male1\nlanguage=c\nsynthesis_voice=NULL\n.\n",
         {"203 OK RECEIVING SETTINGS", "203 OK SETTINGS RECEIVED"}},
        {"a language with its region, a voice nobody has",
         "SET\nlanguage=en-GB\nvoice=female1\nsynthesis_voice=nobody\n.\n",
         {"203 OK RECEIVING SETTINGS", "203 OK SETTINGS RECEIVED"}},
        {"audio played here",
         "AUDIO\naudio_output_method=alsa\n.\n",
         {"207 OK RECEIVING AUDIO SETTINGS", "303 ERROR INVALID PARAMETER OR VALUE"}},
        {"log level", "LOGLEVEL\nlog_level=5\n.\n", {"207 OK RECEIVING LOGLEVEL SETTINGS", "203 OK LOGLEVEL SET"}},
        // STOP and PAUSE with nothing spoken answer nothing: the voice list comes next.
        {"stop and pause when silent", "STOP\nPAUSE\nLIST VOICES\n", {"200-kal16\ten\tnone", "200 OK VOICE LIST SENT"}},
        {"a second INIT", "INIT\n", {"299-sd_synth: voice kal16 loaded", "299 OK LOADED SUCCESSFULLY"}},
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.name);
        module.send(e.input);
        for (const std::string& expected : e.answers) EXPECT_EQ(module.line(), expected);
    }
    // A SPEAK while speaking is refused, and the message being spoken goes on.
    module.send("SPEAK\n" + long_text(50) + "\n.\n");
    EXPECT_EQ(module.line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(module.line(), "200 OK SPEAKING");
    module.send("SPEAK\n<speak>Hello.</speak>\n.\n");
    // The message's events go on meanwhile, in any order with the refusal's two lines.
    std::vector<std::string> replies;
    bool begun = false;
    Answer a;
    while (module.next(&a) && a.line != "702 END" && a.line != "703 STOP") {
        if (a.line == "701 BEGIN")
            begun = true;
        else if (!a.audio && a.line.compare(0, 3, "700") != 0)
            replies.push_back(a.line);
    }
    EXPECT_EQ(a.line, "702 END");
    EXPECT_TRUE(begun);
    EXPECT_EQ(replies, (std::vector<std::string>{"202 OK RECEIVING MESSAGE", "301 ERROR CANT SPEAK"}));
    const Spoken after = module.say("SPEAK", "<speak>Still here.</speak>");
    EXPECT_EQ(after.end, "702 END");
    EXPECT_GT(peak(after.samples), 2000);
    module.send("QUIT\n");
    EXPECT_EQ(module.line(), "210 OK QUIT");
    EXPECT_EQ(module.finish(), 0);
}

TEST_F(SpeechdModule, EndsWithStatusZeroOnQuitAndAtTheEndOfInput) {
    struct Ending {
        const char* name;
        std::string input;
    };
    const Ending endings[] = {
        {"quit while speaking", "SPEAK\n" + long_text(100) + "\n.\nQUIT\n"},
        {"end of input while speaking", "SPEAK\n" + long_text(100) + "\n.\n"},
        {"end of input inside a message", "SPEAK\n<speak>Hello"},
        {"end of input inside settings", "SET\nrate=5\n"},
        {"end of input in a line", "LIST VOI"},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        ModuleProcess module;
        module.start();
        module.send(e.input);
        EXPECT_EQ(module.finish(), 0);
    }
    // QUIT in the middle of a message: its answer is the last line, and no event of the message
    // comes between the command and it.
    ModuleProcess module;
    module.start();
    module.send("SPEAK\n" + long_text(100) + "\n.\n");
    EXPECT_EQ(module.line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(module.line(), "200 OK SPEAKING");
    EXPECT_EQ(module.line(), "701 BEGIN");
    Answer a;
    for (int i = 0; i < 20 && module.next(&a); ++i) {}
    module.send("QUIT\n");
    std::vector<std::string> lines;
    while (module.next(&a, 5000))
        if (!a.audio && a.line.compare(0, 3, "700") != 0) lines.push_back(a.line);
    EXPECT_EQ(lines, std::vector<std::string>{"210 OK QUIT"});
    EXPECT_EQ(module.finish(), 0);
}

struct Alike {
    const char* name;
    std::string command, data, settings;  // spoken with the settings...
    std::string same_as;                  // ...gives the samples of this SPEAK text with none
};

// Each side in a fresh module: a stream's history plays into its samples.
TEST_F(SpeechdModule, ReadsMarkupCharactersAndKeysAsMeant) {
    const Alike cases[] = {
        {"numeric entities", "SPEAK", "<speak>&#72;ello &#x77;orld&#33;</speak>", "", "<speak>Hello world!</speak>"},
        {"named entities", "SPEAK", "<speak>Tom &amp; Jerry &gt; &quot;yes&quot; &apos;no&apos;</speak>", "",
         "<speak>Tom & Jerry > \"yes\" 'no'</speak>"},
        {"other tags dropped, their text kept", "SPEAK",
         "<speak><prosody rate=\"fast\"><s>Hello</s> <emphasis>world</emphasis></prosody><foo/></speak>", "",
         "<speak>Hello world</speak>"},
        {"comments dropped", "SPEAK", "<speak>Hello<!-- not <mark name=\"x\"/> this --> world</speak>", "",
         "<speak>Hello world</speak>"},
        {"lines joined", "SPEAK", "<speak>Hello\nworld\nagain</speak>", "", "<speak>Hello world again</speak>"},
        {"a line of a lone dot", "SPEAK", "<speak>Hello\n..\nworld</speak>", "", "<speak>Hello . world</speak>"},
        {"accented letters", "SPEAK", "<speak>caf\xc3\xa9 na\xc3\xafve</speak>", "", "<speak>cafe naive</speak>"},
        {"say-as characters spells", "SPEAK", "<speak><say-as interpret-as=\"characters\">abc</say-as> done</speak>",
         "", "<speak>A B C done</speak>"},
        {"spelling mode", "SPEAK", "<speak>ab 7</speak>", "spelling_mode=on\n", "<speak>A B 7</speak>"},
        {"punctuation all", "SPEAK", "<speak>Yes, it's 3.5 (or so).</speak>", "punctuation_mode=all\n",
         "<speak>Yes comma, it's 3.5 left paren or so right paren dot.</speak>"},
        {"punctuation most", "SPEAK", "<speak>Now: a-b; done!</speak>", "punctuation_mode=most\n",
         "<speak>Now colon: a dash b semicolon; done!</speak>"},
        {"punctuation some", "SPEAK", "<speak>Five $ and 3 %, no (more).</speak>", "punctuation_mode=some\n",
         "<speak>Five dollar and 3 percent, no (more).</speak>"},
        {"punctuation none", "SPEAK", "<speak>Five $, no.</speak>", "punctuation_mode=none\n",
         "<speak>Five $, no.</speak>"},
        {"a letter", "CHAR", "a", "", "<speak>A</speak>"},
        {"a space", "CHAR", " ", "", "<speak>space</speak>"},
        {"a question mark", "CHAR", "?", "", "<speak>question mark</speak>"},
        {"a shifted key", "KEY", "shift_a", "", "<speak>shift A</speak>"},
        {"three keys", "KEY", "control_alt_delete", "", "<speak>control alt delete</speak>"},
        {"a function key", "KEY", "f12", "", "<speak>F 12</speak>"},
        {"the keypad", "KEY", "kp-enter", "", "<speak>keypad enter</speak>"},
        {"double quote", "KEY", "double-quote", "", "<speak>double quote</speak>"},
        {"underscore", "KEY", "underscore", "", "<speak>underscore</speak>"},
        {"page down", "KEY", "next", "", "<speak>page down</speak>"},
        {"a symbol key", "KEY", "$", "", "<speak>dollar</speak>"},
        {"a sound icon", "SOUND_ICON", "message-arrived", "", "<speak>message arrived</speak>"},
    };
    for (const Alike& c : cases) {
        SCOPED_TRACE(c.name);
        const Spoken got = speak_fresh(c.command, c.data, c.settings);
        const Spoken expected = speak_fresh("SPEAK", c.same_as);
        EXPECT_GT(peak(got.samples), 2000);
        EXPECT_TRUE(got.samples == expected.samples)
            << got.samples.size() << " samples, expected " << expected.samples.size();
        EXPECT_TRUE(got.marks.empty());
    }
    // Apart: a word is not its letters, and a '<' of the text opens no mark.
    EXPECT_FALSE(speak_fresh("SPEAK", "<speak>bad</speak>").samples ==
                 speak_fresh("SPEAK", "<speak>B A D</speak>").samples);
    const Spoken escaped = speak_fresh("SPEAK", "<speak>one &lt;mark name=\"x\"/&gt; two</speak>");
    EXPECT_TRUE(escaped.marks.empty());
    EXPECT_GT(peak(escaped.samples), 2000);
}

// Where tools/voices/build.sh puts the converted voices: build/voices, beside the module.
// A voice directory of the bundled voice (the module's default) and the named voices converted from
// Festival's (tools/voices/build.sh); "" when a Festival voice is not installed.
std::string converted_voice_config(const TempDir& dir, const std::vector<std::string>& names) {
    const std::string build = module_binary().substr(0, module_binary().rfind('/'));
    std::vector<std::string> command{"env", "VOICEBUILDER=" + build + "/voicebuilder", SOURCE + "/tools/voices/build.sh",
                                     dir.file("voices")};
    command.insert(command.end(), names.begin(), names.end());
    const RunResult built = run_program(command);
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    if (built.out.find("skipped: none") == std::string::npos) return "";
    for (const char* kind : {".db", ".voice"})
        std::filesystem::create_symlink(SOURCE + "/voices/kal16" + kind, dir.file(std::string("voices/kal16") + kind));
    return dir.write("synth.conf", "SynthVoiceDirectory " + dir.file("voices") + "\nSynthAudioLead 0\n");
}

// A fresh module that speaks one message with the voice.
Spoken speak_with(const std::string& conf, const std::string& voice, const std::string& command,
                  const std::string& data, const std::string& settings) {
    ModuleProcess module({conf});
    module.start();
    module.set("synthesis_voice=" + voice + "\n" + settings);
    Spoken s = module.say(command, data);
    EXPECT_EQ(module.finish(), 0);
    return s;
}

// A Czech or Italian voice names symbols, keys and capitals in its own language: they sound as
// those words spoken as text by the same voice. Letters with diacritics, the language's own and its
// neighbours', are spelled where the front end alone would drop them.
TEST_F(SpeechdModule, NamesSymbolsKeysAndCapitalsInTheVoicesLanguage) {
#if SYNTH_SANITIZED
    GTEST_SKIP() << "the voices' conversion is too slow under the sanitizers";
#endif
    TempDir dir;
    const std::string conf = converted_voice_config(dir, {"czech_ph", "lp_diphone", "suo_fi_lj_diphone"});
    if (conf.empty()) GTEST_SKIP() << "the Festival voices czech_ph, lp_diphone or suo_fi_lj_diphone are not installed";
    const struct {
        const char* name;
        const char* voice;
        std::string command, data, settings;  // spoken with the settings...
        std::string same_as;                  // ...gives the samples of this SPEAK text with none
    } cases[] = {
        {"Czech symbol", "czech_ph", "CHAR", "?", "", "<speak>otazník</speak>"},
        {"Czech punctuation in prose", "czech_ph", "SPEAK", "<speak>Ano, je to 5 %.</speak>", "punctuation_mode=all\n",
         "<speak>Ano čárka, je to 5 procento tečka.</speak>"},
        {"Czech key after a prefix", "czech_ph", "KEY", "shift_space", "", "<speak>shift mezera</speak>"},
        {"Czech keypad digit", "czech_ph", "KEY", "kp-5", "", "<speak>numerická 5</speak>"},
        {"Czech capital", "czech_ph", "CHAR", "B", "cap_let_recogn=spell\n",
         "<speak>velké <say-as interpret-as=\"characters\">B</say-as></speak>"},
        // Said as the capital of prose, "dlouhé á", where the small letter of prose is the word "á".
        {"Czech small letter with an acute", "czech_ph", "CHAR", "á", "", "<speak>Á</speak>"},
        {"Italian symbol", "lp_diphone", "CHAR", "?", "", "<speak>punto di domanda</speak>"},
        {"Italian key after a prefix", "lp_diphone", "KEY", "control_next", "", "<speak>control pagina giù</speak>"},
        {"Italian capital", "lp_diphone", "CHAR", "B", "cap_let_recogn=spell\n",
         "<speak>maiuscola <say-as interpret-as=\"characters\">B</say-as></speak>"},
        {"Italian letter it would drop", "lp_diphone", "CHAR", "ä", "", "<speak>a con dieresi</speak>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Spoken got = speak_with(conf, c.voice, c.command, c.data, c.settings);
        const Spoken expected = speak_with(conf, c.voice, "SPEAK", c.same_as, "cap_let_recogn=none\n");
        EXPECT_GT(peak(got.samples), 2000);
        EXPECT_TRUE(got.samples == expected.samples)
            << got.samples.size() << " samples, expected " << expected.samples.size();
    }
    // Letters with diacritics, small and capital, are spoken in spelling, not dropped.
    const struct {
        const char* voice;
        const char* letter;
    } letters[] = {
        {"czech_ph", "ř"},   {"czech_ph", "Ů"},   {"czech_ph", "ä"},          {"lp_diphone", "è"},
        {"lp_diphone", "Ü"}, {"lp_diphone", "å"}, {"suo_fi_lj_diphone", "Ä"}, {"suo_fi_lj_diphone", "Ó"},
        {"suo_fi_lj_diphone", "å"},
    };
    for (const auto& l : letters) {
        SCOPED_TRACE(std::string(l.voice) + " " + l.letter);
        EXPECT_GT(peak(speak_with(conf, l.voice, "CHAR", l.letter, "").samples), 2000);
    }
}

// A capital letter spelled is spoken higher than the letters around it, by the configured rise, in
// every capital-letter mode; "spell" says "capital" before it.
TEST_F(SpeechdModule, CapitalsAreSpokenHigher) {
    TempDir dir;
    const struct {
        const char* name;
        std::string config;
        double ratio;  // of the capital's pitch to the small letter's
    } rises[] = {
        {"default, 3 semitones", "", 1.189},
        {"7 semitones", "SynthCapitalPitchRise 7\n", 1.498},
        {"level", "SynthCapitalPitchRise 0\n", 1.0},
        {"out of range: the default", "SynthCapitalPitchRise 40\n", 1.189},
    };
    for (const auto& rise : rises) {
        SCOPED_TRACE(rise.name);
        const std::string conf =
            dir.write("synth.conf", "SynthVoiceDirectory " + SOURCE + "/voices\nSynthAudioLead 0\n" + rise.config);
        const auto letter = [&conf](const char* data, const char* settings) {
            ModuleProcess module({conf});
            module.start();
            if (*settings != '\0') module.set(settings);
            const Spoken spoken = module.say("CHAR", data);
            EXPECT_EQ(module.finish(), 0);
            return spoken.samples;
        };
        const std::vector<int16_t> small = letter("o", "");
        const std::vector<int16_t> capital = letter("O", "cap_let_recogn=none\n");
        EXPECT_NEAR(dominant_f0(capital) / dominant_f0(small), rise.ratio, 0.05);
        // "capital" comes before it, the letter still raised.
        const std::vector<int16_t> spelled = letter("O", "cap_let_recogn=spell\n");
        EXPECT_GT(spelled.size(), capital.size() + RATE / 5);
        const std::vector<int16_t> tail(spelled.end() - static_cast<long>(capital.size()) / 2, spelled.end());
        EXPECT_NEAR(dominant_f0(tail) / dominant_f0(small), rise.ratio, 0.07);
    }
}

// Run by the server (with a configuration), the module sends its audio at most SynthAudioLead
// ahead of real time, so that the server holds little for a stop to silence; a stop still ends
// the message at once.
TEST_F(SpeechdModule, AudioRunsAtMostItsLeadAheadOfRealTime) {
    TempDir dir;
    const std::string conf = dir.write("synth.conf", "SynthVoiceDirectory " + SOURCE + "/voices\nSynthAudioLead 0.1\n");
    ModuleProcess module({conf});
    module.start();
    const auto begun = std::chrono::steady_clock::now();
    const Spoken spoken = module.say("SPEAK", "<speak>One sentence. And a second one, a little longer.</speak>");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    const double audio = static_cast<double>(spoken.samples.size()) / RATE;
    ASSERT_GT(audio, 1.5);
    EXPECT_GT(took, audio - 0.1 - 0.05);
    EXPECT_LT(took, audio + 1.0);

    module.send("SPEAK\n" + long_text(20) + "\n.\n");
    Answer a;
    while (module.next(&a) && !a.audio) {
    }
    const auto stopped = std::chrono::steady_clock::now();
    module.send("STOP\n");
    while (module.next(&a) && a.line != "703 STOP") {
    }
    EXPECT_EQ(a.line, "703 STOP");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 0.2);
    EXPECT_EQ(module.finish(), 0);
}

TEST_F(SpeechdModule, BreaksAreSilencesOfTheirLength) {
    struct Pause {
        const char* tag;
        std::size_t samples;
    };
    const Pause pauses[] = {
        {"<break time=\"500ms\"/>", RATE / 2},
        {"<break time='1.5s'/>", 3 * RATE / 2},
        {"<break strength=\"x-strong\"/>", RATE},
        {"<break/>", 2 * RATE / 5},
    };
    const std::size_t without = longest_quiet_run(speak_fresh("SPEAK", "<speak>One two.</speak>").samples, QUIET);
    for (const Pause& p : pauses) {
        SCOPED_TRACE(p.tag);
        const Spoken s = speak_fresh("SPEAK", std::string("<speak>One ") + p.tag + " two.</speak>");
        // The front end's own pause around it gives way: exactly the break, between sound and sound.
        EXPECT_EQ(longest_quiet_run(s.samples, QUIET), p.samples) << "without the break: " << without;
    }
    // A mark after a break comes after its silence.
    const Spoken marked = speak_fresh("SPEAK", "<speak>One <break time=\"500ms\"/><mark name=\"m\"/>two.</speak>");
    ASSERT_EQ(marked.marks, std::vector<std::string>{"m"});
    const std::vector<int16_t> before(marked.samples.begin(),
                                      marked.samples.begin() + static_cast<long>(marked.mark_at[0]));
    EXPECT_EQ(longest_quiet_run(before, QUIET), static_cast<std::size_t>(RATE / 2));
    EXPECT_EQ(std::abs(before.back()), 0);
}

// A capital letter's icon is a short tone before the letter.
TEST_F(SpeechdModule, ACapitalIconIsAToneBeforeTheLetter) {
    const Spoken icon = speak_fresh("CHAR", "Q", "cap_let_recogn=icon\n");
    const Spoken plain = speak_fresh("CHAR", "Q");
    const std::size_t tone = 60 * RATE / 1000;
    ASSERT_GT(icon.samples.size(), tone);
    const std::vector<int16_t> head(icon.samples.begin(), icon.samples.begin() + static_cast<long>(tone));
    int crossings = 0;
    for (std::size_t i = 1; i < head.size(); ++i) crossings += (head[i - 1] < 0) != (head[i] < 0);
    EXPECT_NEAR(crossings, 120, 6) << "a 1 kHz tone crosses zero twice a millisecond";
    EXPECT_NEAR(peak(head), 6000, 300);
    EXPECT_TRUE(std::vector<int16_t>(icon.samples.begin() + static_cast<long>(tone), icon.samples.end()) ==
                plain.samples);
}

// The median pitch of the voiced frames, by autocorrelation, in Hz; and their spread.
void pitch_of(const std::vector<int16_t>& x, double* median, double* spread) {
    std::vector<double> f0;
    const int frame = RATE / 25;
    for (std::size_t start = 0; start + 2 * frame < x.size(); start += frame / 2) {
        double energy = 0;
        for (int i = 0; i < frame; ++i) energy += static_cast<double>(x[start + i]) * x[start + i];
        if (std::sqrt(energy / frame) < 1500) continue;
        double best = 0;
        int lag_best = 0;
        for (int lag = RATE / 400; lag <= RATE / 45; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (int i = 0; i < frame; ++i) {
                const double a = x[start + i], b = x[start + i + lag];
                xy += a * b;
                xx += a * a;
                yy += b * b;
            }
            const double r = xy / std::sqrt(xx * yy + 1);
            if (r > best) {
                best = r;
                lag_best = lag;
            }
        }
        if (best > 0.8) f0.push_back(static_cast<double>(RATE) / lag_best);
    }
    ASSERT_GT(f0.size(), 10u);
    std::sort(f0.begin(), f0.end());
    *median = f0[f0.size() / 2];
    *spread = f0[f0.size() * 9 / 10] - f0[f0.size() / 10];
}

TEST_F(SpeechdModule, SettingsReachTheAudio) {
    const std::string text = "<speak>Seven bright stars over the quiet harbour, and a lamp in every window.</speak>";
    const Spoken normal = speak_fresh("SPEAK", text);
    const Spoken fast = speak_fresh("SPEAK", text, "rate=100\n");
    const Spoken slow = speak_fresh("SPEAK", text, "rate=-100\n");
    EXPECT_LT(fast.samples.size() * 4, normal.samples.size()) << "rate 100: " << fast.samples.size();
    EXPECT_GT(slow.samples.size(), normal.samples.size() * 18 / 10) << "rate -100: " << slow.samples.size();

    const Spoken quiet = speak_fresh("SPEAK", text, "volume=-100\n");
    const Spoken half = speak_fresh("SPEAK", text, "volume=0\n");
    EXPECT_NEAR(static_cast<double>(peak(quiet.samples)) / peak(normal.samples), 0.1, 0.01);
    EXPECT_NEAR(static_cast<double>(peak(half.samples)) / peak(normal.samples), std::sqrt(0.1), 0.02);

    struct Tune {
        const char* settings;
        double hz;
    };
    const Tune tunes[] = {{"", 95.0},
                          {"pitch=100\n", 95.0 * std::pow(2.0, 100.0 / 150.0)},
                          {"pitch=-100\n", 95.0 * std::pow(2.0, -100.0 / 150.0)}};
    for (const Tune& t : tunes) {
        SCOPED_TRACE(t.settings);
        double median = 0, spread = 0;
        pitch_of(speak_fresh("SPEAK", text, t.settings).samples, &median, &spread);
        EXPECT_NEAR(median, t.hz, t.hz * 0.12);
    }
    double median = 0, narrow = 0, wide = 0;
    pitch_of(speak_fresh("SPEAK", text, "pitch_range=-100\n").samples, &median, &narrow);
    pitch_of(speak_fresh("SPEAK", text, "pitch_range=100\n").samples, &median, &wide);
    EXPECT_GT(wide, 2 * narrow) << "pitch_range 100 against -100, spread in Hz";

    // Settings that change nothing keep the stream: a message after them sounds as in a fresh one
    // after the same messages.
    ModuleProcess a;
    a.start();
    a.say("SPEAK", text);
    a.set("rate=0\nvolume=100\npitch=0\n");
    const Spoken again = a.say("SPEAK", "<speak>Hello.</speak>");
    ModuleProcess b;
    b.start();
    b.say("SPEAK", text);
    EXPECT_TRUE(again.samples == b.say("SPEAK", "<speak>Hello.</speak>").samples);
}

TEST_F(SpeechdModule, FindsItsVoiceByItsConfigurationOrBesideItself) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("empty"));
    std::filesystem::create_directories(dir.file("voices"));
    // A voice is listed by its description beside it; one without is not the module's.
    std::filesystem::create_symlink(SOURCE + "/voices/kal16.db", dir.file("voices/kal16.db"));
    std::filesystem::create_symlink(SOURCE + "/voices/kal16.voice", dir.file("voices/kal16.voice"));
    std::filesystem::create_symlink(SOURCE + "/voices/kal16.db", dir.file("voices/undescribed.db"));
    const std::string empty_conf =
        dir.write("empty.conf", "# no voices there\nSynthVoiceDirectory " + dir.file("empty") + "\n");
    const std::string quoted_conf =
        dir.write("quoted.conf", "Debug 0\n  SynthVoiceDirectory   \"" + dir.file("voices") + "\"  \n");

    ModuleProcess nowhere({empty_conf});
    nowhere.send("INIT\n");
    const std::string why = nowhere.line();
    EXPECT_EQ(why.compare(0, 14, "399-sd_synth: "), 0) << why;
    EXPECT_NE(why.find(dir.file("empty")), std::string::npos) << why;
    EXPECT_EQ(nowhere.line(), "399 ERR CANT INIT MODULE");
    nowhere.send("LIST VOICES\nSPEAK\nHello\n.\n");
    EXPECT_EQ(nowhere.line(), "200 OK VOICE LIST SENT");
    EXPECT_EQ(nowhere.line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(nowhere.line(), "301 ERROR CANT SPEAK");
    nowhere.send("QUIT\n");
    EXPECT_EQ(nowhere.line(), "210 OK QUIT");
    EXPECT_EQ(nowhere.finish(), 0);

    std::vector<std::vector<std::string>> found{{quoted_conf}, {dir.file("missing.conf")}};
    // Without a setting it looks beside itself: the source tree's voices above a build directory.
    if (std::filesystem::exists(module_binary().substr(0, module_binary().rfind('/')) + "/../voices/kal16.db"))
        found.push_back({});
    for (const auto& args : found) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        ModuleProcess module(args);
        module.start();
        module.send("LIST VOICES\n");
        EXPECT_EQ(module.line(), "200-kal16\ten\tnone");
        EXPECT_EQ(module.line(), "200 OK VOICE LIST SENT");
        EXPECT_GT(peak(module.say("SPEAK", "<speak>Hello.</speak>").samples), 2000);
        EXPECT_EQ(module.finish(), 0);
    }

    // Every voice that the library's front end speaks is listed, the default first, and can be
    // chosen; one of another front end is not.
    std::filesystem::create_symlink(SOURCE + "/voices/kal16.db", dir.file("voices/british.db"));
    dir.write("voices/british.voice", "name = british\nlanguage = en-GB\nfront_end = english\n");
    std::filesystem::create_symlink(SOURCE + "/voices/kal16.db", dir.file("voices/aitalian.db"));
    dir.write("voices/aitalian.voice", "name = aitalian\nlanguage = it\nfront_end = festival\n");
    ModuleProcess several({quoted_conf});
    several.start();
    several.send("LIST VOICES\n");
    EXPECT_EQ(several.line(), "200-kal16\ten\tnone");
    EXPECT_EQ(several.line(), "200-british\ten\tnone");
    EXPECT_EQ(several.line(), "200 OK VOICE LIST SENT");
    several.send("SET\nsynthesis_voice=british\n.\n");
    EXPECT_EQ(several.line(), "203 OK RECEIVING SETTINGS");
    EXPECT_EQ(several.line(), "203 OK SETTINGS RECEIVED");
    EXPECT_GT(peak(several.say("SPEAK", "<speak>Hello.</speak>").samples), 2000);
    EXPECT_EQ(several.finish(), 0);
}

// SET language picks a voice of the language (of the gender voice_type asks for where there is
// one) and keeps the voice for a language that none speaks; voice_type picks within the language.
// Copies of the bundled voice tell themselves apart by the pitch their descriptions give.
TEST_F(SpeechdModule, LanguageAndVoiceTypeChooseAmongTheVoices) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("voices"));
    const struct {
        const char* name;
        const char* description;
    } voices[] = {
        {"kal16", "name = kal16\nlanguage = en-US\ngender = male\nfront_end = english\nf0_mean = 95\n"},
        {"female", "name = female\nlanguage = en-US\ngender = female\nfront_end = english\nf0_mean = 190\n"},
        {"german", "name = german\nlanguage = de\ngender = male\nfront_end = english\nf0_mean = 135\n"},
    };
    for (const auto& v : voices) {
        std::filesystem::create_symlink(SOURCE + "/voices/kal16.db", dir.file(std::string("voices/") + v.name + ".db"));
        dir.write(std::string("voices/") + v.name + ".voice", v.description);
    }
    ModuleProcess module({dir.write("synth.conf", "SynthVoiceDirectory " + dir.file("voices") + "\nSynthAudioLead 0\n")});
    module.start();
    const struct {
        const char* settings;
        double f0;  // of the voice that must speak after them
    } steps[] = {
        {"", 95},
        {"language=de\n", 135},
        {"language=fr\n", 135},
        {"language=en-GB\n", 95},
        {"voice_type=female1\n", 190},
        {"voice_type=male1\nlanguage=de\n", 135},
        {"voice_type=female2\nlanguage=en\n", 190},
        {"language=c\n", 190},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.settings);
        if (*step.settings != '\0') module.set(step.settings);
        const double f0 = dominant_f0(module.say("SPEAK", "<speak>Hello, how are you?</speak>").samples);
        EXPECT_NEAR(f0, step.f0, step.f0 * 0.15);
    }
    EXPECT_EQ(module.finish(), 0);
}

}  // namespace
