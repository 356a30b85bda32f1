// A phoneme to synthesize: name, duration in ms and its pitch points.
// A Phone owns its name and points; whoever holds the pointer owns the record.
#pragma once

#include <cstdint>
#include <type_traits>

struct PitchPoint {
    float position;   // ms from the start of the phone
    float frequency;  // Hz
};

struct Phone {
    char*       name;
    float       duration;        // ms
    int32_t     point_count;
    int32_t     point_capacity;  // always at least point_count + 1
    PitchPoint* points;          // in insertion order
    char*       marks;           // names reported when the phone begins, one a line; null for none
};
static_assert(std::is_trivial_v<Phone>);

// A copy of the name, the duration unchanged, no points and room for 2.
Phone* phone_new(const char* name, float duration);
// Forgets the points, keeping the storage. Returns the phone.
Phone* phone_clear_points(Phone* phone);
// Appends a point at percent / 100 * duration ms (the current duration, unchecked). The array grows by
// exactly 2 before its last free slot would be taken; a failed growth stops with "FATAL: out of memory".
void phone_add_point(Phone* phone, float percent, float frequency);
// Multiplies duration and positions by the ratio and divides frequencies by it; 1.0 does nothing.
void phone_stretch(Phone* phone, float ratio);
void phone_free(Phone* phone);
