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

struct stat;

// The stamp of a file from its status.
FileStamp fileStampOf(const struct stat& info);

// The one lock protocol of both routes and of readers: takes the advisory
// lock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting at most `waitMs`
// for whoever holds it, and giving way at once to an ending signal held
// back. True once it is taken, or where the file system has no such locks;
// false when the wait ran out or gave way.
bool fileLockWait(int fd, int operation, int waitMs);

// Helper files of a run, in the output's folder `dirFd`.

// An unnamed file with `mode`, which the system reclaims if the run dies
// before it is named; -1 where the file system or the system offers none
// (naming it later needs /proc).
int fileUnnamedCreate(int dirFd, unsigned mode);

// Gives the unnamed file `fd` the name `name`, which must be free.
// 0, 1 when the name is taken, -1 when it failed otherwise.
int fileUnnamedLink(int fd, int dirFd, const std::string& name);

// A file of this run at a fresh random name (.sonvex-*.tmp) with `mode`,
// made only where no name exists (a planted link included); -1 with `name`
// empty where none could be made.
int fileNamedCreate(int dirFd, unsigned mode, std::string& name);

// Gives `from`'s name to `to`, only where `to` is free: 0, 1 when `to` is
// taken, -1 when it failed otherwise.
int fileRenameNoReplace(int dirFd, const std::string& from, const std::string& to);
