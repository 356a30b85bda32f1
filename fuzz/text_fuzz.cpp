// Fuzz target of the text front end: the bytes are text, cut into reads whose size the first byte
// picks, cleaned, split into sentences and analysed; every phonetic line written is then checked.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/diagnostics.h"
#include "frontend/frontend.h"
#include "frontend/sentence_buffer.h"
#include "frontend/text_cleaner.h"

namespace {

// A line that breaks the output's contract stops the fuzzer on the spot.
void require(bool condition, const char* line) {
    if (condition) return;
    std::fprintf(stderr, "bad phonetic line: %s\n", line);
    std::abort();
}

void check_line(const char* line) {
    if (std::strcmp(line, "#") == 0) return;
    char name[64];
    long ms = -1;
    int used = 0;
    require(std::sscanf(line, "%63s %ld%n", name, &ms, &used) == 2 && name[0] != '\0' && ms >= 0, line);
    const char* rest = line + used;
    double percent = 0, f0 = 0;
    int more = 0;
    while (std::sscanf(rest, " (%lf,%lf)%n", &percent, &f0, &more) == 2) {
        require(std::isfinite(percent) && percent >= 0 && percent <= 100, line);
        require(std::isfinite(f0) && f0 >= F0_FLOOR && f0 <= F0_CEILING, line);
        rest += more;
    }
    require(*rest == '\0', line);
}

Frontend* shared_frontend() {
    static Frontend* frontend = frontend_new(nullptr, &FRONTEND_DEFAULTS, stdout);
    return frontend;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Frontend* frontend = shared_frontend();
    const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    char* output = nullptr;
    std::size_t output_size = 0;
    std::FILE* out = open_memstream(&output, &output_size);
    if (out == nullptr) return 0;
    frontend->out = out;

    TextCleaner cleaner;
    text_cleaner_init(&cleaner);
    SentenceBuffer sentences;
    sentence_buffer_init(&sentences);
    std::vector<char> clean(CLEANER_EXPANSION * chunk + 8);
    try {
        for (std::size_t at = 0; at <= length; at += chunk) {
            const std::size_t n = length - at < chunk ? length - at : chunk;
            const std::size_t got = n > 0 ? text_cleaner_feed(&cleaner, text + at, n, clean.data())
                                          : text_cleaner_finish(&cleaner, clean.data());
            for (std::size_t i = 0; i < got; ++i)
                if (sentence_buffer_push(&sentences, clean[i])) {
                    frontend_speak(frontend, sentences.text);
                    sentence_buffer_next(&sentences);
                }
            if (n == 0) break;
        }
        if (sentence_buffer_flush(&sentences)) frontend_speak(frontend, sentences.text);
    } catch (const FatalError& failure) {
        // text2pho's own refusals (an analysis that failed) end the input as they end the program;
        // the lines written before stay checked.
        if (failure.message.empty()) std::abort();
    }
    std::fclose(out);
    for (char* line = output; line != nullptr && *line != '\0';) {
        char* end = std::strchr(line, '\n');
        require(end != nullptr, line);  // every line is ended
        *end = '\0';
        check_line(line);
        line = end + 1;
    }
    std::free(output);
    return 0;
}
