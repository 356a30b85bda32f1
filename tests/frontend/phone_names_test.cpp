// The names the front end writes: every one a phone of the bundled voice in both schemes, and the
// cluster marks where the kal voice's own front end puts them.
#include "frontend/phone_names.h"

#include <gtest/gtest.h>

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

std::set<std::string> voice_phones() {
    Database* database = database_open((std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.db").c_str(), nullptr, nullptr, nullptr);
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

// Every phone of the analysis, in every neighbourhood and syllable position, under both schemes.
TEST(PhoneNames, EveryNameWrittenIsAPhoneOfTheVoice) {
    const std::set<std::string> known = voice_phones();
    ASSERT_GT(known.size(), 40u);
    Frontend* frontend = frontend_new(&FRONTEND_DEFAULTS, stdout);
    const int count = frontend_phone_count(frontend);
    std::vector<const char*> neighbours{""};
    for (int i = 0; i < count; ++i) neighbours.push_back(frontend_phone(frontend, i));
    std::set<std::string> written;
    for (NameScheme scheme : {NAMES_CLUSTER, NAMES_PLAIN}) {
        for (int i = 0; i < count; ++i) {
            for (const char* previous : neighbours) {
                for (const char* next : neighbours) {
                    for (int syllable = 0; syllable < 4; ++syllable) {
                        const SegmentContext context{frontend_phone(frontend, i), previous, next,
                                                     frontend_phone_is_consonant(frontend, i), syllable & 1, syllable >> 1};
                        char name[PHONE_NAME_CAPACITY];
                        phone_names_segment(&context, scheme, name);
                        written.insert(name);
                    }
                }
            }
        }
    }
    frontend_close(frontend);
    for (const std::string& name : written) EXPECT_EQ(known.count(name), 1u) << name;
    // Both schemes and the marks are in use, not one fallback name.
    for (const char* name : {"_t_", "s_", "_r", "hh_", "_y", "aa", "ah", "er", "pau"}) EXPECT_EQ(written.count(name), 1u) << name;
}

// The names of a word's phones as the front end writes them.
std::string names_of(const char* text, NameScheme scheme) {
    TempDir dir;
    const std::string path = dir.file("out.pho");
    std::FILE* out = std::fopen(path.c_str(), "w");
    FrontendSettings settings = FRONTEND_DEFAULTS;
    settings.names = scheme;
    Frontend* frontend = frontend_new(&settings, out);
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

TEST(PhoneNames, MarksClustersInsideASyllableOnly) {
    struct Case {
        const char* text;
        const char* cluster;
        const char* plain;
    };
    const Case cases[] = {
        {"street", "s_ _t_ _r iy t", "s t r iy t"},
        {"split", "s_ _p_ _l ih t", "s p l ih t"},
        {"huge", "hh_ _y uw jh", "hh y uw jh"},
        {"bring", "b_ _r ih ng", "b r ih ng"},
        {"smile", "s_ _m ay l", "s m ay l"},
        {"cup", "k aa p", "k ah p"},             // "ah" is played from "aa" in the cluster scheme
        {"gas tank", "g ae s t ae ng k", "g ae s t ae ng k"},  // across words: no cluster
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(names_of(c.text, NAMES_CLUSTER), c.cluster);
        EXPECT_EQ(names_of(c.text, NAMES_PLAIN), c.plain);
    }
}

}  // namespace
