// The sample path allocates nothing: the engine test program is linked with malloc and realloc
// wrapped (-Wl,--wrap), and the wrappers count the calls made from the project's own code.
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "base/diagnostics.h"
#include "engine_fixture.h"

namespace {
std::size_t allocation_calls = 0;
}  // namespace

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void* __wrap_malloc(std::size_t size) {
    ++allocation_calls;
    return __real_malloc(size);
}
void* __wrap_realloc(void* block, std::size_t size) {
    ++allocation_calls;
    return __real_realloc(block, size);
}
}

namespace {
using Allocation = EngineTest;
}  // namespace

TEST_F(Allocation, TheCounterSeesTheProjectsAllocator) {
    std::size_t before = allocation_calls;
    void* block = checked_malloc(16);
    block = checked_realloc(block, 32);
    std::free(block);
    EXPECT_EQ(allocation_calls - before, 2u);
}

TEST_F(Allocation, MappingJoiningAndOverlapAddAllocateNothing) {
    // The worked example's diphone at P = 160, followed by a voiced diphone to join with.
    make(160);
    current_info.boundary = 800;
    current_info.frame_count = 10;
    set_codes(0, {2, 2, 2, 0, 2, 2, 2, 2, 1, 2});
    DiphoneSegment* d = s->current;
    d->left_length = 1600;
    d->right_length = 800;
    d->left_phone = flat_phone("a", 200.0f, 160.0f);
    d->right_phone = phone_new("b", 100.0f);
    phone_add_point(d->right_phone, 0.0f, 150.0f);
    phone_add_point(d->right_phone, 100.0f, 90.0f);
    identity_periods(d, 10, 12);
    for (int i = 0; i < 12 * 160; ++i) d->data.samples[i] = static_cast<int16_t>((i * 37) % 20001 - 10000);

    next_info.boundary = 640;
    next_info.frame_count = 8;
    set_codes(32, {2, 2, 2, 2, 2, 2, 2, 2});
    DiphoneSegment* x = s->next;
    x->left_phone = d->right_phone;
    x->left_length = 700;
    identity_periods(x, 8, 8);
    for (int i = 0; i < 8 * 160; ++i) x->data.samples[i] = static_cast<int16_t>(i % 300);

    std::size_t before = allocation_calls;
    synth_map_periods(s);
    synth_prepare_join(s);
    s->reverse_toggle = 0;
    for (int k = 1; k <= s->current->mark_count; ++k) synth_overlap_add(s, k);
    std::size_t calls = allocation_calls - before;
    x->left_phone = nullptr;  // owned by current

    EXPECT_EQ(calls, 0u);
    EXPECT_GT(s->current->mark_count, 20);
    EXPECT_EQ(s->samples_written, s->mark_position[s->current->mark_count]);
}
