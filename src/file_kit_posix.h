// The POSIX half of the file kit, on descriptors relative to a folder
// descriptor that the caller holds.
#pragma once

#include <string>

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
