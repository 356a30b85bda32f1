// sd_synth: speech-dispatcher's output module over the synth library. It reads the module protocol
// on standard input and answers on standard output, where the speaking thread also sends each
// message's events and audio for the server to play. speech-dispatcher starts it with the module's
// configuration file as its one argument.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <synth/synth.h>

#include "speechd/message.h"
#include "speechd/protocol_output.h"
#include "speechd/speaker.h"

namespace {

constexpr std::size_t READ_CHUNK = 65536;

// The voices the module can speak with: those of the voice directory whose text the library speaks
// (it has the front end of their language), by the names that LIST VOICES gives and SET
// synthesis_voice takes. A name from the protocol only ever picks an entry, never makes a path.
struct VoiceEntry {
    std::string name;
    std::string file;      // in the voice directory
    std::string language;  // the description's language, its first subtag: what the server asks for
    std::string variant;
    int gender;            // a Gender, from the description
};
constexpr double DEFAULT_CAPITAL_RISE = 3.0;  // semitones
constexpr double DEFAULT_AUDIO_LEAD = 0.1;    // s: a stop is silent within some 20 ms through the server

// The voice the module starts with, when the directory has it.
constexpr const char* DEFAULT_VOICE = "kal16";

enum Gender : int { GENDER_ANY = 0, GENDER_MALE = 1, GENDER_FEMALE = 2 };

struct Settings {
    Prosody prosody;
    TextStyle style;
    int voice;   // index into the module's voices
    int gender;  // a Gender: what voice_type asked for
};
constexpr Settings DEFAULT_SETTINGS = {{0, 0, 0, 100}, {PUNCTUATION_NONE, false, CAPITAL_NONE}, 0, GENDER_ANY};

struct LineReader {
    int fd;
    std::string pending;
    std::size_t start;  // of the next line in pending
    bool ended;
};

struct Module {
    ProtocolOutput* out;
    const char* config;  // the configuration file speech-dispatcher names, or null
    std::string voice_directory;
    bool directory_found;
    synth_voice* voice;
    int voice_loaded;  // index into voices, -1 before INIT
    const MessageNames* names;  // of the loaded voice's language
    std::vector<VoiceEntry> voices;
    bool voices_listed;
    Speaker* speaker;
    Settings settings;
};

// The next line without its line break (and a carriage return before it); false at the end of the
// input. A last line without a line break still counts.
bool read_line(LineReader* in, std::string* line) {
    for (;;) {
        const std::size_t end = in->pending.find('\n', in->start);
        if (end != std::string::npos) {
            line->assign(in->pending, in->start, end - in->start);
            in->start = end + 1;
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return true;
        }
        if (in->ended) {
            if (in->start >= in->pending.size()) return false;
            line->assign(in->pending, in->start, std::string::npos);
            in->start = in->pending.size();
            return true;
        }
        in->pending.erase(0, in->start);
        in->start = 0;
        char buffer[READ_CHUNK];
        const ssize_t got = ::read(in->fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            in->ended = true;
        else
            in->pending.append(buffer, static_cast<std::size_t>(got));
    }
}

// The lines up to the one that holds a single dot; false when the input ends first.
bool read_block(LineReader* in, std::vector<std::string>* lines) {
    std::string line;
    while (read_line(in, &line)) {
        if (line == ".") return true;
        lines->push_back(line);
    }
    return false;
}

void reply(Module* m, const char* line) { protocol_write_line(m->out, line); }

// The value of `key` in the configuration file (dotconf's form: the key, spaces, the value, maybe
// in double quotes), or "".
std::string config_value(const char* path, const char* key) {
    std::string value;
    if (path == nullptr) return value;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return value;
    char buffer[4096];
    const std::size_t key_length = std::strlen(key);
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        const char* at = buffer;
        while (*at == ' ' || *at == '\t') ++at;
        if (std::strncmp(at, key, key_length) != 0 || (at[key_length] != ' ' && at[key_length] != '\t')) continue;
        at += key_length;
        while (*at == ' ' || *at == '\t') ++at;
        std::string text(at);
        while (!text.empty() &&
               (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        value = text;
    }
    std::fclose(file);
    return value;
}

std::string executable_directory() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string exe(path, static_cast<std::size_t>(length));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// Where the voices are: SynthVoiceDirectory of the configuration file; else beside the module's
// own prefix (PREFIX/lib/speech-dispatcher-modules/sd_synth with PREFIX/share/synth/voices), the
// usual prefixes, and the source tree's voices/ above a build directory.
const std::string& voice_directory(Module* m) {
    if (m->directory_found) return m->voice_directory;
    m->directory_found = true;
    m->voice_directory = config_value(m->config, "SynthVoiceDirectory");
    if (!m->voice_directory.empty()) return m->voice_directory;
    const std::string here = executable_directory();
    const std::string candidates[] = {here + "/../../share/synth/voices", "/usr/local/share/synth/voices",
                                      "/usr/share/synth/voices", here + "/../voices"};
    for (const std::string& candidate : candidates) {
        if (readable(candidate + "/" + DEFAULT_VOICE + ".db")) {
            m->voice_directory = candidate;
            return m->voice_directory;
        }
    }
    m->voice_directory = candidates[0];
    return m->voice_directory;
}

// One line of a protocol answer: no line break may end it early.
std::string one_line(const char* text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

// The voices of the directory, read once: every NAME.db with a NAME.voice whose text the library
// speaks, in the order of their names, the default voice first.
const std::vector<VoiceEntry>& module_voices(Module* m) {
    if (m->voices_listed) return m->voices;
    m->voices_listed = true;
    const std::string directory = voice_directory(m);
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string file = entry->d_name;
            if (file.size() > 6 && file.compare(file.size() - 6, 6, ".voice") == 0) names.push_back(file.substr(0, file.size() - 6));
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return (a == DEFAULT_VOICE) != (b == DEFAULT_VOICE) ? a == DEFAULT_VOICE : a < b;
    });
    for (const std::string& name : names) {
        const std::string path = directory + "/" + name + ".db";
        synth_voice* voice = nullptr;
        if (synth_voice_open(path.c_str(), nullptr, &voice) == SYNTH_OK) {
            const char* language = synth_voice_describe(voice, "language");
            const char* gender = synth_voice_describe(voice, "gender");
            if (synth_voice_speaks_text(voice) && language != nullptr) {
                std::string code(language);
                code = code.substr(0, code.find('-'));
                for (char& c : code) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                const int sex = gender == nullptr                       ? GENDER_ANY
                                : std::strcmp(gender, "male") == 0   ? GENDER_MALE
                                : std::strcmp(gender, "female") == 0 ? GENDER_FEMALE
                                                                     : GENDER_ANY;
                m->voices.push_back({name, name + ".db", code, "none", sex});
            }
        }
        synth_voice_close(voice);
    }
    return m->voices;
}

// SynthCapitalPitchRise of the configuration: semitones that a spelled capital letter is raised by
// (default 3; 0 leaves it level, at most 12).
double capital_rise(Module* m) {
    const std::string text = config_value(m->config, "SynthCapitalPitchRise");
    char* end = nullptr;
    const double semitones = text.empty() ? DEFAULT_CAPITAL_RISE : std::strtod(text.c_str(), &end);
    if (!text.empty() && (*end != '\0' || !(semitones >= 0.0 && semitones <= 12.0))) {
        std::fprintf(stderr, "sd_synth: SynthCapitalPitchRise takes 0 to 12 semitones, not %s; 3 it is\n", text.c_str());
        return std::pow(2.0, DEFAULT_CAPITAL_RISE / 12.0);
    }
    return std::pow(2.0, semitones / 12.0);
}

// SynthAudioLead of the configuration: how far (s, at most 10) the audio sent may run ahead of real
// time, default 0.1; 0 sends it as fast as it is made. Without a configuration file the module is
// not run by the server but by hand, on pipes, and its audio is not paced.
double audio_lead(Module* m) {
    if (m->config == nullptr) return 0.0;
    const std::string text = config_value(m->config, "SynthAudioLead");
    if (text.empty()) return DEFAULT_AUDIO_LEAD;
    char* end = nullptr;
    const double lead = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(lead >= 0.0 && lead <= 10.0)) {
        std::fprintf(stderr, "sd_synth: SynthAudioLead takes 0 to 10 seconds, not %s; 0.1 it is\n", text.c_str());
        return DEFAULT_AUDIO_LEAD;
    }
    return lead;
}

// Opens the voice and (re)starts the speaker over it; on failure the message is in *failure.
bool load_voice(Module* m, int index, std::string* failure) {
    const std::vector<VoiceEntry>& voices = module_voices(m);
    if (index < 0 || static_cast<std::size_t>(index) >= voices.size()) {
        *failure = "no voice of the library's front end in " + voice_directory(m);
        return false;
    }
    const std::string path = voice_directory(m) + "/" + voices[static_cast<std::size_t>(index)].file;
    synth_voice* voice = nullptr;
    if (synth_voice_open(path.c_str(), nullptr, &voice) != SYNTH_OK) {
        *failure = one_line(synth_voice_message(voice));
        synth_voice_close(voice);
        return false;
    }
    speaker_free(m->speaker);
    synth_voice_close(m->voice);
    m->voice = voice;
    m->voice_loaded = index;
    m->names = message_names(voices[static_cast<std::size_t>(index)].language.c_str());
    m->speaker = speaker_new(voice, m->out, SpeakerOptions{capital_rise(m), audio_lead(m)});
    return true;
}

void do_init(Module* m) {
    std::string failure;
    if (m->voice_loaded < 0 && !load_voice(m, m->settings.voice, &failure)) {
        const std::string answer = "399-sd_synth: " + failure + "\n399 ERR CANT INIT MODULE\n";
        protocol_write(m->out, answer.data(), answer.size());
        return;
    }
    const std::string answer =
        "299-sd_synth: voice " + m->voices[static_cast<std::size_t>(m->voice_loaded)].name + " loaded\n299 OK LOADED SUCCESSFULLY\n";
    protocol_write(m->out, answer.data(), answer.size());
}

bool parse_level(const std::string& text, int* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || number < -100 || number > 100) return false;
    *value = static_cast<int>(number);
    return true;
}

