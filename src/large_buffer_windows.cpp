#include "large_buffer.h"

// The heap serves every size on Windows.
uint8_t* largeBufferMap(size_t, size_t&)
{
    return nullptr;
}

void largeBufferUnmap(uint8_t*, size_t) {}
