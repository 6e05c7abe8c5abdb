// The POSIX half of an Output: descriptors and names in the output's folder.
#pragma once

#include <cstdint>
#include <string>

#include <fcntl.h>

struct OutputPlatform {
    int dirFd = -1;            // the folder that holds the name, held open
    std::string name;          // the output's name in it
    bool throughLink = false;  // the name is a symbolic link, followed by the kernel to the file decided
    uint64_t device = 0;       // what the name held when decided
    uint64_t inode = 0;
    int heldFd = -1;           // in place: the input, locked since before the read
    bool lockShared = false;   // that lock (or the other file's) is shared: only readers held the file
    int targetFd = -1;         // the existing file being replaced, open for writing
    int backupFd = -1;         // a rewrite's backup, while it exists
    std::string tempName;      // a file of this run at a name, until it is complete or gone
    std::string shownFolder;   // the folder of the name, as a path to show ("" for the current one)
    unsigned modeBefore = 0;   // a rewritten file's mode and file capability, which writing strips
    std::string capabilityBefore;
};

// The flag that opens the output's name as it was decided: through the
// link the kernel followed then, or never through a link.
inline int outputNoFollow(const OutputPlatform& os)
{
    return os.throughLink ? 0 : O_NOFOLLOW;
}