// Whether the voice speaks the language: its code, or the code with a region ("en-US", "en_GB").
bool speaks(const VoiceEntry& voice, const std::string& language) {
    std::string code;
    for (char c : language) code += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const std::size_t n = voice.language.size();
    return code.compare(0, n, voice.language) == 0 && (code.size() == n || code[n] == '-' || code[n] == '_');
}

// SET language: the voice stays when it speaks the language, else the first voice that does, of
// the gender asked for where there is one. A language that no voice speaks (and "c" or "posix",
// what the server sends under the C locale) keeps the voice: the server takes a refused setting as a
// failed message, and the user would hear nothing.
void choose_language(Settings* s, const std::vector<VoiceEntry>& voices, const std::string& language) {
    if (s->voice >= 0 && static_cast<std::size_t>(s->voice) < voices.size() &&
        speaks(voices[static_cast<std::size_t>(s->voice)], language))
        return;
    int chosen = -1;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        if (!speaks(voices[i], language)) continue;
        if (chosen < 0 || (voices[i].gender == s->gender && voices[static_cast<std::size_t>(chosen)].gender != s->gender))
            chosen = static_cast<int>(i);
    }
    if (chosen >= 0) s->voice = chosen;
    else std::fprintf(stderr, "sd_synth: no voice speaks the language %s; the voice stays\n", language.c_str());
}

