// The output on POSIX systems, through descriptors.
//
// Threat model. The output's folder may be writable by other users, who can
// rename, remove or plant names (symbolic links, FIFOs) in it at any moment
// between two of our calls, but cannot touch our open descriptors. So the
// output is decided once, relative to a folder descriptor taken then; every
// later step that names a file is relative to that descriptor (openat,
// linkat, renameat, unlinkat) and never follows a planted link, and every
// step that writes data or sets attributes acts on a descriptor.
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_replace.h"
#include "process.h"

namespace {

// Symbolic links followed to the output before giving up, as the system does.
constexpr int LINKS_FOLLOWED_AT_MOST = 40;

// Follows the path to the folder that holds the file and the file's name
// there, one descriptor at a time, so that a folder deeper than the
// system's limit for a whole path works, and a symbolic link at the end
// leads to the file it names (or would create).
int outputLocate(const char* path, OutputPlatform& os)
{
    std::string remaining = path;
    std::string shown = path;  // the same path, from where the run started
    int base = AT_FDCWD;
    for (int links = 0; links <= LINKS_FOLLOWED_AT_MOST; ++links) {
        if (remaining.empty() || remaining.back() == '/') {
            break;  // a folder, never a file to write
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
        if (fstatat(base, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode)) {
            os.dirFd = base;
            os.name = name;
            const size_t shownSlash = shown.rfind('/');
            os.shownFolder = shownSlash == std::string::npos ? "" : shown.substr(0, shownSlash + 1);
            return 0;
        }
        std::vector<char> target(static_cast<size_t>(entry.st_size > 0 ? entry.st_size : 4096) + 1);
        const ssize_t length = readlinkat(base, name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            break;
        }
        // A relative link is relative to its own folder, `base`.
        remaining.assign(target.data(), static_cast<size_t>(length));
        const size_t shownSlash = shown.rfind('/');
        shown = remaining[0] == '/' || shownSlash == std::string::npos ? remaining
                                                                       : shown.substr(0, shownSlash + 1) + remaining;
    }
    if (base >= 0 && base != AT_FDCWD) {
        close(base);
    }
    return -1;
}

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
    if (outputLocate(path, os) != 0) {
        return OutputTarget::Unusable;
    }
    struct stat found {};
    if (fstatat(os.dirFd, os.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT && !inputsOwnPath ? OutputTarget::Free : OutputTarget::Unusable;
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
    const int fd = openat(os.dirFd, os.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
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
    if (named == 0) {
        os.tempName.clear();
    }
    return named;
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
