#include "wav_write.h"

#include <cstring>

#include "file_kit.h"
#include "messages.h"

namespace {

void putLe16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value)
{
    putLe16(at, value);
    putLe16(at + 2, value >> 16);
}

// Reverses the order of the `unit`-byte units inside one 64-bit word. The
// same shifts work on either byte order, and compilers turn the one-byte
// case into a single byte swap.
template <size_t unit>
uint64_t wordUnitsReverse(uint64_t word)
{
    word = (word >> 32) | (word << 32);
    if constexpr (unit <= 2) {
        word = ((word & 0xFFFF0000FFFF0000u) >> 16) | ((word & 0x0000FFFF0000FFFFu) << 16);
    }
    if constexpr (unit == 1) {
        word = ((word & 0xFF00FF00FF00FF00u) >> 8) | ((word & 0x00FF00FF00FF00FFu) << 8);
    }
    return word;
}

// Reverses one block of `unit`-byte frames where it lies: frame i and frame
// BLOCK_FRAMES-1-i change places. Eight bytes are taken from each end at a
// time, their frames reversed inside a register and put back at the other
// end, so every byte is read and written once and no scratch space is
// needed; it runs several times faster than moving one sample at a time.
template <size_t unit>
void blockFramesReverse(uint8_t* block)
{
    constexpr size_t bytes = BLOCK_FRAMES * unit;
    static_assert(bytes % 16 == 0, "a block must split into whole 64-bit words from both ends");
    for (size_t w = 0; w < bytes / 16; ++w) {
        uint8_t* low = block + 8 * w;
        uint8_t* high = block + bytes - 8 * (w + 1);
        uint64_t lowWord;
        uint64_t highWord;
        std::memcpy(&lowWord, low, 8);
        std::memcpy(&highWord, high, 8);
        lowWord = wordUnitsReverse<unit>(lowWord);
        highWord = wordUnitsReverse<unit>(highWord);
        std::memcpy(low, &highWord, 8);
        std::memcpy(high, &lowWord, 8);
    }
}

// Mono and stereo frames are 1, 2 or 4 bytes long.
void framesReverse(uint8_t* block, size_t frameBytes)
{
    switch (frameBytes) {
    case 1: blockFramesReverse<1>(block); break;
    case 2: blockFramesReverse<2>(block); break;
    default: blockFramesReverse<4>(block); break;
    }
}

// With three or more channels only the channel-0 samples change places:
// sample i and sample BLOCK_FRAMES-1-i swap, in place, which reads and writes
// every frame of the block once and needs no scratch space.
template <size_t sampleBytes>
void channelZeroReverse(uint8_t* block, size_t frameBytes)
{
    uint8_t* low = block;
    uint8_t* high = block + (BLOCK_FRAMES - 1) * frameBytes;
    for (; low < high; low += frameBytes, high -= frameBytes) {
        uint8_t kept[sampleBytes];
        std::memcpy(kept, low, sampleBytes);
        std::memcpy(low, high, sampleBytes);
        std::memcpy(high, kept, sampleBytes);
    }
}

// Every block but the one holding the last frame, reversed where it lies.
void blocksReverse(WavInfo& info, size_t sampleBytes)
{
    const size_t channels = info.channels;
    const size_t frameBytes = sampleBytes * channels;
    // The reader refuses files without channels, so frames have bytes.
    const size_t frames = info.dataSize / frameBytes;
    uint8_t* const data = info.data.get();
    // The block holding the last frame stays as it is, hence the strict test.
    for (size_t done = 0; frames > done + BLOCK_FRAMES; done += BLOCK_FRAMES) {
        uint8_t* block = data + done * frameBytes;
        if (channels <= 2) {
            framesReverse(block, frameBytes);
        } else if (sampleBytes == 1) {
            channelZeroReverse<1>(block, frameBytes);
        } else {
            channelZeroReverse<2>(block, frameBytes);
        }
    }
}

}  // namespace

int wavReverse8(WavInfo& info)
{
    blocksReverse(info, 1);
    return 0;
}

int wavReverse16(WavInfo& info)
{
    blocksReverse(info, 2);
    return 0;
}

namespace {

// The 44-byte header of the result, built from `info`.
void headerPut(uint8_t* header, const WavInfo& info)
{
    const uint32_t sampleBytes = info.bitsPerSample / 8u;
    const uint32_t blockAlign = sampleBytes * info.channels;
    std::memcpy(header, "RIFF", 4);
    putLe32(header + 4, info.dataSize + 36u);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    putLe32(header + 16, 16);
    putLe16(header + 20, 1);
    putLe16(header + 22, info.channels);
    putLe32(header + 24, info.sampleRate);
    putLe32(header + 28, blockAlign * info.sampleRate);
    putLe16(header + 32, blockAlign & 0xFFFFu);
    putLe16(header + 34, info.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    putLe32(header + 40, info.dataSize);
}


// Scrambles info.data in place and writes it with the `lead` bytes in
// front of it (none, or the header put in the buffer's room) in as few
// calls as the system takes, flushing the stream so that a full device
// shows here. 0, or -1 after its text.
int dataWrite(FILE* file, WavInfo& info, size_t lead)
{
    // Without its data the descriptor has nothing to scramble or write.
    int result = -1;
    bool written = false;
    if (info.data) {
        result = info.bitsPerSample == 8 ? wavReverse8(info) : wavReverse16(info);
        const size_t bytes = lead + info.dataSize;
        written = fileStreamWrite(file, info.data.get() - lead, bytes) == bytes;
    }
    written = std::fflush(file) == 0 && written;
    if (!written) {
        msgErr(Msg::WriteFailed);
        result = -1;
    }
    return result;
}

}  // namespace

long wavHdrWrite(FILE* file, const WavInfo& info)
{
    uint8_t header[WAV_HEADER_BYTES];
    headerPut(header, info);
    // Counting the bytes instead of asking the position lets a pipe or a
    // device be the output.
    return static_cast<long>(std::fwrite(header, 1, sizeof header, file));
}

int wavDataWrite(FILE* file, WavInfo& info)
{
    return dataWrite(file, info, 0);
}

int wavWrite(FILE* file, const char* path, WavInfo& info)
{
    // The header goes into the room in front of the data, and the whole
    // result leaves in one write: as with a buffered header, a failure of
    // it is told as the data's. Without data it is written by itself.
    static_assert(WAV_BUFFER_ROOM == WAV_HEADER_BYTES, "the header fills the room");
    size_t lead = 0;
    if (info.data) {
        headerPut(info.data.get() - WAV_BUFFER_ROOM, info);
        lead = WAV_BUFFER_ROOM;
    } else if (wavHdrWrite(file, info) != static_cast<long>(WAV_HEADER_BYTES)) {
        msgErr(Msg::HeaderWriteFailed, path);
        return -1;
    }
    if (dataWrite(file, info, lead) != 0) {
        msgErr(Msg::DataWriteError);
        return -1;
    }
    return 0;
}