// SET voice_type: a voice of the same language and of that gender, where there is one.
void choose_gender(Settings* s, const std::vector<VoiceEntry>& voices, const std::string& type) {
    s->gender = type.rfind("male", 0) == 0 || type == "child_male" ? GENDER_MALE
                : type.rfind("female", 0) == 0 || type == "child_female" ? GENDER_FEMALE
                                                                         : GENDER_ANY;
    if (s->gender == GENDER_ANY || s->voice < 0 || static_cast<std::size_t>(s->voice) >= voices.size()) return;
    const VoiceEntry& current = voices[static_cast<std::size_t>(s->voice)];
    if (current.gender == s->gender) return;
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (voices[i].language == current.language && voices[i].gender == s->gender) {
            s->voice = static_cast<int>(i);
            return;
        }
}

template <typename Enum, std::size_t N>
bool parse_word(const std::string& text, const char* const (&words)[N], Enum* value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text == words[i]) {
            *value = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

// One name=value of SET into the settings; false for an unknown name or a value out of range
// (the setting then keeps its value). "NULL" leaves any setting as it is.
bool apply_setting(Settings* s, const std::vector<VoiceEntry>& voices, const std::string& key, const std::string& value) {
    static const char* const punctuation[] = {"none", "some", "most", "all"};
    static const char* const switches[] = {"off", "on"};
    static const char* const capitals[] = {"none", "spell", "icon"};
    static const char* const ignored[] = {"voice", "punctuation_some", "punctuation_most", "cap_let_recogn_table"};
    static const char* const known[] = {
        "rate",           "pitch",         "pitch_range", "volume",         "punctuation_mode",
        "cap_let_recogn", "spelling_mode", "language",    "synthesis_voice", "voice_type"};
    bool named = false;
    for (const char* name : known) named = named || key == name;
    for (const char* name : ignored) named = named || key == name;
    if (!named) return false;
    if (value == "NULL") return true;
    if (key == "rate") return parse_level(value, &s->prosody.rate);
    if (key == "pitch") return parse_level(value, &s->prosody.pitch);
    if (key == "pitch_range") return parse_level(value, &s->prosody.pitch_range);
    if (key == "volume") return parse_level(value, &s->prosody.volume);
    if (key == "punctuation_mode") return parse_word(value, punctuation, &s->style.punctuation);
    if (key == "cap_let_recogn") return parse_word(value, capitals, &s->style.capitals);
    if (key == "spelling_mode") {
        int on = 0;
        if (!parse_word(value, switches, &on)) return false;
        s->style.spelling = on != 0;
        return true;
    }
    if (key == "language") {
        choose_language(s, voices, value);
        return true;
    }
    if (key == "voice_type") {
        choose_gender(s, voices, value);
        return true;
    }
    if (key == "synthesis_voice") {
        // A name that no voice has keeps the voice: the language still decides what is heard.
        for (std::size_t i = 0; i < voices.size(); ++i)
            if (value == voices[i].name) s->voice = static_cast<int>(i);
        return true;
    }
    return true;
}

// The body of SET, AUDIO or LOGLEVEL: every line name=value. 302 for a line without '=', 303 for
// a value refused; the lines that are good take effect all the same.
template <typename Apply>
void do_settings(Module* m, LineReader* in, const char* receiving, const char* done, Apply apply) {
    reply(m, receiving);
    std::vector<std::string> lines;
    if (!read_block(in, &lines)) return;
    bool syntax = true;
    bool valid = true;
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            syntax = false;
            continue;
        }
        if (!apply(line.substr(0, equals), line.substr(equals + 1))) valid = false;
    }
    reply(m, !syntax ? "302 ERROR BAD SYNTAX" : !valid ? "303 ERROR INVALID PARAMETER OR VALUE" : done);
}

