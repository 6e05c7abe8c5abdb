// The file kit on POSIX systems: descriptors, and names relative to a
// folder descriptor, never followed through a link of their own.
#include "file_kit.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include "process.h"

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

bool fileLockWait(int fd, int operation, int waitMs)
{
    for (int waited = 0; flock(fd, operation | LOCK_NB) != 0; waited += 10) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return true;  // a file system without locks: nothing to wait for
        }
        if (waited >= waitMs || endingSignalPending()) {
            return false;
        }
        usleep(10000);
    }
    return true;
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
#if defined(RENAME_NOREPLACE)
    if (renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? 1 : -1;
    }
#endif
    // Where the file system cannot rename without replacing: a second link,
    // which is never made over an existing name, then the first one goes.
    if (linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) {
        return errno == EEXIST ? 1 : -1;
    }
    unlinkat(dirFd, from.c_str(), 0);
    return 0;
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
