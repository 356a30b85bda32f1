// The sample path allocates nothing: the engine test program is linked with malloc and realloc
// wrapped (-Wl,--wrap), operator new is replaced by one over malloc, and the wrappers count every
// call, so a container or a string on the sample path shows as well as a checked_malloc.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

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

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {
using Allocation = EngineTest;
}  // namespace

TEST_F(Allocation, TheCounterSeesTheProjectsAllocatorAndOperatorNew) {
    std::size_t before = allocation_calls;
    void* block = checked_malloc(16);
    block = checked_realloc(block, 32);
    std::free(block);
    EXPECT_EQ(allocation_calls - before, 2u);
    // A warning gathered into a string: what a container on the sample path would cost.
    WarningLog log;
    const std::string name(40, 'a');
    before = allocation_calls;
    report_warning(&log.diagnostics, -81, "Saturation on %s-b\n", name.c_str());
    EXPECT_GT(allocation_calls - before, 0u);
    EXPECT_EQ(log.text, "Saturation on " + name + "-b\n");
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

    // The sink's own storage is made beforehand, so that only the engine can be counted.
    delivered.reserve(1 << 16);
    delivery_sizes.reserve(1 << 12);
    std::size_t before = allocation_calls;
    synth_map_periods(s);
    synth_prepare_join(s);
    s->reverse_toggle = 0;
    for (int k = 1; k <= s->current->mark_count; ++k) synth_overlap_add(s, k);
    std::size_t calls = allocation_calls - before;
    x->left_phone = nullptr;  // owned by current

    EXPECT_EQ(calls, 0u);
    EXPECT_GT(s->current->mark_count, 20);
    EXPECT_EQ(static_cast<int64_t>(s->delivered), s->mark_position[s->current->mark_count]);
    EXPECT_EQ(delivered.size(), static_cast<std::size_t>(s->delivered));
    EXPECT_EQ(warnings.text, "");
}