void do_message(Module* m, LineReader* in, MessageKind kind) {
    reply(m, "202 OK RECEIVING MESSAGE");
    std::vector<std::string> lines;
    if (!read_block(in, &lines)) return;
    std::string data;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) data += '\n';
        data += lines[i] == ".." ? "." : lines[i];  // a lone dot inside the text comes doubled
    }
    std::string failure;
    if (m->voice_loaded < 0 || (m->settings.voice != m->voice_loaded && !speaker_speaking(m->speaker) &&
                                !load_voice(m, m->settings.voice, &failure))) {
        if (!failure.empty()) std::fprintf(stderr, "sd_synth: %s\n", failure.c_str());
        reply(m, "301 ERROR CANT SPEAK");
        return;
    }
    if (speaker_speaking(m->speaker)) {  // the server waits for the end of one message before the next
        reply(m, "301 ERROR CANT SPEAK");
        return;
    }
    std::vector<Segment> segments = message_segments(kind, data, m->settings.style, m->names);
    reply(m, "200 OK SPEAKING");
    speaker_start(m->speaker, std::move(segments), m->settings.prosody);
}

void do_list_voices(Module* m) {
    std::string answer;
    for (const VoiceEntry& v : module_voices(m)) answer += "200-" + v.name + "\t" + v.language + "\t" + v.variant + "\n";
    answer += "200 OK VOICE LIST SENT\n";
    protocol_write(m->out, answer.data(), answer.size());
}

