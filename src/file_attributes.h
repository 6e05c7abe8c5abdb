// What a file carries besides its content, and carrying it to the new file
// that takes its place. POSIX only: on Windows the system's replacement
// carries everything itself.
#pragma once

#include <string>

struct stat;

// Gives the new file `newFd` everything the old file `targetFd` has, then
// checks it: true when the new file carries all of it.
bool attributesCarry(int targetFd, int newFd);

// Append-only or immutable: the file (or folder) may not be rewritten or
// have its names changed.
bool flagsForbidReplacing(int fd);

// The file capability of `fd`, "" for none.
std::string capabilityOf(int fd);

// Rewriting a file strips its set-ID bits and file capability, which must
// be put back after: whether the runner may (the owner for set-ID, root for
// a capability), asked before anything is written.
bool privilegesRestorable(const struct stat& target, const std::string& capability);

// Puts back the `mode` and `capability` that writing stripped; only what
// differs, as a teammate may write the file but not change its mode.
bool privilegesRestore(int fd, unsigned mode, const std::string& capability);
