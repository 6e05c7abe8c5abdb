#include "file_replace.h"

std::string fileReplaceTempName(const char* suffix)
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
