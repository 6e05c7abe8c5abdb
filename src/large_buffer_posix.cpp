#include "large_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>

namespace {

// A freshly allocated buffer costs one page fault per 4 KiB page when the
// data is read into it; for a large data chunk that costs more than reading
// the file. Huge pages (2 MiB) take 512 times fewer faults, so the buffer is
// mapped on a 2 MiB boundary and offered to the kernel for them.
constexpr size_t HUGE_PAGE = size_t{2} << 20;

// From this size on, one huge page costs less than the small pages' faults
// (a run on 1 MiB of data takes 192 page faults instead of 446; bench/run.sh
// shows the time). A smaller buffer would waste most of its huge page, and
// the run's memory stays within the data and 4.5 MiB.
constexpr size_t HUGE_PAGES_FROM = size_t{256} << 10;

}  // namespace

uint8_t* largeBufferMap(size_t size, size_t& mappedBytes)
{
    if (size < HUGE_PAGES_FROM || size > SIZE_MAX - 2 * HUGE_PAGE) {
        return nullptr;
    }
    const size_t rounded = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    const size_t reserved = rounded + HUGE_PAGE;
    void* area = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        return nullptr;
    }
    // Keep the 2 MiB-aligned part and give back the slack on both sides.
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (aligned > start) {
        munmap(area, aligned - start);
    }
    const size_t after = start + reserved - (aligned + rounded);
    if (after > 0) {
        munmap(reinterpret_cast<void*>(aligned + rounded), after);
    }
    auto* bytes = reinterpret_cast<uint8_t*>(aligned);
    madvise(bytes, rounded, MADV_HUGEPAGE);  // a hint: without it the buffer still works
    mappedBytes = rounded;
    return bytes;
}

void largeBufferUnmap(uint8_t* bytes, size_t mappedBytes)
{
    munmap(bytes, mappedBytes);
}
#else
uint8_t* largeBufferMap(size_t, size_t&)
{
    return nullptr;
}

void largeBufferUnmap(uint8_t*, size_t) {}
#endif
