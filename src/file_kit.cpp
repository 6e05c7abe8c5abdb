#include "file_kit.h"

std::string fileTempName(const char* suffix)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz234567";  // 32: five bits each
    unsigned char random[16];
    randomBytes(random, sizeof random);
    std::string name = ".sonvex-";
    for (const unsigned char byte : random) {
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

size_t fileStreamRead(FILE* file, void* into, size_t count)
{
    auto* at = static_cast<unsigned char*>(into);
    size_t moved = 0;
    while (moved < count) {
        const size_t want = count - moved < FILE_STREAM_PIECE_BYTES ? count - moved : FILE_STREAM_PIECE_BYTES;
        const size_t got = std::fread(at + moved, 1, want, file);
        moved += got;
        if (got != want) {
            break;
        }
    }
    return moved;
}

size_t fileStreamWrite(FILE* file, const void* from, size_t count)
{
    const auto* at = static_cast<const unsigned char*>(from);
    size_t moved = 0;
    while (moved < count) {
        const size_t want = count - moved < FILE_STREAM_PIECE_BYTES ? count - moved : FILE_STREAM_PIECE_BYTES;
        const size_t put = std::fwrite(at + moved, 1, want, file);
        moved += put;
        if (put != want) {
            break;
        }
    }
    return moved;
}

void fileStreamDirect(FILE* file)
{
    std::setvbuf(file, nullptr, _IONBF, 0);
}
