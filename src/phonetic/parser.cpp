// The phone buffer: reads a run of phones up to the next one with pitch, interpolates the pitch of the
// phones between and hands them out one by one, keeping the newest as the anchor of the next run.
#include "phonetic/parser.h"

#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"

namespace {
bool has_pitch(const Phone* phone) { return phone->point_count > 1; }  // more than its placeholder

// The anchor of a fresh buffer: the silence, 0 ms, its only point at the default pitch.
Phone* new_anchor(const ParserState* state) {
    Phone* anchor = phone_new(state->silence_name, 0.0f);
    phone_add_point(anchor, 0.0f, state->default_pitch);
    return anchor;
}

// Ends a run that has no room to go on: the phone gets the default pitch, as at slot 248.
void give_default_pitch(const ParserState* state, Phone* phone) {
    report_warning(state->diagnostics, -21, "Too many phones without pitch information at '%s'\n", phone->name);
    phone_add_point(phone, 0.0f, state->default_pitch);
}

void release_buffered(ParserState* state) {
    for (int32_t i = state->next_index; i <= state->last_index; ++i) phone_free(state->phones[i]);
    std::free(state->pending_marks);
    state->pending_marks = nullptr;
}

void empty_buffer(ParserState* state) {
    state->phones[0] = new_anchor(state);
    state->next_index = 0;
    state->last_index = 0;
    state->pending_result = 0;
    state->held_line = 0;
}

int hand_out(PhoParser* parser, Phone** phone) {
    ParserState* state = parser->state;
    if (state->next_index == state->last_index) {
        state->phones[0] = state->phones[state->last_index];
        state->next_index = 0;
        state->last_index = 0;
        if (state->pending_result == PARSE_END || state->pending_result == PARSE_FLUSH) {
            const int result = state->pending_result;
            state->pending_result = 0;
            return result;
        }
        state->pending_result = parser_fill(state);
    }
    *phone = state->phones[state->next_index];
    state->next_index += 1;
    return PARSE_PHONE;
}

void start_over(PhoParser* parser) {
    ParserState* state = parser->state;
    release_buffered(state);
    empty_buffer(state);
    if (state->input != nullptr) state->input->reset(state->input);
}

void release(PhoParser* parser) {
    ParserState* state = parser->state;
    release_buffered(state);
    std::free(state->flush_format);
    std::free(state->comment_format);
    std::free(state);
    std::free(parser);
}

// The next line of the input, or the next structure appended as its phone.
int next_item(ParserState* state, char* line, Phone** phone) {
    if (state->next_fields == nullptr) return parser_read_line(state, line, LINE_BUFFER_SIZE);
    PhoneFields fields{};
    if (state->next_fields(state->fields_context, &fields) == 0) return LINE_END;
    if (fields.mark != nullptr) parser_add_mark(state, fields.mark);
    *phone = parser_append_fields(state, &fields);
    return LINE_PHONE;
}

// fa + slope * t, the line through the anchor's last point, at t ms after it.
float pitch_at(float fa, float slope, float t) {
    return static_cast<float>(static_cast<double>(fa) + static_cast<double>(slope) * static_cast<double>(t));
}
}  // namespace

PhoParser* parser_new(InputStream* input, const char* silence_name, float default_pitch, float time_ratio,
                      float freq_ratio, const char* comment, const char* flush, const Diagnostics* diagnostics) {
    auto* state = static_cast<ParserState*>(checked_malloc(sizeof(ParserState)));
    *state = ParserState{};
    state->input = input;
    state->diagnostics = diagnostics;
    state->silence_name = silence_name;
    state->default_pitch = default_pitch;
    state->time_ratio = time_ratio;
    state->freq_ratio = freq_ratio;
    empty_buffer(state);
    state->flush_format = checked_strdup(flush != nullptr ? flush : "#");
    state->comment_format = checked_strdup(comment != nullptr ? comment : ";");

    auto* parser = static_cast<PhoParser*>(checked_malloc(sizeof(PhoParser)));
    *parser = PhoParser{state, start_over, release, hand_out};
    return parser;
}

