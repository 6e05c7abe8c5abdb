/*
 * Hands out sample buffers with WAV_BUFFER_ROOM spare bytes in front, from a huge-page mapping
 * when one is had, else from malloc; the deleter steps back over the room and releases by the
 * matching route.
 */
#include "wav_info.h"

#include <cstdint>
#include <cstdlib>

#include "large_buffer.h"

void WavBufferDeleter::operator()(uint8_t* bytes) const
{
    uint8_t* const start = bytes - WAV_BUFFER_ROOM;
    if (mappedBytes != 0) {
        largeBufferUnmap(start, mappedBytes);
    } else {
        std::free(start);
    }
}

WavBuffer wavBufferAlloc(size_t size)
{
    // The second test keeps WAV_BUFFER_ROOM + size from wrapping.
    if (size == 0 || size > SIZE_MAX - WAV_BUFFER_ROOM) {
        return WavBuffer(nullptr, WavBufferDeleter{});
    }
    size_t mappedBytes = 0;
    if (uint8_t* start = largeBufferMap(WAV_BUFFER_ROOM + size, mappedBytes)) {
        return WavBuffer(start + WAV_BUFFER_ROOM, WavBufferDeleter{mappedBytes});
    }
    auto* start = static_cast<uint8_t*>(std::malloc(WAV_BUFFER_ROOM + size));
    return WavBuffer(start ? start + WAV_BUFFER_ROOM : nullptr, WavBufferDeleter{});
}
