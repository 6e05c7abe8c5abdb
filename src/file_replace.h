// Replacing an existing file with new content, as a conversion in place
// does, so that the file comes back as it was in everything but its content
// and a failure at any point leaves the old content whole.
//
// Where a new file can carry everything the old one has, the new content
// goes to a temporary in the same folder, which takes the old file's name
// only once it is complete, synced and given the old file's attributes; at
// every moment the name holds either the whole old file or the whole new
// one. Otherwise (POSIX: other hard links, an owner, group or attribute the
// runner cannot give a new file, a bind-mounted file) the file itself is
// rewritten, with a synced backup copy of the original beside it until the
// rewrite is synced. However the run ends, short of being killed outright
// or a power loss, no other file is left beside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <csignal>
#endif

#include "platform.h"

struct FileReplace {
    FILE* file = nullptr;      // the new content is written here
#if defined(_WIN32)
    std::wstring targetPath;   // the target's own path, links resolved, long form
    std::wstring tempPath;     // the temporary's; empty while it has none
    FileId expected;           // the file that was read
#else
    FileId expected;           // the file that was read, held open by the reader
    int dirFd = -1;            // the target's folder, held open
    std::string targetName;    // the target's name in it
    int targetFd = -1;         // the target itself, checked to be the file that was read
    std::string tempName;      // the temporary's name there; empty while it has none
    bool rewriting = false;    // the target itself is being rewritten
    std::string backupName;    // the backup of the original while rewriting
    sigset_t signalsBefore{};  // the signal mask to restore after rewriting
#endif
};

// Starts replacing the regular file that `path` names (links followed), which
// must be the file `expected` (the one that was read, and on POSIX still
// held by the reader: a name swapped since for a link elsewhere, or for a
// file created since, is refused). Chooses the route and creates the
// temporary, or the backup for a rewrite. A target that this process may
// not write, that is the report's own stream, or that is append-only or
// immutable or in such a folder is refused, as is a rewrite for which no
// backup can be made. `unnamedAllowed` false makes it use a named temporary
// even where the system offers an unnamed one (for tests). 0, or -1 with
// nothing created and the target untouched.
int fileReplaceBegin(const char* path, const FileId& expected, FileReplace& replace, bool unnamedAllowed = true);

// Completes the replacement: syncs the new content and moves it over the
// target (or, rewriting, cuts the target to the new length, syncs it and
// removes the backup); closes everything. 0, or -1 with the temporary gone
// and the target as it was (restored from the backup where it was being
// rewritten; where even that failed, the backup stays beside it).
int fileReplaceCommit(FileReplace& replace);

// Drops the temporary and closes everything; the target stays as it was
// (restored from the backup where it was being rewritten).
void fileReplaceAbandon(FileReplace& replace);

// How many names a temporary tries before the run gives up; a name is only
// taken already when a killed run left it or someone planted it.
constexpr unsigned TEMP_NAME_ATTEMPTS = 100;

// A fresh name for a file of this program beside the target:
// ".sonvex-" and 16 random letters and digits (80 bits from the system's
// random source, so nobody can plant it ahead), then `suffix`. Short and of
// fixed length, so any name that fits the file system can be replaced.
std::string fileReplaceTempName(const char* suffix);
