// The phonetic input's hot paths: the scan of one phone line, the pitch completion of a run, and the
// whole parser handing out the phones of a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "phonetic/input_stream.h"
#include "phonetic/parser.h"
#include "phonetic/phone.h"

namespace {

// A parser over an empty stream: the benchmarks below drive its state directly.
struct ParserFixture {
    std::FILE* file = std::tmpfile();
    InputStream* input = input_stream_new(file);
    PhoParser* parser = parser_new(input, "_", 100.0f, 1.0f, 1.0f, nullptr, nullptr, nullptr);
    ~ParserFixture() {
        parser->close(parser);
        input->close(input);
        std::fclose(file);
    }
};

void BM_ScanPhoneLine(benchmark::State& state, const char* line) {
    ParserFixture f;
    ParserState* s = f.parser->state;
    for (auto _ : state) {
        Phone* phone = parser_scan_phone_line(s, line);
        benchmark::DoNotOptimize(phone->points);
        phone_free(phone);
        s->last_index -= 1;
    }
}

// A run of state.range(0) phones without pitch between the anchor and a phone with a target.
void BM_CompletePitch(benchmark::State& state) {
    ParserFixture f;
    ParserState* s = f.parser->state;
    const int between = static_cast<int>(state.range(0));
    for (int i = 0; i < between; ++i) parser_append_phone(s, "a", 80.0f);
    Phone* newest = parser_append_phone(s, "b", 100.0f);
    phone_add_point(newest, 50.0f, 120.0f);
    Phone* anchor = s->phones[0];
    for (auto _ : state) {
        anchor->point_count = 1;  // the completion adds the closing point of the anchor
        newest->points[0] = PitchPoint{0.0f, 0.0f};
        parser_complete_pitch(s);
        benchmark::DoNotOptimize(newest->points[0]);
    }
    state.SetItemsProcessed(state.iterations() * (between + 1));
}

// 2000 phone lines, one pitch target each and a flush line every 25, read through next_phone.
void BM_ParseFile(benchmark::State& state) {
    std::FILE* file = std::tmpfile();
    for (int i = 0; i < 2000; ++i) {
        std::fprintf(file, "p%d %d (50,%d)\n", i % 40, 60 + i % 61, 90 + i % 50);
        if (i % 25 == 24) std::fputs("#\n", file);
    }
    long phones = 0;
    for (auto _ : state) {
        std::rewind(file);
        InputStream* input = input_stream_new(file);
        PhoParser* parser = parser_new(input, "_", 100.0f, 1.0f, 1.0f, nullptr, nullptr, nullptr);
        Phone* phone = nullptr;
        int result;
        while ((result = parser->next_phone(parser, &phone)) != PARSE_END) {
            if (result == PARSE_PHONE) {
                phone_free(phone);
                ++phones;
            }
        }
        parser->close(parser);
        input->close(input);
    }
    state.SetItemsProcessed(phones);
    std::fclose(file);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ScanPhoneLine, bare, "a 100\n");
BENCHMARK_CAPTURE(BM_ScanPhoneLine, one_pair, "ah 85 (50,120)\n");
BENCHMARK_CAPTURE(BM_ScanPhoneLine, three_pairs, "ah 85 (0,120) 50 110 ( 100 , 100 )\n");
BENCHMARK(BM_CompletePitch)->Arg(0)->Arg(20);
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);