// Serves commands until QUIT or the end of the input.
void serve(Module* m, LineReader* in) {
    std::string line;
    while (read_line(in, &line)) {
        if (line == "INIT") {
            do_init(m);
        } else if (line == "AUDIO") {
            do_settings(m, in, "207 OK RECEIVING AUDIO SETTINGS", "203 OK AUDIO INITIALIZED",
                        [](const std::string& key, const std::string& value) {
                            // The audio goes to the server: no other method is played here.
                            return key != "audio_output_method" || value == "server";
                        });
        } else if (line == "LOGLEVEL") {
            do_settings(m, in, "207 OK RECEIVING LOGLEVEL SETTINGS", "203 OK LOGLEVEL SET",
                        [](const std::string&, const std::string&) { return true; });
        } else if (line == "SET") {
            Settings* settings = &m->settings;
            do_settings(m, in, "203 OK RECEIVING SETTINGS", "203 OK SETTINGS RECEIVED",
                        [m, settings](const std::string& key, const std::string& value) {
                            return apply_setting(settings, module_voices(m), key, value);
                        });
        } else if (line == "SPEAK") {
            do_message(m, in, MESSAGE_TEXT);
        } else if (line == "CHAR") {
            do_message(m, in, MESSAGE_CHAR);
        } else if (line == "KEY") {
            do_message(m, in, MESSAGE_KEY);
        } else if (line == "SOUND_ICON") {
            do_message(m, in, MESSAGE_ICON);
        } else if (line == "STOP") {
            if (m->speaker != nullptr) speaker_stop(m->speaker);  // no answer: the 703 event follows
        } else if (line == "PAUSE") {
            if (m->speaker != nullptr) speaker_pause(m->speaker);
        } else if (line == "LIST VOICES") {
            do_list_voices(m);
        } else if (line == "QUIT") {
            // Nothing of a message may follow the answer, nor come between the command and it.
            speaker_free(m->speaker);
            m->speaker = nullptr;
            reply(m, "210 OK QUIT");
            return;
        } else {
            reply(m, "300 ERR UNKNOWN COMMAND");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A server that went away shows as a failed write, not as a signal that kills mid-message.
    std::signal(SIGPIPE, SIG_IGN);
    auto* out = new ProtocolOutput;
    out->fd = STDOUT_FILENO;
    out->failed = false;
    out->audio_closed = false;
    Module module{out, argc > 1 ? argv[1] : nullptr, "", false, nullptr, -1, message_names("en"), {}, false, nullptr,
                  DEFAULT_SETTINGS};
    LineReader in{STDIN_FILENO, "", 0, false};
    serve(&module, &in);
    speaker_free(module.speaker);
    synth_voice_close(module.voice);
    delete out;
    return 0;
}
