// Fuzz target of the phonetic file parser. The input's first line is the comment string and its
// second the flush string (an empty line keeps the default); the rest is the phonetic file, parsed to
// its end with next_phone, every phone handed out released.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "phonetic/input_stream.h"
#include "phonetic/parser.h"
#include "phonetic/phone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const uint8_t* end = data + size;
    const std::string comment = fuzz_take_line(data, end);
    const std::string flush = fuzz_take_line(data, end);
    std::string text(data, end);
    // fmemopen refuses an empty buffer: an empty file is then a stream already at its end.
    std::FILE* file = text.empty() ? fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) return 0;

    fuzz_run([&] {
        InputStream* input = input_stream_new(file);
        PhoParser* parser = parser_new(input, "_", 125.0f, 1.0f, 1.0f, comment.empty() ? nullptr : comment.c_str(),
                                       flush.empty() ? nullptr : flush.c_str());
        Phone* phone = nullptr;
        int result;
        while ((result = parser->next_phone(parser, &phone)) != PARSE_END) {
            if (result == PARSE_PHONE) phone_free(phone);
        }
        parser->close(parser);
        input->close(input);
    });
    std::fclose(file);
    return 0;
}
