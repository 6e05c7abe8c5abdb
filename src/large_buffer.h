// Memory for the sample buffer of a large data chunk.
#pragma once

#include <cstddef>
#include <cstdint>

// Memory mapped so that the system can back it with huge pages where it
// offers them; null where it cannot (the caller then takes it from the
// heap). Release it with largeBufferUnmap and the mapped length.
uint8_t* largeBufferMap(size_t size, size_t& mappedBytes);
void largeBufferUnmap(uint8_t* bytes, size_t mappedBytes);
