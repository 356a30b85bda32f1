// Speaks a phonetic file as phone structures, or a text file as text, through the shared library,
// and prints the samples made: the library's side of benchmarks/library.sh.
//   library_bench phones VOICE FILE.pho     every chunk between flush lines as one synth_speak_phones
//   library_bench text VOICE FILE.txt       the text in pieces of 4 KiB, then synth_flush
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "synth/synth.h"

namespace {

// Three parallel vectors with one element per phone: index i in each describes the same phone, so
// every phone read must add to all three.
struct Utterance {
    std::vector<std::string> names;
    std::vector<std::vector<synth_pitch_point>> points;
    std::vector<float> durations;
};

// The stream calls this with the samples it made; user is the address of parity in main. The sum
// of low bits is not printed: the reported total comes from synth_stream_samples.
int count_samples(void* user, const int16_t* samples, std::size_t count) {
    auto* sum = static_cast<long long*>(user);
    for (std::size_t i = 0; i < count; ++i) *sum += samples[i] & 1;  // touches every sample
    return 0;
}

// Phone lines "name ms (percent,Hz) ...", a flush line "#" ending each utterance.
std::vector<Utterance> read_phones(const char* path) {
    // Starting with one empty utterance keeps back() valid before the first flush line. A file
    // that ends in "#" leaves an empty last utterance, which main skips.
    std::vector<Utterance> utterances(1);
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr) return utterances;
    char line[1024];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (line[0] == ';' || line[0] == '\n') continue;
        if (line[0] == '#') {
            utterances.emplace_back();
            continue;
        }
        char* at = line;
        while (*at != ' ' && *at != '\n' && *at != '\0') ++at;
        Utterance& u = utterances.back();
        u.names.emplace_back(line, static_cast<std::size_t>(at - line));
        // strtof skips the space and moves at past the number: in "a 80 (50,120)" it yields 80 and
        // leaves at before " (50,120)".
        u.durations.push_back(std::strtof(at, &at));
        std::vector<synth_pitch_point> points;
        while ((at = std::strchr(at, '(')) != nullptr) {
            synth_pitch_point p{};
            // For "(50,120)", at + 1 steps over the parenthesis, strtof reads 50 and stops at the
            // comma; the next line steps over that and reads 120, stopping at ")", from where
            // strchr seeks the next point.
            p.percent = std::strtof(at + 1, &at);
            p.frequency = std::strtof(at + 1, &at);
            points.push_back(p);
        }
        // Added even when the phone has no points, to keep the indices aligned.
        u.points.push_back(points);
    }
    std::fclose(in);
    return utterances;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "phones") != 0 && std::strcmp(argv[1], "text") != 0)) {
        std::fprintf(stderr, "usage: library_bench phones|text VOICE FILE\n");
        return 2;
    }
    synth_voice* voice = nullptr;
    if (synth_voice_open(argv[2], nullptr, &voice) != SYNTH_OK) {
        std::fputs(synth_voice_message(voice), stderr);
        return 1;
    }
    long long parity = 0;
    synth_stream* stream = nullptr;
    int status = synth_stream_new(voice, nullptr, count_samples, &parity, &stream);
    if (status == SYNTH_OK && std::strcmp(argv[1], "phones") == 0) {
        const std::vector<Utterance> utterances = read_phones(argv[3]);
        std::vector<synth_phone> phones;
        for (const Utterance& u : utterances) {
            phones.clear();
            // The phones point into the strings and point vectors of utterances, which therefore
            // has to stay unchanged until the speak call returns.
            for (std::size_t i = 0; i < u.names.size(); ++i)
                phones.push_back({u.names[i].c_str(), u.durations[i], u.points[i].size(), u.points[i].data(), nullptr});
            if (!phones.empty() && (status = synth_speak_phones(stream, phones.data(), phones.size())) != SYNTH_OK) break;
        }
    } else if (status == SYNTH_OK) {
        std::ifstream in(argv[3], std::ios::binary);
        std::vector<char> piece(4096);
        // The loop tests gcount, not the stream's state, because a short last read sets the fail
        // bit yet delivers bytes: 5000 bytes arrive as 4096, then 904, then 0. Pieces are cut by
        // size alone, so one may end inside a word.
        while (status == SYNTH_OK && in.read(piece.data(), static_cast<std::streamsize>(piece.size())).gcount() > 0)
            status = synth_speak_text(stream, piece.data(), static_cast<std::size_t>(in.gcount()));
        if (status == SYNTH_OK) status = synth_flush(stream);
    }
    if (status != SYNTH_OK) std::fputs(synth_stream_message(stream), stderr);
    std::printf("%llu samples\n", static_cast<unsigned long long>(synth_stream_samples(stream)));
    // The stream was made from the voice, so it is freed first.
    synth_stream_free(stream);
    synth_voice_close(voice);
    return status == SYNTH_OK ? 0 : 1;
}
