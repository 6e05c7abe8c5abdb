// Replacing an existing file on POSIX systems, through descriptors; the
// routes are described in file_replace.h.
//
// The states of a replacement, in OutputPlatform and Output:
//   chosen     targetFd open and checked, the lock held; for Rename, the new
//              file made (unnamed, or at tempName) and carrying everything,
//              as output.file
//   begun      Rewrite: the backup whole, synced and named (backupName,
//              backupFd); output.file writes the file itself
//   committed  Rename: the new file at the name, tempName empty, the old
//              file gone (or left at tempName and named, leftBehind);
//              Rewrite: the file synced, the backup gone (or named)
//   abandoned  the new file gone; a rewritten file restored from its backup
//              and the backup gone (or, where restoring failed, kept and
//              named in a text)
// Ending signals are held back (EndingSignalsHeld) from before the route is
// chosen until the run ends, so each step ends whole and the run looks at
// them where it can still go back.
#include "file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "file_attributes.h"
#include "input_file.h"
#include "process.h"

namespace {

// Bytes copied between two looks at the ending signals.
constexpr uint64_t COPY_STEP = uint64_t{64} << 20;

// Room left beyond the backup, for the folder entry and metadata.
constexpr uint64_t SPACE_MARGIN = uint64_t{1} << 20;

bool targetUnchanged(const Output& output)
{
    struct stat now {};
    return fstat(output.os.targetFd, &now) == 0 && fileStampSame(fileStampOf(now), output.stamp);
}

std::string backupShown(const Output& output)
{
    return output.os.shownFolder + fileBackupName(output.os.name);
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
    struct stat file {};
    struct stat folder {};
    return fstatat(dirFd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && fstat(dirFd, &folder) == 0 &&
           file.st_dev != folder.st_dev;
}

// One copy of the whole of `from` over `to` that shares the data where the
// file system can (btrfs, XFS): no space is needed, so a restore still
// works on a full disk.
bool contentClone(int from, int to)
{
    return ioctl(to, FICLONE, from) == 0;
}


// A file of this run, unnamed where the system allows, else at tempName.
int helperCreate(OutputPlatform& os)
{
    const int fd = fileUnnamedCreate(os.dirFd, 0600);
    return fd >= 0 ? fd : fileNamedCreate(os.dirFd, 0600, os.tempName);
}

void helperNameDrop(OutputPlatform& os)
{
    if (!os.tempName.empty()) {
        unlinkat(os.dirFd, os.tempName.c_str(), 0);
        os.tempName.clear();
    }
}

// Copies inside the kernel (copy_file_range), in steps of COPY_STEP with a
// look at the ending signals between them where `held` is given. 1 when
// the whole of `size` bytes was copied, 0 where the system cannot copy so
// between these files (nothing was copied: the caller copies itself), -1
// when it failed.
int kernelCopy(int from, int to, uint64_t size, const EndingSignalsHeld* held)
{
    uint64_t at = 0;
    while (at < size) {
        if (held && at > 0 && held->pending()) {
            return -1;
        }
        off_t in = static_cast<off_t>(at);
        off_t out = static_cast<off_t>(at);
        const uint64_t left = size - at;
        const ssize_t copied = copy_file_range(from, &in, to, &out, left < COPY_STEP ? left : COPY_STEP, 0);
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        if (copied <= 0) {
            const bool unsupported = copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                                    errno == EOPNOTSUPP || errno == EBADF);
            return at == 0 && unsupported ? 0 : -1;
        }
        at += static_cast<uint64_t>(copied);
    }
    return 1;
}

// Copies the whole of `from` over `to`, cuts `to` to that length and syncs
// it: shared data where the file system can, else inside the kernel, else
// in steps of its own, looking at the ending signals between steps where
// `held` is given. No buffer is asked of the heap, so a memory limit
// cannot stop it half way. 0, or -1.
int contentCopy(int from, int to, const EndingSignalsHeld* held)
{
    struct stat source {};
    if (fstat(from, &source) != 0) {
        return -1;
    }
    const auto size = static_cast<uint64_t>(source.st_size);
    const int inKernel = contentClone(from, to) ? 1 : kernelCopy(from, to, size, held);
    if (inKernel < 0) {
        return -1;
    }
    if (inKernel == 0) {
        char buffer[64 * 1024];
        uint64_t at = 0;
        uint64_t sinceLook = 0;
        while (at < size) {
            if (held && sinceLook >= COPY_STEP) {
                if (held->pending()) {
                    return -1;
                }
                sinceLook = 0;
            }
            const ssize_t got = pread(from, buffer, sizeof buffer, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return -1;
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = pwrite(to, buffer + done, static_cast<size_t>(got - done),
                                           static_cast<off_t>(at) + done);
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                if (put <= 0) {
                    return -1;
                }
                done += put;
            }
            at += static_cast<uint64_t>(got);
            sinceLook += static_cast<uint64_t>(got);
        }
    }
    return ftruncate(to, static_cast<off_t>(size)) == 0 && fsync(to) == 0 ? 0 : -1;
}

// The descriptor whose lock keeps other runs out: the input's, in place.
int lockFd(const OutputPlatform& os)
{
    return os.heldFd >= 0 ? os.heldFd : os.targetFd;
}

// Takes the lock `want` for the output's file; Done, or Busy past the wait.
OutputOutcome targetLock(Output& output, LockWant want)
{
    const LockOutcome lock = fileLockWait(lockFd(output.os), want, INPUT_LOCK_WAIT_MS, inputWaitingReport,
                                          output.path.c_str());
    output.os.lockShared = lock == LockOutcome::Shared;
    return lock == LockOutcome::GaveUp      ? OutputOutcome::Busy
           : lock == LockOutcome::Signalled ? OutputOutcome::Signalled
                                            : OutputOutcome::Done;
}

// The writable file the name holds, checked to be the one decided on; a
// file someone else wrote since it was read is Changed, one that another
// run holds past the wait Busy.
OutputOutcome targetOpen(Output& output, struct stat& target)
{
    OutputPlatform& os = output.os;
    os.targetFd = openat(os.dirFd, os.name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | outputNoFollow(os));
    if (os.targetFd < 0 || fstat(os.targetFd, &target) != 0 || !S_ISREG(target.st_mode) ||
        static_cast<uint64_t>(target.st_dev) != os.device || static_cast<uint64_t>(target.st_ino) != os.inode ||
        flagsForbidReplacing(os.targetFd) || flagsForbidReplacing(os.dirFd)) {
        return OutputOutcome::Refused;
    }
    if (output.target == OutputTarget::OtherFile) {
        const OutputOutcome locked = targetLock(output, LockWant::Writer);
        if (locked != OutputOutcome::Done || fstat(os.targetFd, &target) != 0) {
            return locked == OutputOutcome::Done ? OutputOutcome::Refused : locked;
        }
        output.stamp = fileStampOf(target);
    }
    return fileStampSame(fileStampOf(target), output.stamp) ? OutputOutcome::Done : OutputOutcome::Changed;
}

// Whether the name (through its link, where it is one) still leads to the
// file decided on.
bool nameLeadsToTarget(const OutputPlatform& os)
{
    struct stat named {};
    return fstatat(os.dirFd, os.name.c_str(), &named, os.throughLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<uint64_t>(named.st_dev) == os.device && static_cast<uint64_t>(named.st_ino) == os.inode;
}

// Whether the file that left the name in an exchange, open as targetFd, is
// the file as it was read: the same file, its length and its last write as
// they were. (Its change time moved with the exchange itself.)
bool leftAsRead(const Output& output)
{
    const OutputPlatform& os = output.os;
    struct stat left {};
    struct stat held {};
    if (fstatat(os.dirFd, os.tempName.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0 || fstat(os.targetFd, &held) != 0 ||
        left.st_dev != held.st_dev || left.st_ino != held.st_ino ||
        static_cast<uint64_t>(held.st_dev) != os.device || static_cast<uint64_t>(held.st_ino) != os.inode) {
        return false;
    }
    return fileContentSame(fileStampOf(held), output.stamp);
}

// File systems known to exchange two names at once (renameat2 with
// RENAME_EXCHANGE). Elsewhere (FUSE, exFAT, NFS...) a rename could remove a
// newer file that another program saved at the name unseen, so the file is
// rewritten where it is instead.
bool exchangeKnown(int dirFd)
{
    struct statfs system {};
    if (fstatfs(dirFd, &system) != 0) {
        return false;
    }
    for (const unsigned long type : {0xEF53ul /* ext2/3/4 */, 0x9123683Eul /* btrfs */, 0x58465342ul /* XFS */,
                                     0x01021994ul /* tmpfs */, 0xF2F52010ul /* F2FS */, 0xCA451A4Eul /* bcachefs */,
                                     0x24051905ul /* UBIFS */}) {
        if (static_cast<unsigned long>(system.f_type) == type) {
            return true;
        }
    }
    return false;
}

// Rewrite: a whole, synced copy of the original, named only once complete.
// The name is taken exclusively, so it also keeps every other run out of
// the file until the backup goes, through any mount; the file is checked
// once the name is held: unchanged since it was read, the backup is its
// copy and nobody converted it meanwhile.
OutputOutcome backupMake(Output& output, const EndingSignalsHeld& held)
{
    OutputPlatform& os = output.os;
    struct statvfs space {};
    if (fstatvfs(os.targetFd, &space) == 0 &&
        static_cast<uint64_t>(space.f_bavail) * space.f_frsize < output.stamp.size + SPACE_MARGIN) {
        return OutputOutcome::Refused;
    }
    os.backupFd = helperCreate(os);
    if (os.backupFd < 0 || contentCopy(os.targetFd, os.backupFd, &held) != 0) {
        return held.pending() ? OutputOutcome::Signalled : OutputOutcome::Refused;
    }
    // The backup belongs to whoever the original belongs to, with its
    // permissions and never more, so that its owner can restore it.
    struct stat target {};
    if (fstat(os.targetFd, &target) != 0 || fchmod(os.backupFd, target.st_mode & 0777) != 0) {
        return OutputOutcome::Refused;
    }
    (void)!fchown(os.backupFd, target.st_uid, target.st_gid);  // only root gives a file away
    const std::string name = fileBackupName(os.name);
    const int named = os.tempName.empty() ? fileUnnamedLink(os.backupFd, os.dirFd, name)
                                          : fileRenameNoReplace(os.dirFd, os.tempName, name);
    if (named != 0 && named != 2) {  // 2: named, but the helper name stayed too
        return OutputOutcome::Refused;
    }
    os.tempName.clear();
    if (!targetUnchanged(output)) {
        unlinkat(os.dirFd, name.c_str(), 0);  // a copy of what was not read: never restored
        return OutputOutcome::Changed;
    }
    output.backupName = name;
    return fsync(os.dirFd) == 0 || errno == EINVAL ? OutputOutcome::Done : OutputOutcome::Refused;
}

// Rewrite: the original back from the backup, then the backup gone; where
// the original cannot be had back, the backup stays (output.backupShown).
bool rewriteRestore(Output& output)
{
    OutputPlatform& os = output.os;
    if (output.file) {
        std::fclose(output.file);
        output.file = nullptr;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(output.stamp.modifiedSeconds),
                                       static_cast<long>(output.stamp.modifiedNanoseconds)}};
    const bool restored = contentCopy(os.backupFd, os.targetFd, nullptr) == 0 && privilegesRestore(os.targetFd, os.modeBefore, os.capabilityBefore) &&
                          futimens(os.targetFd, times) == 0 && fsync(os.targetFd) == 0;
    if (restored) {
        unlinkat(os.dirFd, output.backupName.c_str(), 0);
        fsync(os.dirFd);
    } else {
        output.backupShown = backupShown(output);
    }
    output.backupName.clear();
    return restored;
}

// Rename: the new file takes the name in an exchange, so that what leaves
// the name is seen: if it is not the file decided on, unchanged since it
// was read (someone swapped the name, or wrote the file meanwhile), the
// exchange is undone and the run refused. 0, 1 when refused so, -1 when a
// step failed.
int newFileMoveOver(Output& output)
{
    OutputPlatform& os = output.os;
    const int fd = fileno(output.file);
    for (unsigned attempt = 0; os.tempName.empty() && attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const std::string name = fileTempName(".tmp");
        const int linked = fileUnnamedLink(fd, os.dirFd, name);
        if (linked < 0) {
            return -1;
        }
        os.tempName = linked == 0 ? name : std::string();
    }
    if (os.tempName.empty()) {
        return -1;
    }
    // Never a plain rename: it would remove unseen whatever is at the name.
    if (renameat2(os.dirFd, os.tempName.c_str(), os.dirFd, os.name.c_str(), RENAME_EXCHANGE) != 0) {
        return -1;
    }
    if (!leftAsRead(output)) {
        renameat2(os.dirFd, os.tempName.c_str(), os.dirFd, os.name.c_str(), RENAME_EXCHANGE);
        return 1;
    }
    if (unlinkat(os.dirFd, os.tempName.c_str(), 0) != 0) {
        output.leftBehind = os.shownFolder + os.tempName;  // the old file, no longer needed
    }
    os.tempName.clear();
    return 0;
}

// The input converted in place exists nowhere else: before its name goes
// to the new file, the new file is on the disk, and so is the rename.
// Another file named as the output is replaced as cat would overwrite it,
// without waiting for the disk, which costs more than the conversion.
bool syncedToDisk(const Output& output)
{
    return output.target == OutputTarget::InPlace;
}

OutputOutcome renameCommit(Output& output, const EndingSignalsHeld& held)
{
    OutputPlatform& os = output.os;
    const int fd = fileno(output.file);
    const bool written = outputFlushed(output);
    if (held.pending()) {
        return OutputOutcome::Signalled;
    }
    if (!written) {
        return OutputOutcome::WriteFailed;
    }
    if (!targetUnchanged(output)) {
        return OutputOutcome::Changed;
    }
    // Writing cleared the set-ID bits and the file capability: they are
    // given again, and everything is checked once more.
    if (!attributesCarry(os.targetFd, fd) || (syncedToDisk(output) && fsync(fd) != 0)) {
        return OutputOutcome::WriteFailed;
    }
    if (held.pending()) {
        return OutputOutcome::Signalled;  // the last moment to go back
    }
    const int moved = newFileMoveOver(output);
    if (moved != 0) {
        return moved == 1 ? OutputOutcome::Changed : OutputOutcome::WriteFailed;
    }
    std::fclose(output.file);
    output.file = nullptr;
    if (syncedToDisk(output)) {
        fsync(os.dirFd);  // some file systems cannot sync a folder; the file is whole either way
    }
    return OutputOutcome::Done;
}

// A failed step or a signal leaves the rewritten file to be restored from
// its backup when the output is abandoned.
OutputOutcome rewriteCommit(Output& output, const EndingSignalsHeld& held)
{
    OutputPlatform& os = output.os;
    const bool flushed = outputFlushed(output);
    const off_t length = ftello(output.file);
    if (held.pending()) {
        return OutputOutcome::Signalled;
    }
    if (!flushed || length < 0 || ftruncate(os.targetFd, length) != 0 ||
        !privilegesRestore(os.targetFd, os.modeBefore, os.capabilityBefore) || fsync(os.targetFd) != 0) {
        return OutputOutcome::WriteFailed;
    }
    // Checked after the act: the name must still lead to the file that was
    // rewritten, or another program saved a file of its own there meanwhile.
    if (!nameLeadsToTarget(os)) {
        return OutputOutcome::Changed;
    }
    std::fclose(output.file);
    output.file = nullptr;
    if (unlinkat(os.dirFd, output.backupName.c_str(), 0) != 0) {
        output.leftBehind = backupShown(output);  // the original, no longer needed
    }
    output.backupName.clear();
    fsync(os.dirFd);
    return OutputOutcome::Done;
}

// A rewrite wants the file to itself: where only readers held it, the run
// waits for them once more, but not for long (readers cannot hold a
// conversion up: a reader of this program sees afterwards that the file
// changed while it read); and the file must still be as it was read.
OutputRoute rewriteReady(Output& output, OutputOutcome& refusal)
{
    if (output.os.lockShared) {
        refusal = targetLock(output, LockWant::Writer);
        if (refusal == OutputOutcome::Done && !targetUnchanged(output)) {
            refusal = OutputOutcome::Changed;
        }
    }
    return refusal == OutputOutcome::Done ? OutputRoute::Rewrite : OutputRoute::Refused;
}

}  // namespace

BackupFound fileReplaceBackupFound(Output& output)
{
    const OutputPlatform& os = output.os;
    struct stat found {};
    if (fstatat(os.dirFd, fileBackupName(os.name).c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        return BackupFound::None;
    }
    output.backupShown = backupShown(output);
    if (S_ISLNK(found.st_mode)) {
        return BackupFound::Link;
    }
    if (!S_ISREG(found.st_mode)) {
        return BackupFound::NotFile;
    }
    // A backup this program made has one link and belongs to the file's
    // owner, or to whoever ran it where it could not be given away.
    struct stat target {};
    const bool owned = fstatat(os.dirFd, os.name.c_str(), &target, os.throughLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
                       (found.st_uid == target.st_uid || found.st_uid == geteuid());
    return found.st_nlink == 1 && owned ? BackupFound::Ours : BackupFound::Foreign;
}

OutputRoute fileReplaceRouteChoose(Output& output, OutputOutcome& refusal)
{
    OutputPlatform& os = output.os;
    struct stat target {};
    refusal = targetOpen(output, target);
    if (refusal != OutputOutcome::Done) {
        return OutputRoute::Refused;
    }
    // A file reached through a link is rewritten where it is, which keeps
    // the link: its own folder is nowhere the run has looked.
    if (target.st_nlink != 1 || os.throughLink || !exchangeKnown(os.dirFd) || isMountPoint(os.dirFd, os.name)) {
        return rewriteReady(output, refusal);
    }
    const int fd = helperCreate(os);
    if (fd >= 0 && attributesCarry(os.targetFd, fd)) {
        output.file = fdopen(fd, "w+b");
        if (output.file) {
            return OutputRoute::Rename;
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    helperNameDrop(os);
    return rewriteReady(output, refusal);
}

OutputOutcome fileReplaceBegin(Output& output, uint64_t, const EndingSignalsHeld& held)
{
    if (output.route == OutputRoute::Rename) {
        return output.file ? OutputOutcome::Done : OutputOutcome::Refused;
    }
    OutputPlatform& os = output.os;
    struct stat target {};
    if (fstat(os.targetFd, &target) != 0) {
        return OutputOutcome::Refused;
    }
    os.modeBefore = target.st_mode & 07777;
    os.capabilityBefore = capabilityOf(os.targetFd);
    if (!privilegesRestorable(target, os.capabilityBefore)) {
        return OutputOutcome::Refused;
    }
    const OutputOutcome backedUp = backupMake(output, held);
    if (backedUp != OutputOutcome::Done) {
        return backedUp;
    }
    const int fd = fcntl(os.targetFd, F_DUPFD_CLOEXEC, 3);
    output.file = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
    if (!output.file && fd >= 0) {
        close(fd);
    }
    return output.file ? OutputOutcome::Done : OutputOutcome::Refused;
}

OutputOutcome fileReplaceCommit(Output& output, EndingSignalsHeld& held)
{
    return output.route == OutputRoute::Rename ? renameCommit(output, held) : rewriteCommit(output, held);
}

bool fileReplaceAbandon(Output& output)
{
    const bool restored = output.route != OutputRoute::Rewrite || output.backupName.empty() || rewriteRestore(output);
    helperNameDrop(output.os);  // a new file or backup not yet complete
    return restored;
}
