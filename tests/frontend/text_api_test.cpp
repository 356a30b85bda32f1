// Text through the library: the samples of text2pho | synth, in one piece or many, and the events
// that say where each sentence, word and mark falls in the text and among the samples.
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/support.h"

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;
const std::string VOICE = SOURCE + "/voices/kal16.db";

struct Event {
    int type;
    uint64_t sample;
    std::string text;  // the bytes of the text it names, or the mark's name
};

struct Capture {
    std::vector<int16_t> samples;
    std::vector<Event> events;
    std::string text;  // everything given, to cut the events' spans from
    bool in_place = true;
};

int gather(void* user, const int16_t* samples, std::size_t count) {
    auto* capture = static_cast<Capture*>(user);
    capture->samples.insert(capture->samples.end(), samples, samples + count);
    return 0;
}

int note(void* user, const synth_event* event) {
    auto* capture = static_cast<Capture*>(user);
    capture->in_place = capture->in_place && event->sample == capture->samples.size();
    std::string text;
    if (event->type == SYNTH_EVENT_MARK) text = event->name;
    else if (event->type != SYNTH_EVENT_CHUNK_END) text = capture->text.substr(event->text_offset, event->text_length);
    capture->events.push_back({event->type, event->sample, text});
    return 0;
}

struct Speaker {
    synth_voice* voice = nullptr;
    synth_stream* stream = nullptr;
    Capture capture;
    Speaker() {
        EXPECT_EQ(synth_voice_open(VOICE.c_str(), nullptr, &voice), SYNTH_OK);
        synth_stream_options options;
        synth_stream_options_init(&options);
        options.event = note;
        options.event_user = &capture;
        EXPECT_EQ(synth_stream_new(voice, &options, gather, &capture, &stream), SYNTH_OK);
    }
    ~Speaker() {
        synth_stream_free(stream);
        synth_voice_close(voice);
    }
    int say(const std::string& text) {
        capture.text += text;
        return synth_speak_text(stream, text.data(), text.size());
    }
    // The events of one type, as "text@sample" joined by spaces.
    std::string of(int type) const {
        std::string list;
        for (const Event& e : capture.events)
            if (e.type == type) list += e.text + " ";
        return list;
    }
};

std::vector<int16_t> pipeline_samples(const std::string& text) {
    TempDir dir;
    const std::string input = dir.write("in.txt", text);
    const RunResult result = run_program({"bash", "-o", "pipefail", "-c", "\"$0\" -f \"$1\" | \"$2\" \"$3\" - \"$4\"",
                                          TEXT2PHO_BINARY, input, SYNTH_BINARY, VOICE, dir.file("out.raw")});
    EXPECT_EQ(result.status, 0) << result.err;
    return le16_samples(read_file(dir.file("out.raw")));
}

}  // namespace

TEST(TextApi, SpeaksTheSamplesOfTheProgramsPipelineInOnePieceOrMany) {
    const std::string text = read_file(SOURCE + "/examples/story.txt") + read_file(SOURCE + "/examples/numbers.txt") +
                             "Caf\xc3\xa9 cr\xc3\xa8me, \xe2\x80\x9cquoted\xe2\x80\x9d\xe2\x80\x94" "and a last line without a stop";
    const std::vector<int16_t> expected = pipeline_samples(text);
    ASSERT_GT(expected.size(), 16000u);
    for (std::size_t piece : {text.size(), std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE(piece);
        Speaker speaker;
        for (std::size_t at = 0; at < text.size(); at += piece) ASSERT_EQ(speaker.say(text.substr(at, piece)), SYNTH_OK);
        ASSERT_EQ(synth_flush(speaker.stream), SYNTH_OK) << synth_stream_message(speaker.stream);
        EXPECT_EQ(speaker.capture.samples, expected);
        EXPECT_TRUE(speaker.capture.in_place);
    }
}

TEST(TextApi, EventsNameTheSentencesAndWordsOfTheText) {
    Speaker speaker;
    ASSERT_EQ(speaker.say("Hello world. It costs \xe2\x82\xac" "12, caf\xc3\xa9 included."), SYNTH_OK);
    // The euro sign has no letters in the front end's character set: the word begins after it.
    // The first sentence was spoken at its end; the second waits for more text or the flush.
    EXPECT_EQ(speaker.of(SYNTH_EVENT_SENTENCE_END), "Hello world. ");
    ASSERT_EQ(synth_flush(speaker.stream), SYNTH_OK);
    EXPECT_EQ(speaker.of(SYNTH_EVENT_SENTENCE_START), "Hello world. It costs \xe2\x82\xac" "12, caf\xc3\xa9 included. ");
    EXPECT_EQ(speaker.of(SYNTH_EVENT_WORD), "Hello world. It costs 12, caf\xc3\xa9 included. ");
    EXPECT_TRUE(speaker.capture.in_place);
    // In order among the samples: each sentence opens before its words and closes after them.
    uint64_t last = 0;
    int open = 0;
    for (const Event& e : speaker.capture.events) {
        EXPECT_GE(e.sample, last);
        last = e.sample;
        if (e.type == SYNTH_EVENT_SENTENCE_START) {
            EXPECT_EQ(open++, 0);
        } else if (e.type == SYNTH_EVENT_WORD) {
            EXPECT_EQ(open, 1);
        } else if (e.type == SYNTH_EVENT_SENTENCE_END) {
            EXPECT_EQ(open--, 1);
        }
    }
    // Offsets count from 0 again after a flush.
    speaker.capture.events.clear();
    speaker.capture.text.clear();
    ASSERT_EQ(speaker.say("Again."), SYNTH_OK);
    ASSERT_EQ(synth_flush(speaker.stream), SYNTH_OK);
    EXPECT_EQ(speaker.of(SYNTH_EVENT_WORD), "Again. ");
}

TEST(TextApi, MarksStandBeforeTheirWordsAndChangeNoSample) {
    Speaker plain;
    ASSERT_EQ(plain.say("Read this slowly. Then stop."), SYNTH_OK);
    ASSERT_EQ(synth_flush(plain.stream), SYNTH_OK);

    Speaker marked;
    ASSERT_EQ(marked.say("<mark name=\"a\"/>Read this <mark name='b'/>slowly."), SYNTH_OK);
    ASSERT_EQ(synth_speak_mark(marked.stream, "c"), SYNTH_OK);
    ASSERT_EQ(marked.say(" Then stop.<mark name=\"end\"/>"), SYNTH_OK);
    ASSERT_EQ(synth_flush(marked.stream), SYNTH_OK);
    EXPECT_EQ(marked.capture.samples, plain.capture.samples);
    EXPECT_EQ(marked.of(SYNTH_EVENT_MARK), "a b c end ");

    // Each mark comes right before the word it stands before, at the same sample; one after a
    // sentence's last word, before the sentence's end: all that came before it has been spoken.
    const std::vector<Event>& events = marked.capture.events;
    auto after = [&](const std::string& mark) -> const Event* {
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
            if (events[i].type == SYNTH_EVENT_MARK && events[i].text == mark)
                return events[i + 1].sample == events[i].sample ? &events[i + 1] : nullptr;
        return nullptr;
    };
    const struct {
        const char* mark;
        int type;
        const char* text;
    } expected[] = {{"a", SYNTH_EVENT_WORD, "Read"},
                    {"b", SYNTH_EVENT_WORD, "slowly."},
                    {"c", SYNTH_EVENT_SENTENCE_END, "Read this <mark name='b'/>slowly."},
                    {"end", SYNTH_EVENT_SENTENCE_END, "Then stop."}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.mark);
        const Event* next = after(e.mark);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->type, e.type);
        EXPECT_EQ(next->text, e.text);
    }

    // Text that only looks like a tag is spoken as text.
    Speaker lookalike;
    ASSERT_EQ(lookalike.say("a <b> c <mark name=\"\"/> d."), SYNTH_OK);
    ASSERT_EQ(synth_flush(lookalike.stream), SYNTH_OK);
    EXPECT_EQ(lookalike.of(SYNTH_EVENT_MARK), "");
    EXPECT_EQ(lookalike.capture.samples, pipeline_samples("a <b> c <mark name=\"\"/> d."));
}

