// The output on POSIX systems, through descriptors.
//
// Threat model. The output's folder may be writable by other users, who can
// rename, remove or plant names (symbolic links, FIFOs) in it at any moment
// between two of our calls, but cannot touch our open descriptors. So the
// output is decided once, relative to a folder descriptor that the kernel's
// own walk opened then; every later step that names a file is relative to
// that descriptor (openat, linkat, renameat, unlinkat), follows a link only
// where the name was a link of a trusted owner when decided (and then
// checks what it reached), and every step that writes data or sets
// attributes acts on a descriptor. Where the folder is sticky and others
// may write it, their entries are refused outright (fileEntryTrusted): the
// sticky bit keeps everyone else from replacing an entry that passed.
#include "output_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_replace.h"
#include "process.h"

namespace {

// Whether a file is the very file or pipe that standard output or standard
// error writes to: the report would mix with the data. Terminals and other
// character devices never count (/dev/null may well be all three).
bool isReportStream(const struct stat& file)
{
    if (S_ISCHR(file.st_mode)) {
        return false;
    }
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat reported {};
        if (fstat(stream, &reported) == 0 && reported.st_dev == file.st_dev && reported.st_ino == file.st_ino) {
            return true;
        }
    }
    return false;
}

OutputTarget targetFind(const char* path, const char* inputPath, int input, Output& output)
{
    OutputPlatform& os = output.os;
    const bool inputsOwnPath = inputPath && std::strcmp(path, inputPath) == 0;
    if (!fileLocate(path, os.dirFd, os.name)) {
        return OutputTarget::Unusable;
    }
    const size_t slash = output.path.rfind('/');
    os.shownFolder = slash == std::string::npos ? "" : output.path.substr(0, slash + 1);
    struct stat entry {};
    if (fstatat(os.dirFd, os.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT && !inputsOwnPath ? OutputTarget::Free : OutputTarget::Unusable;
    }
    // What another user put in a shared sticky folder is neither followed
    // nor written, whatever the kernel's own protections are set to.
    if (!fileEntryTrusted(os.dirFd, entry)) {
        return OutputTarget::Unusable;
    }
    struct stat found = entry;
    if (S_ISLNK(entry.st_mode)) {
        // The kernel follows the link, with its protections; a link that
        // leads nowhere is refused rather than followed to make a file.
        os.throughLink = true;
        const int at = openat(os.dirFd, os.name.c_str(), O_PATH | O_CLOEXEC);
        const bool reached = at >= 0 && fstat(at, &found) == 0;
        if (at >= 0) {
            close(at);
        }
        if (!reached) {
            return OutputTarget::Unusable;
        }
    }
    if (S_ISDIR(found.st_mode) || isReportStream(found)) {
        return OutputTarget::Unusable;
    }
    os.device = static_cast<uint64_t>(found.st_dev);
    os.inode = static_cast<uint64_t>(found.st_ino);
    struct stat read {};
    const bool isInput = input >= 0 && fstat(input, &read) == 0 && read.st_dev == found.st_dev &&
                         read.st_ino == found.st_ino;
    if (S_ISREG(found.st_mode) && isInput) {
        // The lock on the input is what keeps other runs out until the
        // commit: it stays with this descriptor of the same open file.
        os.heldFd = fcntl(input, F_DUPFD_CLOEXEC, 3);
        return os.heldFd >= 0 ? OutputTarget::InPlace : OutputTarget::Unusable;
    }
    if (inputsOwnPath || isInput) {
        return OutputTarget::Unusable;  // the name the input came by now holds another file
    }
    return S_ISREG(found.st_mode) ? OutputTarget::OtherFile : OutputTarget::Stream;
}

// A new file for the result, not yet at its name: an unnamed file in the
// output's folder, which the system reclaims if the run dies; where the
// system has none, a file at a random name beside it. Either is made as
// any new file is (umask, the folder's default ACL).
int newFileBegin(Output& output)
{
    OutputPlatform& os = output.os;
    int fd = fileUnnamedCreate(os.dirFd, 0666);
    if (fd < 0) {
        fd = fileNamedCreate(os.dirFd, 0666, os.tempName);
    }
    output.file = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!output.file && fd >= 0) {
        close(fd);
    }
    return output.file ? 0 : -1;
}

// The FIFO or device that the name held, opened without cutting anything,
// and only while the name still holds it.
int streamBegin(Output& output)
{
    OutputPlatform& os = output.os;
    const int fd = openat(os.dirFd, os.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | outputNoFollow(os));
    struct stat opened {};
    if (fd >= 0 && fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode) &&
        static_cast<uint64_t>(opened.st_dev) == os.device && static_cast<uint64_t>(opened.st_ino) == os.inode &&
        !isReportStream(opened)) {
        output.file = fdopen(fd, "wb");
    }
    if (!output.file && fd >= 0) {
        close(fd);
    }
    return output.file ? 0 : -1;
}

// The new file takes its name, which nobody may have taken meanwhile.
// 0, 1 when the name was taken, -1 when a step failed. Like any tool that
// writes a new file, the run does not wait for the disk: that costs more
// than the conversion, and the input is still there if power fails.
int newFileName(Output& output)
{
    OutputPlatform& os = output.os;
    const int named = os.tempName.empty() ? fileUnnamedLink(fileno(output.file), os.dirFd, os.name)
                                          : fileRenameNoReplace(os.dirFd, os.tempName, os.name);
    if (named == 2) {
        output.leftBehind = os.shownFolder + os.tempName;  // a second name of the result
    }
    if (named == 0 || named == 2) {
        os.tempName.clear();
    }
    return named == 2 ? 0 : named;
}

}  // namespace

OutputTarget outputTargetFind(const char* path, const char* inputPath, intptr_t input, Output& output)
{
    return targetFind(path, inputPath, static_cast<int>(input), output);
}

OutputOutcome outputDirectBegin(Output& output)
{
    const int begun = output.route == OutputRoute::NewFile ? newFileBegin(output) : streamBegin(output);
    return begun == 0 ? OutputOutcome::Done : OutputOutcome::Refused;
}

OutputOutcome outputDirectCommit(Output& output, const EndingSignalsHeld& held)
{
    if (!outputFlushed(output)) {
        return OutputOutcome::WriteFailed;
    }
    if (held.pending()) {
        return OutputOutcome::Signalled;
    }
    const int named = newFileName(output);
    return named == 0 ? OutputOutcome::Done : named == 1 ? OutputOutcome::Refused : OutputOutcome::WriteFailed;
}

void outputDirectAbandon(Output& output)
{
    OutputPlatform& os = output.os;
    if (output.route == OutputRoute::NewFile && !os.tempName.empty()) {
        unlinkat(os.dirFd, os.tempName.c_str(), 0);
    }
    os.tempName.clear();
}

void outputPlatformClose(Output& output)
{
    OutputPlatform& os = output.os;
    for (int* fd : {&os.heldFd, &os.targetFd, &os.backupFd, &os.dirFd}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}
