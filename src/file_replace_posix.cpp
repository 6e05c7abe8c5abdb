// Replacing a file on POSIX systems, through descriptors.
//
// Threat model. The target's folder may be writable by other users, who can
// rename, remove or plant names (symbolic links included) in it at any
// moment between two of our calls, but cannot touch our open descriptors.
// So every step that writes data or sets attributes acts on a descriptor,
// and every step that names a file is relative to the one folder descriptor
// taken at the start (openat, linkat, renameat, unlinkat), never following
// a planted link. The target is accepted only when it is the very file that
// was read: the reader holds that file open, so its number cannot pass to a
// file created since, and the target's descriptor is compared with it.
//
// Two routes, chosen once per file, as careful editors save a file:
// - Rename: the new content goes to a temporary that takes every attribute
//   of the old file and is then renamed over it. Only where the temporary
//   can carry them all (owner, group, mode, extended attributes and ACLs,
//   file flags) and the name is the file's only link and no mount point.
// - Rewrite: otherwise the file itself is rewritten, so links, owner and
//   every attribute stay. First a backup copy of the original is written
//   and synced beside it; the rewrite runs under an exclusive lock with the
//   ending signals held back; the backup goes once the file is synced. A
//   run killed outright in between leaves only that backup, holding the
//   whole original.
#include "file_replace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

namespace {

// How long a rewrite waits for another run rewriting the same file.
constexpr int WRITE_LOCK_WAIT_MS = 60000;

// Symbolic links followed to the target before giving up, as the system does.
constexpr int LINKS_FOLLOWED_AT_MOST = 40;

// The catchable signals that are sent to end a run, and end it by default.
// SIGPIPE and SIGXFSZ are ignored for the whole run (platform.h). The
// signals that report a fault of the program itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) keep the handlers of debuggers
// and sanitizers; where they end a run, an unnamed temporary goes anyway.
std::vector<int> endingSignals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,
                                SIGALRM, SIGXCPU, SIGPROF, SIGVTALRM, SIGIO};
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGLOST)
    signals.push_back(SIGLOST);
#endif
#if defined(SIGRTMIN)
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) {
        signals.push_back(realTime);
    }
#endif
    return signals;
}

// A signal handler cannot be handed arguments, so the one name that must go
// if the run is ended (a named temporary) is recorded here for it: the only
// state of the process besides the console streams.
struct PendingName {
    volatile sig_atomic_t active;
    int dirFd;
    char name[64];
};
PendingName pendingName;

extern "C" void pendingNameRemoveAndRaise(int signalNumber)
{
    if (pendingName.active) {
        unlinkat(pendingName.dirFd, pendingName.name, 0);
        pendingName.active = 0;
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);  // delivered as soon as the handler returns
}

