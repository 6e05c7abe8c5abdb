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
