// The compact form of the compiled Italian lexicon (dicts/ifd/lex.out), both ways: the packer's
// writer and the front end's lookup. The layout, all integers little-endian:
//   u8 phone count, the phone names (NUL-terminated); u8 count, the parts of speech (likewise);
//   u32 block count, a u32 offset per block into the entries; the entries, sorted by the word's bytes.
// A block holds BLOCK_ENTRIES entries, each word front-coded from the one before it; the first word
// of a block is whole, so the search runs over the blocks' first words, then along one block.
// An entry: a byte with the length of the prefix shared with the word before it and RULED, the rest
// of the word and a NUL, the part of speech's index; unless RULED, the phones, one byte each (the
// index, and in the top two bits a PhoneMark), then WORD_END.
#include "frontend/italian/italian_lexicon.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/diagnostics.h"
#include "frontend/scheme/sexp.h"

namespace {

constexpr std::size_t   BLOCK_ENTRIES = 32;    // 64 would take some 2 % off lex.out's form and double a scan
constexpr unsigned char RULED = 0x80;          // the letter-to-sound rules give the syllables
constexpr unsigned char SHARED_LIMIT = 0x7f;   // what the byte leaves for the shared prefix
constexpr unsigned char WORD_END = 0xff;       // index 63 with mark 3, which no phone carries
constexpr unsigned char PHONE_INDEX = 0x3f;

// What a phone's top two bits say follows it.
enum PhoneMark : int { MARK_IN_SYLLABLE = 0, MARK_SYLLABLE_END = 1, MARK_STRESSED_END = 2 };

[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

uint32_t read_u32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void write_u32(std::string* out, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>((value >> shift) & 0xff));
}

// The name's index in the table, added where it is new.
unsigned char index_of(std::vector<std::string>* table, const std::string& name, int capacity,
                       const std::string& word) {
    auto found = std::find(table->begin(), table->end(), name);
    if (found != table->end()) return static_cast<unsigned char>(found - table->begin());
    if (static_cast<int>(table->size()) == capacity || name.find('\0') != std::string::npos)
        fatal_error(-1, "lexicon entry \"%s\": no room for \"%s\"\n", word.c_str(), name.c_str());
    table->push_back(name);
    return static_cast<unsigned char>(table->size() - 1);
}

void write_table(std::string* out, const std::vector<std::string>& table) {
    out->push_back(static_cast<char>(table.size()));
    for (const std::string& name : table) out->append(name.c_str(), name.size() + 1);
}

// Points `names` at the table's names; the position after it, nullptr where it overruns.
const unsigned char* read_table(const unsigned char* at, const unsigned char* end, const char** names, int capacity) {
    if (at == end) return nullptr;
    const int count = *at++;
    if (count > capacity) return nullptr;
    for (int i = 0; i < count; ++i) {
        const auto* nul = static_cast<const unsigned char*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
        if (nul == nullptr) return nullptr;
        names[i] = reinterpret_cast<const char*>(at);
        at = nul + 1;
    }
    return at;
}

const char* block_word(const ItalianLexicon* lexicon, std::size_t block) {
    return reinterpret_cast<const char*>(lexicon->entries + read_u32(lexicon->blocks + 4 * block) + 1);
}

}  // namespace

std::vector<ItalianSyllable> italian_lexicon_syllables(const Sexp& list) {
    std::vector<ItalianSyllable> syllables;
    if (list.kind != SEXP_LIST) return syllables;
    for (const Sexp& syllable : list.items) {
        if (syllable.kind != SEXP_LIST || syllable.items.size() < 2 || syllable.items[0].kind != SEXP_LIST) damaged();
        ItalianSyllable made{{}, static_cast<int>(sexp_number(syllable.items[1], 0))};
        for (const Sexp& phone : syllable.items[0].items) made.phones.push_back(phone.text);
        syllables.push_back(made);
    }
    return syllables;
}

ItalianLexiconEntry italian_lexicon_entry(const Sexp& form) {
    if (form.kind != SEXP_LIST || form.items.size() < 3) damaged();
    return ItalianLexiconEntry{form.items[0].text, form.items[1].kind == SEXP_LIST ? "nil" : form.items[1].text,
                               italian_lexicon_syllables(form.items[2])};
}

