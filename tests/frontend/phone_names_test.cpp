// The names the front end writes: every one a phone of the voice it writes for, in both schemes (the
// bundled voice always, ked where its converted database is), and the context names where each
// voice's own front end puts them.
#include "frontend/phone_names.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/diphone_index.h"
#include "frontend/frontend.h"
#include "support/support.h"

namespace {

std::set<std::string> voice_phones(const std::string& path) {
    Database* database = database_open(path.c_str(), nullptr, nullptr, nullptr);
    std::set<std::string> phones;
    for (int16_t i = 0; i < database->index->size; ++i) {
        const DiphoneSlot& slot = database->index->slots[i];
        if (slot.used != SLOT_USED || slot.info == nullptr) continue;
        phones.insert(slot.info->left);
        phones.insert(slot.info->right);
    }
    database_close(database);
    return phones;
}

// Where `make voices` puts the converted voices: build/voices, beside the programs.
std::string built_voice(const char* name) {
    const std::string programs = TEXT2PHO_BINARY;
    return programs.substr(0, programs.rfind('/')) + "/voices/" + name + ".db";
}

struct VoiceCase {
    const char* voice;
    std::string database;
    std::vector<const char*> used;  // names that must be among those written: the schemes and rules at work
};

// Every phone of the analysis, in every neighbourhood and syllable position, under both schemes.
TEST(PhoneNames, EveryNameWrittenIsAPhoneOfTheVoice) {
    const VoiceCase cases[] = {
        {"kal_diphone", std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.db",
         {"_t_", "s_", "_r", "hh_", "_y", "aa", "ah", "er", "pau"}},
        {"ked_diphone", built_voice("ked_diphone"),
         {"_t_", "s_", "_r", "$p/p", "$k/k_", "ll/l", "t/ch", "t/jh", "aor/ao", "ax", "ah", "er", "r", "dx", "pau"}},
    };
    for (const VoiceCase& c : cases) {
        SCOPED_TRACE(c.voice);
        if (access(c.database.c_str(), R_OK) != 0) {
            std::printf("skipped %s: no converted voice at %s (make voices)\n", c.voice, c.database.c_str());
            continue;
        }
        const std::set<std::string> known = voice_phones(c.database);
        ASSERT_GT(known.size(), 40u);
        Frontend* frontend = frontend_new(c.voice, &FRONTEND_DEFAULTS, stdout);
        const PhoneNames* names = frontend->phone_names;
        ASSERT_STREQ(names->voice, c.voice);
        const int count = frontend_phone_count(frontend);
        std::vector<const char*> neighbours{""};
        for (int i = 0; i < count; ++i) neighbours.push_back(frontend_phone(frontend, i));
        std::set<std::string> written;
        for (NameScheme scheme : {NAMES_CLUSTER, NAMES_PLAIN}) {
            for (int i = 0; i < count; ++i) {
                const char* phone = frontend_phone(frontend, i);
                if (const char* second = phone_names_second(names, phone); second != nullptr) written.insert(second);
                for (const char* previous : neighbours) {
                    for (const char* next : neighbours) {
                        for (int syllable = 0; syllable < 4; ++syllable) {
                            const SegmentContext context{phone, previous, next, syllable & 1, syllable >> 1};
                            char name[PHONE_NAME_CAPACITY];
                            phone_names_segment(names, &context, scheme, name);
                            written.insert(name);
                        }
                    }
                }
            }
        }
        frontend_close(frontend);
        for (const std::string& name : written) EXPECT_EQ(known.count(name), 1u) << name;
        for (const char* name : c.used) EXPECT_EQ(written.count(name), 1u) << name;
    }
}

// The names of a text's phones as the front end writes them for the voice.
std::string names_of(const char* voice, const char* text, NameScheme scheme) {
    TempDir dir;
    const std::string path = dir.file("out.pho");
    std::FILE* out = std::fopen(path.c_str(), "w");
    FrontendSettings settings = FRONTEND_DEFAULTS;
    settings.names = scheme;
    Frontend* frontend = frontend_new(voice, &settings, out);
    frontend_speak(frontend, text);
    frontend_close(frontend);
    std::fclose(out);
    std::istringstream lines(read_file(path));
    std::string line, names;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name != "pau" && name != "#") names += (names.empty() ? "" : " ") + name;
    }
    return names;
}

TEST(PhoneNames, ContextNamesAsEachVoiceHasThem) {
    struct Case {
        const char* voice;
        const char* text;
        const char* cluster;
        const char* plain;
    };
    const Case cases[] = {
        {"kal_diphone", "street", "s_ _t_ _r iy t", "s t r iy t"},
        {"kal_diphone", "split", "s_ _p_ _l ih t", "s p l ih t"},
        {"kal_diphone", "huge", "hh_ _y uw jh", "hh y uw jh"},
        {"kal_diphone", "bring", "b_ _r ih ng", "b r ih ng"},
        {"kal_diphone", "smile", "s_ _m ay l", "s m ay l"},
        {"kal_diphone", "cup", "k aa p", "k ah p"},             // "ah" is played from "aa" in the cluster scheme
        {"kal_diphone", "gas tank", "g ae s t ae ng k", "g ae s t ae ng k"},  // across words: no cluster
        {"kal_diphone", "bird", "b er d", "b er d"},
        // ked's names are those its Festival front end gives (text2pho --festival --voice ked_diphone):
        // no "hh y" cluster, "er" only before "r", no vowel before "ch", its own variants.
        {"ked_diphone", "street", "s_ _t_ _r iy t", "s t r iy t"},
        {"ked_diphone", "huge", "hh y uw t/jh", "hh y uw t/jh"},
        {"ked_diphone", "bird", "b er r d", "b er r d"},
        {"ked_diphone", "each", "iy t/ch", "iy t/ch"},
        {"ked_diphone", "cup", "k ax p", "k ah p"},
        {"ked_diphone", "feel", "f iy ll/l", "f iy l"},        // after a full vowel in its syllable
        {"ked_diphone", "label", "l ey $b/b ax l", "l ey b ax l"},  // "b" opens a syllable after a vowel
        {"ked_diphone", "april", "ey $p/p_ _r ax l", "ey p r ax l"},
        {"ked_diphone", "story", "s_ _t aor/ao r iy", "s t ao r iy"},
        {"unknown_voice", "cup", "k aa p", "k ah p"},          // a voice without a naming gets the bundled one's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.voice) + ": " + c.text);
        EXPECT_EQ(names_of(c.voice, c.text, NAMES_CLUSTER), c.cluster);
        EXPECT_EQ(names_of(c.voice, c.text, NAMES_PLAIN), c.plain);
    }
}

}  // namespace
