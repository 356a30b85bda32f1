// The library's C API: voices and streams, the three inputs against the program's own output, the
// errors that come back instead of exits, the sink's and the other thread's stop, and one voice
// shared by several threads.
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbwriter/dbwriter.h"
#include "support/fixtures.h"
#include "support/support.h"

namespace {

// Speaks through the C API and checks the samples, events, warnings, statuses and messages that
// come back, often against the output of the command-line program for the same input. Voice and
// Stream hold the handles for a test, and Stream passes its own Capture to the sink, event and
// warning callbacks, so samples and events land in one record and can be set against each other.
// The tests open the voice before the streams that use it, so scope exit frees the streams first.
// Calls that must fail use the raw handles instead, because the helpers expect success.
const std::string VOICE = std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.db";

std::string example(const char* name) { return read_file(std::string(SYNTH_SOURCE_DIR) + "/examples/" + name); }

struct Capture {
    std::vector<int16_t> samples;
    // One entry for each sink call, so a test can check the size of single deliveries and not just
    // their total.
    std::vector<std::size_t> chunk_sizes;
    std::vector<uint64_t> chunk_ends;  // sample positions of the chunk-end events
    std::string marks;                 // "name@sample " for every mark event
    bool events_in_place = true;       // every event's sample is the count delivered before it
    std::string warnings;
};

int gather(void* user, const int16_t* samples, std::size_t count) {
    auto* capture = static_cast<Capture*>(user);
    capture->samples.insert(capture->samples.end(), samples, samples + count);
    capture->chunk_sizes.push_back(count);
    // 0 asks for more samples; a sink that returns 1, as stop_after does, ends the speaking call
    // with SYNTH_STOPPED.
    return 0;
}

int note_event(void* user, const synth_event* event) {
    auto* capture = static_cast<Capture*>(user);
    // The old value is part of the condition, so one misplaced event leaves the flag false for the
    // rest of the capture. The comparison holds only if the sink has already been given every
    // sample before the event.
    capture->events_in_place = capture->events_in_place && event->sample == capture->samples.size();
    if (event->type == SYNTH_EVENT_CHUNK_END) capture->chunk_ends.push_back(event->sample);
    if (event->type == SYNTH_EVENT_MARK) capture->marks += std::string(event->name) + "@" + std::to_string(event->sample) + " ";
    return 0;
}

// Messages are joined without a separator, since each brings its own line end; tests compare the
// joined text, which fixes their number and order too.
void note_warning(void* user, int, const char* message) { static_cast<Capture*>(user)->warnings += message; }

// An open voice, closed at the end of the test.
struct Voice {
    synth_voice* voice = nullptr;
    explicit Voice(const std::string& path, const synth_voice_options* options = nullptr) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // open is recorded and the test runs on. The message is read only when the status is
        // wrong, after the call has filled in the handle.
        EXPECT_EQ(synth_voice_open(path.c_str(), options, &voice), SYNTH_OK) << synth_voice_message(voice);
    }
    // Runs also when an ASSERT leaves the test early, which a close at the end of the test body
    // would miss.
    ~Voice() { synth_voice_close(voice); }
};

// A stream that gathers everything into its capture.
struct Stream {
    // The callbacks keep the address of this member, so a Stream has to stay where it was built: a
    // copy's stream would still write into the first object's capture.
    Capture capture;
    synth_stream* stream = nullptr;
    // The options come by value and only the callback fields are replaced, so ratios and rates set
    // by the test stay, and one options object can serve several streams.
    explicit Stream(synth_voice* voice, synth_stream_options options = defaults()) {
        options.event = note_event;
        options.event_user = &capture;
        options.warning = note_warning;
        options.warning_user = &capture;
        EXPECT_EQ(synth_stream_new(voice, &options, gather, &capture, &stream), SYNTH_OK)
            << synth_stream_message(stream);
    }
    ~Stream() { synth_stream_free(stream); }
    static synth_stream_options defaults() {
        synth_stream_options options;
        // The library fills in the defaults first, so a test names just the settings it changes.
        synth_stream_options_init(&options);
        return options;
    }
};

// The samples that the synth program writes for the arguments, as raw little-endian output.
std::vector<int16_t> program_samples(std::vector<std::string> args) {
    TempDir dir;
    // The output file is the program's last argument, after the voice and the input files.
    args.push_back(dir.file("out.raw"));
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    // The samples are copied out before dir goes out of scope at the return.
    return le16_samples(read_file(dir.file("out.raw")));
}