namespace {
// The first word's event waits until another thread has cancelled the stream.
int cancel_on_word(void* user, const synth_event* event) {
    auto* meeting = static_cast<Rendezvous*>(user);
    if (event->type == SYNTH_EVENT_WORD && !meeting->arrived()) meeting->arrive();
    return 0;
}
}  // namespace

TEST(TextApi, CancelDropsTheTextHeldAndTheNextTextStartsAfresh) {
    synth_voice* voice = nullptr;
    ASSERT_EQ(synth_voice_open(VOICE.c_str(), nullptr, &voice), SYNTH_OK);
    Capture capture;
    Rendezvous meeting;
    std::size_t samples_at_cancel = 0;
    synth_stream_options options;
    synth_stream_options_init(&options);
    options.event = cancel_on_word;
    options.event_user = &meeting;
    synth_stream* stream = nullptr;
    ASSERT_EQ(synth_stream_new(voice, &options, gather, &capture, &stream), SYNTH_OK);
    std::thread other([&] {
        meeting.answer([&] {
            synth_stream_cancel(stream);
            samples_at_cancel = capture.samples.size();
        });
    });
    const std::string text = "This long sentence would go on for a good while. And this one is held back";
    EXPECT_EQ(synth_speak_text(stream, text.data(), text.size()), SYNTH_STOPPED);
    other.join();
    EXPECT_EQ(capture.samples.size(), samples_at_cancel);

    // Nothing of the cancelled text comes back with the flush.
    capture.samples.clear();
    ASSERT_EQ(synth_flush(stream), SYNTH_OK);
    const std::size_t flushed = capture.samples.size();
    EXPECT_LT(flushed, 1600u);
    synth_stream_free(stream);
    synth_voice_close(voice);
}

// A voice whose description names another front end has no text in the library; its phonetic input
// still speaks.
TEST(TextApi, AVoiceOfAnotherFrontEndRefusesText) {
    TempDir dir;
    const std::string database = dir.write("italian.db", read_file(VOICE));
    dir.write("italian.voice", "name = italian\nlanguage = it\nfront_end = festival\n");
    synth_voice* voice = nullptr;
    ASSERT_EQ(synth_voice_open(database.c_str(), nullptr, &voice), SYNTH_OK);
    EXPECT_EQ(synth_voice_speaks_text(voice), 0);
    Speaker english;
    EXPECT_EQ(synth_voice_speaks_text(english.voice), 1);
    EXPECT_EQ(synth_voice_speaks_text(nullptr), 0);
    synth_stream* stream = nullptr;
    ASSERT_EQ(synth_stream_new(voice, nullptr, nullptr, nullptr, &stream), SYNTH_OK);
    EXPECT_EQ(synth_speak_text(stream, "Ciao.", 5), SYNTH_ERROR_NO_TEXT);
    EXPECT_STREQ(synth_stream_message(stream), "synth: the voice italian has no text front end in this library\n");
    EXPECT_EQ(synth_speak_phonetic(stream, "pau 100\n", 8), SYNTH_OK);
    synth_stream_free(stream);
    synth_voice_close(voice);
}
