// The file kit on POSIX systems: descriptors, and names relative to a
// folder descriptor, never followed through a link of their own.
#include "file_kit.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include "process.h"

// The C library splits what the system cannot take in one call.
const size_t FILE_STREAM_PIECE_BYTES = SIZE_MAX;

FileStamp fileStampOf(const struct stat& info)
{
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    stamp.changedSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
    stamp.changedNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
    return stamp;
}

namespace {

// Takes the lock `operation` without waiting; true where it is taken, or
// where the file system has no such locks (nothing to wait for).
bool lockTry(int fd, int operation)
{
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno != EWOULDBLOCK;
        }
    }
    return true;
}

}  // namespace

LockOutcome fileLockWait(int fd, LockWant want, int waitMs, void (*waiting)(const char*), const char* name)
{
    bool said = false;
    int readersOnlySince = -1;  // since when only shared locks have stood in the way of a writer
    for (int waited = 0;; waited += 10) {
        if (want != LockWant::Shared && lockTry(fd, LOCK_EX)) {
            return LockOutcome::Exclusive;
        }
        if (want == LockWant::Shared && lockTry(fd, LOCK_SH)) {
            return LockOutcome::Shared;
        }
        // A writer held up by shared locks alone, for long enough that it
        // is no other writer passing between two looks, is held up by
        // readers: it reads along with them and checks after its commit
        // that nobody wrote the file meanwhile.
        if (want == LockWant::Writer) {
            const bool readersOnly = lockTry(fd, LOCK_SH);
            if (readersOnly && readersOnlySince >= 0 && waited - readersOnlySince >= READERS_ONLY_WAIT_MS) {
                return LockOutcome::Shared;
            }
            if (readersOnly) {
                flock(fd, LOCK_UN);  // only a look: other writers must still get the file in turn
            }
            readersOnlySince = !readersOnly ? -1 : readersOnlySince < 0 ? waited : readersOnlySince;
        }
        if (endingSignalPending()) {
            return LockOutcome::Signalled;
        }
        if (waited >= waitMs) {
            return LockOutcome::GaveUp;
        }
        if (!said && waited >= LOCK_WAIT_SAID_AFTER_MS && waiting) {
            waiting(name);
            said = true;
        }
        usleep(10000);
    }
}

bool fileLocate(const char* path, int& dirFd, std::string& name)
{
    const std::string given = path;
    const size_t slash = given.rfind('/');
    name = slash == std::string::npos ? given : given.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return false;  // a folder, never a file
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : given.substr(0, slash);
    dirFd = openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0 || errno != ENAMETOOLONG) {
        return dirFd >= 0;
    }
    // Longer than the system takes at once: the kernel walks it a piece at
    // a time, each piece relative to the folder the one before reached.
    size_t at = 0;
    int base = folder[0] == '/' ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
    while (at < folder.size() && base != -1) {
        while (at < folder.size() && folder[at] == '/') {
            ++at;
        }
        size_t end = folder.size();
        if (end - at >= PATH_PIECE_BYTES) {
            end = folder.rfind('/', at + PATH_PIECE_BYTES);
            if (end == std::string::npos || end <= at) {
                break;  // one name longer than any file system takes
            }
        }
        const int next = openat(base, folder.substr(at, end - at).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (base != AT_FDCWD) {
            close(base);
        }
        base = next;
        at = end;
    }
    dirFd = at >= folder.size() ? base : -1;
    if (dirFd < 0 && base >= 0) {
        close(base);
    }
    return dirFd >= 0;
}

bool fileEntryTrusted(int dirFd, const struct stat& entry)
{
    struct stat folder {};
    if (fstat(dirFd, &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH));
    return !shared || S_ISDIR(entry.st_mode) || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

int fileUnnamedCreate(int dirFd, unsigned mode)
{
#if defined(O_TMPFILE)
    if (access("/proc/self/fd", X_OK) == 0) {
        return openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    }
#else
    (void)dirFd;
    (void)mode;
#endif
    return -1;
}

int fileUnnamedLink(int fd, int dirFd, const std::string& name)
{
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, procPath, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno == EEXIST ? 1 : -1;
}

int fileNamedCreate(int dirFd, unsigned mode, std::string& name)
{
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        name = fileTempName(".tmp");
        const int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) {
                name.clear();
            }
            return fd;
        }
    }
    name.clear();
    return -1;
}

int fileRenameNoReplace(int dirFd, const std::string& from, const std::string& to)
{
    if (renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? 1 : -1;
    }
    // Where the file system cannot rename without replacing: a second link,
    // which is never made over an existing name, then the first one goes.
    if (linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) == 0) {
        return unlinkat(dirFd, from.c_str(), 0) == 0 ? 0 : 2;
    }
    if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)) {
        return errno == EEXIST ? 1 : -1;
    }
    // Without links either (exFAT, FAT): the name is taken first by an
    // exclusive create, which every file system has, and the file is renamed
    // onto the empty file this run holds there, checked to be still its own.
    const int held = openat(dirFd, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (held < 0) {
        return errno == EEXIST ? 1 : -1;
    }
    struct stat mine {};
    struct stat named {};
    const bool ours = fstat(held, &mine) == 0 && fstatat(dirFd, to.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    const bool moved = ours && renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0;
    if (ours && !moved) {
        unlinkat(dirFd, to.c_str(), 0);
    }
    close(held);
    return moved ? 0 : ours ? -1 : 1;
}

void randomBytes(void* bytes, size_t count)
{
    auto* at = static_cast<unsigned char*>(bytes);
#if defined(__linux__)
    while (count > 0) {
        const ssize_t got = getrandom(at, count, 0);
        if (got > 0) {
            at += got, count -= static_cast<size_t>(got);
        } else if (errno != EINTR) {
            break;  // a kernel before getrandom: the device below
        }
    }
#endif
    const int fd = count > 0 ? open("/dev/urandom", O_RDONLY | O_CLOEXEC) : -1;
    while (fd >= 0 && count > 0) {
        const ssize_t got = read(fd, at, count);
        if (got <= 0) {
            break;
        }
        at += got, count -= static_cast<size_t>(got);
    }
    if (fd >= 0) {
        close(fd);
    }
    // Without a random source the time and process number must do: names
    // are still made exclusively, so a guessed one can only make a run
    // fail, never steer it.
    uint64_t mix = static_cast<uint64_t>(time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 32);
    for (; count > 0; --count) {
        mix = mix * 6364136223846793005u + 1442695040888963407u;
        *at++ = static_cast<unsigned char>(mix >> 56);
    }
}
