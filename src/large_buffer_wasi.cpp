// WebAssembly memory has no pages to map: the ordinary allocation serves.
#include "large_buffer.h"

uint8_t* largeBufferMap(size_t, size_t&)
{
    return nullptr;
}

void largeBufferUnmap(uint8_t*, size_t) {}