std::string italian_lexicon_pack(const std::vector<ItalianLexiconEntry>& entries, ItalianLexiconRuled ruled,
                                 const void* context) {
    // Festival's lookup without a part of speech answers with a word's first entry in the file.
    // lex.out's last lines, the accented letters alone, are out of byte order: sorted here, every
    // one is found (the additions, which are asked first, hold them all).
    std::vector<const ItalianLexiconEntry*> kept;
    for (const ItalianLexiconEntry& entry : entries) kept.push_back(&entry);
    std::stable_sort(kept.begin(), kept.end(), [](const ItalianLexiconEntry* a, const ItalianLexiconEntry* b) {
        return a->name < b->name;
    });
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [](const ItalianLexiconEntry* a, const ItalianLexiconEntry* b) { return a->name == b->name; }),
               kept.end());

    std::vector<std::string> phones, parts;
    std::string body, offsets;
    const std::string* previous = nullptr;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const ItalianLexiconEntry& entry = *kept[i];
        if (entry.name.empty() || entry.name.find('\0') != std::string::npos)
            fatal_error(-1, "lexicon entry \"%s\": no room for its word\n", entry.name.c_str());
        std::size_t shared = 0;
        if (i % BLOCK_ENTRIES == 0) write_u32(&offsets, body.size());
        else
            while (shared < SHARED_LIMIT && shared < previous->size() && (*previous)[shared] == entry.name[shared])
                ++shared;
        const bool by_rules = ruled(context, entry);
        body.push_back(static_cast<char>(shared | (by_rules ? RULED : 0)));
        body.append(entry.name.c_str() + shared, entry.name.size() - shared + 1);
        body.push_back(static_cast<char>(index_of(&parts, entry.pos, ITALIAN_LEXICON_PARTS - 1, entry.name)));
        if (!by_rules) {
            for (const ItalianSyllable& syllable : entry.syllables) {
                if (syllable.phones.empty() || (syllable.stress != 0 && syllable.stress != 1))
                    fatal_error(-1, "lexicon entry \"%s\": no room for its syllables\n", entry.name.c_str());
                for (std::size_t p = 0; p < syllable.phones.size(); ++p) {
                    const int mark = p + 1 < syllable.phones.size() ? MARK_IN_SYLLABLE
                                     : syllable.stress             ? MARK_STRESSED_END
                                                                   : MARK_SYLLABLE_END;
                    body.push_back(static_cast<char>(
                        index_of(&phones, syllable.phones[p], ITALIAN_LEXICON_PHONES, entry.name) | mark << 6));
                }
            }
            body.push_back(static_cast<char>(WORD_END));
        }
        previous = &entry.name;
    }
    std::string packed;
    write_table(&packed, phones);
    write_table(&packed, parts);
    write_u32(&packed, offsets.size() / 4);
    return packed + offsets + body;
}

int italian_lexicon_open(ItalianLexicon* lexicon, const unsigned char* data, std::size_t size) {
    ItalianLexicon opened{};
    const unsigned char* const end = data + size;
    const unsigned char* at = read_table(data, end, opened.phones, ITALIAN_LEXICON_PHONES);
    if (at != nullptr) at = read_table(at, end, opened.parts, ITALIAN_LEXICON_PARTS - 1);
    if (at == nullptr || end - at < 4) return 0;
    opened.block_count = read_u32(at);
    opened.blocks = at + 4;
    if (static_cast<std::size_t>(end - opened.blocks) / 4 < opened.block_count) return 0;
    opened.entries = opened.blocks + 4 * opened.block_count;
    opened.end = end;
    // Blocks in order and inside the data, so that a search stays in it.
    for (std::size_t block = 0, last = 0; block < opened.block_count; ++block) {
        const std::size_t offset = read_u32(opened.blocks + 4 * block);
        if (offset < last || (block > 0 && offset == last) || offset >= static_cast<std::size_t>(end - opened.entries))
            return 0;
        last = offset;
    }
    *lexicon = opened;
    return 1;
}

ItalianLexiconFound italian_lexicon_find(const ItalianLexicon* lexicon, const std::string& word,
                                         ItalianLexiconEntry* entry) {
    // The last block whose first word is not after the word.
    std::size_t low = 0, high = lexicon->block_count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (word.compare(block_word(lexicon, middle)) < 0) high = middle;
        else low = middle + 1;
    }
    if (low == 0) return ITALIAN_LEXICON_ABSENT;
    const unsigned char* at = lexicon->entries + read_u32(lexicon->blocks + 4 * (low - 1));
    const unsigned char* const stop =
        low < lexicon->block_count ? lexicon->entries + read_u32(lexicon->blocks + 4 * low) : lexicon->end;
    std::string name;
    while (at < stop) {
        const unsigned char head = *at++;
        const auto* rest = reinterpret_cast<const char*>(at);
        name.resize(head & SHARED_LIMIT);
        name += rest;
        at += std::strlen(rest) + 1;
        const unsigned char part = *at++;
        const int order = name.compare(word);
        if (order > 0) break;
        if (order == 0) {
            *entry = ItalianLexiconEntry{name, lexicon->parts[part], {}};
            if (head & RULED) return ITALIAN_LEXICON_RULED;
            ItalianSyllable syllable{{}, 0};
            for (; *at != WORD_END; ++at) {
                syllable.phones.emplace_back(lexicon->phones[*at & PHONE_INDEX]);
                const int mark = *at >> 6;
                if (mark == MARK_IN_SYLLABLE) continue;
                syllable.stress = mark == MARK_STRESSED_END;
                entry->syllables.push_back(syllable);
                syllable = ItalianSyllable{{}, 0};
            }
            return ITALIAN_LEXICON_FOUND;
        }
        if (!(head & RULED))
            while (*at++ != WORD_END) {
            }
    }
    return ITALIAN_LEXICON_ABSENT;
}
