// Replacing an existing file with new content, as a conversion in place
// does. The new content goes to a temporary file in the same folder, which
// takes the old file's name only once it is complete, synced, and given the
// old file's attributes. At every moment the name holds either the whole old
// file or the whole new one, and however the run ends no other file is left
// beside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

struct FileReplace {
    FILE* file = nullptr;      // the new content is written here
#if defined(_WIN32)
    std::wstring targetPath;   // the target's own path, links resolved, long form
    std::wstring tempPath;     // the temporary's; empty while it has none
    FileId expected;           // the file that was read
#else
    int dirFd = -1;            // the target's folder, held open
    std::string targetName;    // the target's name in it
    std::string tempName;      // the temporary's name there; empty while it has none
    uint32_t mode = 0;         // permission bits the new file takes from the old
    int64_t owner = -1;
    int64_t group = -1;
#endif
};

// Starts replacing the regular file that `path` names (links followed), which
// must be the file `expected` (the one that was read: a name swapped since
// for a link elsewhere is refused). Takes the target's attributes in one
// look and creates the temporary. A target whose attributes cannot be read,
// that this process may not write, or that is the report's own stream is
// refused too. `unnamedAllowed` false makes it use a named temporary even
// where the system offers an unnamed one (for tests). 0, or -1 with nothing
// created.
int fileReplaceBegin(const char* path, const FileId& expected, FileReplace& replace, bool unnamedAllowed = true);

// Gives the temporary the target's attributes, syncs it, moves it over the
// target and syncs the folder; closes everything. 0, or -1 with the
// temporary gone and the target as it was.
int fileReplaceCommit(FileReplace& replace);

// Drops the temporary and closes everything; the target stays as it was.
void fileReplaceAbandon(FileReplace& replace);

// How many names a temporary tries before the run gives up; a name is only
// taken already when a killed run left it or someone planted it.
constexpr unsigned TEMP_NAME_ATTEMPTS = 100;

// A fresh name for a file of this program beside the target:
// ".sonvex-" and 16 random letters and digits (80 bits from the system's
// random source, so nobody can plant it ahead), then `suffix`. Short and of
// fixed length, so any name that fits the file system can be replaced.
std::string fileReplaceTempName(const char* suffix);