PhoParser* parser_new_from_phones(PhoneSourceNext next, void* context, const char* silence_name,
                                  float default_pitch, float time_ratio, float freq_ratio,
                                  const Diagnostics* diagnostics) {
    PhoParser* parser =
        parser_new(nullptr, silence_name, default_pitch, time_ratio, freq_ratio, nullptr, nullptr, diagnostics);
    parser->state->next_fields = next;
    parser->state->fields_context = context;
    return parser;
}

void parser_add_mark(ParserState* state, const char* name) {
    const std::size_t added = std::strlen(name);
    if (state->pending_marks == nullptr) {
        state->pending_marks = checked_strdup(name);
        return;
    }
    const std::size_t held = std::strlen(state->pending_marks);
    state->pending_marks = static_cast<char*>(checked_realloc(state->pending_marks, held + added + 2));
    state->pending_marks[held] = '\n';
    std::memcpy(state->pending_marks + held + 1, name, added + 1);
}

Phone* parser_append_phone(ParserState* state, const char* name, float duration) {
    state->last_index += 1;
    Phone* phone = phone_new(name, duration);
    state->phones[state->last_index] = phone;
    phone->marks = state->pending_marks;
    state->pending_marks = nullptr;
    phone_add_point(phone, 0.0f, 0.0f);
    if (state->last_index == PHONE_BUFFER_SIZE - 2) give_default_pitch(state, phone);
    return phone;
}

int parser_fill(ParserState* state) {
    char line[LINE_BUFFER_SIZE];
    for (;;) {
        int kind = state->held_line;  // 0 (LINE_PHONE) means nothing is held
        state->held_line = 0;
        Phone* phone = nullptr;
        if (kind == 0) kind = next_item(state, line, &phone);

        if (kind == LINE_END || kind == LINE_FLUSH) {
            // The three closing silences must fit in the buffer: if not, the run ends at its newest
            // phone and the end or flush is taken by the next fill.
            if (state->last_index + 3 > PHONE_BUFFER_SIZE - 1) {
                state->held_line = kind;
                give_default_pitch(state, state->phones[state->last_index]);
                parser_complete_pitch(state);
                return PARSE_PHONE;
            }
            parser_append_phone(state, state->silence_name, 0.0f);
            parser_append_phone(state, state->silence_name, 0.0f);
            Phone* closing = parser_append_phone(state, state->silence_name, 0.0f);
            phone_add_point(closing, 0.0f,
                            static_cast<float>(static_cast<double>(state->default_pitch) *
                                               static_cast<double>(state->freq_ratio)));
            parser_complete_pitch(state);
            return kind == LINE_END ? PARSE_END : PARSE_FLUSH;
        }

        if (phone == nullptr) phone = parser_scan_phone_line(state, line);
        if (!has_pitch(phone)) {
            // A phone line appends at most two phones: one more step needs the last slot free.
            if (state->last_index < PHONE_BUFFER_SIZE - 1) continue;
            give_default_pitch(state, phone);
        }
        parser_complete_pitch(state);
        return PARSE_PHONE;
    }
}

void parser_complete_pitch(ParserState* state) {
    const int32_t n = state->last_index;
    Phone* anchor = state->phones[0];
    Phone* newest = state->phones[n];
    const PitchPoint known = anchor->points[anchor->point_count - 1];
    const PitchPoint target = newest->points[1];

    const double gap = static_cast<double>(anchor->duration) - static_cast<double>(known.position);
    double middle = 0.0;
    for (int32_t i = 1; i < n; ++i) middle += static_cast<double>(state->phones[i]->duration);
    const double total = gap + static_cast<double>(target.position) + middle;

    if (total != 0.0) {
        const float fa = known.frequency;
        const float slope = static_cast<float>((static_cast<double>(target.frequency) - static_cast<double>(fa)) / total);
        float t = static_cast<float>(gap);
        for (int32_t i = 1; i < n; ++i) {
            Phone* phone = phone_clear_points(state->phones[i]);
            phone_add_point(phone, 0.0f, pitch_at(fa, slope, t));
            t = static_cast<float>(static_cast<double>(t) + static_cast<double>(phone->duration));
            phone_add_point(phone, 100.0f, pitch_at(fa, slope, t));
        }
        newest->points[0] = PitchPoint{0.0f, pitch_at(fa, slope, t)};
        phone_add_point(anchor, 100.0f, state->phones[1]->points[0].frequency);
    }
}
