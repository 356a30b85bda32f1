// The file-backed line source: fgets over a borrowed C file.
#include "phonetic/input_stream.h"

#include <cstdlib>

#include "base/diagnostics.h"

namespace {
char* file_read_line(InputStream* s, char* buffer, int size) { return std::fgets(buffer, size, s->file); }
void  file_close(InputStream* s) { std::free(s); }
void  file_reset(InputStream*) {}  // nothing to rewind in a plain file
}  // namespace

InputStream* input_stream_new(std::FILE* file) {
    auto* s = static_cast<InputStream*>(checked_malloc(sizeof(InputStream)));
    *s = InputStream{file, file_read_line, file_close, file_reset};  // every slot, every time
    return s;
}
