// The hostile tables through the library in this process, as the program drives it: each case
// returns instead of ending the process, with the program's status, its warnings and message
// letter for letter, and its samples; a failed call leaves its stream usable.
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostile/cases.h"
#include "hostile/hostile.h"

namespace {

using hostile::PairCase;
using hostile::ProgramCase;

// A case's command-line options as the program hands them to the library.
struct Translated {
    const char* rename = nullptr;  // into the strings below; null when the option is absent
    const char* clone = nullptr;
    std::string rename_list, clone_list;
    synth_stream_options stream{};
    std::string comment, flush;
    std::string unreachable;  // why the case never reaches the library, or ""
};

// The conversions are the program's own (atof for the ratios, atoi for the voice frequency), so the
// library gets the very numbers the program gives it.
void translate(const std::vector<std::string>& options, Translated* t) {
    synth_stream_options_init(&t->stream);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        if (option == "-s") {
            t->stream.smoothing = 0;
        } else if (option == "-e") {
            t->stream.ignore_unknown = 1;
        } else if (option == "-I") {
            t->unreachable = "an initialization file is read by the program's settings code";
            ++i;
        } else if (i + 1 < options.size()) {
            const std::string& value = options[++i];
            if (option == "-v") t->stream.volume_ratio = static_cast<float>(std::atof(value.c_str()));
            else if (option == "-t") t->stream.time_ratio = static_cast<float>(std::atof(value.c_str()));
            else if (option == "-f") t->stream.freq_ratio = static_cast<float>(std::atof(value.c_str()));
            else if (option == "-l") t->stream.output_rate = std::atoi(value.c_str());
            else if (option == "-c") t->comment = value;
            else if (option == "-F") t->flush = value;
            else if (option == "-R") t->rename_list += value + " ";
            else if (option == "-C") t->clone_list += value + " ";
            else ADD_FAILURE() << "no translation for the option " << option;
            if (option == "-R") t->rename = t->rename_list.c_str();
            if (option == "-C") t->clone = t->clone_list.c_str();
            if (option == "-c") t->stream.comment = t->comment.c_str();
            if (option == "-F") t->stream.flush = t->flush.c_str();
        } else {
            ADD_FAILURE() << "no translation for the option " << option;
        }
    }
}

// What a run leaves: its status, its standard error (warnings, then the failure's message) and the
// samples as the program's .raw output holds them.
struct Outcome {
    int status = SYNTH_OK;
    std::string err;
    std::string samples;
};

void gather_warning(void* user, int, const char* message) { static_cast<std::string*>(user)->append(message); }

int gather_samples(void* user, const int16_t* samples, std::size_t count) {
    auto* bytes = static_cast<std::string*>(user);
    for (std::size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<uint16_t>(samples[i]);
        bytes->push_back(static_cast<char>(sample & 0xFF));
        bytes->push_back(static_cast<char>(sample >> 8));
    }
    return 0;
}

class Voice {
public:
    Voice(const std::string& path, const Translated& t) {
        synth_voice_options options;
        synth_voice_options_init(&options);
        options.rename = t.rename;
        options.clone = t.clone;
        options.warning = gather_warning;
        options.warning_user = &opened_.err;
        opened_.status = synth_voice_open(path.c_str(), &options, &handle_);
        if (opened_.status != SYNTH_OK) opened_.err += synth_voice_message(handle_);
    }
    ~Voice() { synth_voice_close(handle_); }
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    const Outcome& opened() const { return opened_; }
    synth_voice* handle() const { return handle_; }

private:
    synth_voice* handle_ = nullptr;
    Outcome opened_;
};

