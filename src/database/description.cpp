// Voice descriptions: small "key = value" files beside the databases.
#include "database/description.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diagnostics.h"

namespace {

// Only a final ".db" is replaced: "voices/en.db" gives "voices/en.voice", while "en.db.bak" gives
// "en.db.bak.voice".
std::string description_path(const char* database_path) {
    std::string path = database_path;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && path.compare(dot, 3, ".db") == 0 &&
        dot + 3 == path.size())
        path.erase(dot);
    return path + ".voice";
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // An all-blank text has to leave here, since substr would throw on a start of npos.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void add(VoiceDescription* d, const std::string& key, const std::string& value) {
    d->keys = static_cast<char**>(checked_realloc(d->keys, static_cast<std::size_t>(d->count + 1) * sizeof(char*)));
    d->values = static_cast<char**>(checked_realloc(d->values, static_cast<std::size_t>(d->count + 1) * sizeof(char*)));
    // Both slots are null and counted before the copies are made, so if a copy throws,
    // description_free can still release the half-filled entry.
    d->keys[d->count] = nullptr;
    d->values[d->count] = nullptr;
    d->count += 1;
    d->keys[d->count - 1] = checked_strdup(key.c_str());
    d->values[d->count - 1] = checked_strdup(value.c_str());
}

}  // namespace

VoiceDescription* description_read(const char* database_path, const Diagnostics* diagnostics) {
    const std::string path = description_path(database_path);
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return nullptr;
    // Zeroed, the record has count 0 and null arrays, so description_free can take it before a key
    // is added.
    auto* d = static_cast<VoiceDescription*>(std::calloc(1, sizeof(VoiceDescription)));
    if (d == nullptr) {
        std::fclose(file);
        fatal_error(-1, "FATAL: out of memory\n");
    }
    try {
        std::string line;
        // At the end of the file a pending line gets one more pass, so a last line without a
        // newline still counts; once it is cleared, the next EOF ends the loop.
        for (int c; (c = std::fgetc(file)) != EOF || !line.empty();) {
            if (c != '\n' && c != EOF) {
                line += static_cast<char>(c);
                continue;
            }
            const std::string text = trimmed(line);
            line.clear();
            if (text.empty() || text[0] == ';' || text[0] == '#') continue;
            const std::size_t equals = text.find('=');
            // The first '=' splits the line, so "a = b = c" has the value "b = c". A missing '='
            // and an empty key both end in the warning.
            const std::string key = equals == std::string::npos ? std::string() : trimmed(text.substr(0, equals));
            if (key.empty()) {
                report_warning(diagnostics, -6, "Wrong line in %s: %s\n", path.c_str(), text.c_str());
                continue;
            }
            // The first of duplicate keys wins. "name =" is kept with an empty value, which
            // description_find tells apart from an absent key.
            if (description_find(d, key.c_str()) == nullptr) add(d, key, trimmed(text.substr(equals + 1)));
        }
    } catch (...) {
        std::fclose(file);
        description_free(d);
        throw;
    }
    std::fclose(file);
    return d;
}

// The result still belongs to the record and is valid until description_free.
const char* description_find(const VoiceDescription* d, const char* key) {
    if (d == nullptr) return nullptr;
    for (int32_t i = 0; i < d->count; ++i)
        if (std::strcmp(d->keys[i], key) == 0) return d->values[i];
    return nullptr;
}

void description_free(VoiceDescription* d) {
    if (d == nullptr) return;
    for (int32_t i = 0; i < d->count; ++i) {
        std::free(d->keys[i]);
        std::free(d->values[i]);
    }
    std::free(d->keys);
    std::free(d->values);
    std::free(d);
}
