// The POSIX half of the file kit, on descriptors relative to a folder
// descriptor that the caller holds.
#pragma once

#include <cstddef>
#include <string>

struct stat;

// The stamp of a file from its status.
FileStamp fileStampOf(const struct stat& info);

// The one lock protocol of readers and writers, with advisory locks (flock)
// on `fd`. Shared: a reader, which waits for a writer that rewrites the
// file. Writer: exclusive, or shared where only readers have held the file
// for READERS_ONLY_WAIT_MS (a user who may only read it cannot hold its
// owner's conversion up); the writer then checks after the fact. Exclusive: a writer that rewrites the
// file itself. Waits at most `waitMs`; after LOCK_WAIT_SAID_AFTER_MS it
// calls `waiting(name)` once, so the person waiting knows why; an ending
// signal held back ends the wait at once. A file system without such locks
// counts as Exclusive.
enum class LockWant { Shared, Writer, Exclusive };
enum class LockOutcome { Exclusive, Shared, GaveUp, Signalled };
constexpr int READERS_ONLY_WAIT_MS = 2000;
LockOutcome fileLockWait(int fd, LockWant want, int waitMs, void (*waiting)(const char*), const char* name);

// The folder of `path`, opened through the kernel's own walk (so that its
// protections apply to every link on the way), and the last name in it,
// which is not looked at. A path longer than the system takes at once is
// walked in pieces, each by the kernel. False, with nothing open, where the
// folder cannot be opened or the path ends in a folder ("", ".", "..", a
// closing slash).
bool fileLocate(const char* path, int& dirFd, std::string& name);

// The longest piece of a path handed to the kernel at once.
constexpr size_t PATH_PIECE_BYTES = 2048;

// Whether this run may follow or write the folder entry whose status (not
// followed) is `entry`, in the folder `dirFd`: in a sticky folder that
// others may write (/tmp), only an entry of the runner or of the folder's
// owner, as the kernel's fs.protected_symlinks, protected_regular=2 and
// protected_fifos=2 have it, whatever those are set to. Such an entry no
// other user can remove or rename, so what was checked stays true.
bool fileEntryTrusted(int dirFd, const struct stat& entry);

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
// taken, -1 when it failed otherwise; 2 when `to` has the file but `from`
// could not be removed (a file system without atomic renames of that kind).
int fileRenameNoReplace(int dirFd, const std::string& from, const std::string& to);