class Stream {
public:
    Stream(synth_voice* voice, const Translated& t) {
        synth_stream_options options = t.stream;
        options.warning = gather_warning;
        options.warning_user = &now_.err;
        made_.status = synth_stream_new(voice, &options, gather_samples, &now_.samples, &handle_);
        if (made_.status != SYNTH_OK) made_.err = synth_stream_message(handle_);
    }
    ~Stream() { synth_stream_free(handle_); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    const Outcome& made() const { return made_; }

    Outcome say(const std::string& text) {
        now_.err.clear();
        now_.samples.clear();
        now_.status = synth_speak_phonetic(handle_, text.data(), text.size());
        if (now_.status != SYNTH_OK) now_.err += synth_stream_message(handle_);
        return now_;
    }

private:
    synth_stream* handle_ = nullptr;
    Outcome made_;
    Outcome now_;  // the callbacks write into it
};

::testing::AssertionResult same_samples(const std::string& library, const std::string& program) {
    if (library == program) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < library.size() && at < program.size() && library[at] == program[at]) ++at;
    return ::testing::AssertionFailure() << "the library gave " << library.size() / 2 << " samples, the program "
                                         << program.size() / 2 << "; they differ from sample " << at / 2 << " on";
}

// The program's sequence over the API (voice, stream, one phonetic text), with synth_speak_phonetic
// for the program's line reader.
Outcome speak_through_library(const std::string& db, const Translated& t, const std::string& phonetic) {
    Voice voice(db, t);
    Outcome outcome = voice.opened();
    if (outcome.status != SYNTH_OK) return outcome;
    Stream stream(voice.handle(), t);
    if (stream.made().status != SYNTH_OK) return {stream.made().status, outcome.err + stream.made().err, ""};
    const Outcome said = stream.say(phonetic);
    if (said.status != SYNTH_OK) {
        // The failed stream goes on as a new one would: no stale message, warning or stop. Its
        // samples may differ: the drift between requested and produced samples passes from one
        // text to the next, as between the program's files.
        SCOPED_TRACE("the failed stream speaking again");
        Stream fresh(voice.handle(), t);
        const Outcome again = stream.say(hostile::PLAIN);
        const Outcome expected = fresh.say(hostile::PLAIN);
        EXPECT_EQ(again.status, expected.status);
        EXPECT_EQ(again.err, expected.err);
    }
    return {said.status, outcome.err + said.err, said.samples};
}

// Runs the case through the program (raw output) and through the library, and compares both with the
// table's status and messages and with each other.
void expect_library_as_program(const dbwriter::Description& description, const std::vector<std::string>& options,
                               const std::string& phonetic, int status, const std::string& err) {
    Translated t;
    translate(options, &t);
    if (!t.unreachable.empty()) GTEST_SKIP() << t.unreachable;
    TempDir dir;
    const std::string db = dir.write("voice.db", dbwriter::database_bytes(description));
    std::vector<std::string> args = options;
    args.insert(args.end(), {db, dir.write("speech.pho", phonetic), dir.file("out.raw")});
    const RunResult run = run_bounded(args);
    // A failed run's file holds what its output took before the failure.
    const Outcome program{run.status, run.err, read_file(dir.file("out.raw"))};

    const Outcome library = speak_through_library(db, t, phonetic);
    EXPECT_EQ(library.status, status);
    hostile::expect_messages(library.err, err);
    EXPECT_EQ(library.status & 0xFF, program.status);
    EXPECT_EQ(library.err, program.err);
    EXPECT_TRUE(same_samples(library.samples, program.samples));
}

class LibraryProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(LibraryProgram, ReturnsWhatTheProgramEndsWith) {
    const ProgramCase& c = GetParam();
    // Status 1 is the program's own refusal of an option's text (a ratio that is not a number, a
    // voice frequency outside 1000 to 48000): it comes before any library call.
    if (c.status == 1) GTEST_SKIP() << "refused by the program's option scan";
    expect_library_as_program(c.voice(), c.options, c.phonetic, c.status, c.err);
}

INSTANTIATE_TEST_SUITE_P(Hostile, LibraryProgram, testing::ValuesIn(hostile::program_cases()), case_name<ProgramCase>);

class LibraryPairs : public testing::TestWithParam<PairCase> {};

TEST_P(LibraryPairs, ReturnWhatTheProgramEndsWith) {
    const PairCase& c = GetParam();
    const int status = c.rest != nullptr ? SYNTH_ERROR_PITCH_PAIR : SYNTH_OK;
    expect_library_as_program(hostile::raw8(), {}, hostile::pair_speech(c), status, hostile::pair_error(c));
}

INSTANTIATE_TEST_SUITE_P(Hostile, LibraryPairs, testing::ValuesIn(hostile::pair_cases()), case_name<PairCase>);

}  // namespace