// Phones read from the plain lines of a phonetic text ("name ms (percent,Hz) ..."), flush lines and
// comments left out.
struct PhoneList {
    // The three vectors run in parallel: index i is the same phone in each.
    std::vector<std::string> names;
    std::vector<std::vector<synth_pitch_point>> points;
    std::vector<float> durations;
    // The structures borrow the names and point arrays of this list, so the list must outlive them
    // and stay unchanged while they are in use.
    std::vector<synth_phone> phones() const {
        std::vector<synth_phone> list;
        for (std::size_t i = 0; i < names.size(); ++i)
            list.push_back({names[i].c_str(), durations[i], points[i].size(), points[i].data(), nullptr});
        return list;
    }
};

PhoneList phone_list(const std::string& text) {
    PhoneList list;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        float duration = 0;
        fields >> name >> duration;
        std::vector<synth_pitch_point> points;
        std::string pair;
        // Pairs are split at white space, so each must be written without any: "(50,110)" is one
        // piece, while "(50, 110)" would be two and fail the check below.
        while (fields >> pair) {
            synth_pitch_point point{};
            EXPECT_EQ(std::sscanf(pair.c_str(), "(%f,%f)", &point.percent, &point.frequency), 2) << line;
            points.push_back(point);
        }
        list.names.push_back(name);
        list.durations.push_back(duration);
        list.points.push_back(points);
    }
    return list;
}

// Drops the lines that are exactly "#", which leaves one utterance ending with the text, as phones
// given as structures do. Comment lines stay, since the parser skips them itself.
std::string without_flush_lines(const std::string& text) {
    std::istringstream lines(text);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line != "#") kept += line + "\n";
    return kept;
}

}  // namespace

