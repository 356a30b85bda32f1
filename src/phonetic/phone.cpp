// Phone records: a name, a duration and a short, slowly growing array of pitch points.
#include "phonetic/phone.h"

#include <cstdlib>

#include "base/diagnostics.h"

// Builds, refills, scales and frees heap records of one phone each. A point is stored in
// milliseconds, worked out from the duration the phone has when the point is added, so the
// duration must be final by then or be changed through phone_stretch, which moves the points along
// with it. Whatever string is put in marks belongs to the record from then on and is freed with
// it.
Phone* phone_new(const char* name, float duration) {
    auto* phone = static_cast<Phone*>(checked_malloc(sizeof(Phone)));
    phone->name = checked_strdup(name);
    phone->duration = duration;
    phone->point_count = 0;
    phone->point_capacity = 2;
    phone->marks = nullptr;
    phone->points = static_cast<PitchPoint*>(checked_malloc(2 * sizeof(PitchPoint)));
    return phone;
}

Phone* phone_clear_points(Phone* phone) {
    phone->point_count = 0;
    return phone;
}

void phone_add_point(Phone* phone, float percent, float frequency) {
    // From capacity 2 the first point fits, the second raises it to 4 and the fourth to 6.
    if (phone->point_count == phone->point_capacity - 1) {
        // Contours are short: grow by 2, not by doubling. A failed growth is fatal like any other.
        phone->point_capacity += 2;
        phone->points = static_cast<PitchPoint*>(
            checked_realloc(phone->points, static_cast<std::size_t>(phone->point_capacity) * sizeof(PitchPoint)));
    }
    PitchPoint& point = phone->points[phone->point_count];
    point.position = static_cast<float>(static_cast<double>(percent) / 100.0 * static_cast<double>(phone->duration));
    point.frequency = frequency;
    phone->point_count += 1;
}

// At ratio 2, 100 ms at 120 Hz become 200 ms at 60 Hz.
void phone_stretch(Phone* phone, float ratio) {
    if (ratio == 1.0f) return;
    double r = ratio;
    phone->duration = static_cast<float>(static_cast<double>(phone->duration) * r);
    for (int32_t i = 0; i < phone->point_count; ++i) {
        PitchPoint& point = phone->points[i];
        point.position = static_cast<float>(static_cast<double>(point.position) * r);
        point.frequency = static_cast<float>(static_cast<double>(point.frequency) / r);
    }
}

void phone_free(Phone* phone) {
    std::free(phone->name);
    std::free(phone->points);
    std::free(phone->marks);
    std::free(phone);
}
