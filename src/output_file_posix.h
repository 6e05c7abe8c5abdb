// The POSIX half of an Output: descriptors and names in the output's folder.
#pragma once

#include <cstdint>
#include <string>

struct OutputPlatform {
    int dirFd = -1;            // the folder that holds the name, held open
    std::string name;          // the output's name in it (a link at the end followed when decided)
    uint64_t device = 0;       // what the name held when decided
    uint64_t inode = 0;
    int heldFd = -1;           // in place: the input, locked exclusively since before the read
    int targetFd = -1;         // the existing file being replaced, open for writing
    int backupFd = -1;         // a rewrite's backup, while it exists
    std::string tempName;      // a file of this run at a name, until it is complete or gone
    std::string shownFolder;   // the folder of the name, as a path to show ("" for the current one)
    unsigned modeBefore = 0;   // a rewritten file's mode and file capability, which writing strips
    std::string capabilityBefore;
};