TEST(ApiVoice, DamagedVoicesComeBackAsStatusAndMessage) {
    TempDir dir;
    dbwriter::Description good;
    good.period_length = 8;
    good.diphones = {fixture_diphone("_", "_", {2})};
    const std::string bytes = dbwriter::database_bytes(good);
    std::string wrong_kind = bytes;
    struct Case {
        const char* name;
        std::string path;
        int status;
        // Left empty where the wording is not fixed by the test: then only a failing status and
        // some message are required, and the status field above is not compared.
        std::string message;
    };
    const std::string missing = dir.file("missing.db");
    // The first 20 bytes of a valid database, so the file exists and starts correctly but stops
    // before its header is complete.
    const std::string truncated = dir.write("truncated.db", bytes.substr(0, 20));
    const Case cases[] = {
        {"missing", missing, SYNTH_ERROR_FILE, "FATAL ERROR : cannot find file " + missing + " !\n"},
        {"truncated", truncated, SYNTH_ERROR_FORMAT, "FATAL ERROR : file " + truncated + " ends inside its header !\n"},
        {"directory", dir.path(), SYNTH_ERROR_FORMAT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth_voice* voice = nullptr;
        const int status = synth_voice_open(c.path.c_str(), nullptr, &voice);
        // A failed open still hands back a voice, which carries the message and has to be closed
        // like a good one. The calls below need it, hence ASSERT.
        ASSERT_NE(voice, nullptr);
        EXPECT_NE(status, SYNTH_OK);
        if (!c.message.empty()) {
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(synth_voice_message(voice), c.message);
        } else {
            EXPECT_STRNE(synth_voice_message(voice), "");
        }
        EXPECT_EQ(synth_voice_rate(voice), 0);
        EXPECT_EQ(synth_voice_info(voice, 0), nullptr);
        // A stream over a failed voice is refused, not made.
        synth_stream* stream = nullptr;
        EXPECT_EQ(synth_stream_new(voice, nullptr, nullptr, nullptr, &stream), SYNTH_ERROR_ARGUMENT);
        // The refused stream goes on to the next calls as it is: speaking with it must return a
        // status, and freeing it must do no harm.
        EXPECT_EQ(synth_speak_phonetic(stream, "a 10\n", 5), SYNTH_ERROR_ARGUMENT);
        synth_stream_free(stream);
        synth_voice_close(voice);
    }
    // With no place to store the handle there is nothing to carry a message, so the status is the
    // whole answer.
    EXPECT_EQ(synth_voice_open(VOICE.c_str(), nullptr, nullptr), SYNTH_ERROR_ARGUMENT);
}

TEST(ApiVoice, InformationStringsAreThoseThatTheProgramPrints) {
    Voice voice(VOICE);
    std::string printed;
    // Strings are numbered from 0 and the first null ends the loop. The program sets each one
    // between two line breaks, which is rebuilt here so that the whole output can be compared.
    for (int number = 0; const char* text = synth_voice_info(voice.voice, number); ++number)
        printed += std::string("\n") + text + "\n";
    const RunResult result = run({"-i", VOICE});
    EXPECT_EQ(printed, result.out);
    // Two empty strings would also be equal; this keeps the comparison above from passing with
    // nothing printed.
    EXPECT_FALSE(printed.empty());
    EXPECT_EQ(synth_voice_rate(voice.voice), 16000);
}

TEST(ApiVoice, TheDescriptionBesideTheDatabaseIsRead) {
    Voice bundled(VOICE);
    EXPECT_STREQ(synth_voice_describe(bundled.voice, "language"), "en-US");
    EXPECT_STREQ(synth_voice_describe(bundled.voice, "front_end"), "english");
    EXPECT_EQ(synth_voice_describe(bundled.voice, "no such key"), nullptr);

    // A copy of the voice with a description of its own: comments, spaces, a line without a key
    // (warned about and left out), a repeated key (the first holds).
    TempDir dir;
    // The database and its description share the directory and the stem "copy", which is how the
    // one is found from the other.
    const std::string database = dir.write("copy.db", read_file(VOICE));
    dir.write("copy.voice", "; a comment\n\n  name =  copy  \nlanguage=fr\nno key here\n= nothing\nname = second\n");
    synth_voice_options options;
    synth_voice_options_init(&options);
    Capture capture;
    options.warning = note_warning;
    options.warning_user = &capture;
    Voice copy(database, &options);
    EXPECT_STREQ(synth_voice_describe(copy.voice, "name"), "copy");
    EXPECT_STREQ(synth_voice_describe(copy.voice, "language"), "fr");
    // Just the two lines without a usable key are reported, in file order: one has no "=", the
    // other has nothing before it. The comment, the blank line and the repeated name pass without
    // a warning.
    EXPECT_EQ(capture.warnings, "Wrong line in " + dir.file("copy.voice") + ": no key here\nWrong line in " +
                                    dir.file("copy.voice") + ": = nothing\n");

    // Without a description, nothing is described.
    Voice bare(dir.write("bare.db", read_file(VOICE)));
    // copy.voice lies in the same directory, so this also shows that a description is matched by
    // the file's stem and not merely by its place.
    EXPECT_EQ(synth_voice_describe(bare.voice, "name"), nullptr);
}

TEST(ApiVoice, RenameAndCloneListsAreTheProgramsOptions) {
    synth_voice_options options;
    synth_voice_options_init(&options);
    options.rename = "ax AX";
    options.clone = "eh EH";
    Voice voice(VOICE, &options);
    Stream stream(voice.voice);
    // The text speaks AX and EH, the second names in the two lists, so both options have a part in
    // the samples compared below.
    const std::string text = "pau 100\nAX 80 (50,110)\nEH 90\npau 100\n";
    ASSERT_EQ(synth_speak_phonetic(stream.stream, text.data(), text.size()), SYNTH_OK) << synth_stream_message(stream.stream);
    TempDir dir;
    EXPECT_EQ(stream.capture.samples, program_samples({"-R", "ax AX", "-C", "eh EH", VOICE, dir.write("in.pho", text)}));

    // A source renamed twice is refused as -R refuses it.
    options.rename = "ax A ax B";
    // A raw handle, because the Voice helper would count the expected refusal as a failure; it is
    // closed by hand below.
    synth_voice* twice = nullptr;
    EXPECT_EQ(synth_voice_open(VOICE.c_str(), &options, &twice), SYNTH_ERROR_MEMORY);
    EXPECT_STREQ(synth_voice_message(twice), "Can't map ax to B. Already mapped to A\n");
    synth_voice_close(twice);
}

// Every input level gives the program's samples for the same phones, with its settings.
TEST(ApiStream, PhoneticTextLinesAndStructuresSpeakAsTheProgram) {
    Voice voice(VOICE);
    const std::string welcome = example("welcome.pho");
    const std::string weather = example("weather.pho");
    TempDir dir;
    const std::string welcome_path = dir.write("welcome.pho", welcome);
    const std::string weather_path = dir.write("weather.pho", weather);
    // One run of the program over both files, so it carries its state from the first text into the
    // second. The streams below must do the same across two separate calls to match it.
    const std::vector<int16_t> expected = program_samples({"-t", "1.1", "-f", "0.9", "-v", "0.8", VOICE, welcome_path, weather_path});

    synth_stream_options options = Stream::defaults();
    // The ratios match the program's arguments one for one: -t 1.1, -f 0.9 and -v 0.8.
    options.time_ratio = 1.1f;
    options.freq_ratio = 0.9f;
    options.volume_ratio = 0.8f;
    Stream text(voice.voice, options);
    ASSERT_EQ(synth_speak_phonetic(text.stream, welcome.data(), welcome.size()), SYNTH_OK);
    ASSERT_EQ(synth_speak_phonetic(text.stream, weather.data(), weather.size()), SYNTH_OK);
    EXPECT_EQ(text.capture.samples, expected);
    // The count covers the whole stream, both calls together, and not just the last one.
    EXPECT_EQ(synth_stream_samples(text.stream), expected.size());

    // A new stream, since the one above already carries the state of two spoken texts and would
    // not start as the program does.
    Stream lines(voice.voice, options);
    for (const std::string* path : {&welcome_path, &weather_path}) {
        std::FILE* file = std::fopen(path->c_str(), "r");
        ASSERT_NE(file, nullptr);
        // The reader follows std::fgets: it fills the buffer, line end included, and returns null
        // at the end of the input. Having no captures, the lambda converts to a plain function
        // pointer, and the file travels as the user pointer.
        const auto read = [](void* user, char* buffer, int size) { return std::fgets(buffer, size, static_cast<std::FILE*>(user)); };
        // EXPECT and not ASSERT, so that the file is closed even when speaking fails.
        EXPECT_EQ(synth_speak_phonetic_lines(lines.stream, read, file), SYNTH_OK);
        std::fclose(file);
    }
    EXPECT_EQ(lines.capture.samples, expected);

    // Structures make one utterance: the program's samples for the text without its flush lines.
    const PhoneList list = phone_list(welcome);
    const std::vector<synth_phone> phones = list.phones();
    Stream structures(voice.voice, options);
    ASSERT_EQ(synth_speak_phones(structures.stream, phones.data(), phones.size()), SYNTH_OK)
        << synth_stream_message(structures.stream);
    EXPECT_EQ(structures.capture.samples,
              program_samples({"-t", "1.1", "-f", "0.9", "-v", "0.8", VOICE, dir.write("one.pho", without_flush_lines(welcome))}));
}

TEST(ApiStream, SamplesComeInChunksOfAtMostTenMillisecondsAndEachFlushIsAnEvent) {
    Voice voice(VOICE);
    Stream stream(voice.voice);
    const std::string text = "pau 200\nhh 60 (0,110)\nax 50\n#\nl 70 (50,120)\now 180\npau 100\n";
    ASSERT_EQ(synth_speak_phonetic(stream.stream, text.data(), text.size()), SYNTH_OK);
    // 160 samples are 10 ms at the voice's 16000 samples a second.
    for (std::size_t size : stream.capture.chunk_sizes) EXPECT_LE(size, 160u);
    // The flush line and the end of the text each end a chunk, after all of its samples.
    ASSERT_EQ(stream.capture.chunk_ends.size(), 2u);
    EXPECT_GT(stream.capture.chunk_ends[0], 0u);
    EXPECT_EQ(stream.capture.chunk_ends[1], stream.capture.samples.size());
    // Strictly less, so the second chunk has samples of its own and its event does not merely
    // repeat the first.
    EXPECT_LT(stream.capture.chunk_ends[0], stream.capture.chunk_ends[1]);
}

// A mark falls where its phone begins, among the samples, the same from text and from structures,
// and changes no sample.
TEST(ApiStream, MarksAreReportedWhereTheirPhonesBegin) {
    Voice voice(VOICE);
    const std::string plain = "pau 200\nax 100 (50,110)\neh 100 (50,120)\npau 100\n";
    // The same phones as plain, with a lone mark, two marks before one phone, and a mark with no
    // phone line after it.
    const std::string marked = "pau 200\n;; MARK a\nax 100 (50,110)\n;; MARK b\n;; MARK c\neh 100 (50,120)\npau 100\n;; MARK end\n";
    Stream without(voice.voice);
    ASSERT_EQ(synth_speak_phonetic(without.stream, plain.data(), plain.size()), SYNTH_OK);
    Stream text(voice.voice);
    ASSERT_EQ(synth_speak_phonetic(text.stream, marked.data(), marked.size()), SYNTH_OK);
    EXPECT_EQ(text.capture.samples, without.capture.samples);
    EXPECT_TRUE(text.capture.events_in_place);

    std::istringstream marks(text.capture.marks);
    std::vector<std::pair<std::string, uint64_t>> seen;
    // Each entry looks like "a@3200": the name stands before the "@" and the sample position after
    // it.
    for (std::string entry; marks >> entry;) {
        const std::size_t at = entry.find('@');
        seen.emplace_back(entry.substr(0, at), std::stoull(entry.substr(at + 1)));
    }
    // ASSERT, because the checks below index four entries.
    ASSERT_EQ(seen.size(), 4u) << text.capture.marks;
    EXPECT_EQ(seen[0].first + seen[1].first + seen[2].first + seen[3].first, "abcend");
    // ax begins 200 ms in, eh 100 ms after it (16 samples a ms), within two periods of 10 ms.
    EXPECT_NEAR(static_cast<double>(seen[0].second), 3200.0, 320.0);
    EXPECT_NEAR(static_cast<double>(seen[1].second - seen[0].second), 1600.0, 320.0);
    // Both marks were waiting when eh was appended, so they belong to one phone and are reported
    // at one position.
    EXPECT_EQ(seen[1].second, seen[2].second);
    // At the end of the input the parser appends silences of 0 ms, and the first takes the waiting
    // mark; it begins where all the samples have been delivered.
    EXPECT_EQ(seen[3].second, text.capture.samples.size());

    const synth_pitch_point ax_point[] = {{50, 110}};
    const synth_pitch_point eh_point[] = {{50, 120}};
    // A structure holds one mark, so c and end have no counterpart here; a and b must fall on the
    // very samples they had in the text.
    const synth_phone phones[] = {{"pau", 200, 0, nullptr, nullptr}, {"ax", 100, 1, ax_point, "a"},
                                  {"eh", 100, 1, eh_point, "b"}, {"pau", 100, 0, nullptr, nullptr}};
    Stream structures(voice.voice);
    ASSERT_EQ(synth_speak_phones(structures.stream, phones, 4), SYNTH_OK);
    EXPECT_EQ(structures.capture.samples, without.capture.samples);
    EXPECT_EQ(structures.capture.marks, "a@" + std::to_string(seen[0].second) + " b@" + std::to_string(seen[1].second) + " ");
}

// A marked phone whose marks are still held when the phones after it are done: they are reported
// once, before their phone goes (found by fuzzing, as a read of the freed phone).
TEST(ApiStream, MarksOfAPhoneFollowedByShortOnesAreReportedOnce) {
    Voice voice(VOICE);
    Stream stream(voice.voice);
    // At a pitch near 100 Hz a period lasts about 10 ms, longer than ax and the two pau after it
    // together (9 ms), so all three can be over before the next period.
    const std::string text = "pau 50 (0,100)\n;; MARK K\nax 3\npau 3\npau 3\n";
    ASSERT_EQ(synth_speak_phonetic(stream.stream, text.data(), text.size()), SYNTH_OK);
    EXPECT_EQ(stream.capture.marks.substr(0, 2), "K@");
    // The search starts at 1, past the entry just checked at 0, so any hit is a second report of
    // the same mark.
    EXPECT_EQ(stream.capture.marks.find("K@", 1), std::string::npos) << stream.capture.marks;
    EXPECT_TRUE(stream.capture.events_in_place);
}

TEST(ApiStream, BadInputFailsTheCallAndLeavesTheStreamUsable) {
    Voice voice(VOICE);
    const std::string good = "pau 100\nax 80 (50,110)\npau 100\n";
    // The reference: what the good text gives on a stream that has never failed.
    Stream fresh(voice.voice);
    ASSERT_EQ(synth_speak_phonetic(fresh.stream, good.data(), good.size()), SYNTH_OK);

    struct Case {
        const char* name;
        std::string text;
        int status;
        std::string message;
    };
    // A message from a phone line repeats the line with its own line end and adds another, hence
    // the double breaks. In the bad pair, scanning stops right after the duration 80, so the
    // quoted rest is " (50," with its leading space.
    const Case cases[] = {
        // The line is quoted with its line break.
        {"no duration", "pau 100\nax\n", SYNTH_ERROR_PHONE, "Fatal error in line:ax\n\n"},
        {"bad pair", "pau 100\nax 80 (50,\n", SYNTH_ERROR_PITCH_PAIR, "Fatal error in line:ax 80 (50,\n\nAt the pitch pair: (50,\n????\n"},
        {"unknown diphone", "pau 100\nzz 80\npau 10\n", SYNTH_ERROR_UNKNOWN_DIPHONE, "Fatal error: Unkown recovery for pau-zz segment\n"},
        {"pitch near 0", "pau 100 (0,1e-30)\nax 80 (50,1e-30)\npau 10 (0,1e-30)\n", SYNTH_ERROR_CONCAT,
         "pau-pau Concat : PANIC, check your pitch :-)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream(voice.voice);
        EXPECT_EQ(synth_speak_phonetic(stream.stream, c.text.data(), c.text.size()), c.status);
        EXPECT_EQ(synth_stream_message(stream.stream), c.message);
        // Phones before the bad one may already have been delivered; only what the next call gives
        // is to be compared.
        stream.capture.samples.clear();
        EXPECT_EQ(synth_speak_phonetic(stream.stream, good.data(), good.size()), SYNTH_OK);
        EXPECT_STREQ(synth_stream_message(stream.stream), "");
        // Equality with the fresh stream shows that nothing of the failed input is left: no
        // buffered phone, no waiting line and no earlier pitch.
        EXPECT_EQ(stream.capture.samples, fresh.capture.samples);
    }

    // The same failures for phones given as structures.
    const synth_pitch_point infinite[] = {{50.0f, 1e30f * 1e30f}};
    const synth_phone unnamed[] = {{nullptr, 80.0f, 0, nullptr, nullptr}};
    const synth_phone bad_point[] = {{"ax", 80.0f, 1, infinite, nullptr}};
    Stream stream(voice.voice);
    EXPECT_EQ(synth_speak_phones(stream.stream, unnamed, 1), SYNTH_ERROR_PHONE);
    // A null name is read as an empty one, so nothing stands between the colon and the line end.
    EXPECT_STREQ(synth_stream_message(stream.stream), "Fatal error in phone:\n");
    EXPECT_EQ(synth_speak_phones(stream.stream, bad_point, 1), SYNTH_ERROR_PITCH_PAIR);
    // The pair is quoted as the caller gave it: the position, 50 percent of 80 ms, is a finite 40
    // ms, and the frequency alone causes the refusal.
    EXPECT_STREQ(synth_stream_message(stream.stream), "Fatal error in phone:ax\nAt the pitch pair:50 inf????\n");
}

TEST(ApiStream, RefusedOptionsAndWarnings) {
    Voice voice(VOICE);
    struct Case {
        const char* name;
        // Applied to fresh defaults, so in each case a single field is out of range and nothing
        // else can be the cause of the refusal.
        void (*change)(synth_stream_options*);
    };
    const Case refused[] = {
        {"volume 0", [](synth_stream_options* o) { o->volume_ratio = 0.0f; }},
        {"time -1", [](synth_stream_options* o) { o->time_ratio = -1.0f; }},
        {"freq inf", [](synth_stream_options* o) { o->freq_ratio = 1e30f * 1e30f; }},
        {"rate 999", [](synth_stream_options* o) { o->output_rate = 999; }},
        {"rate 48001", [](synth_stream_options* o) { o->output_rate = 48001; }},
        {"text rate 0.01", [](synth_stream_options* o) { o->text_rate = 0.01f; }},
        {"text rate 11", [](synth_stream_options* o) { o->text_rate = 11.0f; }},
        {"text pitch nan", [](synth_stream_options* o) { o->text_pitch = std::numeric_limits<float>::quiet_NaN(); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        synth_stream_options options = Stream::defaults();
        c.change(&options);
        synth_stream* stream = nullptr;
        EXPECT_EQ(synth_stream_new(voice.voice, &options, nullptr, nullptr, &stream), SYNTH_ERROR_ARGUMENT);
        EXPECT_STRNE(synth_stream_message(stream), "");
        // The handle is freed after a refusal too, as a voice is closed after a failed open.
        synth_stream_free(stream);
    }

    // Under ignore_unknown a missing diphone becomes the silence, with its warning to the callback.
    synth_stream_options options = Stream::defaults();
    options.ignore_unknown = 1;
    options.output_rate = 22050;
    Stream stream(voice.voice, options);
    const std::string text = "pau 100\nzz 80\npau 10\n";
    EXPECT_EQ(synth_speak_phonetic(stream.stream, text.data(), text.size()), SYNTH_OK);
    // The sequence goes on from the silence: only the diphone into the unknown phone is missing.
    EXPECT_EQ(stream.capture.warnings, "Warning: pau-zz unkown, replaced with _-_\n");
    // The rate asked for is reported, not the voice's own 16000.
    EXPECT_EQ(synth_stream_rate(stream.stream), 22050);
}

TEST(ApiStream, ResetDiscardsTheChunkBeingSpoken) {
    Voice voice(VOICE);
    const std::string first = "pau 100\nax 80 (50,110)\n#\n";
    const std::string second = "pau 100\neh 90 (50,120)\npau 100\n";
    Stream alone(voice.voice);
    ASSERT_EQ(synth_speak_phonetic(alone.stream, second.data(), second.size()), SYNTH_OK);

    Stream stream(voice.voice);
    // The reset comes before the call and acts on the input that follows: everything up to the
    // flush line that ends first is dropped, with a warning in place of its sound.
    synth_stream_reset(stream.stream);
    const std::string both = first + second;
    ASSERT_EQ(synth_speak_phonetic(stream.stream, both.data(), both.size()), SYNTH_OK);
    EXPECT_EQ(stream.capture.warnings, "Input Flush Signal\n");
    // second must sound as if first had never been there, so the dropped phones leave no trace in
    // the pitch or the joins either.
    EXPECT_EQ(stream.capture.samples, alone.capture.samples);
}

namespace {
struct StopAfter {
    std::size_t deliveries;  // the delivery that asks to stop
    std::size_t delivered;
};

int stop_after(void* user, const int16_t*, std::size_t) {
    auto* sink = static_cast<StopAfter*>(user);
    // Counting starts at 1 and the test is for equality, so one delivery alone asks to stop. If
    // another came after it, delivered would pass deliveries and the test below would notice.
    return ++sink->delivered == sink->deliveries ? 1 : 0;
}

int stop_at_once(void* user, const int16_t*, std::size_t count) {
    *static_cast<std::size_t*>(user) += count;
    return 1;
}
}  // namespace

TEST(ApiStream, ASinkThatStopsEndsTheCall) {
    Voice voice(VOICE);
    std::size_t delivered = 0;
    synth_stream* stream = nullptr;
    ASSERT_EQ(synth_stream_new(voice.voice, nullptr, stop_at_once, &delivered, &stream), SYNTH_OK);
    const std::string text = example("welcome.pho");
    EXPECT_EQ(synth_speak_phonetic(stream, text.data(), text.size()), SYNTH_STOPPED);
    EXPECT_GT(delivered, 0u);
    // No more than one chunk of 10 ms got out, so the stop took effect at once and did not wait
    // for the end of the phone or the text.
    EXPECT_LE(delivered, 160u);
    EXPECT_EQ(synth_stream_samples(stream), delivered);
    synth_stream_free(stream);

    // A stop wherever it falls is the call's answer, even when the next line, never spoken, is bad.
    const std::string bad_after = "pau 100 (0,100)\nax 80 (50,100)\neh 80 (50,100)\nxx\n";
    // The range begins at the first delivery and may run past the last, so the error without a
    // stop can be met as well.
    for (std::size_t stop_at = 1; stop_at < 40; ++stop_at) {
        SCOPED_TRACE(stop_at);
        StopAfter sink{stop_at, 0};
        ASSERT_EQ(synth_stream_new(voice.voice, nullptr, stop_after, &sink, &stream), SYNTH_OK);
        const int status = synth_speak_phonetic(stream, bad_after.data(), bad_after.size());
        // The sink reached its delivery and nothing came after it. Otherwise it never asked to
        // stop, and the call must end with the error of the line xx.
        if (sink.delivered == stop_at) {
            EXPECT_EQ(status, SYNTH_STOPPED) << synth_stream_message(stream);
        } else {
            EXPECT_EQ(status, SYNTH_ERROR_PHONE);
        }
        synth_stream_free(stream);
    }
}

namespace {
// The first delivery waits until the other thread has cancelled; nothing may be delivered after it.
struct CancelRace {
    Rendezvous meeting;
    int deliveries = 0;
};

int wait_for_cancel(void* user, const int16_t*, std::size_t) {
    auto* race = static_cast<CancelRace*>(user);
    // Only the first delivery meets the other thread; later ones just count, so a delivery after
    // the cancel shows up as a number above 1 and not as a hang.
    if (race->deliveries++ == 0) race->meeting.arrive();
    // The sink itself never asks to stop, so SYNTH_STOPPED can only come from the cancel.
    return 0;
}
}  // namespace

TEST(ApiStream, CancelFromAnotherThreadStopsBeforeTheNextChunk) {
    Voice voice(VOICE);
    CancelRace race;
    synth_stream* stream = nullptr;
    ASSERT_EQ(synth_stream_new(voice.voice, nullptr, wait_for_cancel, &race, &stream), SYNTH_OK);
    // Started once stream is set, since the lambda reads it by reference. The cancel then falls
    // while the speaking call is inside its first delivery.
    std::thread canceller([&] { race.meeting.answer([&] { synth_stream_cancel(stream); }); });
    // Two texts, so that plenty is left to speak when the cancel arrives.
    const std::string text = example("welcome.pho") + example("weather.pho");
    EXPECT_EQ(synth_speak_phonetic(stream, text.data(), text.size()), SYNTH_STOPPED);
    canceller.join();
    EXPECT_EQ(race.deliveries, 1);

    // The next call is not cancelled by the cancel of the last one.
    race.deliveries = 1;
    const std::string short_text = "pau 50\n";
    EXPECT_EQ(synth_speak_phonetic(stream, short_text.data(), short_text.size()), SYNTH_OK);
    // More than the 1 set above means that samples were delivered again, not merely that the call
    // returned SYNTH_OK.
    EXPECT_GT(race.deliveries, 1);
    synth_stream_free(stream);
}

TEST(ApiStream, ThreadsSharingOneVoiceGetTheSamplesOfOneThreadAlone) {
    Voice voice(VOICE);
    const std::string texts[] = {example("welcome.pho"), example("weather.pho")};
    // A stream carries its state from one call to the next, so each thread speaks its text three
    // times and the last time is compared.
    constexpr int ROUNDS = 3;
    std::vector<int16_t> alone[2];
    for (int t = 0; t < 2; ++t) {
        Stream stream(voice.voice);
        for (int round = 0; round < ROUNDS; ++round) {
            // Cleared before each round, so what remains after the loop is the last round alone.
            stream.capture.samples.clear();
            ASSERT_EQ(synth_speak_phonetic(stream.stream, texts[t].data(), texts[t].size()), SYNTH_OK);
        }
        alone[t] = stream.capture.samples;
    }
    constexpr int THREADS = 6;
    // Sized before the threads start and never resized while they run. Each thread writes its own
    // element, so no lock is needed.
    std::vector<std::vector<int16_t>> together(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // i is copied, because the loop changes it while the threads run. The rest is taken by
        // reference and outlives them, as they are joined before the test ends.
        threads.emplace_back([&, i] {
            // The voice is shared, but each thread has a stream of its own, which holds the
            // changing state and the capture.
            Stream stream(voice.voice);
            for (int round = 0; round < ROUNDS; ++round) {
                stream.capture.samples.clear();
                // The status is not checked here; a call that failed would show as samples that
                // differ from those spoken alone.
                synth_speak_phonetic(stream.stream, texts[i % 2].data(), texts[i % 2].size());
            }
            together[static_cast<std::size_t>(i)] = stream.capture.samples;
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Even threads spoke the first text and odd ones the second, three of each, so both the same
    // and different texts were spoken side by side.
    for (int i = 0; i < THREADS; ++i) EXPECT_EQ(together[static_cast<std::size_t>(i)], alone[i % 2]) << "thread " << i;
}
