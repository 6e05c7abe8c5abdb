/*
 * Makes random names for helper files, compares FileStamps by size and last write alone or with
 * the change time too, and moves stream bytes through one shared loop that hands fread or fwrite
 * at most FILE_STREAM_PIECE_BYTES per call and stops at the first short transfer. fileStreamDirect
 * makes a stream unbuffered and must run before its first read or write.
 */
#include "file_kit.h"

std::string fileTempName(const char* suffix)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz234567";  // 32: five bits each
    unsigned char random[16];
    randomBytes(random, sizeof random);
    std::string name = ".sonvex-";
    for (const unsigned char byte : random) {
        // Only the low five bits of each byte pick a letter, so 16 bytes give 80 bits; a byte of
        // 0x47 gives index 7, 'h'.
        name += LETTERS[byte & 31u];
    }
    return name + suffix;
}

bool fileContentSame(const FileStamp& a, const FileStamp& b)
{
    return a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

bool fileStampSame(const FileStamp& a, const FileStamp& b)
{
    return fileContentSame(a, b) && a.changedSeconds == b.changedSeconds &&
           a.changedNanoseconds == b.changedNanoseconds;
}

namespace {

// Moves `count` bytes by calls of `step(done, want)` of at most
// FILE_STREAM_PIECE_BYTES each, stopping at the first that moves less.
template <typename Step>
size_t inPieces(size_t count, Step step)
{
    size_t done = 0;
    while (done < count) {
        // With 16 MiB pieces, 40 MiB go as 16, 16 and 8.
        const size_t want = count - done < FILE_STREAM_PIECE_BYTES ? count - done : FILE_STREAM_PIECE_BYTES;
        const size_t moved = step(done, want);
        done += moved;
        if (moved != want) {
            break;
        }
    }
    return done;
}

}  // namespace

size_t fileStreamRead(FILE* file, void* into, size_t count)
{
    auto* at = static_cast<unsigned char*>(into);
    return inPieces(count, [&](size_t done, size_t want) { return std::fread(at + done, 1, want, file); });
}

size_t fileStreamWrite(FILE* file, const void* from, size_t count)
{
    const auto* at = static_cast<const unsigned char*>(from);
    return inPieces(count, [&](size_t done, size_t want) { return std::fwrite(at + done, 1, want, file); });
}

void fileStreamDirect(FILE* file)
{
    std::setvbuf(file, nullptr, _IONBF, 0);
}
