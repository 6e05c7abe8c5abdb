// Opening the input on POSIX systems: the kernel walks the path, the file
// is locked before anything is read, and the output is decided at that
// moment (in place: under the lock, with the name looked at again).
#include "input_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messages.h"

namespace {

// How often a name is opened afresh because another run gave it a new file
// meanwhile (a conversion in place by renaming) before the run gives up.
constexpr int OPEN_ATTEMPTS = 100;

// What one attempt at opening the input came to.
enum class Opened { Done, Again, Refused, Busy };

// Opens the last name `name` of the input in its folder `dirFd`. Refused:
// a folder, and an entry that another user could have planted in a shared
// sticky folder (looked at before, so that such a FIFO cannot hold the run,
// and after, so that what was opened is what was checked). A reopen
// (`again`) never blocks: a name that became a FIFO meanwhile is refused,
// not waited on. A descriptor, or -1 with nothing open.
int entryOpen(int dirFd, const std::string& name, bool again, struct stat& info)
{
    struct stat entry {};
    if (fstatat(dirFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && !fileEntryTrusted(dirFd, entry)) {
        return -1;
    }
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (again ? O_NONBLOCK : 0));
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || (again && !S_ISREG(info.st_mode)) ||
        fstatat(dirFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !fileEntryTrusted(dirFd, entry)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the name `name` in `dirFd` (a link followed by the kernel) still
// leads to the open file `fd`.
bool nameHolds(int dirFd, const std::string& name, int fd)
{
    struct stat named {};
    struct stat opened {};
    return fstatat(dirFd, name.c_str(), &named, 0) == 0 && fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Opens `path` once: the file, its output decided and, for a regular file,
// locked with the name checked to hold it still.
Opened openOnce(const char* path, const char* outputPath, bool again, Output& output, int dirFd,
                const std::string& name, int& fd, FileStamp& opened)
{
    struct stat info {};
    fd = entryOpen(dirFd, name, again, info);
    if (fd < 0) {
        return Opened::Refused;
    }
    if (outputPath) {
        outputDecide(outputPath, path, fd, output);
    }
    if (!S_ISREG(info.st_mode)) {
        return Opened::Done;
    }
    const bool inPlace = output.target == OutputTarget::InPlace;
    const LockOutcome lock =
        fileLockWait(fd, inPlace ? LockWant::Writer : LockWant::Shared, INPUT_LOCK_WAIT_MS, inputWaitingReport, path);
    if (lock == LockOutcome::GaveUp || lock == LockOutcome::Signalled) {
        return lock == LockOutcome::GaveUp ? Opened::Busy : Opened::Refused;
    }
    // In place, the output name is looked at again under the lock: it must
    // still hold this very file.
    if (outputPath && inPlace) {
        outputDecide(outputPath, path, fd, output);
        output.os.lockShared = lock == LockOutcome::Shared;
    }
    if (!nameHolds(dirFd, name, fd) || (inPlace && output.target != OutputTarget::InPlace) || fstat(fd, &info) != 0) {
        return Opened::Again;
    }
    opened = fileStampOf(info);
    output.stamp = opened;
    return Opened::Done;
}

}  // namespace

FILE* inputOpen(const char* path, const char* outputPath, Output& output, FileStamp& opened)
{
    int dirFd = -1;
    std::string name;
    Opened result = Opened::Refused;
    int fd = -1;
    if (fileLocate(path, dirFd, name)) {
        for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
            result = openOnce(path, outputPath, attempt > 0, output, dirFd, name, fd, opened);
            if (result != Opened::Again) {
                break;
            }
            close(fd);
            outputRelease(output);
        }
        close(dirFd);
    }
    FILE* file = result == Opened::Done ? fdopen(fd, "rb") : nullptr;
    if (file) {
        return file;
    }
    if (fd >= 0) {
        close(fd);
    }
    outputRelease(output);
    msgErr(result == Opened::Busy ? Msg::LockGaveUp : Msg::InOpenFailed, path);
    return nullptr;
}

int inputClose(FILE* file, const char* path, const FileStamp& opened)
{
    struct stat after {};
    const bool regular = fstat(fileno(file), &after) == 0 && S_ISREG(after.st_mode);
    const bool changed = regular && !fileContentSame(fileStampOf(after), opened);
    std::fclose(file);  // a lock of the same open file held by the output stays
    if (changed) {
        msgErr(Msg::InputChanged, path);
        return -1;
    }
    return 0;
}