// Handlers for the ending signals, except those the caller set to be
// ignored (nohup), which stay ignored. With no name recorded they only end
// the run as the signal would have.
void cleanupHandlersInstall()
{
    for (const int signalNumber : endingSignals()) {
        struct sigaction action {};
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
            action.sa_handler != pendingNameRemoveAndRaise) {
            action = {};
            action.sa_handler = pendingNameRemoveAndRaise;
            sigemptyset(&action.sa_mask);
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

// Holds back the ending signals while a name is created, moved or removed,
// or while the file itself is rewritten, so none can fall in between.
sigset_t endingSignalsBlock()
{
    sigset_t block;
    sigset_t previous;
    sigemptyset(&block);
    for (const int signalNumber : endingSignals()) {
        sigaddset(&block, signalNumber);
    }
    sigprocmask(SIG_BLOCK, &block, &previous);
    return previous;
}

void endingSignalsRestore(const sigset_t& previous)
{
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void pendingNameRecord(int dirFd, const std::string& name)
{
    pendingName.active = 0;
    pendingName.dirFd = dirFd;
    std::snprintf(pendingName.name, sizeof pendingName.name, "%s", name.c_str());
    pendingName.active = !name.empty();
}

// Creates a file of this program beside the target under a fresh random
// name, only where no name exists (a planted link included), with no access
// for anyone else. Called with the ending signals held back.
int namedFileCreate(int dirFd, const char* suffix, std::string& name)
{
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        name = fileReplaceTempName(suffix);
        const int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

// Follows the path to the folder that holds the file and the file's name
// there, one descriptor at a time, so that a folder deeper than the
// system's limit for a whole path works as it does for a new output, and a
// symbolic link at the end leads to the file it names.
int targetLocate(const char* path, FileReplace& replace)
{
    std::string remaining = path;
    int base = AT_FDCWD;
    for (int links = 0; links <= LINKS_FOLLOWED_AT_MOST; ++links) {
        if (remaining.empty() || remaining.back() == '/') {
            break;  // a folder, never a file to replace
        }
        const size_t slash = remaining.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : remaining.substr(0, slash);
        const std::string name = slash == std::string::npos ? remaining : remaining.substr(slash + 1);
        const int dirFd = openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (base != AT_FDCWD) {
            close(base);
        }
        base = dirFd;
        if (base < 0 || name == "." || name == "..") {
            break;
        }
        struct stat entry {};
        if (fstatat(base, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            break;
        }
        if (!S_ISLNK(entry.st_mode)) {
            replace.dirFd = base;
            replace.targetName = name;
            return 0;
        }
        std::vector<char> target(static_cast<size_t>(entry.st_size > 0 ? entry.st_size : 4096) + 1);
        const ssize_t length = readlinkat(base, name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            break;
        }
        remaining.assign(target.data(), static_cast<size_t>(length));
    }
    if (base >= 0 && base != AT_FDCWD) {
        close(base);
    }
    return -1;
}

#if defined(__linux__)
// Flags that mean a name in the folder, or the file, cannot be removed or
// rewritten: append-only and immutable.
bool flagsForbidReplacing(int fd)
{
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// A single file bind-mounted onto the name: renaming over it cannot work.
bool isMountPoint(int dirFd, const std::string& name)
{
#if defined(STATX_ATTR_MOUNT_ROOT)
    struct statx info {};
    if (statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, 0, &info) == 0 &&
        (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
#endif
    // Without that attribute, a file whose device differs from its folder's.
    struct stat file {};
    struct stat folder {};
    return fstatat(dirFd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && fstat(dirFd, &folder) == 0 &&
           file.st_dev != folder.st_dev;
}

// The extended attributes of an open file, names and values (ACLs are two
// of them); false where they cannot all be read.
bool attributesRead(int fd, std::vector<std::pair<std::string, std::string>>& attributes)
{
    attributes.clear();
    ssize_t listed = flistxattr(fd, nullptr, 0);
    if (listed < 0) {
        return errno == ENOTSUP;  // a file system without them: there are none
    }
    std::vector<char> names(static_cast<size_t>(listed) + 1);
    listed = flistxattr(fd, names.data(), names.size());
    if (listed < 0) {
        return false;
    }
    for (size_t at = 0; at < static_cast<size_t>(listed); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t length = fgetxattr(fd, name, nullptr, 0);
        std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        length = length > 0 ? fgetxattr(fd, name, value.data(), value.size()) : length;
        if (length < 0) {
            return false;
        }
        value.resize(static_cast<size_t>(length));
        attributes.emplace_back(name, value);
    }
    return true;
}

// Gives the temporary exactly the extended attributes of the target: each
// one the target has, and none that it lacks (such as an ACL inherited
// from the folder's default ACL). True when the result matches.
bool attributesCarry(int targetFd, int tempFd)
{
    std::vector<std::pair<std::string, std::string>> wanted;
    std::vector<std::pair<std::string, std::string>> present;
    if (!attributesRead(targetFd, wanted) || !attributesRead(tempFd, present)) {
        return false;
    }
    for (const auto& [name, value] : present) {
        bool kept = false;
        for (const auto& wantedOne : wanted) {
            kept = kept || wantedOne.first == name;
        }
        if (!kept && fremovexattr(tempFd, name.c_str()) != 0) {
            return false;
        }
    }
    for (const auto& [name, value] : wanted) {
        if (fsetxattr(tempFd, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return attributesRead(tempFd, present) && present.size() == wanted.size();
}

// The file flags a user may set (chattr: no dump, no atime, no copy on
// write, ...), copied while the temporary is still empty, as some require.
bool flagsCarry(int targetFd, int tempFd)
{
    constexpr int userFlags = FS_FL_USER_MODIFIABLE & ~(FS_APPEND_FL | FS_IMMUTABLE_FL);
    int target = 0;
    int temp = 0;
    if (ioctl(targetFd, FS_IOC_GETFLAGS, &target) != 0) {
        return true;  // no flags on this file system
    }
    if (ioctl(tempFd, FS_IOC_GETFLAGS, &temp) != 0) {
        return (target & userFlags) == 0;
    }
    if ((temp & userFlags) == (target & userFlags)) {
        return true;
    }
    temp = (temp & ~userFlags) | (target & userFlags);
    int result = 0;
    return ioctl(tempFd, FS_IOC_SETFLAGS, &temp) == 0 && ioctl(tempFd, FS_IOC_GETFLAGS, &result) == 0 &&
           (result & userFlags) == (target & userFlags);
}
#else
bool flagsForbidReplacing(int) { return false; }
bool isMountPoint(int, const std::string&) { return false; }
bool attributesCarry(int, int) { return true; }  // no portable way to list them
bool flagsCarry(int, int) { return true; }
#endif

// Owner, group and mode from the target's status, then checked: true when
// the temporary carries all three. The mode comes last, as a change of
// owner clears set-id bits, and is set again after the data is written.
bool ownershipCarry(const struct stat& target, int tempFd)
{
    struct stat temp {};
    if (fstat(tempFd, &temp) == 0 && (temp.st_uid != target.st_uid || temp.st_gid != target.st_gid)) {
        (void)!fchown(tempFd, target.st_uid, target.st_gid);
    }
    (void)!fchmod(tempFd, target.st_mode & 07777);
    return fstat(tempFd, &temp) == 0 && temp.st_uid == target.st_uid && temp.st_gid == target.st_gid &&
           (temp.st_mode & 07777) == (target.st_mode & 07777);
}

// Whether a new file can take the target's place with nothing lost; tries
// it on the temporary, which is still empty. Owner and mode come first, so
// a file that cannot take them is known at once, and are set and checked
// again last, since setting an ACL rewrites the group bits of the mode.
bool renameKeepsEverything(const FileReplace& replace, const struct stat& target, int tempFd)
{
    return ownershipCarry(target, tempFd) && attributesCarry(replace.targetFd, tempFd) &&
           flagsCarry(replace.targetFd, tempFd) && ownershipCarry(target, tempFd);
}

// An unnamed temporary, which the kernel reclaims if the run dies before it
// is named; -1 where the file system or the system does not offer one.
int unnamedTempCreate(const FileReplace& replace)
{
#if defined(O_TMPFILE)
    // Naming it later goes through /proc; without /proc, use a named one.
    if (access("/proc/self/fd", X_OK) == 0) {
        return openat(replace.dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
#else
    (void)replace;
#endif
    return -1;
}

int tempCreate(FileReplace& replace, bool unnamedAllowed)
{
    int fd = unnamedAllowed ? unnamedTempCreate(replace) : -1;
    if (fd < 0) {
        const sigset_t previous = endingSignalsBlock();
        fd = namedFileCreate(replace.dirFd, ".tmp", replace.tempName);
        pendingNameRecord(replace.dirFd, replace.tempName);
        endingSignalsRestore(previous);
    }
    return fd;
}

void tempRemove(FileReplace& replace)
{
    if (!replace.tempName.empty()) {
        const sigset_t previous = endingSignalsBlock();
        unlinkat(replace.dirFd, replace.tempName.c_str(), 0);
        replace.tempName.clear();
        pendingNameRecord(replace.dirFd, "");
        endingSignalsRestore(previous);
    }
}

// Copies the whole of `from` over the start of `to`, then cuts `to` to that
// length and syncs it. 0, or -1.
int contentCopy(int from, int to)
{
    std::vector<char> buffer(size_t{1} << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return -1;
            }
            done += put;
        }
        at += got;
    }
    return ftruncate(to, at) == 0 && fsync(to) == 0 ? 0 : -1;
}

// Takes the exclusive lock for a rewrite, waiting for another run that
// holds it, and checks that nobody changed the file since it was read.
bool rewriteLockTake(const FileReplace& replace)
{
    struct stat now {};
    return fileLockWait(replace.targetFd, LOCK_EX, WRITE_LOCK_WAIT_MS) && fstat(replace.targetFd, &now) == 0 && static_cast<uint64_t>(now.st_size) == replace.expected.size &&
           static_cast<int64_t>(now.st_ctim.tv_sec) == replace.expected.changedSeconds &&
           static_cast<int64_t>(now.st_ctim.tv_nsec) == replace.expected.changedNanoseconds;
}

// The start of the rewrite route: signals held back, lock taken, and a
// synced backup of the whole original beside the target. 0, or -1 with
// nothing left and the target untouched.
int rewriteBegin(FileReplace& replace)
{
    replace.signalsBefore = endingSignalsBlock();
    replace.rewriting = true;
    int backupFd = -1;
    if (rewriteLockTake(replace)) {
        backupFd = namedFileCreate(replace.dirFd, ".bak", replace.backupName);
    }
    if (backupFd >= 0 && contentCopy(replace.targetFd, backupFd) == 0 && fsync(replace.dirFd) == 0) {
        close(backupFd);
        return 0;
    }
    if (backupFd >= 0) {
        close(backupFd);
        unlinkat(replace.dirFd, replace.backupName.c_str(), 0);
        replace.backupName.clear();
    }
    return -1;
}

// The end of the rewrite route. After a failure the original comes back
// from the backup; the backup goes only once the target holds a whole file
// (the new one or the original), and stays, as the one whole copy, where
// even the restoring failed.
int rewriteEnd(FileReplace& replace, bool written)
{
    if (!written && !replace.backupName.empty()) {
        const int backupFd = openat(replace.dirFd, replace.backupName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool restored = backupFd >= 0 && contentCopy(backupFd, replace.targetFd) == 0;
        if (backupFd >= 0) {
            close(backupFd);
        }
        if (!restored) {
            replace.backupName.clear();  // kept
        }
    }
    if (!replace.backupName.empty()) {
        unlinkat(replace.dirFd, replace.backupName.c_str(), 0);
        replace.backupName.clear();
        fsync(replace.dirFd);
    }
    flock(replace.targetFd, LOCK_UN);
    replace.rewriting = false;
    endingSignalsRestore(replace.signalsBefore);
    return written ? 0 : -1;
}

// Writes the finished content of the temporary into the target itself: the
// rewrite route entered late, when the rename turned out not to work.
int rewriteFromTemp(FileReplace& replace, int tempFd)
{
    if (rewriteBegin(replace) != 0) {
        rewriteEnd(replace, false);
        return -1;
    }
    return rewriteEnd(replace, contentCopy(tempFd, replace.targetFd) == 0);
}

// Names the unnamed temporary in the folder, the only way to move it over
// the target. Called with the ending signals held back; the name is
// recorded for the handler and exists only until the rename that follows.
int unnamedTempLink(FileReplace& replace, int fd)
{
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const std::string name = fileReplaceTempName(".tmp");
        if (linkat(AT_FDCWD, procPath, replace.dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            replace.tempName = name;
            pendingNameRecord(replace.dirFd, name);
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Moves the complete temporary over the target. 1 when the rename is not
// possible here (a bind-mounted file, another device), 0 done, -1 failed.
int tempRenameOver(FileReplace& replace, int tempFd)
{
    const sigset_t previous = endingSignalsBlock();
    int result = -1;
    if (replace.tempName.empty() && unnamedTempLink(replace, tempFd) != 0) {
        result = -1;
    } else if (renameat(replace.dirFd, replace.tempName.c_str(), replace.dirFd, replace.targetName.c_str()) == 0) {
        replace.tempName.clear();
        pendingNameRecord(replace.dirFd, "");
        result = 0;
    } else {
        result = errno == EBUSY || errno == EXDEV ? 1 : -1;
        unlinkat(replace.dirFd, replace.tempName.c_str(), 0);  // still held back: nothing can come between
        replace.tempName.clear();
        pendingNameRecord(replace.dirFd, "");
    }
    endingSignalsRestore(previous);
    return result;
}

}  // namespace

int fileReplaceBegin(const char* path, const FileId& expected, FileReplace& replace, bool unnamedAllowed)
{
    replace = FileReplace{};
    replace.expected = expected;
    if (!expected.known || !expected.held || targetLocate(path, replace) != 0) {
        fileReplaceAbandon(replace);
        return -1;
    }
    // The target is opened without following a link planted at its name,
    // and must be the very file that was read, which the reader still holds.
    replace.targetFd = openat(replace.dirFd, replace.targetName.c_str(),
                              O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat target {};
    struct stat read {};
    if (replace.targetFd < 0 || fstat(replace.targetFd, &target) != 0 || fstat(*expected.held, &read) != 0 ||
        !S_ISREG(target.st_mode) || target.st_dev != read.st_dev || target.st_ino != read.st_ino ||
        fileIsReportStream(replace.targetFd) || flagsForbidReplacing(replace.targetFd) ||
        flagsForbidReplacing(replace.dirFd)) {
        fileReplaceAbandon(replace);
        return -1;
    }
    cleanupHandlersInstall();

    int tempFd = -1;
    if (target.st_nlink == 1 && !isMountPoint(replace.dirFd, replace.targetName)) {
        tempFd = tempCreate(replace, unnamedAllowed);
        if (tempFd >= 0 && !renameKeepsEverything(replace, target, tempFd)) {
            close(tempFd);
            tempFd = -1;
            tempRemove(replace);
        }
    }
    if (tempFd >= 0) {
        replace.file = fdopen(tempFd, "w+b");
        if (!replace.file) {
            close(tempFd);
        }
    } else if (rewriteBegin(replace) == 0) {
        const int fd = fcntl(replace.targetFd, F_DUPFD_CLOEXEC, 3);
        replace.file = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
        if (!replace.file && fd >= 0) {
            close(fd);
        }
    }
    if (!replace.file) {
        fileReplaceAbandon(replace);
        return -1;
    }
    return 0;
}

int fileReplaceCommit(FileReplace& replace)
{
    const int fd = fileno(replace.file);
    bool written = std::fflush(replace.file) == 0;
    if (replace.rewriting) {
        // What is written is the new file; anything after it was the old one's.
        const off_t length = ftello(replace.file);
        written = written && length >= 0 && ftruncate(fd, length) == 0 && fsync(fd) == 0;
        std::fclose(replace.file);
        replace.file = nullptr;
        const int result = rewriteEnd(replace, written);
        fileReplaceAbandon(replace);
        return result;
    }
    // Writing may have cleared set-id bits or file capabilities, and the
    // target may have gained a link since: the temporary takes its
    // attributes again, and where it cannot carry everything now, the file
    // itself is rewritten from it.
    struct stat target {};
    int result = -1;
    if (written && fstat(replace.targetFd, &target) == 0 && fsync(fd) == 0) {
        const bool renameStillRight = target.st_nlink == 1 && renameKeepsEverything(replace, target, fd);
        result = renameStillRight ? tempRenameOver(replace, fd) : 1;
        if (result == 1) {
            result = rewriteFromTemp(replace, fd);
        } else if (result == 0) {
            // The rename is what a crash must not lose. The new file is in
            // place whatever this says; some file systems cannot sync a folder.
            fsync(replace.dirFd);
        }
    }
    fileReplaceAbandon(replace);
    return result;
}

void fileReplaceAbandon(FileReplace& replace)
{
    if (replace.rewriting) {
        if (replace.file) {
            std::fflush(replace.file);
            std::fclose(replace.file);
            replace.file = nullptr;
        }
        rewriteEnd(replace, false);
    }
    tempRemove(replace);
    if (replace.file) {
        std::fclose(replace.file);  // an unnamed temporary goes with it
        replace.file = nullptr;
    }
    if (replace.targetFd >= 0) {
        close(replace.targetFd);
        replace.targetFd = -1;
    }
    if (replace.dirFd >= 0) {
        close(replace.dirFd);
        replace.dirFd = -1;
    }
}
